/*
 * Estimates the incoming frame rate from a list of arrival times and decides frame by frame which
 * to drop. The caller records an arrival with UpdateIncomingFrameRate and then asks DropFrame,
 * which relies on the rate stored by the last estimate. Counters carry the current run of kept or
 * dropped frames from call to call, and overShootModifier_ carries a division's remainder into the
 * next run.
 */
#include "module/video_processing/main/source/VPMVideoDecimator.h"

#include <algorithm>
#include <cstring>

#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kDefaultFrameRate = 30;
constexpr int64_t kFrameHistoryWindowMs = 2000;

}  // namespace

VPMVideoDecimator::VPMVideoDecimator(Clock& clock) : clock_(clock) { Reset(); }

void VPMVideoDecimator::Reset() {
  overShootModifier_ = 0;
  dropCount_ = 0;
  keepCount_ = 0;
  targetFrameRate_ = kDefaultFrameRate;
  incomingFrameRate_ = 0;
  maxFrameRate_ = kDefaultFrameRate;
  std::memset(incomingFrameTimes_, 0, sizeof(incomingFrameTimes_));
  enableTemporalDecimation_ = true;
}

void VPMVideoDecimator::SetMaxFrameRate(uint32_t maxFrameRate) {
  maxFrameRate_ = maxFrameRate;
  // Raising the maximum later does not bring an earlier target back: a maximum of 15 and then 30
  // leaves the target at 15 or less.
  targetFrameRate_ = std::min(targetFrameRate_, maxFrameRate_);
}

void VPMVideoDecimator::SetTargetFrameRate(uint32_t frameRate) {
  targetFrameRate_ = std::min(frameRate, maxFrameRate_);
}

void VPMVideoDecimator::UpdateIncomingFrameRate() {
  const int64_t now = clock_.MillisecondTimestamp();
  if (incomingFrameTimes_[0] != 0) {
    std::memmove(incomingFrameTimes_ + 1, incomingFrameTimes_,
                 (kFrameCountHistorySize - 1) * sizeof(incomingFrameTimes_[0]));
  }
  incomingFrameTimes_[0] = now;
  ProcessIncomingFrameRate(now);
}

void VPMVideoDecimator::ProcessIncomingFrameRate(int64_t now) {
  int num = 1;
  for (; num < kFrameCountHistorySize - 1; ++num) {
    if (incomingFrameTimes_[num] <= 0 || now - incomingFrameTimes_[num] > kFrameHistoryWindowMs) {
      break;
    }
  }
  // num counts the newest time too, so there are num - 1 intervals: arrivals at 800, 900 and 1000
  // with now at 1000 give 2 * 1000 / 200 = 10.
  if (num > 1) {
    const int64_t span = now - incomingFrameTimes_[num - 1];
    incomingFrameRate_ = span > 0 ? static_cast<float>((num - 1) * 1000) / span : 1.0f;
  } else {
    incomingFrameRate_ = 0;
  }
}

bool VPMVideoDecimator::DropFrame() {
  if (!enableTemporalDecimation_ || incomingFrameRate_ <= 0) return false;
  const uint32_t incoming = static_cast<uint32_t>(incomingFrameRate_ + 0.5f);
  if (targetFrameRate_ >= incoming) return false;

  int32_t overshoot = overShootModifier_ + static_cast<int32_t>(incoming - targetFrameRate_);
  if (overshoot < 0) {
    overShootModifier_ = 0;
    overshoot = 0;
  }
  const uint32_t over = static_cast<uint32_t>(overshoot);
  if (over > 0 && 2 * over < incoming) {
    // Fewer than half go: keep a run of frames, then drop one.
    if (dropCount_ != 0) {
      dropCount_ = 0;
      return true;
    }
    // At 30 in and a target of 22, over is 8: the drop comes once keepCount_ is 3 and leaves a
    // modifier of -6 / 3 = -2. Then over is 6, and the next drop waits for 5.
    if (keepCount_ >= incoming / over) {
      overShootModifier_ = -static_cast<int32_t>(incoming % over) / 3;
      keepCount_ = 1;
      return true;
    }
    ++keepCount_;
    return false;
  }
  // Half or more go: drop a run of frames, then keep one.
  keepCount_ = 0;
  // At 30 in and a target of 12, over is 18: one drop, one keep, 6 carried on. Then over is 24:
  // two drops, one keep. So 2 of 5 frames stay, which is 12 a second.
  const uint32_t dropVar = over / targetFrameRate_;
  if (dropCount_ < dropVar) {
    ++dropCount_;
    return true;
  }
  overShootModifier_ = static_cast<int32_t>(over % targetFrameRate_);
  dropCount_ = 0;
  return false;
}

uint32_t VPMVideoDecimator::DecimatedFrameRate() {
  // Measuring again at the present time lets the rate sink when frames stop coming, down to 0 once
  // the window has passed.
  ProcessIncomingFrameRate(clock_.MillisecondTimestamp());
  const uint32_t incoming = static_cast<uint32_t>(incomingFrameRate_ + 0.5f);
  if (!enableTemporalDecimation_) return incoming;
  return std::min(targetFrameRate_, incoming);
}

}  // namespace tessaromedia
