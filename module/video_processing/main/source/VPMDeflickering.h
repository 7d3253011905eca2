#pragma once

#include <cstdint>

#include "module/interface/FrameStats.h"

namespace tessaromedia {

// Removes the brightness flicker that mains-powered light (100 or 120 Hz) leaves in video
// sampled at a camera's frame rate. From the frame means of the last second it estimates the
// flicker's frequency; when it aliases to 100 or 120 Hz, each frame's luma is remapped so that
// its quantiles follow a steady target taken from the recent frames. Used under the processing
// module's lock, with consecutive frames of one source.
class VPMDeflickering {
 public:
  static constexpr int kMeanBufferLength = 32;
  static constexpr int kFrameHistorySize = 15;
  static constexpr int kNumQuants = 14;

  explicit VPMDeflickering(int32_t id = 0);

  int32_t ChangeUniqueId(int32_t id);
  void Reset();
  // 0 (the frame remapped, or untouched when no flicker was found), or -1 for bad input.
  int32_t ProcessFrame(uint8_t* frame, uint32_t width, uint32_t height, uint32_t timestamp,
                       FrameStats& stats);

 private:
  // Records the frame's mean and time and estimates the frame rate and the history length; 2
  // when the estimate is not reliable, else 0.
  int32_t PreDetection(uint32_t timestamp, const FrameStats& stats);
  // 1 when the means flicker at an alias of 100 or 120 Hz, 0 when they do not, 2 when unsure.
  int32_t DetectFlicker();

  int32_t id_;
  uint32_t meanBufferLength_ = 0;                // history length in use
  int32_t meanBuffer_[kMeanBufferLength];        // frame means in 1/16 luma steps, newest first
  uint32_t timestampBuffer_[kMeanBufferLength];  // 90 kHz, newest first
  uint32_t frameRate_ = 0;                       // in 1/16 frames per second
  uint8_t quantHistUW8_[kFrameHistorySize][kNumQuants];  // newest first
};

}  // namespace tessaromedia
