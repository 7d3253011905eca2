#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/VideoRender.h"
#include "system_wrappers/test/SettableClock.h"

namespace tessaromedia::test {

// A sink that keeps a copy of every frame it gets, in order.
class RecordingSink : public VideoRenderCallback {
 public:
  struct Received {
    uint32_t streamId;
    std::vector<uint8_t> bytes;
    uint32_t width;
    uint32_t height;
    uint32_t timeStamp;
    int64_t renderTimeMs;
  };

  int32_t RenderFrame(uint32_t streamId, VideoFrame& frame) override {
    std::lock_guard<std::mutex> hold(lock_);
    received_.push_back({streamId,
                         std::vector<uint8_t>(frame.Buffer(), frame.Buffer() + frame.Length()),
                         frame.Width(), frame.Height(), frame.TimeStamp(), frame.RenderTimeMs()});
    changed_.notify_all();
    return 0;
  }

  // Waits until at least `count` frames came (false after 5 s).
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5),
                             [&] { return received_.size() >= count; });
  }
  // Waits until a frame with exactly these bytes came (false after 5 s).
  bool WaitForBytes(const std::vector<uint8_t>& bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] {
      for (const Received& r : received_) {
        if (r.bytes == bytes) return true;
      }
      return false;
    });
  }
  std::vector<Received> received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_.size();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// The display shader's colour of a flat Y'CbCr picture, as 0xRRGGBB.
uint32_t ShaderColour(int y, int u, int v);
// Whether each of the three colour channels of two 0xRRGGBB values is within `tolerance`.
bool NearColour(uint32_t a, uint32_t b, int tolerance);

}  // namespace tessaromedia::test
