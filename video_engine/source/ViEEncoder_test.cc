#include "video_engine/source/ViEEncoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/Transport.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/utility/source/ProcessThread.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "module/video_coding/main/test/VcmTestSupport.h"
#include "video_engine/source/ViEImageProcess.h"
#include "video_engine/test/RecordingCodingModule.h"

namespace tessaromedia {
namespace {

class EncoderBitrateController : public BitrateController {
 public:
  struct Limits {
    BitrateObserver* observer;
    uint32_t start, min, max;
  };
  std::unique_ptr<RtcpBandwidthObserver> CreateRtcpBandwidthObserver() override { return nullptr; }
  bool AvailableBandwidth(uint32_t*) const override { return false; }
  int32_t TimeUntilNextProcess() override { return 1000; }
  int32_t Process() override { return 0; }
  void SetBitrateObserver(BitrateObserver* observer, uint32_t start, uint32_t min,
                          uint32_t max) override {
    limits.push_back({observer, start, min, max});
  }
  void RemoveBitrateObserver(BitrateObserver* observer) override { removed.push_back(observer); }
  void SetBitrateSent(uint32_t) override {}
  std::vector<Limits> limits;
  std::vector<BitrateObserver*> removed;
};

class EncoderTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    ++packets;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (length >= 12 && (bytes[1] & 0x80) != 0) {  // a frame's last packet
      frame_time_stamps.push_back(static_cast<uint32_t>(bytes[4]) << 24 | bytes[5] << 16 |
                                  bytes[6] << 8 | bytes[7]);
    }
    return length;
  }
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }
  int packets = 0;
  std::vector<uint32_t> frame_time_stamps;  // RTP, one per frame sent
};

class EncoderEffect : public EffectFilter {
 public:
  int FilterFrame(int, unsigned char*, unsigned int, unsigned int, unsigned int) override {
    return 0;
  }
};

struct EncoderFixture {
  explicit EncoderFixture(std::unique_ptr<VideoCodingModule> vcm = nullptr)
      : process_thread(ProcessThread::CreateProcessThread()) {
    encoder =
        std::make_unique<ViEEncoder>(1, 0, 1, *process_thread, &controller, &clock, std::move(vcm));
    EXPECT_TRUE(encoder->Init());
    VideoCodingModule::Codec(0, &codec);
    codec.width = 176;
    codec.height = 144;
    codec.startBitrate = 300;
    codec.minBitrate = 150;
    codec.maxBitrate = 450;
    codec.maxFramerate = 30;
  }
  ~EncoderFixture() {
    channel_module.reset();
    encoder.reset();
    ProcessThread::DestroyProcessThread(process_thread);
  }
  // A channel module under the encoder's module, sending media or not.
  void StartChannel(bool sending_media = true) {
    RtpRtcp::Configuration configuration;
    configuration.id = 1;
    configuration.defaultModule = static_cast<ModuleRtpRtcpImpl*>(encoder->SendRtpRtcpModule());
    configuration.outgoingTransport = &transport;
    channel_module.reset(RtpRtcp::CreateRtpRtcp(configuration));
    channel_module->RegisterSendPayload(codec);
    channel_module->SetSendingMediaStatus(sending_media);
    channel_module->SetSendingStatus(true);
  }
  // Delivers picture `index` with a render time of `render_ms`; the frame's timestamp after.
  uint32_t Deliver(uint32_t index, int64_t render_ms, int num_csrcs = 0,
                   const uint32_t* csrcs = nullptr) {
    const std::vector<uint8_t> picture = pictures.Picture(index);
    VideoFrame frame;
    frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
    frame.SetWidth(codec.width);
    frame.SetHeight(codec.height);
    frame.SetRenderTime(render_ms);
    encoder->DeliverFrame(0, frame, num_csrcs, csrcs);
    return frame.TimeStamp();
  }
  uint32_t KeyFrames() {
    uint32_t key = 0, delta = 0;
    encoder->SendCodecStatistics(key, delta);
    return key;
  }

  testbed::SettableClock clock{10000};
  EncoderBitrateController controller;
  EncoderTransport transport;
  ProcessThread* process_thread;
  std::unique_ptr<ViEEncoder> encoder;
  std::unique_ptr<RtpRtcp> channel_module;
  VideoCodec codec{};
  testbed::SyntheticPictureSource pictures{176, 144};
};

TEST(ViEEncoder, SetEncoderRegistersTheBitrateLimitsInBitsPerSecond) {
  EncoderFixture f;
  VideoCodec none{};
  EXPECT_EQ(f.encoder->GetEncoder(none), -1);
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  ASSERT_EQ(f.controller.limits.size(), 1u);
  EXPECT_EQ(f.controller.limits[0].start, 300000u);
  EXPECT_EQ(f.controller.limits[0].min, 150000u);
  EXPECT_EQ(f.controller.limits[0].max, 450000u);
  BitrateObserver* observer = f.controller.limits[0].observer;
  f.encoder.reset();
  // The controller outlives the encoder, so the encoder takes its observer off first.
  EXPECT_EQ(f.controller.removed, std::vector<BitrateObserver*>{observer});
}

