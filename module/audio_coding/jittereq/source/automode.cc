/*
 * Turns packet arrival times into a target buffer level and smooths the actual level for
 * comparison. Time is counted in output samples: each output block advances the counters through
 * JitterEqArrival_FilterLevel or JitterEqArrival_CountBlock, and JitterEqArrival_Update divides
 * the count by the packet length, files the result in a histogram that slowly forgets, and reads
 * the target from its tail. Rare long delays are kept apart as peaks that can raise the target.
 * JitterEqArrival_Reset zeroes the packet length, so JitterEqArrival_SetPacketLength belongs after
 * it.
 */
#include "module/audio_coding/jittereq/source/automode.h"

#include <cassert>
#include <cstring>

namespace tessaromedia {

namespace {

constexpr int kDefaultSlots = 10;
constexpr uint32_t kHistogramTotal = 1u << 30;  // 1.0 in Q30
constexpr int16_t kForgettingMax = 32748;       // Q15, the factor's limit
// Halved once per counted block, 32 reaches 0 after six blocks.
constexpr uint32_t kHoldOffBlocks = 32;
constexpr int kTailLimitStreaming = 536871;  // 0.0005 in Q30
constexpr int kTailLimit = 53687091;         // 0.05 in Q30
constexpr int kMaxBin = kJitterEqHistogramBins - 1;
constexpr int16_t kStreamingDecay = 4;
constexpr int kStreamingDecaySeconds = 600;
constexpr int kPeakForgetSeconds = 20;
constexpr int kPeakIgnoreSeconds = 10;

int16_t ClampW16(int32_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}

// f × bin with f in Q15 and bin in Q30, kept in Q30.
uint32_t ScaleQ30(uint32_t bin, int16_t factor) {
  // The bin is split into 16-bit halves so that each product fits 32 bits. The factor must not be
  // negative; 16384 (0.5) turns 2^30 into 2^29.
  const uint32_t f = static_cast<uint32_t>(factor);
  return f * (bin >> 16) * 2 + ((f * (bin & 0xFFFF)) >> 15);
}

void RecomputePeakMaxima(JitterEqArrivalStats& stats) {
  stats.maxPeakHeight = 0;
  stats.maxPeakPeriod = 0;
  for (int i = 0; i < kJitterEqNumPeaks; ++i) {
    if (stats.peakHeights[i] > stats.maxPeakHeight) stats.maxPeakHeight = stats.peakHeights[i];
    if (stats.peakPeriods[i] > stats.maxPeakPeriod) stats.maxPeakPeriod = stats.peakPeriods[i];
  }
}

void ClearPeaks(JitterEqArrivalStats& stats) {
  std::memset(stats.peakPeriods, 0, sizeof(stats.peakPeriods));
  std::memset(stats.peakHeights, 0, sizeof(stats.peakHeights));
  stats.maxPeakHeight = 0;
  stats.maxPeakPeriod = 0;
  stats.peakIndex = -1;
}

// A delay peak: an arrival much later than the level the histogram asks for. Three of them,
// each within 10 s of the previous, switch peak mode on.
void RecordPeak(JitterEqArrivalStats& stats, int bin, int rate) {
  const uint32_t r = static_cast<uint32_t>(rate);
  // The first peak only starts the timing and sets the countdown to 2; two more, each at most 10 s
  // after the one before, take it to 1 and then 0, which is peak mode. A gap of 10 to 20 s records
  // nothing but restarts the counter, and a longer one clears the peaks.
  if (stats.peakIndex == -1) {
    stats.peakIndex = 0;
    stats.peakCountdown = 2;
  } else if (stats.peakCounter > kPeakForgetSeconds * r) {
    ClearPeaks(stats);
  } else if (stats.peakCounter <= kPeakIgnoreSeconds * r) {
    stats.peakPeriods[stats.peakIndex] = stats.peakCounter;
    stats.peakHeights[stats.peakIndex] = ClampW16(bin);
    stats.peakIndex = static_cast<int16_t>((stats.peakIndex + 1) % kJitterEqNumPeaks);
    RecomputePeakMaxima(stats);
    stats.peakCountdown >>= 1;
  }
  stats.peakCounter = 0;
}

// The level (Q8 packets) that covers all arrivals but a small tail, raised to the peak height in
// peak mode.
int32_t OptimalLevel(JitterEqArrivalStats& stats, int rate, bool streaming, int currentBin) {
  if (rate < 1) return -1;
  const int64_t limit = streaming ? kTailLimitStreaming : kTailLimit;
  int64_t covered = stats.histogram[0];
  int level = kMaxBin;
  for (int k = 1; k <= kMaxBin; ++k) {
    covered += stats.histogram[k];
    // Picks the first bin with at most the allowed share beyond it. On the histogram as reset, bin
    // 3 leaves about 6.2% and bin 4 about 3.1%, so the 5% limit gives level 4, or 1024 in Q8.
    if (static_cast<int64_t>(kHistogramTotal) - covered <= limit) {
      level = k;
      break;
    }
  }
  if (level <= 1) {
    stats.levelFilterFactor = 251;
  } else if (level <= 3) {
    stats.levelFilterFactor = 252;
  } else if (level <= 7) {
    stats.levelFilterFactor = 253;
  } else {
    stats.levelFilterFactor = 254;
  }
  if (currentBin > level + stats.peakThreshold || currentBin > 2 * level) {
    RecordPeak(stats, currentBin, rate);
  }
  stats.peakFound = 0;
  // Peak mode lapses once no peak has come for twice the longest recorded period. The countdown
  // stays at 0, so a new recorded peak can bring it back at once.
  if (stats.peakCountdown == 0 && stats.peakCounter <= 2 * stats.maxPeakPeriod) {
    stats.peakFound = 1;
    if (stats.maxPeakHeight > level) level = stats.maxPeakHeight;
  }
  return level == 0 ? 256 : level * 256;
}

void UpdateStreaming(JitterEqArrivalStats& stats, int32_t length, int16_t sequenceStep, int rate) {
  // Adds the lateness in Q8 packets: 480 samples at length 160 are 768, less 256 for one sequence
  // step, so 512. The 2 taken off next drains the sum slowly.
  int32_t sum = stats.streamingSum + (stats.arrivalCounter << 8) / length - sequenceStep * 256;
  sum -= 2;
  if (sum < 1) sum = 0;
  stats.streamingSum = ClampW16(sum);
  if (stats.streamingSum > stats.streamingMax) {
    stats.streamingMax = stats.streamingSum;
    stats.streamingCounter = 0;
  }
  // The counter is not restarted here, so after 600 s without a new maximum every arrival lowers
  // it until the sum exceeds it again.
  if (stats.streamingCounter > static_cast<uint32_t>(rate) * kStreamingDecaySeconds) {
    stats.streamingMax = static_cast<int16_t>(stats.streamingMax - kStreamingDecay);
  }
}

// Adds one arrival at `bin` to the histogram, forgetting the older ones a little.
void AddToHistogram(JitterEqArrivalStats& stats, int bin) {
  const int16_t oldFactor = stats.forgettingFactor;
  int64_t sum = 0;
  for (uint32_t& value : stats.histogram) {
    value = ScaleQ30(value, oldFactor);
    sum += value;
  }
  // The new arrival gets the share the older ones lost. With the factor at 0 after a reset, the
  // first arrival replaces the whole starting histogram.
  const uint32_t added = static_cast<uint32_t>(32768 - oldFactor) * 32768;
  stats.histogram[bin] += added;
  // Each arrival closes a quarter of the gap to the limit: 0, 8187, 14327 and so on. It stops at
  // 32745, where the gap of 3 shifts to 0.
  stats.forgettingFactor = static_cast<int16_t>(oldFactor + ((kForgettingMax - oldFactor) >> 2));

  // Rounding leaves the total off 1.0; move the difference into or out of the low bins.
  int64_t excess = sum + added - kHistogramTotal;
  for (uint32_t& value : stats.histogram) {
    if (excess == 0) break;
    // A bin changes by at most a sixteenth of itself, so none can fall below zero and empty bins
    // stay empty.
    const int64_t step = value >> 4;
    if (excess > 0) {
      const int64_t give = excess < step ? excess : step;
      value -= static_cast<uint32_t>(give);
      excess -= give;
    } else {
      const int64_t take = -excess < step ? -excess : step;
      value += static_cast<uint32_t>(take);
      excess += take;
    }
  }
}

}  // namespace

void JitterEqArrival_Reset(JitterEqArrivalStats& stats, int slots) {
  if (slots < 2) slots = kDefaultSlots;
  stats.filteredLevel = 0;
  stats.packetLength = 0;
  stats.skipArrival = 1;
  stats.peakCountdown = 1;
  stats.peakCounter = 0;
  ClearPeaks(stats);
  for (int k = 0; k < kJitterEqHistogramBins; ++k) {
    // Each bin is about half the one before. Starting from 16386 makes bin 0 8193, and 8193 + 4096
    // + 2048 + ... + 1 is 16384, exactly 1.0 after the shift.
    stats.histogram[k] = k + 1 < 32 ? static_cast<uint32_t>(16386 >> (k + 1)) << 16 : 0;
  }
  const int evenSlots = 2 * (slots / 2);
  stats.targetLevel = static_cast<int16_t>(evenSlots < 4 ? evenSlots : 4);
  stats.levelFilterFactor = 253;
  stats.forgettingFactor = 0;
  stats.arrivalCounter = 0;
  stats.timeStretchFlag = 0;
  stats.holdOff = kHoldOffBlocks;
  stats.streamingSum = 0;
  stats.streamingMax = 0;
}

void JitterEqArrival_SetPacketLength(JitterEqArrivalStats& stats, int length, int rate) {
  if (length <= 0 || rate <= 0) return;
  stats.packetLength = static_cast<int16_t>(length);
  stats.skipArrival = 1;
  // Time counted so far would be divided by the wrong length at the next arrival.
  stats.arrivalCounter = 0;
  // Peaks are arrivals at least 20 ms later than the target level asks for.
  stats.peakThreshold =
      static_cast<int16_t>(((20 * static_cast<int16_t>(rate >> 6)) >> 2) / length);
}

void JitterEqArrival_Update(JitterEqArrivalStats& stats, int slots, uint16_t sequenceNumber,
                            uint32_t timestamp, int rate, bool streaming) {
  if (slots < 2 || rate < 1) return;
  const int32_t timestampStep = static_cast<int32_t>(timestamp - stats.lastTimestamp);
  // The signed cast handles wraparound: 2 after 65535 is a step of 3.
  const int16_t sequenceStep = static_cast<int16_t>(sequenceNumber - stats.lastSequenceNumber);
  int32_t length = stats.packetLength;
  if (timestampStep > 0 && sequenceStep > 0) length = timestampStep / sequenceStep;

  if (length > 0) {
    int32_t iat = stats.arrivalCounter / length;
    if (streaming) UpdateStreaming(stats, length, sequenceStep, rate);
    if (sequenceStep > 1) {
      const int32_t lost = sequenceStep - 1;
      // Missing packets explain part of the wait: three packet times with a step of 3 count as 1,
      // on time. The result stops at 0.
      iat -= iat < lost ? iat : lost;
    } else if (sequenceStep < 0) {
      // A reordered packet was due before the last one: with a step of -2 and no time elapsed it
      // counts as 3 packet times.
      iat += 1 - sequenceStep;
    }
    const int bin = iat < kMaxBin ? iat : kMaxBin;
    AddToHistogram(stats, bin);

    const int32_t level = OptimalLevel(stats, rate, streaming, bin);
    if (level > 0) {
      int32_t target = level;
      if (streaming && stats.streamingMax > target) target = stats.streamingMax;
      int32_t usableSlots = slots;
      if (stats.extraDelayMs > 0 && stats.packetLength > 0) {
        usableSlots = slots - (stats.extraDelayMs / stats.packetLength) * rate / 1000;
        if (usableSlots < 1) usableSlots = 1;
      }
      // Never aim above three quarters of the slots.
      const int32_t ceiling = 192 * usableSlots;
      // In Q8, 192 is 0.75 packet, so 10 usable slots cap the target at 1920, or 7.5 packets.
      stats.targetLevel = ClampW16(target < ceiling ? target : ceiling);
    }
  }
  stats.arrivalCounter = 0;
  stats.lastSequenceNumber = sequenceNumber;
  stats.lastTimestamp = timestamp;
}

void JitterEqArrival_FilterLevel(JitterEqArrivalStats& stats, int level8k, int blockSamples,
                                 int fsMult) {
  if (blockSamples <= 0 || fsMult <= 0) return;
  const int32_t level = stats.packetLength > 0 ? (level8k * fsMult) / stats.packetLength : 0;
  const int32_t factor = stats.levelFilterFactor;
  if (factor != 0) {
    // `level` is in whole packets, so the weight out of 256 brings it to Q8 by itself. With factor
    // 253, level 4 and a filtered level of 512, the result is 12 + 506 = 518.
    stats.filteredLevel = ClampW16((256 - factor) * level + ((factor * stats.filteredLevel) >> 8));
  }
  if (stats.timeStretchFlag) {
    // The stretch changed the level by itself; the filter must not wait for it to show.
    int32_t filtered = stats.filteredLevel;
    // Removing 80 samples at packet length 160 takes off 128, half a packet; added samples are
    // negative and raise the level.
    if (stats.packetLength > 0) filtered -= (stats.timeStretchMemory << 8) / stats.packetLength;
    stats.filteredLevel = filtered <= 0 ? 0 : ClampW16(filtered);
    stats.timeStretchFlag = 0;
    stats.holdOff = kHoldOffBlocks;
  }
  JitterEqArrival_CountBlock(stats, blockSamples);
  // Only this path advances the streaming counter, so the wait before the maximum decays stands
  // still while blocks are merely counted.
  stats.streamingCounter += static_cast<uint32_t>(blockSamples);
}

void JitterEqArrival_CountBlock(JitterEqArrivalStats& stats, int blockSamples) {
  stats.arrivalCounter += blockSamples;
  stats.peakCounter += static_cast<uint32_t>(blockSamples);
  stats.holdOff >>= 1;
}

int32_t TessaroJitterEQ_AverageIAT(const JitterEqArrivalStats* stats) {
  assert(stats != nullptr);
  // The mean inter-arrival time in Q24, formed in 64 bits: it exceeds 32 bits beyond about
  // two packet times.
  int64_t sum = 0;
  for (int k = 0; k < kJitterEqHistogramBins; ++k) {
    sum += static_cast<int64_t>(k) * (stats->histogram[k] >> 6);
  }
  // Subtracts one packet time and scales by 15625 / 2^18, which equals 10^6 / 2^24. With all
  // weight in bin 2 this gives 1000000, in bin 1 it gives 0.
  const int64_t ppm = (((sum - (int64_t{1} << 24)) >> 7) * 15625) >> 11;
  if (ppm > INT32_MAX) return INT32_MAX;
  if (ppm < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(ppm);
}

}  // namespace tessaromedia
