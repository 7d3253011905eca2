#pragma once

#include <cstdint>

#include "module/rtp_rtcp/source/OveruseDetector.h"

namespace tessaromedia {

// One input of the rate control: the detector's verdict, the measured incoming bit rate and the
// detector's noise variance.
struct RateControlInput {
  BandwidthUsage _bwState = kBwNormal;
  uint32_t _incomingBitRate = 0;  // bits/s
  double _noiseVar = 1.0;
};

// Turns the over-use detector's verdict and the incoming bit rate of one received stream into the
// bit rate the receiver asks the sender for (REMB). Three states: on over-use the rate drops to a
// fraction (beta) of the incoming rate once; while the path is normal it grows by a factor of
// 1.005 to 1.3 a second that shrinks with the response time (RTT and update period) and the
// detector's noise; it remembers the incoming rate at over-use (mean and variance) and grows more
// carefully near it. It tells the detector which threshold region applies.
//
// Not locked: the remote bitrate estimator calls it under its lock.
class RemoteRateControl {
 public:
  static constexpr uint32_t kMinBitRate = 30000;
  static constexpr uint32_t kMaxBitRate = 30000000;

  RemoteRateControl();

  // Takes an input at `nowMS`; the region the detector's threshold follows.
  RateControlRegion Update(const RateControlInput* input, int64_t nowMS);
  // Computes the rate from the waiting input (if any); the current rate.
  uint32_t UpdateRate(int64_t nowMS);
  bool HasValidEstimate() const { return _initializedBitRate; }
  uint32_t LatestEstimate() const { return _currentBitRate; }
  void SetRoundTripTime(uint32_t rtt) { _rtt = rtt; }

 private:
  enum RateControlState : int32_t { kRcHold = 0, kRcIncrease = 1, kRcDecrease = 2 };

  uint32_t ChangeBitRate(uint32_t currentBitRate, uint32_t incomingBitRate, double noiseVar,
                         int64_t nowMS);
  double RateIncreaseFactor(int64_t nowMs, int64_t lastMs, uint32_t reactionTimeMs,
                            double noiseVar) const;
  void UpdateChangePeriod(int64_t nowMs);
  void UpdateMaxBitRateEstimate(float incomingBitRateKbps);
  void ChangeState(const RateControlInput& input, int64_t nowMs);
  void ChangeState(RateControlState newState);
  void ChangeRegion(RateControlRegion region);

  uint32_t _minConfiguredBitRate = kMinBitRate;
  uint32_t _maxConfiguredBitRate = kMaxBitRate;
  uint32_t _currentBitRate = kMaxBitRate;
  uint32_t _maxHoldRate = 0;
  float _avgMaxBitRate = -1.0f;
  float _varMaxBitRate = 0.4f;
  RateControlState _rcState = kRcHold;
  RateControlState _cameFromState = kRcDecrease;
  RateControlRegion _rcRegion = kRcMaxUnknown;
  int64_t _lastBitRateChange = -1;
  RateControlInput _currentInput;
  bool _updated = false;
  int64_t _timeFirstIncomingEstimate = -1;
  bool _initializedBitRate = false;
  float _avgChangePeriod = 1000.0f;
  int64_t _lastChangeMs = -1;
  float _beta = 0.9f;
  uint32_t _rtt = 0;
};

}  // namespace tessaromedia
