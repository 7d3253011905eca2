#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/CMSampleBuffer.h"
#include "platform/media/ClockWaiter.h"

namespace platform {
class AVCaptureDevice;
class AVCaptureVideoDataOutput;
}  // namespace platform

namespace platform::media {

class Y4MReader;

// Pictures a camera queued for its output's delegate and pictures the delegate has had (or that
// were dropped because the camera stopped); shared with the queued deliveries, which may outlive
// the camera.
struct CameraDeliveries {
  std::atomic<uint64_t> queued{0};
  std::atomic<uint64_t> done{0};
  // Counts a delivery done and wakes waitForDeliveries.
  void Done();
};

// The camera behind one running video data output: a thread, "VirtualCamera", that makes
// picture n when frame n is due on platform::Clock (n frame durations after the start, each
// duration read from the output when the frame before was made) and hands it to the output,
// which queues it for its delegate. It keeps to the clock it started on: when that clock is
// replaced it stops. Made and destroyed by the output.
class VirtualCamera final {
 public:
  VirtualCamera(AVCaptureVideoDataOutput& output, uint64_t generation,
                const std::shared_ptr<AVCaptureDevice>& device, int width, int height);
  // Stops the thread and waits for it.
  ~VirtualCamera();

  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;

  // See AVCaptureVideoDataOutput::waitForDeliveriesForTest, nextFrameTimeForTest and
  // takeLongestLateFrameForTest.
  static bool waitForDeliveries(std::chrono::milliseconds limit);
  static std::optional<Clock::TimePoint> nextFrameTime();
  static std::chrono::microseconds takeLongestLate();

 private:
  void Run();
  // Waits until the clock reaches `due`; false when stopped or the clock was replaced.
  bool WaitUntil(Clock::TimePoint due);
  // Picture `number` at the camera's size, turned as the output's connection asks.
  CMSampleBufferRef MakePicture(uint64_t number, Clock::TimePoint due);
  // Whether every due picture has been made and delivered.
  bool caughtUp() const;

  AVCaptureVideoDataOutput& output_;
  const uint64_t generation_;
  const int width_;
  const int height_;
  const std::vector<uint32_t> barColours_;
  std::unique_ptr<Y4MReader> film_;  // null: the pattern; camera thread only
  std::vector<uint8_t> filmFrame_;   // camera thread only
  const std::shared_ptr<CameraDeliveries> deliveries_ = std::make_shared<CameraDeliveries>();
  const Clock::TimePoint start_;

  ClockWaiter waiter_;
  mutable std::mutex lock_;
  Clock::TimePoint nextDue_;              // Guarded by lock_.
  std::optional<Clock::TimePoint> seen_;  // the clock's time when the thread last waited; lock_
  std::thread thread_;
};

}  // namespace platform::media
