#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "module/audio_device/main/source/AudioTransport.h"

namespace tessaromedia {

// A voice engine for device tests: keeps every recorded block and its delay, answers playout
// requests with the recorded blocks in order (silence when none waits), and lets a test wait
// for a number of blocks.
class TestAudioTransport : public AudioTransport {
 public:
  struct Recorded {
    std::vector<int16_t> samples;
    uint8_t channels;
    uint32_t rate;
    uint32_t totalDelayMS;
  };

  int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples, uint8_t,
                                  uint8_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                  int32_t, uint32_t, uint32_t&) override {
    const auto* samples = static_cast<const int16_t*>(audioSamples);
    std::unique_lock<std::mutex> hold(lock_);
    ++deliveriesEntered_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !holdRecorded_; });
    recorded_.push_back({std::vector<int16_t>(samples, samples + nSamples * nChannels), nChannels,
                         samplesPerSec, totalDelayMS});
    if (loopback_) toPlay_.push_back(recorded_.back().samples);
    changed_.notify_all();
    return 0;
  }

  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t nChannels, uint32_t,
                           void* audioSamples, uint32_t& nSamplesOut) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++playRequests_;
    auto* out = static_cast<int16_t*>(audioSamples);
    std::memset(out, 0, nSamples * nChannels * sizeof(int16_t));
    if (!toPlay_.empty() && toPlay_.front().size() == nSamples * nChannels) {
      std::memcpy(out, toPlay_.front().data(), nSamples * nChannels * sizeof(int16_t));
      toPlay_.pop_front();
    }
    nSamplesOut = nSamples;
    changed_.notify_all();
    return 0;
  }

  // Recorded blocks are queued for playout.
  void SetLoopback(bool loopback) {
    std::lock_guard<std::mutex> hold(lock_);
    loopback_ = loopback;
  }
  // Holds the delivering thread inside RecordedDataIsAvailable until released.
  void HoldRecorded(bool holdRecorded) {
    std::lock_guard<std::mutex> hold(lock_);
    holdRecorded_ = holdRecorded;
    changed_.notify_all();
  }

  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, condition);
  }
  bool WaitForRecorded(size_t count) {
    return WaitFor([&] { return recorded_.size() >= count; });
  }
  bool WaitForPlayRequests(size_t count) {
    return WaitFor([&] { return playRequests_ >= count; });
  }
  // Waits until a delivering thread entered RecordedDataIsAvailable (held there by HoldRecorded).
  bool WaitForDeliveryEntered() {
    return WaitFor([&] { return deliveriesEntered_ > 0; });
  }
  size_t playRequests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return playRequests_;
  }

  std::vector<Recorded> recorded() const {
    std::lock_guard<std::mutex> hold(lock_);
    return recorded_;
  }
  size_t recordedCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return recorded_.size();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Recorded> recorded_;           // Guarded by lock_.
  std::deque<std::vector<int16_t>> toPlay_;  // Guarded by lock_.
  size_t playRequests_ = 0;                  // Guarded by lock_.
  size_t deliveriesEntered_ = 0;             // Guarded by lock_.
  bool loopback_ = false;                    // Guarded by lock_.
  bool holdRecorded_ = false;                // Guarded by lock_.
};

}  // namespace tessaromedia
