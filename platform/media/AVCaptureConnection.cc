/*
 * Holds the orientation and frame durations of a connection, each read and written under one mutex
 * so that threads can share them. The durations are stored as given, without comparing the
 * shortest with the longest.
 */
#include "platform/media/AVCaptureConnection.h"

namespace platform {

AVCaptureVideoOrientation AVCaptureConnection::videoOrientation() const {
  std::lock_guard<std::mutex> hold(lock_);
  return orientation_;
}

void AVCaptureConnection::setVideoOrientation(AVCaptureVideoOrientation orientation) {
  // The flag is const, so it can be read before taking the lock.
  if (!videoOrientationSupported_) return;
  std::lock_guard<std::mutex> hold(lock_);
  orientation_ = orientation;
}

CMTime AVCaptureConnection::videoMinFrameDuration() const {
  std::lock_guard<std::mutex> hold(lock_);
  return minFrameDuration_;
}

CMTime AVCaptureConnection::videoMaxFrameDuration() const {
  std::lock_guard<std::mutex> hold(lock_);
  return maxFrameDuration_;
}

void AVCaptureConnection::setVideoMinFrameDuration(CMTime duration) {
  std::lock_guard<std::mutex> hold(lock_);
  minFrameDuration_ = duration;
}

void AVCaptureConnection::setVideoMaxFrameDuration(CMTime duration) {
  std::lock_guard<std::mutex> hold(lock_);
  maxFrameDuration_ = duration;
}

}  // namespace platform
