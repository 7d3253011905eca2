// Two engines whose channels carry their packets over the application's own transport instead
// of sockets: what a channel sends is queued, and a thread of the transport hands it to the other
// engine's network interface, as an application with a network of its own does. The receiving
// side's notices (packet time-outs, dead or alive, SSRC and CSRC changes, RTCP application data)
// and its decoded frames (contributing sources, colour enhancement) are read.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/Transport.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEImageProcess.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/test/VideoEngineLink.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kAppFps = 30;
constexpr int kAppSourceId = 4097;
constexpr uint8_t kRtpHeaderBytes = 12;

// The application's transport: packets are queued and handed on by a thread of its own, so that
// the sending engine's locks are not held while the receiving engine takes them.
class AppTransport : public Transport {
 public:
  using Deliver = std::function<void(bool rtcp, std::vector<uint8_t>& packet)>;
  explicit AppTransport(Deliver deliver)
      : deliver_(std::move(deliver)), thread_([this] { Run(); }) {}
  ~AppTransport() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    return Push(false, data, length);
  }
  int32_t SendRTCPPacket(int32_t, const void* data, int32_t length) override {
    return Push(true, data, length);
  }

 private:
  int32_t Push(bool rtcp, const void* data, int32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back({rtcp, std::vector<uint8_t>(bytes, bytes + length)});
    }
    wake_.notify_all();
    return length;
  }
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
      wake_.wait(hold, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto [rtcp, packet] = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      deliver_(rtcp, packet);
      hold.lock();
    }
  }

  const Deliver deliver_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::pair<bool, std::vector<uint8_t>>> queue_;  // Guarded by lock_.
  bool stop_ = false;                                        // Guarded by lock_.
  std::thread thread_;
};

// Every notice of the receiving channels as one line, in order.
class AppNotices : public ViENetworkObserver, public ViERTPObserver, public ViERTCPObserver {
 public:
  void PacketTimeout(int channel, int event) override {
    Add("PacketTimeout(" + std::to_string(channel) + ", " + std::to_string(event) + ")");
  }
  void OnPeriodicDeadOrAlive(int channel, bool alive) override {
    Add("DeadOrAlive(" + std::to_string(channel) + (alive ? ", alive)" : ", dead)"));
  }
  void IncomingSSRCChanged(int channel, unsigned int ssrc) override {
    Add("SSRC(" + std::to_string(channel) + ", " + std::to_string(ssrc) + ")");
  }
  void IncomingCSRCChanged(int channel, unsigned int csrc, bool added) override {
    Add("CSRC(" + std::to_string(channel) + ", " + std::to_string(csrc) +
        (added ? ", added)" : ", removed)"));
  }
  void OnApplicationDataReceived(int channel, unsigned char sub_type, unsigned int name,
                                 const char* data, unsigned short length) override {
    Add("APP(" + std::to_string(channel) + ", " + std::to_string(sub_type) + ", " +
        std::to_string(name) + ", " + std::string(data, length) + ")");
  }

  // Waits until `line` has come `times` times in all.
  bool WaitFor(const std::string& line, size_t times = 1) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return Count(line) >= times; });
  }
  size_t Seen(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    return Count(line);
  }

 private:
  void Add(std::string line) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  size_t Count(const std::string& line) const {
    size_t count = 0;
    for (const std::string& seen : lines_) count += seen == line ? 1 : 0;
    return count;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // Guarded by lock_.
};

// Keeps each decoded picture of a channel with the contributing sources it came with.
class AppFrames : public ViEFrameCallback {
 public:
  struct Frame {
    uint32_t timestamp;
    std::vector<uint32_t> csrcs;
    std::vector<uint8_t> bytes;
  };
  void DeliverFrame(int, VideoFrame& video_frame, int num_csrcs, const uint32_t* csrcs) override {
    Frame frame{
        video_frame.TimeStamp(), std::vector<uint32_t>(csrcs, csrcs + num_csrcs),
        std::vector<uint8_t>(video_frame.Buffer(), video_frame.Buffer() + video_frame.Length())};
    {
      std::lock_guard<std::mutex> hold(lock_);
      frames_.push_back(std::move(frame));
    }
    changed_.notify_all();
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}

