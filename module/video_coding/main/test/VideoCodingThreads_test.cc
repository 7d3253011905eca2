// The link on real threads and the real clock: a capture thread adds pictures, a socket thread
// hands packets to the RTP modules, a decoding thread calls Decode(50, ...), and the media base's
// process thread runs the four modules' periodic work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "module/interface/Transport.h"
#include "module/interface/VideoFrame.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "module/utility/source/ProcessThread.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"

namespace tessaromedia {
namespace {

using ThreadsClock = std::chrono::steady_clock;

// Packets for one RTP module, handed over by the socket thread.
class ThreadsSocket : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override { return Add(data, length); }
  int32_t SendRTCPPacket(int32_t, const void* data, int32_t length) override {
    return Add(data, length);
  }
  // Delivers what is queued to `module` until `stop`.
  void Serve(RtpRtcp& module, std::atomic<bool>& stop) {
    // The lock is held for the whole loop except while waiting and while delivering. Packets still
    // queued when `stop` is seen are not delivered.
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop.load()) {
      if (queue_.empty()) {
        // Nobody signals `ready_` when `stop` is set, so the 10 ms limit is what lets an idle
        // thread notice it. A spurious wakeup does no harm, since the loop checks the queue again.
        ready_.wait_for(hold, std::chrono::milliseconds(10));
        continue;
      }
      std::vector<uint8_t> packet = std::move(queue_.front());
      queue_.pop_front();
      // Delivery runs unlocked so senders can keep queueing. It also prevents a deadlock: if a
      // delivered packet makes the module send, it locks the other socket, and the other thread
      // could be doing the same in reverse.
      hold.unlock();
      module.IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size()));
      hold.lock();
    }
  }

 private:
  // Copies the packet, so the sender's buffer is not needed after the return, and reports the full
  // length as sent. The lock is released before the notify so the woken thread can take it at
  // once.
  int32_t Add(const void* data, int32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.emplace_back(bytes, bytes + length);
    }
    ready_.notify_one();
    return length;
  }
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::vector<uint8_t>> queue_;
};

// Joins the sender's encoded output to an RTP module, which must outlive it.
class ThreadsPacketizer : public VCMPacketizationCallback {
 public:
  explicit ThreadsPacketizer(RtpRtcp& rtp) : rtp_(rtp) {}
  int32_t SendData(PayloadFrameType frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payload, uint32_t size, const RTPFragmentationHeader& fragmentation,
                   const RTPVideoHeader* header) override {
    return rtp_.SendOutgoingData(frameType, static_cast<int8_t>(payloadType), timeStamp, payload,
                                 size, &fragmentation, header);
  }

 private:
  RtpRtcp& rtp_;
};

class ThreadsForwarder : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t* payload, uint16_t size,
                                const ParsedRtpHeader* header) override {
    return module->IncomingPacket(payload, size, *header);
  }
  // Has to be set before any packet is delivered, as OnReceivedPayloadData uses it unchecked.
  VideoCodingModule* module = nullptr;
};

// Pictures are added while the test thread polls Count, so both take the lock.
class ThreadsRenderer : public VCMReceiveCallback {
 public:
  int32_t FrameToRender(VideoFrame& frame) override {
    std::lock_guard<std::mutex> hold(lock);
    timestamps.push_back(frame.TimeStamp());
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return timestamps.size();
  }
  std::mutex lock;
  std::vector<uint32_t> timestamps;
};

// Turns the receiver's complaints into RTCP feedback through its own RTP module, which sends it
// back to the sending side.
class ThreadsKeyRequests : public VCMFrameTypeCallback, public VCMPacketRequestCallback {
 public:
  int32_t RequestKeyFrame() override { return rtp->RequestKeyFrame(); }
  // A lost slice is answered with a request for a whole key frame; the picture number is ignored.
  int32_t SliceLossIndicationRequest(uint64_t) override { return rtp->RequestKeyFrame(); }
  int32_t ResendPackets(const uint16_t* numbers, uint16_t length) override {
    return rtp->SendNACK(numbers, length);
  }
  RtpRtcp* rtp = nullptr;
};

