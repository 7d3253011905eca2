#pragma once

#include <cstdint>

namespace tessaromedia {

class Clock;

// Drops frames to hold an encoder's frame rate: it measures the incoming rate from the arrival
// times of the last 2 s and, when that is above the target, drops a steady share of frames.
// Used under the processing module's lock.
class VPMVideoDecimator {
 public:
  static constexpr int kFrameCountHistorySize = 90;

  explicit VPMVideoDecimator(Clock& clock);

  void Reset();
  void EnableTemporalDecimation(bool enable) { enableTemporalDecimation_ = enable; }
  // The maximum becomes `maxFrameRate`, and the target is lowered to it.
  void SetMaxFrameRate(uint32_t maxFrameRate);
  // The target, at most the maximum.
  void SetTargetFrameRate(uint32_t frameRate);
  // Records a frame's arrival now.
  void UpdateIncomingFrameRate();
  // Whether the frame that just arrived is to be dropped.
  bool DropFrame();
  // The rate frames leave at: the incoming rate, capped by the target while decimating.
  uint32_t DecimatedFrameRate();

 private:
  void ProcessIncomingFrameRate(int64_t now);

  Clock& clock_;
  int32_t overShootModifier_;
  uint32_t dropCount_;
  uint32_t keepCount_;
  uint32_t targetFrameRate_;
  float incomingFrameRate_;
  uint32_t maxFrameRate_;
  int64_t incomingFrameTimes_[kFrameCountHistorySize];  // ms, newest first; 0 when empty
  bool enableTemporalDecimation_;
};

}  // namespace tessaromedia