  // Waits for `count` more frames whose contributing sources are `csrcs`.
  bool WaitForMore(size_t count, const std::vector<uint32_t>& csrcs) {
    std::unique_lock<std::mutex> hold(lock_);
    const size_t wanted = With(csrcs) + count;
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return With(csrcs) >= wanted; });
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }

 private:
  size_t With(const std::vector<uint32_t>& csrcs) const {
    size_t count = 0;
    for (const Frame& frame : frames_) count += frame.csrcs == csrcs ? 1 : 0;
    return count;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;  // Guarded by lock_.
};

// `packet` with `csrcs` as its contributing sources (in place of none).
std::vector<uint8_t> WithCsrcs(const std::vector<uint8_t>& packet,
                               const std::vector<uint32_t>& csrcs) {
  std::vector<uint8_t> out(packet.begin(), packet.begin() + kRtpHeaderBytes);
  out[0] = static_cast<uint8_t>((out[0] & 0xF0) | csrcs.size());
  for (const uint32_t csrc : csrcs) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(csrc >> shift));
  }
  out.insert(out.end(), packet.begin() + kRtpHeaderBytes, packet.end());
  return out;
}

// Engine A sends VP8 over its application transport to `receivers` channels of engine B, whose
// RTCP goes back to A (from the first receiver).
class ViEAppTransportTest : public testing::Test {
 protected:
  void Open(uint32_t width, uint32_t height, int receivers) {
    pictures = std::make_unique<testbed::SyntheticPictureSource>(width, height);
    VideoCodec codec{};
    ASSERT_EQ(codec_a->GetCodec(0, codec), 0);
    codec.width = static_cast<uint16_t>(width);
    codec.height = static_cast<uint16_t>(height);
    codec.maxFramerate = kAppFps;
    codec.startBitrate = 600;
    codec.maxBitrate = 1500;
    ASSERT_EQ(a.base().CreateChannel(channel_a), 0);
    transport_a = std::make_unique<AppTransport>([this](bool rtcp, std::vector<uint8_t>& packet) {
      if (!rtcp) {
        std::lock_guard<std::mutex> hold(rewrite_lock);
        last_rtp = packet;
        if (!added_csrcs.empty()) packet = WithCsrcs(packet, added_csrcs);
      }
      for (const int channel : channels_b) {
        const int length = static_cast<int>(packet.size());
        if (rtcp) {
          network_b->ReceivedRTCPPacket(channel, packet.data(), length);
        } else {
          network_b->ReceivedRTPPacket(channel, packet.data(), length);
        }
      }
    });
    ASSERT_EQ(network_a->RegisterSendTransport(channel_a, *transport_a), 0);
    ASSERT_EQ(codec_a->SetSendCodec(channel_a, codec), 0);
    for (int i = 0; i < receivers; ++i) {
      int channel = -1;
      ASSERT_EQ(b.base().CreateChannel(channel), 0);
      const bool first = i == 0;
      transports_b.push_back(
          std::make_unique<AppTransport>([this, first](bool rtcp, std::vector<uint8_t>& packet) {
            if (first && rtcp) {
              network_a->ReceivedRTCPPacket(channel_a, packet.data(),
                                            static_cast<int>(packet.size()));
            }
          }));
      ASSERT_EQ(network_b->RegisterSendTransport(channel, *transports_b.back()), 0);
      ASSERT_EQ(codec_b->SetReceiveCodec(channel, codec), 0);
      if (first) {
        ASSERT_EQ(codec_b->RegisterDecoderObserver(channel, decoder_b), 0);
      }
      frames_b.push_back(std::make_unique<AppFrames>());
      ASSERT_TRUE(b.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
        vie_channel.RegisterFrameCallback(0, frames_b.back().get());
      }));
      channels_b.push_back(channel);
    }
    source = std::make_unique<vietest::LinkFrameSource>(kAppSourceId, *pictures, kAppFps);
    ASSERT_TRUE(a.WithChannel(channel_a, [&](ViEChannel&, ViEEncoder& encoder) {
      source->RegisterFrameCallback(0, &encoder);
    }));
    // A channel on an application's transport receives without sockets.
    for (const int channel : channels_b) ASSERT_EQ(b.base().StartReceive(channel), 0);
    ASSERT_EQ(a.base().StartReceive(channel_a), 0);
    ASSERT_EQ(a.base().StartSend(channel_a), 0);
    source->Start();
  }
  void TearDown() override {
    if (source != nullptr) {
      source->Stop();
      a.WithChannel(channel_a, [&](ViEChannel&, ViEEncoder& encoder) {
        source->DeregisterFrameCallback(&encoder);
      });
    }
    for (size_t i = 0; i < channels_b.size(); ++i) {
      b.WithChannel(channels_b[i], [&](ViEChannel& channel, ViEEncoder&) {
        channel.DeregisterFrameCallback(frames_b[i].get());
      });
    }
    if (channel_a >= 0) {
      a.base().StopSend(channel_a);
      a.base().StopReceive(channel_a);
      network_a->DeregisterSendTransport(channel_a);
    }
    for (const int channel : channels_b) {
      b.base().StopReceive(channel);
      network_b->DeregisterSendTransport(channel);
    }
    transport_a.reset();
    transports_b.clear();
  }
  uint32_t SsrcA() {
    unsigned int ssrc = 0;
    EXPECT_EQ(rtp_a->GetLocalSSRC(channel_a, ssrc), 0);
    return ssrc;
  }
  void AddCsrcs(std::vector<uint32_t> csrcs) {
    std::lock_guard<std::mutex> hold(rewrite_lock);
    added_csrcs = std::move(csrcs);
  }

  // Outlive the engines, whose threads may still tell them something while they end.
  AppNotices notices;
  vietest::LinkDecoderObserver decoder_b;
  vietest::Engine a;
  vietest::Engine b;
  vietest::Held<ViENetwork> network_a{a.vie()};
  vietest::Held<ViENetwork> network_b{b.vie()};
  vietest::Held<ViECodec> codec_a{a.vie()};
  vietest::Held<ViECodec> codec_b{b.vie()};
  vietest::Held<ViERTP_RTCP> rtp_a{a.vie()};
  vietest::Held<ViERTP_RTCP> rtp_b{b.vie()};
  std::unique_ptr<testbed::SyntheticPictureSource> pictures;
  int channel_a = -1;
  std::vector<int> channels_b;
  std::vector<std::unique_ptr<AppFrames>> frames_b;
  std::unique_ptr<vietest::LinkFrameSource> source;
  std::mutex rewrite_lock;
  std::vector<uint32_t> added_csrcs;  // Guarded by rewrite_lock.
  std::vector<uint8_t> last_rtp;      // Guarded by rewrite_lock.
  std::unique_ptr<AppTransport> transport_a;
  std::vector<std::unique_ptr<AppTransport>> transports_b;
};