TEST(VideoCodingThreads, PicturesCrossOnRealThreads) {
  for (const VideoCodecType type : {kVideoCodecVP8, kVideoCodecH264}) {
    // Each socket is named for the side it delivers to. Sockets and forwarder are declared before
    // the RTP modules that hold pointers to them, so they are destroyed after those modules.
    ThreadsSocket toB;
    ThreadsSocket toA;
    ThreadsForwarder forwarder;
    RtpRtcp::Configuration a;
    a.id = 1;
    a.outgoingTransport = &toB;
    a.randomSeed = 3;
    std::unique_ptr<RtpRtcp> rtpA(RtpRtcp::CreateRtpRtcp(a));
    RtpRtcp::Configuration b;
    b.id = 2;
    b.outgoingTransport = &toA;
    b.incomingData = &forwarder;
    b.randomSeed = 4;
    std::unique_ptr<RtpRtcp> rtpB(RtpRtcp::CreateRtpRtcp(b));
    for (RtpRtcp* rtp : {rtpA.get(), rtpB.get()}) {
      test::RegisterVideoPayloads(*rtp);
      rtp->SetRTCPStatus(kRtcpCompound);
    }
    rtpA->SetStartTimestamp(0);
    rtpA->SetSendingStatus(true);
    // The sending side has to keep sent packets, or the NACKs enabled on the receiving side in the
    // next line would have nothing to resend.
    rtpA->SetStorePacketsStatus(true, 600);
    rtpB->SetNACKStatus(kNackRtcp);

    VideoCodec codec{};
    VideoCodingModule::Codec(type == kVideoCodecVP8 ? 0 : 1, &codec);
    std::unique_ptr<VideoCodingModule> sender(VideoCodingModule::Create(1));
    std::unique_ptr<VideoCodingModule> receiver(VideoCodingModule::Create(2));
    ThreadsPacketizer packetizer(*rtpA);
    sender->InitializeSender();
    sender->RegisterTransportCallback(&packetizer);
    ASSERT_EQ(0, sender->RegisterSendCodec(&codec, 2, 1200));
    sender->SetVideoProtection(kProtectionNackSender, true);
    // Every picture goes out however slowly a sanitizer build encodes.
    sender->EnableFrameDropper(false);
    ThreadsRenderer renderer;
    ThreadsKeyRequests requests;
    requests.rtp = rtpB.get();
    // Closes the receive path from rtpB to the video receiver. The forwarder was handed to rtpB
    // before the receiver existed, so this must happen before the socket threads start.
    forwarder.module = receiver.get();
    receiver->InitializeReceiver();
    receiver->RegisterReceiveCodec(&codec, 1, false);
    receiver->RegisterReceiveCallback(&renderer);
    receiver->RegisterFrameTypeCallback(&requests);
    receiver->RegisterPacketRequestCallback(&requests);
    receiver->SetRenderDelay(10);
    receiver->SetVideoProtection(kProtectionNackReceiver, true);

    ProcessThread* process = ProcessThread::CreateProcessThread();
    // The casts give the four different pointer types one common type, which the braced list
    // needs.
    for (Module* module : {static_cast<Module*>(sender.get()), static_cast<Module*>(receiver.get()),
                           static_cast<Module*>(rtpA.get()), static_cast<Module*>(rtpB.get())}) {
      process->RegisterModule(module);
    }
    process->Start();
    std::atomic<bool> stop{false};
    // From here until the joins, the checks must be EXPECT: an ASSERT would return early, and
    // destroying a thread that is still joinable terminates the program.
    std::thread socketB([&] { toB.Serve(*rtpB, stop); });
    std::thread socketA([&] { toA.Serve(*rtpA, stop); });
    // The 50 ms limit on Decode brings the loop back to check `stop` even when no frame arrives.
    std::thread decoding([&] {
      while (!stop.load()) receiver->Decode(50, false);
    });
    constexpr uint32_t kFrames = 45;
    std::thread capture([&] {
      const testbed::SyntheticPictureSource source(codec.width, codec.height);
      VideoFrame frame;
      const auto start = ThreadsClock::now();
      for (uint32_t i = 0; i < kFrames; ++i) {
        // Sleeps until a time counted from the start, so a slow encode does not push back all
        // later pictures. Picture 1 is due at 33 ms, picture 2 at 66 and picture 30 at 1000.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i * 1000 / 30));
        const std::vector<uint8_t> picture = source.Picture(i);
        frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
        frame.SetWidth(codec.width);
        frame.SetHeight(codec.height);
        frame.SetTimeStamp(i * 3000);
        sender->AddVideoFrame(frame, nullptr, nullptr);
      }
    });
    // All pictures have been handed in once this returns, so the count read next covers the whole
    // run.
    capture.join();
    VCMFrameCount sentCount;
    sender->SentFrameCount(sentCount);
    const size_t sent = sentCount.numKeyFrames + sentCount.numDeltaFrames;
    EXPECT_EQ(kFrames, sent) << type;
    const auto deadline = ThreadsClock::now() + std::chrono::seconds(10);
    // Polls so that a quick run ends early, while a lost picture costs at most about 10 s before
    // the checks below report it.
    while (renderer.Count() < sent && ThreadsClock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Shutdown order matters: the flag ends the three loops, the joins wait for them, and the
    // process thread stops before its modules are deregistered. The modules themselves are
    // destroyed only at the end of the loop body.
    stop.store(true);
    decoding.join();
    socketA.join();
    socketB.join();
    process->Stop();
    for (Module* module : {static_cast<Module*>(sender.get()), static_cast<Module*>(receiver.get()),
                           static_cast<Module*>(rtpA.get()), static_cast<Module*>(rtpB.get())}) {
      process->DeRegisterModule(module);
    }
    ProcessThread::DestroyProcessThread(process);

    std::lock_guard<std::mutex> hold(renderer.lock);
    // An exact match, so a picture rendered twice fails as well as one that never arrived.
    EXPECT_EQ(sent, renderer.timestamps.size()) << type;
    for (size_t i = 1; i < renderer.timestamps.size(); ++i) {
      // A strict comparison catches both repeats and reordering. It needs no wraparound handling,
      // as the captured timestamps run only from 0 to 44 * 3000 = 132000.
      EXPECT_LT(renderer.timestamps[i - 1], renderer.timestamps[i]) << type;
    }
  }
}

}  // namespace
}  // namespace tessaromedia
