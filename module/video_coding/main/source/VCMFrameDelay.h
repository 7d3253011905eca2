#pragma once

#include <cstdint>

namespace tessaromedia {

// How much later (or earlier) each frame arrived than its RTP timestamp distance to the previous
// frame predicts, across timestamp wraps. Not thread-safe.
class VCMFrameDelay {
 public:
  explicit VCMFrameDelay(int64_t currentWallClock);

  void Reset(int64_t currentWallClock);

  // The delay of the frame with `timestamp` that arrived at `currentWallClock` ms against the
  // previous frame; false (delay 0, nothing stored) when the frame was reordered.
  bool CalculateDelay(uint32_t timestamp, int64_t* delay, int64_t currentWallClock);

 private:
  int32_t wrapCount_ = 0;
  uint32_t prevTimestamp_ = 0;
  int64_t prevWallClock_ = 0;  // 0: no frame yet
  int64_t dTS_ = 0;
};

}  // namespace tessaromedia
