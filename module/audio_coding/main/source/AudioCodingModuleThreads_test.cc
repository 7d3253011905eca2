#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/main/source/ACMPacketRequestCallback.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/test/AudioCodingModuleTestSupport.h"
#include "module/utility/source/ProcessThread.h"

namespace tessaromedia {
namespace {

using acm_test::NewModule;
using acm_test::RtpHeader;
using acm_test::TableCodec;

// A wait of 5 s: no gap is given up before it is asked for, however late the process thread runs.
constexpr uint16_t kRttMs = 2000;
constexpr int kRequests = 30;

bool IsLost(int k) { return k >= 30 && k % 40 < 4; }  // four in a row, every 40 packets

// The RTP layer in front of the module: it holds its own lock while it hands a packet to the
// module (socket thread), and takes the same lock when asked to request packets again (process
// thread). Each request waits until the socket thread holds that lock and is handing the resends
// to the module, so a module that called back under its own lock would deadlock with it.
class RtpStandIn : public ACMPacketRequestCallback {
 public:
  explicit RtpStandIn(AudioCodingModule& module) : module_(module) {
    std::vector<int16_t> samples(160);
    for (int i = 0; i < 160; ++i) samples[i] = static_cast<int16_t>((i % 40) * 300);
    payload_.resize(161);
    TessaroG711_EncodeU(nullptr, samples.data(), 160, payload_.data());
    payload_.resize(160);
  }

  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override {
    {
      std::unique_lock<std::mutex> hold(queueLock_);
      ++requests_;
      resends_.insert(resends_.end(), sequenceNumbers, sequenceNumbers + length);
      const int handovers = handovers_;
      changed_.notify_all();
      changed_.wait(hold, [&] { return handovers_ > handovers || stop_; });
    }
    std::lock_guard<std::mutex> hold(rtpLock_);
    return 0;
  }

  // The socket thread's loop until stopped: a stream with gaps, 40 packets after each request,
  // and the resends asked for.
  void RunSocket() {
    int next = 0;
    int seen = 0;
    while (true) {
      for (const int end = next + (next == 0 ? 80 : 40); next < end; ++next) {
        std::lock_guard<std::mutex> hold(rtpLock_);
        if (!IsLost(next)) Receive(static_cast<uint16_t>(next));
      }
      std::deque<uint16_t> resends;
      {
        std::unique_lock<std::mutex> hold(queueLock_);
        changed_.wait(hold, [&] { return stop_ || requests_ > seen; });
        if (stop_) return;
        seen = requests_;
        resends.swap(resends_);
      }
      std::lock_guard<std::mutex> hold(rtpLock_);
      StartHandover();
      for (uint16_t s : resends) Receive(s);
    }
  }

  // Waits until the module asked `count` times; false when it did not within the time-out.
  bool WaitForRequests(int count) {
    std::unique_lock<std::mutex> hold(queueLock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return requests_ >= count; });
  }

  void Stop() {
    std::lock_guard<std::mutex> hold(queueLock_);
    stop_ = true;
    changed_.notify_all();
  }

 private:
  // Called with rtpLock_ held.
  void Receive(uint16_t sequenceNumber) {
    module_.IncomingPacket(payload_.data(), static_cast<int32_t>(payload_.size()),
                           RtpHeader(0, sequenceNumber, 160u * sequenceNumber), kRttMs);
  }

  // Called with rtpLock_ held, before the resends go to the module.
  void StartHandover() {
    std::lock_guard<std::mutex> hold(queueLock_);
    ++handovers_;
    changed_.notify_all();
  }

  AudioCodingModule& module_;
  std::vector<uint8_t> payload_;
  std::mutex rtpLock_;  // taken before queueLock_ when both are held
  std::mutex queueLock_;
  std::condition_variable changed_;
  int requests_ = 0;              // Guarded by queueLock_.
  std::deque<uint16_t> resends_;  // Guarded by queueLock_.
  int handovers_ = 0;             // Guarded by queueLock_.
  bool stop_ = false;             // Guarded by queueLock_.
};

TEST(AudioCodingModuleThreads, ProcessThreadAsksForLossesWhileSocketAndPlayoutRun) {
  auto module = NewModule();
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
  RtpStandIn rtp(*module);
  module->RegisterPacketRequestCallback(&rtp);
  module->EnableLostRetrans(true);
  ProcessThread* processThread = ProcessThread::CreateProcessThread();
  ASSERT_NE(processThread, nullptr);
  ASSERT_EQ(processThread->RegisterModule(module.get()), 0);
  ASSERT_EQ(processThread->Start(), 0);

  std::thread socket([&] { rtp.RunSocket(); });
  std::thread playout([&] {
    AudioFrame frame;
    for (int b = 0; b < 1000; ++b) module->PlayoutData10Ms(16000, frame);
  });
  EXPECT_TRUE(rtp.WaitForRequests(kRequests));
  playout.join();
  rtp.Stop();
  EXPECT_EQ(processThread->Stop(), 0);
  socket.join();
  EXPECT_EQ(processThread->DeRegisterModule(module.get()), 0);
  ProcessThread::DestroyProcessThread(processThread);
}

}  // namespace
}  // namespace tessaromedia
