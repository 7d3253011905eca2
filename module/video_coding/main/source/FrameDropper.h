#pragma once

#include <cstdint>

#include "module/video_coding/main/source/VCMExpFilter.h"

namespace tessaromedia {

// Keeps the encoder within its target rate by dropping frames: a leaky bucket fills with every
// encoded frame's size and leaks the target rate; while it overflows, a smoothed drop ratio
// decides which frames to drop in an even pattern. A key frame's excess over the average key
// frame is paid back over the following frames. Not thread-safe: media optimisation calls it
// under the module's send lock.
class FrameDropper {
 public:
  explicit FrameDropper(int32_t vcmId = 0);

  void Reset();
  void Enable(bool enable) { enabled_ = enable; }
  // An encoded frame of `frameSizeBytes`.
  void Fill(uint32_t frameSizeBytes, bool deltaFrame);
  // One input frame's worth of the target rate leaks out.
  void Leak(uint32_t inputFrameRate);
  bool DropFrame();
  void SetRates(float bitRate, float incomingFrameRate);
  // The frame rate after drops for an input of `inputFrameRate`.
  float ActualFrameRate(uint32_t inputFrameRate) const;

  // For tests and figures.
  float DropRatio() const { return dropRatio_.Value(); }
  float Accumulator() const { return accumulator_; }

 private:
  void UpdateRatio();

  int32_t vcmId_;
  VCMExpFilter keyFrameSizeAvgKbits_{0.9f};
  VCMExpFilter keyFrameRatio_{0.99f};
  float keyFrameSpreadFrames_ = 0;
  int32_t keyFrameCount_ = 0;
  float accumulator_ = 0;
  float accumulatorMax_ = 0;
  float targetBitRate_ = 0;
  bool dropNext_ = false;
  VCMExpFilter dropRatio_{0.9f, 0.96f};
  int32_t dropCount_ = 0;
  float windowSize_ = 0;
  float incomingFrameRate_ = 0;
  bool wasBelowMax_ = true;
  bool enabled_ = true;
  bool fastMode_ = false;
};

}  // namespace tessaromedia