TEST(ViEEncoder, FramesAreStampedAndEncodedOnlyWhileAChannelSendsMedia) {
  EncoderFixture f;
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  f.StartChannel(/*sending_media=*/false);
  EXPECT_EQ(f.Deliver(0, 50000000), 0u);  // nothing sends: dropped before stamping
  EXPECT_EQ(f.KeyFrames(), 0u);
  f.channel_module->SetSendingMediaStatus(true);
  EXPECT_EQ(f.Deliver(1, 50000000), 205032704u);  // 90 × 50 000 000 mod 2^32
  EXPECT_EQ(f.KeyFrames(), 1u);
  EXPECT_GT(f.transport.packets, 0);
  f.encoder->Pause();
  const int packets = f.transport.packets;
  f.Deliver(2, 50000033);
  EXPECT_EQ(f.transport.packets, packets);
  f.encoder->Restart();
}

TEST(ViEEncoder, AFrameWhoseTimestampDoesNotFollowTheLastIsNotSent) {
  // Render times as a source delivers them (a starved one several in one millisecond), and
  // whether each frame is sent.
  struct Frame {
    int64_t render_ms;
    bool sent;
  };
  const std::vector<std::vector<Frame>> cases = {
      {{1000, true}, {1000, false}, {1001, true}, {1002, true}, {1002, false}, {1002, false}},
      {{1000, true}, {1033, true}, {1032, false}, {1033, false}, {1034, true}},
      {{1000, true}, {1000 - 3600000, false}, {1066, true}},
      // 90 × 47 721 859 passes 2^32: the timestamp wraps and still follows.
      {{47721858, true}, {47721859, true}, {47721859, false}, {47721860, true}},
  };
  for (const std::vector<Frame>& frames : cases) {
    SCOPED_TRACE("from " + std::to_string(frames[0].render_ms) + " ms");
    EncoderFixture f;
    ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
    f.StartChannel();
    std::vector<uint32_t> expected;
    uint32_t index = 0;
    for (const Frame& frame : frames) {
      f.clock.AdvanceMs(40);
      const uint32_t time_stamp = f.Deliver(index++, frame.render_ms);
      if (frame.sent) expected.push_back(static_cast<uint32_t>(90 * frame.render_ms));
      EXPECT_EQ(time_stamp != 0, frame.sent) << frame.render_ms << " ms: stamped when sent";
    }
    // The channel's RTP timestamps start at an offset of their own.
    std::vector<uint32_t> sent = f.transport.frame_time_stamps;
    ASSERT_FALSE(sent.empty());
    const uint32_t offset = sent[0] - expected[0];
    for (uint32_t& time_stamp : sent) time_stamp -= offset;
    EXPECT_EQ(sent, expected);
  }
}

TEST(ViEEncoder, RemoteKeyFrameRequestsAreSpacedByThreeHundredMilliseconds) {
  EncoderFixture f;
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  f.StartChannel();
  int64_t render_ms = 1000;
  uint32_t index = 0;
  f.Deliver(index++, render_ms);
  ASSERT_EQ(f.KeyFrames(), 1u);
  struct Step {
    int64_t to_request_ms;  // clock advance before the request
    int64_t to_frame_ms;    // and before the next frame (frames far enough apart to be encoded)
    uint32_t key_frames;
  };
  // Requests at 0, 299 and 300 ms: the first and the third give key frames (the second waits
  // for the spacing to end and goes with the third).
  for (const Step step : {Step{0, 100, 2}, Step{199, 0, 2}, Step{1, 50, 3}}) {
    SCOPED_TRACE(step.key_frames);
    f.clock.AdvanceMs(step.to_request_ms);
    f.encoder->OnReceivedIntraFrameRequest(0);
    f.clock.AdvanceMs(step.to_frame_ms);
    render_ms += 100;
    f.Deliver(index++, render_ms);
    EXPECT_EQ(f.KeyFrames(), step.key_frames);
  }
}

// A request inside the spacing is not lost: the first frame once the spacing has passed since
// the last key frame asked for becomes a key frame (the stream may have no other for minutes),
// and the frames before it stay delta frames. Two requests inside it give that one key frame.
TEST(ViEEncoder, ARemoteKeyFrameRequestInsideTheSpacingIsServedWhenItEnds) {
  for (const int64_t inside_ms : {1, 150, 299}) {
    for (const int requests : {1, 2}) {
      SCOPED_TRACE("request " + std::to_string(inside_ms) + " ms after the last, " +
                   std::to_string(requests) + " of them");
      EncoderFixture f;
      ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
      f.StartChannel();
      uint32_t index = 0;
      f.Deliver(index++, f.clock.NowMs());
      ASSERT_EQ(f.KeyFrames(), 1u);
      f.clock.AdvanceMs(100);
      const int64_t accepted_ms = f.clock.NowMs();
      f.encoder->OnReceivedIntraFrameRequest(0);
      f.Deliver(index++, f.clock.NowMs());
      ASSERT_EQ(f.KeyFrames(), 2u);
      f.clock.SetMs(accepted_ms + inside_ms);
      for (int i = 0; i < requests; ++i) f.encoder->OnReceivedIntraFrameRequest(0);
      // Frames 40 ms apart until well after the spacing.
      while (f.clock.NowMs() < accepted_ms + 600) {
        const uint32_t before = f.KeyFrames();
        f.Deliver(index++, f.clock.NowMs());
        // Before the spacing ends nothing changes; the first frame after it is the key frame.
        const bool due = f.clock.NowMs() >= accepted_ms + 300;
        EXPECT_EQ(f.KeyFrames(), due ? 3u : before) << "at " << f.clock.NowMs() - accepted_ms;
        f.clock.AdvanceMs(40);
      }
      EXPECT_EQ(f.KeyFrames(), 3u);
    }
  }
}

