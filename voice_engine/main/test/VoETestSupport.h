#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "system_wrappers/interface/OutStream.h"
#include "testing/media/DrivenAudioDevice.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEBase.h"
#include "voice_engine/main/source/VoiceEngine.h"
#include "voice_engine/main/source/VoiceEngineImpl.h"
#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia::test {

// Polls `predicate` until it holds; false after `limit` (a failure guard, not a pace).
inline bool WaitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Power of `samples` at `hz` (Goertzel), normalised by the signal's length.
inline double GoertzelPower(const std::vector<int16_t>& samples, double hz, int rateHz) {
  const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979323846 * hz / rateHz);
  double s1 = 0;
  double s2 = 0;
  for (int16_t sample : samples) {
    const double s0 = sample + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / samples.size();
}

// G.711 mu-law to linear.
inline int16_t UlawToLinear(uint8_t ulaw) {
  ulaw = static_cast<uint8_t>(~ulaw);
  int magnitude = (((ulaw & 0x0F) << 3) + 0x84) << ((ulaw & 0x70) >> 4);
  return static_cast<int16_t>((ulaw & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

// The fixed fields of an RTP packet as sent by a channel (no CSRCs, no extension).
struct SentRtp {
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t ssrc;
  std::vector<uint8_t> payload;
};

inline bool ParseSentRtp(const std::vector<uint8_t>& bytes, SentRtp& out) {
  if (bytes.size() < 12 || (bytes[0] >> 6) != 2) return false;
  const size_t header = 12 + 4 * (bytes[0] & 0x0F);
  const uint8_t payloadType = bytes[1] & 0x7F;
  // RTCP packet types 200-204 read as payload types 72-76 with the marker bit.
  if (payloadType >= 72 && payloadType <= 76) return false;
  if (bytes.size() < header) return false;
  out.payloadType = payloadType;
  out.sequenceNumber = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
  out.timestamp = (static_cast<uint32_t>(bytes[4]) << 24) | (static_cast<uint32_t>(bytes[5]) << 16) |
                  (static_cast<uint32_t>(bytes[6]) << 8) | bytes[7];
  out.ssrc = (static_cast<uint32_t>(bytes[8]) << 24) | (static_cast<uint32_t>(bytes[9]) << 16) |
             (static_cast<uint32_t>(bytes[10]) << 8) | bytes[11];
  out.payload.assign(bytes.begin() + static_cast<long>(header), bytes.end());
  return true;
}

// An in-memory stream that takes `acceptedWrites` writes and refuses the rest, and can rewind
// (as a file) or not.
class MemoryOutStream : public OutStream {
 public:
  explicit MemoryOutStream(int acceptedWrites = 1 << 30, bool canRewind = true)
      : acceptedWrites_(acceptedWrites), canRewind_(canRewind) {}
  bool Write(const void* buf, int len) override {
    if (writes_++ >= acceptedWrites_) return false;
    const auto* data = static_cast<const uint8_t*>(buf);
    for (int i = 0; i < len; ++i, ++position_) {
      if (position_ < bytes.size()) {
        bytes[position_] = data[i];
      } else {
        bytes.push_back(data[i]);
      }
    }
    return true;
  }
  int Rewind() override {
    if (!canRewind_) return -1;
    position_ = 0;
    return 0;
  }
  std::vector<uint8_t> bytes;

 private:
  int acceptedWrites_;
  bool canRewind_;
  int writes_ = 0;
  size_t position_ = 0;
};

// One engine initialised on a driven device (16 kHz unless said), torn down in order at the end.
class DrivenEngine {
 public:
  static constexpr uint64_t kRtpSeed = 46;

  explicit DrivenEngine(int rateHz = 16000, int recordChannels = 1, int playoutChannels = 1)
      : device(rateHz, recordChannels, playoutChannels),
        engine(VoiceEngine::Create()),
        base(VoEBase::GetInterface(engine)) {
    voe::Channel::SetRtpRandomSeedForTest(kRtpSeed);
  }
  ~DrivenEngine() {
    device.StopPacing();
    base->Terminate();
    base->Release();
    VoiceEngine::Delete(engine);
  }

  int Init() { return base->Init(&device); }
  // A new channel receiving on a loopback port the kernel chose; -1 on failure.
  int ReceivingChannel(int& localPort) {
    const int id = base->CreateChannel();
    return id >= 0 && Listen(id, localPort) ? id : -1;
  }
  // Binds the channel to a free loopback port pair (RTCP at + 1) and starts receiving.
  bool Listen(int id, int& localPort) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::vector<uint16_t> ports = FreePorts(2, /*consecutive=*/true);
      if (ports.empty() || base->SetLocalReceiver(id, ports[0], -1, "127.0.0.1") != 0) continue;
      localPort = ports[0];
      return base->StartReceive(id) == 0;
    }
    return false;
  }
  voe::SharedData& shared() { return *static_cast<VoiceEngineImpl*>(engine); }
  // The channel, found without a hold: the test keeps it alive by not deleting it.
  voe::Channel* channel(int id) {
    voe::ChannelScoped scoped(shared().channel_manager(), id);
    return scoped.Get();
  }

  testbed::DrivenAudioDevice device;
  VoiceEngine* engine;
  VoEBase* base;
};

// Keeps every CallbackOnError in order and lets a test wait for them.
class RecordingObserver : public VoiceEngineObserver {
 public:
  struct Call {
    int channel;
    int code;
  };
  void CallbackOnError(int channel, int errorCode) override {
    if (onCall) onCall(channel, errorCode);
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({channel, errorCode});
    changed_.notify_all();
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  bool WaitFor(int code, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] {
      for (const Call& call : calls_) {
        if (call.code == code) return true;
      }
      return false;
    });
  }

  // Runs on the reporting thread before the call is recorded.
  std::function<void(int channel, int code)> onCall;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace tessaromedia::test
