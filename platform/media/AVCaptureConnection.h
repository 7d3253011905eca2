#pragma once

#include <memory>
#include <mutex>

#include "platform/media/CMTime.h"

namespace platform {

class AVCaptureStillImageOutput;

inline constexpr const char* AVMediaTypeVideo = "vide";

enum AVCaptureVideoOrientation {
  AVCaptureVideoOrientationPortrait = 1,
  AVCaptureVideoOrientationPortraitUpsideDown = 2,
  AVCaptureVideoOrientationLandscapeRight = 3,  // the camera's own picture, not turned
  AVCaptureVideoOrientationLandscapeLeft = 4,
};

// The link of an output to its session's camera, for one media type. A video connection turns
// the camera's pictures to its orientation (portrait a quarter turn clockwise, upside down three
// quarters, landscape left a half turn) and paces them by its frame durations (the camera's own
// rate, 30 a second, is the fastest). Any thread.
class AVCaptureConnection {
 public:
  AVCaptureConnection() = default;
  // A connection of a video data output.
  explicit AVCaptureConnection(bool videoOrientationSupported)
      : videoOrientationSupported_(videoOrientationSupported) {}

  // The still output this connection serves (still connections only).
  std::weak_ptr<AVCaptureStillImageOutput> output;

  bool isVideoOrientationSupported() const { return videoOrientationSupported_; }
  AVCaptureVideoOrientation videoOrientation() const;
  // Ignored where orientation is not supported.
  void setVideoOrientation(AVCaptureVideoOrientation orientation);
  bool isVideoMinFrameDurationSupported() const { return videoOrientationSupported_; }
  bool isVideoMaxFrameDurationSupported() const { return videoOrientationSupported_; }
  CMTime videoMinFrameDuration() const;
  CMTime videoMaxFrameDuration() const;
  void setVideoMinFrameDuration(CMTime duration);
  void setVideoMaxFrameDuration(CMTime duration);

 private:
  const bool videoOrientationSupported_ = false;
  mutable std::mutex lock_;
  AVCaptureVideoOrientation orientation_ = AVCaptureVideoOrientationLandscapeRight;  // lock_
  CMTime minFrameDuration_;  // Guarded by lock_; invalid: the camera's own rate.
  CMTime maxFrameDuration_;  // Guarded by lock_.
};

}  // namespace platform
