/*
 * Passes camera pictures to a delegate on its own queue and manages the virtual camera that makes
 * them. Starting a camera gives it a generation number; the camera returns that number with each
 * picture, and a queued picture reaches the delegate only if the number is still current when its
 * turn comes. Two mutexes split the state: cameraLock_ covers the camera and what it was started
 * with, lock_ the settings, delegate, queue, session and generation. Where both are needed,
 * cameraLock_ is taken first.
 */
#include "platform/media/AVCaptureVideoDataOutput.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/VirtualCamera.h"

namespace platform {

namespace {

constexpr double kCameraFramesPerSecond = 30;

// Goes through seconds as a double and cuts off what the clock's unit cannot hold, so 1/12 s
// becomes 83.33... ms, rounded down. Callers check that the time is valid first.
Clock::Duration DurationOf(CMTime time) {
  return std::chrono::duration_cast<Clock::Duration>(
      std::chrono::duration<double>(CMTimeGetSeconds(time)));
}

}  // namespace

AVCaptureVideoDataOutput::AVCaptureVideoDataOutput()
    : connection_(std::make_shared<AVCaptureConnection>(/*videoOrientationSupported=*/true)) {}

AVCaptureVideoDataOutput::~AVCaptureVideoDataOutput() { stopCamera(); }

void AVCaptureVideoDataOutput::setVideoSettings(std::map<std::string, uint32_t> settings) {
  std::lock_guard<std::mutex> hold(lock_);
  videoSettings_ = std::move(settings);
}

std::map<std::string, uint32_t> AVCaptureVideoDataOutput::videoSettings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return videoSettings_;
}

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard<std::mutex> hold(lock_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>
AVCaptureVideoDataOutput::sampleBufferDelegate() const {
  std::lock_guard<std::mutex> hold(lock_);
  return delegate_.lock();
}

std::shared_ptr<DispatchQueue> AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_;
}

std::vector<std::shared_ptr<AVCaptureConnection>> AVCaptureVideoDataOutput::connections() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (session_.expired()) return {};
  return {connection_};
}

std::shared_ptr<AVCaptureConnection> AVCaptureVideoDataOutput::connectionWithMediaType(
    const std::string& mediaType) const {
  if (mediaType != AVMediaTypeVideo) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  return session_.expired() ? nullptr : connection_;
}

CMTime AVCaptureVideoDataOutput::minFrameDuration() const {
  std::lock_guard<std::mutex> hold(lock_);
  return minFrameDuration_;
}

void AVCaptureVideoDataOutput::setMinFrameDuration(CMTime duration) {
  std::lock_guard<std::mutex> hold(lock_);
  minFrameDuration_ = duration;
}

std::shared_ptr<AVCaptureSession> AVCaptureVideoDataOutput::session() const {
  std::lock_guard<std::mutex> hold(lock_);
  return session_.lock();
}

void AVCaptureVideoDataOutput::attach(std::weak_ptr<AVCaptureSession> session) {
  std::lock_guard<std::mutex> hold(lock_);
  session_ = std::move(session);
}

void AVCaptureVideoDataOutput::detach() {
  // Runs before lock_ is taken because stopCamera locks it too, and a std::mutex cannot be locked
  // twice by one thread.
  stopCamera();
  std::lock_guard<std::mutex> hold(lock_);
  session_.reset();
}

void AVCaptureVideoDataOutput::startCamera(const std::shared_ptr<AVCaptureDevice>& device,
                                           int width, int height) {
  std::lock_guard<std::mutex> holdCamera(cameraLock_);
  if (camera_ && cameraDevice_ == device && cameraSize_ == std::make_pair(width, height)) return;
  // The old camera goes while lock_ is free, since its thread may be waiting for lock_ in deliver
  // or frameDuration.
  camera_.reset();
  cameraDevice_ = device;
  cameraSize_ = {width, height};
  uint64_t generation;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Raised before the new camera exists, so pictures of the old one still waiting in the queue
    // no longer match. A null device also gets this far and simply leaves no camera running.
    generation = ++generation_;
  }
  if (device)
    camera_ = std::make_unique<media::VirtualCamera>(*this, generation, device, width, height);
}

void AVCaptureVideoDataOutput::stopCamera() {
  // Declared outside the block so that the camera is destroyed after both locks are released; its
  // thread can then still take lock_ while it finishes.
  std::unique_ptr<media::VirtualCamera> stopped;
  {
    std::lock_guard<std::mutex> holdCamera(cameraLock_);
    stopped = std::move(camera_);
    cameraDevice_.reset();
    std::lock_guard<std::mutex> hold(lock_);
    ++generation_;
  }
}

// The longest of three durations wins: the camera's 1/30 s, the output's minimum and the
// connection's minimum. With 1/15 s on the output and 1/5 s on the connection the result is 1/5 s;
// a connection minimum of 1/60 s alone leaves 1/30 s.
Clock::Duration AVCaptureVideoDataOutput::frameDuration() const {
  Clock::Duration duration = std::chrono::duration_cast<Clock::Duration>(
      std::chrono::duration<double>(1 / kCameraFramesPerSecond));
  std::lock_guard<std::mutex> hold(lock_);
  if (CMTimeIsValid(minFrameDuration_))
    duration = std::max(duration, DurationOf(minFrameDuration_));
  const CMTime connectionMinimum = connection_->videoMinFrameDuration();
  if (CMTimeIsValid(connectionMinimum))
    duration = std::max(duration, DurationOf(connectionMinimum));
  return duration;
}

void AVCaptureVideoDataOutput::deliver(const CMSampleBufferRef& sampleBuffer, uint64_t generation,
                                       const std::shared_ptr<media::CameraDeliveries>& deliveries) {
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue = queue_;
  }
  if (!queue) {
    // Every way out of deliver ends in one Done, or a wait for deliveries would keep counting this
    // picture as pending.
    deliveries->Done();
    return;
  }
  std::shared_ptr<AVCaptureVideoDataOutput> self = weak_from_this().lock();
  if (!self) {  // the output is going away
    deliveries->Done();
    return;
  }
  // The closure owns the output, so it outlives the queued call even if its other owners let go
  // meanwhile.
  queue->async([self = std::move(self), sampleBuffer, generation, deliveries] {
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      // Generation and delegate are read together under lock_, but the delegate is called after
      // the lock is released, so it may call this output's own methods without a deadlock.
      if (generation == self->generation_) delegate = self->delegate_.lock();
    }
    if (delegate) delegate->captureOutput(*self, sampleBuffer, *self->connection_);
    deliveries->Done();
  });
}

bool AVCaptureVideoDataOutput::waitForDeliveriesForTest(std::chrono::milliseconds limit) {
  return media::VirtualCamera::waitForDeliveries(limit);
}

std::optional<Clock::TimePoint> AVCaptureVideoDataOutput::nextFrameTimeForTest() {
  return media::VirtualCamera::nextFrameTime();
}

std::chrono::microseconds AVCaptureVideoDataOutput::takeLongestLateFrameForTest() {
  return media::VirtualCamera::takeLongestLate();
}

}  // namespace platform
