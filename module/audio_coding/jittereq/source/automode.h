#pragma once

#include <cstdint>

namespace tessaromedia {

constexpr int kJitterEqHistogramBins = 65;
constexpr int kJitterEqNumPeaks = 8;

// Packet inter-arrival statistics: they turn arrival times into a target buffer level and keep
// the smoothed buffer level it is compared with. "Packets" are multiples of the packet length.
struct JitterEqArrivalStats {
  int16_t levelFilterFactor;                   // Q8
  int16_t filteredLevel;                       // Q8 packets
  uint32_t histogram[kJitterEqHistogramBins];  // Q30; sums to 2^30
  int16_t forgettingFactor;                    // Q15
  int32_t arrivalCounter;                      // output samples since the last arrival update
  int16_t targetLevel;                         // Q8 packets
  int16_t packetLength;                        // samples of one received packet
  int16_t skipArrival;                         // 1, 0 or −1
  uint16_t lastSequenceNumber;
  uint32_t lastTimestamp;
  int32_t timeStretchMemory;  // samples removed (positive) or added by the last time stretch
  int16_t timeStretchFlag;
  uint32_t holdOff;
  int16_t extraDelayMs;
  uint32_t peakPeriods[kJitterEqNumPeaks];
  int16_t peakHeights[kJitterEqNumPeaks];
  int16_t peakIndex;  // −1 before the first peak
  int16_t peakThreshold;
  uint32_t peakCounter;
  uint32_t maxPeakPeriod;
  int16_t maxPeakHeight;
  int16_t peakCountdown;
  int16_t peakFound;
  int16_t streamingSum;  // Q8
  int16_t streamingMax;  // Q8
  uint32_t streamingCounter;
};

// Clears the statistics for a buffer of `slots` slots; extra delay, the last packet's numbers and
// the time-stretch memory stay.
void JitterEqArrival_Reset(JitterEqArrivalStats& stats, int slots);
// A new packet length (samples): the next packet starts the inter-arrival count afresh.
void JitterEqArrival_SetPacketLength(JitterEqArrivalStats& stats, int length, int rate);
// One arrived speech packet.
void JitterEqArrival_Update(JitterEqArrivalStats& stats, int slots, uint16_t sequenceNumber,
                            uint32_t timestamp, int rate, bool streaming);
// Smooths the buffer level (8 kHz samples) once per output block of `blockSamples`.
void JitterEqArrival_FilterLevel(JitterEqArrivalStats& stats, int level8k, int blockSamples,
                                 int fsMult);
// Time passes without filtering (comfort noise plays).
void JitterEqArrival_CountBlock(JitterEqArrivalStats& stats, int blockSamples);
// Deviation of the mean inter-arrival time from one packet time, in parts per million.
int32_t TessaroJitterEQ_AverageIAT(const JitterEqArrivalStats* stats);

}  // namespace tessaromedia
