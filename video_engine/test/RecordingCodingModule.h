#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "system_wrappers/interface/Clock.h"

namespace vietest {

// A real coding module that also keeps, in order, what its owner asked of it about protection
// and round-trip times, one line a call ("SetVideoProtection(4, on)", "RegisterProtection
// Callback(set)", "RegisterSendCodec(300)", "SetReceiveChannelParameters(200)"), and counts the
// decoding thread's passes and the decoder's resets. Any thread.
class RecordingCodingModule : public tessaromedia::VideoCodingModuleImpl {
 public:
  RecordingCodingModule() : VideoCodingModuleImpl(0, tessaromedia::Clock::GetRealTimeClock()) {}

  // The owner's calls only, not those the module makes of itself (NACK is sender and receiver).
  int32_t SetVideoProtection(tessaromedia::VCMVideoProtection protection, bool enable) override {
    static thread_local bool inside = false;
    if (inside) return VideoCodingModuleImpl::SetVideoProtection(protection, enable);
    Record("SetVideoProtection(" + std::to_string(protection) + (enable ? ", on)" : ", off)"));
    inside = true;
    const int32_t result = VideoCodingModuleImpl::SetVideoProtection(protection, enable);
    inside = false;
    return result;
  }
  int32_t RegisterProtectionCallback(tessaromedia::VCMProtectionCallback* callback) override {
    Record(std::string("RegisterProtectionCallback(") + (callback != nullptr ? "set)" : "none)"));
    return VideoCodingModuleImpl::RegisterProtectionCallback(callback);
  }
  int32_t RegisterSendCodec(const tessaromedia::VideoCodec* codec, uint32_t cores,
                            uint32_t maxPayloadSize) override {
    Record("RegisterSendCodec(" + std::to_string(codec->startBitrate) + ")");
    return VideoCodingModuleImpl::RegisterSendCodec(codec, cores, maxPayloadSize);
  }
  int32_t SetReceiveChannelParameters(uint32_t rtt) override {
    Record("SetReceiveChannelParameters(" + std::to_string(rtt) + ")");
    return VideoCodingModuleImpl::SetReceiveChannelParameters(rtt);
  }
  int32_t ResetDecoder() override {
    ++decoderResets;
    return VideoCodingModuleImpl::ResetDecoder();
  }
  int32_t Decode(uint16_t maxWaitTimeMs, bool shieldMosaic) override {
    const int32_t result = VideoCodingModuleImpl::Decode(maxWaitTimeMs, shieldMosaic);
    ++decodePasses;
    return result;
  }

  // The lines recorded since the last call.
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }

  std::atomic<int> decodePasses{0};
  std::atomic<int> decoderResets{0};

 private:
  void Record(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(line));
  }

  std::mutex lock_;
  std::vector<std::string> calls_;  // Guarded by lock_.
};

}  // namespace vietest
