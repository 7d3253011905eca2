#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/CMSampleBuffer.h"

namespace platform {

class AVCaptureConnection;
class AVCaptureDevice;
class AVCaptureSession;
class AVCaptureVideoDataOutput;
class DispatchQueue;

namespace media {
struct CameraDeliveries;
class VirtualCamera;
}  // namespace media

// Told of every camera picture of a video data output, on the output's callback queue.
class AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual void captureOutput(AVCaptureVideoDataOutput& output,
                             const CMSampleBufferRef& sampleBuffer,
                             AVCaptureConnection& connection) = 0;

 protected:
  ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
};

// Hands the pictures of its session's camera, as '420v' pixel buffers, to a delegate on a
// dispatch queue while the session runs. The virtual camera behind it takes its pictures from
// the camera's video file (YUV4MPEG2, scaled to the session preset) or draws its moving pattern
// with frame numbers (platform::media::VideoPatternFrame) at the preset's size, turns them to
// the connection's orientation and delivers them at the connection's pace on platform::Clock:
// frame n is due n frame durations after the session started. A picture is handed to the
// delegate only while the session runs and the delegate lives. Any thread.
class AVCaptureVideoDataOutput : public std::enable_shared_from_this<AVCaptureVideoDataOutput> {
 public:
  AVCaptureVideoDataOutput();
  ~AVCaptureVideoDataOutput();

  AVCaptureVideoDataOutput(const AVCaptureVideoDataOutput&) = delete;
  AVCaptureVideoDataOutput& operator=(const AVCaptureVideoDataOutput&) = delete;

  // Settings such as kCVPixelBufferPixelFormatTypeKey; only '420v' is produced.
  void setVideoSettings(std::map<std::string, uint32_t> settings);
  std::map<std::string, uint32_t> videoSettings() const;
  bool alwaysDiscardsLateVideoFrames = true;

  // The delegate is held weakly; a null delegate (or queue) stops the deliveries.
  void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<DispatchQueue> queue);
  std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
  std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

  // One video connection while the output is in a session, none otherwise.
  std::vector<std::shared_ptr<AVCaptureConnection>> connections() const;
  std::shared_ptr<AVCaptureConnection> connectionWithMediaType(const std::string& mediaType) const;

  // The output-wide frame duration of systems before 5.0 (invalid: the camera's own rate).
  CMTime minFrameDuration() const;
  void setMinFrameDuration(CMTime duration);

  std::shared_ptr<AVCaptureSession> session() const;

  // For the session: joining and leaving it, and its camera starting and stopping. Starting
  // with another camera or size restarts the pictures at frame 0; with the same, nothing
  // changes.
  void attach(std::weak_ptr<AVCaptureSession> session);
  void detach();
  void startCamera(const std::shared_ptr<AVCaptureDevice>& device, int width, int height);
  void stopCamera();

  // For tests on a manual clock: waits until every running camera has delivered each picture
  // due by the clock's time (false when that takes longer than `limit` of real time), and the
  // clock time at which the next picture of any running camera is due.
  static bool waitForDeliveriesForTest(std::chrono::milliseconds limit);
  static std::optional<Clock::TimePoint> nextFrameTimeForTest();
  // The longest any camera of the process made a picture behind its due time (a busy machine
  // holding its thread back) since the last call; on the system clock.
  static std::chrono::microseconds takeLongestLateFrameForTest();

 private:
  friend class media::VirtualCamera;
  // The time between pictures now asked for, at least the camera's own 1/30 s.
  Clock::Duration frameDuration() const;
  // Queues one picture for the delegate on its queue; it is dropped when the camera has stopped
  // (or restarted) by the time it runs. Counts it done in `deliveries` either way.
  void deliver(const CMSampleBufferRef& sampleBuffer, uint64_t generation,
               const std::shared_ptr<media::CameraDeliveries>& deliveries);

  mutable std::mutex lock_;
  std::map<std::string, uint32_t> videoSettings_;                         // Guarded by lock_.
  std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;  // Guarded by lock_.
  std::shared_ptr<DispatchQueue> queue_;                                  // Guarded by lock_.
  std::weak_ptr<AVCaptureSession> session_;                               // Guarded by lock_.
  std::shared_ptr<AVCaptureConnection> connection_;  // made once; in use while attached
  CMTime minFrameDuration_;                          // Guarded by lock_.
  uint64_t generation_ = 0;  // counts camera starts and stops; guarded by lock_
  // Taken without lock_ held: a stopping camera's thread may need lock_.
  std::mutex cameraLock_;
  std::unique_ptr<media::VirtualCamera> camera_;   // Guarded by cameraLock_.
  std::shared_ptr<AVCaptureDevice> cameraDevice_;  // of camera_; guarded by cameraLock_
  std::pair<int, int> cameraSize_;                 // of camera_; guarded by cameraLock_
};

}  // namespace platform
