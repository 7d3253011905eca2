#pragma once

#include <cstdint>

#include "module/interface/FrameStats.h"
#include "module/interface/module.h"

namespace tessaromedia {

class Clock;
class VideoFrame;
struct VideoContentMetrics;

// Result codes of the video processing module.
constexpr int32_t kVpmOk = 0;
constexpr int32_t kVpmFrameDropped = 1;  // preprocessing only: the caller does not encode
constexpr int32_t kVpmGeneralError = -1;
constexpr int32_t kVpmMemory = -2;
constexpr int32_t kVpmParameterError = -3;
constexpr int32_t kVpmScaleError = -4;

// Picture analysis and improvement on I420 frames in memory (luma statistics, a too-dark or
// too-bright alarm, colour enhancement, mains-flicker removal, temporal denoising) and the frame
// preprocessor in front of an encoder (frame-rate decimation, scaling, content analysis). All
// work is in place on the caller's frame. Created per encoder or capturer; never registered with
// a process thread. Each module operation takes the module's lock; the static functions take
// none. The stateful operations (deflickering, denoising, brightness) expect consecutive frames of
// one source.
class VideoProcessingModule : public Module {
 public:
  using FrameStats = tessaromedia::FrameStats;

  enum BrightnessWarning { kNoWarning = 0, kDarkWarning = 1, kBrightWarning = 2 };

  // Scaling modes of the preprocessor: 0 passes frames unscaled, any other value scales.
  enum VideoFrameResampling { kNoRescaling = 0, kFastRescaling = 1, kBiLinear = 2, kBox = 3 };

  // A new module (the caller deletes it with Destroy); its decimator reads `clock`, which must
  // outlive it (the process's real-time clock without one).
  static VideoProcessingModule* Create(int32_t id);
  static VideoProcessingModule* Create(int32_t id, Clock& clock);
  static void Destroy(VideoProcessingModule* module);

  // Luma statistics of the picture: every (2^n)-th pixel of every (2^n)-th row, n growing with
  // the picture (1 from 176 x 144, 2 from 352 x 288, 3 from 640 x 480). 0, or kVpmParameterError
  // for a null picture or a zero side.
  static int32_t GetFrameStats(FrameStats& stats, const VideoFrame& frame);
  static int32_t GetFrameStats(FrameStats& stats, const uint8_t* frame, uint32_t width,
                               uint32_t height);
  static void ClearFrameStats(FrameStats& stats);
  static bool ValidFrameStats(const FrameStats& stats);

  // Strengthens weak colours of an I420 picture (luma untouched). 0, or -1 for a null picture or
  // a zero side. The frame forms of the operations here also refuse a frame shorter than its
  // picture (HoldsI420Picture), with the error of a bad picture.
  static int32_t ColorEnhancement(VideoFrame& frame);
  static int32_t ColorEnhancement(uint8_t* frame, uint32_t width, uint32_t height);

  // Module: no periodic work.
  int32_t TimeUntilNextProcess() override { return -1; }
  int32_t Process() override { return -1; }

  virtual void Reset() = 0;

  // Removes mains-light flicker from the luma of consecutive frames, given each frame's
  // statistics (cleared when the frame changes). 0 also when no flicker was found; -1 for bad
  // input.
  virtual int32_t Deflickering(uint8_t* frame, uint32_t width, uint32_t height, uint32_t timestamp,
                               FrameStats& stats) = 0;
  virtual int32_t Deflickering(VideoFrame& frame, FrameStats& stats) = 0;

  // Replaces steady luma pixels by their running mean; the number replaced, or -1.
  virtual int32_t Denoising(uint8_t* frame, uint32_t width, uint32_t height) = 0;
  virtual int32_t Denoising(VideoFrame& frame) = 0;

  // A BrightnessWarning once three frames in a row were too dark or too bright, else
  // kNoWarning; kVpmParameterError for bad input or statistics.
  virtual int32_t BrightnessDetection(const uint8_t* frame, uint32_t width, uint32_t height,
                                      const FrameStats& stats) = 0;
  virtual int32_t BrightnessDetection(const VideoFrame& frame, const FrameStats& stats) = 0;

  // The preprocessor.
  virtual void EnableTemporalDecimation(bool enable) = 0;
  virtual int32_t SetTargetResolution(uint32_t width, uint32_t height, uint32_t frameRate) = 0;
  virtual int32_t SetMaxFrameRate(uint32_t maxFrameRate) = 0;
  virtual uint32_t DecimatedFrameRate() = 0;
  virtual uint32_t DecimatedWidth() const = 0;
  virtual uint32_t DecimatedHeight() const = 0;
  virtual void SetInputFrameResampleMode(VideoFrameResampling resamplingMode) = 0;
  // kVpmOk with `processedFrame` null (encode the given frame) or pointing at the scaled frame
  // (owned by the module, valid until the next call); kVpmFrameDropped; or an error.
  virtual int32_t PreprocessFrame(const VideoFrame& frame, VideoFrame** processedFrame) = 0;
  // The last content analysis (owned by the module), or null.
  virtual VideoContentMetrics* ContentMetrics() const = 0;
  virtual void EnableContentAnalysis(bool enable) = 0;
};

}  // namespace tessaromedia