TEST_F(ViEAppTransportTest, TheReceivingChannelTellsItsObserversWhatTheStreamDoes) {
  ASSERT_NO_FATAL_FAILURE(Open(176, 144, 1));
  const int channel = channels_b[0];
  const std::string id = std::to_string(channel);
  ASSERT_EQ(rtp_b->RegisterRTPObserver(channel, notices), 0);
  ASSERT_EQ(rtp_b->RegisterRTCPObserver(channel, notices), 0);
  ASSERT_EQ(network_b->RegisterObserver(channel, notices), 0);
  ASSERT_EQ(network_b->SetPacketTimeoutNotification(channel, true, 1), 0);
  ASSERT_EQ(network_b->SetPeriodicDeadOrAliveStatus(channel, true, 1), 0);
  AppFrames& frames = *frames_b[0];
  const uint32_t ssrc = SsrcA();

  // Without contributing sources a frame names the stream's SSRC alone.
  ASSERT_TRUE(frames.WaitForMore(5, {ssrc}));
  EXPECT_EQ(notices.Seen("SSRC(" + id + ", " + std::to_string(ssrc) + ")"), 1u);
  EXPECT_TRUE(notices.WaitFor("DeadOrAlive(" + id + ", alive)"));

  // Contributing sources come and go with the packets that list them.
  AddCsrcs({0x111, 0x222});
  ASSERT_TRUE(frames.WaitForMore(3, {0x111, 0x222}));
  EXPECT_EQ(notices.Seen("CSRC(" + id + ", 273, added)"), 1u);
  EXPECT_EQ(notices.Seen("CSRC(" + id + ", 546, added)"), 1u);
  AddCsrcs({});
  ASSERT_TRUE(frames.WaitForMore(3, {ssrc}));
  EXPECT_EQ(notices.Seen("CSRC(" + id + ", 273, removed)"), 1u);
  EXPECT_EQ(notices.Seen("CSRC(" + id + ", 546, removed)"), 1u);

  const std::string data = "12345678";
  ASSERT_EQ(rtp_a->SendApplicationDefinedRTCPPacket(channel_a, 3, 0x41424344, data.data(),
                                                    static_cast<unsigned short>(data.size())),
            0);
  EXPECT_TRUE(notices.WaitFor("APP(" + id + ", 3, 1094861636, 12345678)"));

  // Silence: a time-out and a dead stream. A keep-alive (no payload) does not end the time-out;
  // the next media packet does.
  source->Stop();
  ASSERT_TRUE(notices.WaitFor("PacketTimeout(" + id + ", 0)"));
  ASSERT_TRUE(notices.WaitFor("DeadOrAlive(" + id + ", dead)"));
  const size_t alive_before = notices.Seen("DeadOrAlive(" + id + ", alive)");
  std::vector<uint8_t> keep_alive;
  {
    std::lock_guard<std::mutex> hold(rewrite_lock);
    keep_alive.assign(last_rtp.begin(), last_rtp.begin() + kRtpHeaderBytes);
  }
  keep_alive[1] = 127;  // a payload type the channel does not know, no marker
  const uint16_t sequence = static_cast<uint16_t>((keep_alive[2] << 8 | keep_alive[3]) + 1);
  keep_alive[2] = static_cast<uint8_t>(sequence >> 8);
  keep_alive[3] = static_cast<uint8_t>(sequence);
  network_b->ReceivedRTPPacket(channel, keep_alive.data(), static_cast<int>(keep_alive.size()));
  EXPECT_EQ(notices.Seen("PacketTimeout(" + id + ", 1)"), 0u);
  source->Start();
  EXPECT_TRUE(notices.WaitFor("PacketTimeout(" + id + ", 1)"));
  EXPECT_TRUE(notices.WaitFor("DeadOrAlive(" + id + ", alive)", alive_before + 1));
  EXPECT_EQ(notices.Seen("PacketTimeout(" + id + ", 0)"), 1u);

  // The application's transport stays while the channel sends.
  EXPECT_EQ(network_a->DeregisterSendTransport(channel_a), -1);
  EXPECT_EQ(network_b->DeregisterObserver(channel), 0);
  EXPECT_EQ(rtp_b->DeregisterRTPObserver(channel), 0);
  EXPECT_EQ(rtp_b->DeregisterRTCPObserver(channel), 0);
}

