#pragma once

#include <cstdint>
#include <deque>

namespace tessaromedia {

// What the over-use detector concludes about the path.
enum BandwidthUsage : int32_t { kBwNormal = 0, kBwOverusing = 1, kBwUnderusing = 2 };

// The threshold region the rate control puts the detector in.
enum RateControlRegion : int32_t { kRcNearMax = 0, kRcAboveMax = 1, kRcMaxUnknown = 2 };

// Decides from the arrival times of one received video stream's frames whether the path is
// over-used (queues grow: frames arrive later and later against their RTP timestamps),
// under-used or normal. Packets are grouped into frames by RTP timestamp; for each completed frame
// the difference between its inter-arrival and inter-departure time feeds a two-state Kalman
// filter (slope against frame-size difference, and offset: the queuing-delay trend in ms), whose
// offset, scaled by the number of samples, is held against a threshold.
//
// A stream whose timestamps jump back (a restart, or a wrap far beyond the window) would be
// ignored for good: after a second of such packets the detector starts afresh instead.
//
// Not locked: the remote bitrate estimator calls it under its lock.
class OveruseDetector {
 public:
  // Arrival time of packets older than the current frame after which the detector restarts.
  static constexpr int64_t kRestartAfterOldPacketsMs = 1000;

  OveruseDetector();

  void Update(uint16_t packetSize, uint32_t timestamp, int64_t nowMS);
  BandwidthUsage Hypothesis() const { return hypothesis_; }
  double NoiseVariance() const { return varNoise_; }
  void SetRegion(RateControlRegion region);

  // Test access to the filter state.
  double OffsetForTest() const { return offset_; }
  uint16_t NumOfDeltasForTest() const { return numOfDeltas_; }
  double ThresholdForTest() const { return threshold_; }

  // a is older than b, across the 32-bit wrap (wrapped: the pair straddles it).
  static bool IsOlderTimestamp(uint32_t a, uint32_t b, bool* wrapped);

 private:
  struct FrameSample {
    uint32_t size = 0;
    int64_t completeTimeMs = -1;
    int64_t timestamp = -1;
  };

  void Reset();
  void CompensatedTimeDelta(const FrameSample& currentFrame, const FrameSample& prevFrame,
                            int64_t& tDelta, double& tsDelta, bool wrapped);
  void UpdateKalman(int64_t tDelta, double tsDelta, uint32_t frameSize, uint32_t prevFrameSize);
  double UpdateMinFramePeriod(double tsDelta);
  void UpdateNoiseEstimate(double residual, double tsDelta, bool stableState);
  BandwidthUsage Detect(double tsDelta);
  double CurrentDrift() const { return 1.0; }

  FrameSample currentFrame_;
  FrameSample prevFrame_;
  uint16_t numOfDeltas_ = 0;
  double slope_ = 0;
  double offset_ = 0;
  double E_[2][2] = {};
  double processNoise_[2] = {};
  double avgNoise_ = 0;
  double varNoise_ = 0;
  double threshold_ = 0;
  std::deque<double> tsDeltaHist_;
  double prevOffset_ = 0;
  double timeOverUsing_ = -1;
  uint16_t overUseCounter_ = 0;
  BandwidthUsage hypothesis_ = kBwNormal;
  int64_t firstOldPacketMs_ = -1;  // arrival of the first ignored packet in a row, -1 for none
};

}  // namespace tessaromedia
