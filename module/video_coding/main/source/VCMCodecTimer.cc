/*
 * Turns single decode times into a windowed maximum: StopTimer passes the time to a running
 * maximum and a history of samples, then recomputes the filtered value that RequiredDecodeTimeMs
 * returns.
 */
#include "module/video_coding/main/source/VCMCodecTimer.h"

#include <algorithm>

namespace tessaromedia {

VCMCodecTimer::VCMCodecTimer() { Reset(); }

void VCMCodecTimer::Reset() {
  filteredMax_ = 0;
  firstDecodeTime_ = true;
  shortMax_ = 0;
  for (VCMShortMaxSample& sample : history_) sample = VCMShortMaxSample{};
}

int32_t VCMCodecTimer::StopTimer(int64_t startTimeMs, int64_t nowMs) {
  const int32_t decodeTime = static_cast<int32_t>(nowMs - startTimeMs);
  MaxFilter(decodeTime, nowMs);
  return decodeTime;
}

void VCMCodecTimer::MaxFilter(int32_t decodeTime, int64_t nowMs) {
  if (firstDecodeTime_) {
    firstDecodeTime_ = false;
    return;
  }
  UpdateMaxHistory(decodeTime, nowMs);
  ProcessHistory(nowMs);
}

void VCMCodecTimer::UpdateMaxHistory(int32_t decodeTime, int64_t now) {
  if (history_[0].timeMs >= 0 && now - history_[0].timeMs < kShortMaxWindowMs) {
    shortMax_ = std::max(shortMax_, decodeTime);
    return;
  }
  // A new second starts.
  if (history_[0].timeMs == -1) {
    shortMax_ = decodeTime;
  } else {
    // Runs from the end down so that each sample is copied before it is overwritten; the oldest
    // one drops out.
    for (int i = kMaxHistory - 1; i > 0; --i) history_[i] = history_[i - 1];
  }
  if (shortMax_ == 0) shortMax_ = decodeTime;
  history_[0].shortMax = shortMax_;
  history_[0].timeMs = now;
  shortMax_ = 0;
}

void VCMCodecTimer::ProcessHistory(int64_t nowMs) {
  filteredMax_ = shortMax_;
  if (history_[0].timeMs == -1) return;
  for (const VCMShortMaxSample& sample : history_) {
    // Samples are ordered newest first, so the first empty or too old one ends the search. An age
    // of 20000 ms still counts, 20001 does not.
    if (sample.timeMs == -1 || nowMs - sample.timeMs > kLongMaxWindowMs) break;
    filteredMax_ = std::max(filteredMax_, sample.shortMax);
  }
}

int32_t VCMCodecTimer::RequiredDecodeTimeMs(PayloadFrameType /*frameType*/) const {
  return filteredMax_;
}

}  // namespace tessaromedia
