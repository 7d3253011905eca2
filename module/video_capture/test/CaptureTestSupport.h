/*
 * Keeps what a capture module reports so that a test can let it run and compare afterwards. The
 * callbacks append to one list per kind of report, and the readers return copies, all under a
 * single mutex, so reports may arrive on another thread while a test reads. Order is kept within a
 * kind, not between kinds.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "module/interface/VideoCaptureDataCallback.h"
#include "module/interface/VideoCaptureFeedBack.h"
#include "module/interface/VideoFrame.h"

namespace tessaromedia::test {

// The capture module's callbacks, recorded in order.
class RecordingCapture : public VideoCaptureDataCallback, public VideoCaptureFeedBack {
 public:
  struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t width;
    uint32_t height;
    int64_t renderTimeMs;
    VideoCodecType codecType;
  };

  void OnIncomingCapturedFrame(int32_t /*id*/, VideoFrame& frame,
                               VideoCodecType codecType) override {
    std::lock_guard<std::mutex> hold(lock_);
    // The bytes are copied, so the record stays valid whatever becomes of the frame's buffer after
    // the callback returns.
    frames_.push_back({std::vector<uint8_t>(frame.Buffer(), frame.Buffer() + frame.Length()),
                       frame.Width(), frame.Height(), frame.RenderTimeMs(), codecType});
    changed_.notify_all();
  }
  void OnCaptureDelayChanged(int32_t /*id*/, int32_t delay) override {
    std::lock_guard<std::mutex> hold(lock_);
    delays_.push_back(delay);
  }
  void OnCaptureFrameRate(int32_t /*id*/, uint32_t frameRate) override {
    std::lock_guard<std::mutex> hold(lock_);
    rates_.push_back(frameRate);
  }
  void OnNoPictureAlarm(int32_t /*id*/, VideoCaptureAlarm alarm) override {
    std::lock_guard<std::mutex> hold(lock_);
    alarms_.push_back(alarm);
  }

  bool WaitForFrames(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(lock_);
    // The count covers frames since the last Clear, and frames already there satisfy it at once.
    // The limit is real time, not a manual clock's, and false means it ran out.
    return changed_.wait_for(hold, limit, [&] { return frames_.size() >= count; });
  }
  std::vector<Frame> frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }
  size_t frameCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_.size();
  }
  std::vector<int32_t> delays() const {
    std::lock_guard<std::mutex> hold(lock_);
    return delays_;
  }
  std::vector<uint32_t> rates() const {
    std::lock_guard<std::mutex> hold(lock_);
    return rates_;
  }
  std::vector<VideoCaptureAlarm> alarms() const {
    std::lock_guard<std::mutex> hold(lock_);
    return alarms_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    frames_.clear();
    delays_.clear();
    rates_.clear();
    alarms_.clear();
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::vector<int32_t> delays_;
  std::vector<uint32_t> rates_;
  std::vector<VideoCaptureAlarm> alarms_;
};

}  // namespace tessaromedia::test