TEST_F(ViEAppTransportTest, ColourEnhancementChangesTheDecodedFramesOfItsChannelOnly) {
  // An odd size: the enhancement reaches the rounded-up last chroma column and row.
  ASSERT_NO_FATAL_FAILURE(Open(161, 121, 2));
  ViEImageProcess& image = b.part<ViEImageProcess>();
  ASSERT_EQ(image.EnableColorEnhancement(channels_b[1], true), 0);
  const uint32_t ssrc = SsrcA();
  ASSERT_TRUE(frames_b[0]->WaitForMore(10, {ssrc}));
  ASSERT_TRUE(frames_b[1]->WaitForMore(10, {ssrc}));
  source->Stop();
  // The first decoded frame told of the codec with the frame's own size.
  EXPECT_EQ(decoder_b.codecs.load(), 1);
  EXPECT_EQ(decoder_b.codecType.load(), kVideoCodecVP8);
  EXPECT_EQ(decoder_b.width.load(), 161);
  EXPECT_EQ(decoder_b.height.load(), 121);

  // Both channels decode the same packets: each enhanced frame is its plain twin enhanced.
  std::map<uint32_t, std::vector<uint8_t>> plain;
  for (const AppFrames::Frame& frame : frames_b[0]->Frames()) plain[frame.timestamp] = frame.bytes;
  int compared = 0;
  for (const AppFrames::Frame& frame : frames_b[1]->Frames()) {
    auto twin = plain.find(frame.timestamp);
    if (twin == plain.end()) continue;
    std::vector<uint8_t> expected = twin->second;
    ASSERT_EQ(VideoProcessingModule::ColorEnhancement(expected.data(), 161, 121), 0);
    ASSERT_EQ(frame.bytes.size(), expected.size());
    EXPECT_NE(frame.bytes, twin->second) << frame.timestamp;
    EXPECT_EQ(frame.bytes, expected) << frame.timestamp;
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

}  // namespace
}  // namespace tessaromedia
