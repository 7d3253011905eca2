/*
 * Compares the arrival gap between two frames with their RTP timestamp gap at 90 ticks per
 * millisecond; the last frame that was not reordered is the reference.
 */
#include "module/video_coding/main/source/VCMFrameDelay.h"

namespace tessaromedia {

VCMFrameDelay::VCMFrameDelay(int64_t currentWallClock) { Reset(currentWallClock); }

void VCMFrameDelay::Reset(int64_t /*currentWallClock*/) {
  wrapCount_ = 0;
  prevWallClock_ = 0;
  prevTimestamp_ = 0;
  dTS_ = 0;
}

bool VCMFrameDelay::CalculateDelay(uint32_t timestamp, int64_t* delay, int64_t currentWallClock) {
  if (prevWallClock_ == 0) {
    prevWallClock_ = currentWallClock;
    prevTimestamp_ = timestamp;
    *delay = 0;
    return true;
  }
  const int32_t previousWrapCount = wrapCount_;
  // From 4294967000 to 704 the value drops, but the signed 32-bit difference is +1000, so this is
  // a forward wrap.
  if (timestamp < prevTimestamp_ && static_cast<int32_t>(timestamp - prevTimestamp_) > 0) {
    ++wrapCount_;  // forward wrap
  } else if (timestamp >= prevTimestamp_ &&
             static_cast<int32_t>(prevTimestamp_ - timestamp) > 0) {
    --wrapCount_;  // backward wrap
  }
  const int64_t wrapsSince = int64_t{wrapCount_} - previousWrapCount;
  if ((wrapsSince == 0 && timestamp < prevTimestamp_) || wrapsSince < 0) {
    *delay = 0;
    return false;
  }
  // Adding 0.5 rounds to the nearest millisecond: 3000 ticks give 33 ms, so a frame arriving 40 ms
  // after the previous one has a delay of 7.
  dTS_ = static_cast<int64_t>(
      (timestamp + wrapsSince * (int64_t{1} << 32) - int64_t{prevTimestamp_}) / 90.0 + 0.5);
  *delay = currentWallClock - prevWallClock_ - dTS_;
  prevTimestamp_ = timestamp;
  prevWallClock_ = currentWallClock;
  return true;
}

}  // namespace tessaromedia
