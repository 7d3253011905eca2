#pragma once

#include <cstdint>
#include <memory>

#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

class RWLockWrapper;

// Fits the sender's RTP clock against the local clock by recursive least squares, with a change
// detector that lets the fit follow a new network delay quickly; converts RTP timestamps into
// local times. Resets itself after 10 s without an update. Any thread: a read/write lock guards it
// (the primary and the dual timing share one).
class VCMTimestampExtrapolator {
 public:
  VCMTimestampExtrapolator(TickTimeBase* clock, int32_t vcmId = 0, int32_t id = 0);
  ~VCMTimestampExtrapolator();

  VCMTimestampExtrapolator(const VCMTimestampExtrapolator&) = delete;
  VCMTimestampExtrapolator& operator=(const VCMTimestampExtrapolator&) = delete;

  // Starts over at `nowMs` (the clock's time when negative).
  void Reset(int64_t nowMs = -1);
  void Update(int64_t tMs, uint32_t ts90khz, bool trace = true);
  // The local time at which `timestamp90khz` was (or will be) current; -1 without data.
  int64_t ExtrapolateLocalTime(uint32_t timestamp90khz) const;

 private:
  static constexpr double kLambda = 1.0;
  static constexpr uint32_t kStartUpFilterDelayInPackets = 2;
  static constexpr double kAlarmThreshold = 60e3;
  static constexpr double kAccDrift = 6600;
  static constexpr double kAccMaxError = 7000;
  static constexpr double kP11 = 1e10;

  void ResetLocked(int64_t nowMs);
  // The wraps of `ts90khz` against the previous timestamp: +1 forward, -1 backward, 0 none.
  int32_t CheckForWrapArounds(uint32_t ts90khz);
  bool DelayChangeDetection(double error, bool trace);

  std::unique_ptr<RWLockWrapper> rwLock_;
  int32_t vcmId_;
  int32_t id_;
  TickTimeBase* clock_;
  double w_[2] = {90.0, 0};
  double pP_[2][2] = {{1, 0}, {0, kP11}};
  int64_t startMs_ = 0;
  int64_t prevMs_ = 0;
  uint32_t firstTimestamp_ = 0;
  int32_t wrapArounds_ = 0;
  uint32_t prevTs90khz_ = 0;
  bool firstAfterReset_ = true;
  uint32_t packetCount_ = 0;
  double detectorAccumulatorPos_ = 0;
  double detectorAccumulatorNeg_ = 0;
};

}  // namespace tessaromedia