TEST(ViEEncoder, ContributingSourceOneStandsForTheOwnSsrc) {
  EncoderFixture f;
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  f.StartChannel();
  const uint32_t csrcs[2] = {1, 7};
  f.Deliver(0, 1000, 2, csrcs);
  // The encoder's module hands the list to the channel module that sends.
  uint32_t sent[kRtpCsrcSize] = {};
  ASSERT_EQ(f.channel_module->CSRCs(sent), 2);
  EXPECT_EQ(sent[0], f.encoder->SendRtpRtcpModule()->SSRC());
  EXPECT_EQ(sent[1], 7u);
}

TEST(ViEEncoder, LossIndicationsArriveWhileFramesAreEncoded) {
  EncoderFixture f;
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  f.StartChannel();
  // RTCP feedback comes on another thread than the frames; the pairs are shared under a lock.
  std::thread feedback([&] {
    for (uint8_t i = 0; i < 200; ++i) {
      f.encoder->OnReceivedSLI(0, i);
      f.encoder->OnReceivedRPSI(0, i);
    }
  });
  for (uint32_t index = 0; index < 5; ++index) {
    f.clock.AdvanceMs(100);
    f.Deliver(index, 1000 + 100 * index);
  }
  feedback.join();
  EXPECT_GE(f.KeyFrames(), 1u);
}

TEST(ViEEncoder, ProtectionReachesTheCodingModuleOnlyWhenItChanges) {
  auto recording = std::make_unique<vietest::RecordingCodingModule>();
  vietest::RecordingCodingModule& vcm = *recording;
  EncoderFixture f(std::move(recording));
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  f.StartChannel();
  vcm.TakeCalls();
  // With protection on, the send codec is registered again at the encoder's current rate.
  const std::vector<std::string> reregistered = {"RegisterProtectionCallback(set)",
                                                 "RegisterSendCodec(300)"};
  const auto with = [](std::vector<std::string> calls, const std::vector<std::string>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
  };
  struct Step {
    const char* what;
    bool nack;
    bool fec;
    std::vector<std::string> calls;  // SetVideoProtection: 0 NACK, 4 FEC, 5 NACK and FEC
  };
  const Step steps[] = {
      {"NACK on", true, false,
       with({"SetVideoProtection(4, off)", "SetVideoProtection(0, on)",
             "SetVideoProtection(5, off)"},
            reregistered)},
      {"NACK again", true, false, {}},
      {"NACK and FEC", true, true, with({"SetVideoProtection(5, on)"}, reregistered)},
      {"FEC alone", false, true,
       with({"SetVideoProtection(4, on)", "SetVideoProtection(0, off)",
             "SetVideoProtection(5, off)"},
            reregistered)},
      {"both off",
       false,
       false,
       {"SetVideoProtection(4, off)", "SetVideoProtection(0, off)", "SetVideoProtection(5, off)",
        "RegisterProtectionCallback(none)"}},
      {"off again", false, false, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(f.channel_module->SetNACKStatus(step.nack ? kNackRtcp : kNackOff), 0);
    ASSERT_EQ(f.channel_module->SetGenericFECStatus(step.fec, 96, 97), 0);
    EXPECT_EQ(f.encoder->UpdateProtectionMethod(), 0);
    EXPECT_EQ(vcm.TakeCalls(), step.calls);
  }
}

TEST(ViEEncoder, RegistrationsRefuseDoublesAndEmptyRemovals) {
  EncoderFixture f;
  EncoderEffect effect;
  EXPECT_EQ(f.encoder->RegisterEffectFilter(nullptr), -1);
  EXPECT_EQ(f.encoder->RegisterEffectFilter(&effect), 0);
  EXPECT_EQ(f.encoder->RegisterEffectFilter(&effect), -1);
  EXPECT_EQ(f.encoder->RegisterEffectFilter(nullptr), 0);
  EXPECT_EQ(f.encoder->ScaleInputImage(true), -1);
  EXPECT_EQ(f.encoder->ScaleInputImage(false), 0);
  int width = 0, height = 0, rate = 0;
  EXPECT_EQ(f.encoder->GetPreferedFrameSettings(width, height, rate), -1);
  ASSERT_EQ(f.encoder->SetEncoder(f.codec), 0);
  EXPECT_EQ(f.encoder->GetPreferedFrameSettings(width, height, rate), 0);
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 144);
  EXPECT_EQ(rate, 30);
}

}  // namespace
}  // namespace tessaromedia
