// The send side at 640x480, 30 frames/s, strong motion, on a simulated clock: key-frame
// requests, rate steps and the frame dropper, with figures printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

// Records each send with the simulated time at which it happened, so tests can work out rates and
// inspect frame types afterwards. The clock is held by reference and must outlive this object.
class SenderCountingPacketizer : public VCMPacketizationCallback {
 public:
  explicit SenderCountingPacketizer(testbed::SettableClock& clock) : clock_(clock) {}
  int32_t SendData(PayloadFrameType frameType, uint8_t, uint32_t timeStamp, const uint8_t* payload,
                   uint32_t size, const RTPFragmentationHeader&, const RTPVideoHeader*) override {
    // Both bit tests run for either codec, and only the one matching the codec in use means
    // anything. For H.264 the low five bits of the first byte are the NAL unit type: 0x65 & 0x1F
    // is 5, an IDR slice, while 0x67 gives 7, a parameter set. The size check keeps an empty
    // payload from being read.
    sends.push_back({clock_.NowMs(), timeStamp, frameType, size,
                     size > 0 && (payload[0] & 0x1F) == 5, size > 0 && (payload[0] & 1) == 0});
    return 0;
  }
  struct Send {
    int64_t atMs;
    uint32_t timeStamp;
    PayloadFrameType frameType;
    uint32_t size;
    bool idrUnit;      // H.264: an IDR slice
    bool vp8KeyBit;    // VP8: the frame tag's key bit (0 = key)
  };
  // kbit/s sent in [fromMs, toMs).
  double KbitPerSecond(int64_t fromMs, int64_t toMs) const {
    uint64_t bytes = 0;
    for (const Send& send : sends) {
      if (send.atMs >= fromMs && send.atMs < toMs) bytes += send.size;
    }
    // Bits divided by milliseconds is already kbit/s: 75000 bytes over 2000 ms is 600000 / 2000 =
    // 300. The range must not be empty.
    return static_cast<double>(bytes) * 8.0 / static_cast<double>(toMs - fromMs);
  }
  std::vector<Send> sends;

 private:
  testbed::SettableClock& clock_;
};

// A sender with its clock, picture source and packetizer. The clock is declared before the module
// and packetizer because both are constructed with it, and members are built in declaration order.
struct SenderRig {
  explicit SenderRig(VideoCodecType type, uint32_t startKbit = 300)
      : module(1, &clock), source(640, 480, 8), packetizer(clock) {
    VideoCodingModule::Codec(type == kVideoCodecVP8 ? 0 : 1, &codec);
    codec.width = 640;
    codec.height = 480;
    codec.startBitrate = startKbit;
    module.InitializeSender();
    module.RegisterTransportCallback(&packetizer);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return and cannot be used in a
    // constructor.
    EXPECT_EQ(0, module.RegisterSendCodec(&codec, 2, 1200));
  }
  // Sends frames for `ms` of simulated time, telling the module `targetKbit` once a second.
  void Run(int64_t ms, uint32_t targetKbit) {
    const int64_t end = clock.NowMs() + ms;
    while (clock.NowMs() < end) {
      // lastChannelMs carries over between calls to Run. It starts far in the past, so the very
      // first picture is preceded by a rate report.
      if (clock.NowMs() - lastChannelMs >= 1000) {
        lastChannelMs = clock.NowMs();
        module.SetChannelParameters(targetKbit, 0, 40);
      }
      const std::vector<uint8_t> picture = source.Picture(next);
      frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
      frame.SetWidth(640);
      frame.SetHeight(480);
      // Video RTP timestamps tick at 90 kHz, so one picture at 30 frames/s is 90000 / 30 = 3000
      // ticks.
      frame.SetTimeStamp(next * 3000);
      ++next;
      EXPECT_EQ(0, module.AddVideoFrame(frame, nullptr, nullptr));
      if (module.TimeUntilNextProcess() <= 0) module.Process();
      // Steps of 33, 33 and 34 ms make three pictures take exactly 100 ms, so the simulated rate
      // stays at 30 frames/s without drift.
      clock.AdvanceMs(next % 3 == 0 ? 34 : 33);
    }
  }
  testbed::SettableClock clock{1000000};
  VideoCodingModuleImpl module;
  VideoCodec codec{};
  testbed::SyntheticPictureSource source;
  SenderCountingPacketizer packetizer;
  VideoFrame frame;
  uint32_t next = 0;
  int64_t lastChannelMs = -10000;
};

TEST(VideoCodingModuleSender, IntraFrameRequestMakesTheNextPictureKey) {
  for (const VideoCodecType type : {kVideoCodecVP8, kVideoCodecH264}) {
    SenderRig rig(type, 600);
    // With the dropper on, the requested picture itself might be skipped and nothing would be
    // sent.
    rig.module.EnableFrameDropper(false);
    rig.Run(2000, 600);
    const size_t before = rig.packetizer.sends.size();
    ASSERT_EQ(0, rig.module.IntraFrameRequest());
    // 30 ms is shorter than one 33 or 34 ms step, so exactly one picture is added.
    rig.Run(30, 600);
    ASSERT_GT(rig.packetizer.sends.size(), before);
    const auto& first = rig.packetizer.sends[before];
    bool idr = false;
    for (size_t i = before; i < rig.packetizer.sends.size(); ++i) {
      EXPECT_EQ(kVideoFrameKey, rig.packetizer.sends[i].frameType) << i;
      // One picture may arrive as several sends, and the IDR slice need not be the first, so any
      // of them counts.
      idr = idr || rig.packetizer.sends[i].idrUnit;
    }
    if (type == kVideoCodecVP8) {
      EXPECT_TRUE(first.vp8KeyBit);
    } else {
      EXPECT_TRUE(idr);
    }
  }
}

TEST(VideoCodingModuleSender, FollowsRateSteps) {
  for (const VideoCodecType type : {kVideoCodecVP8, kVideoCodecH264}) {
    SenderRig rig(type);
    // The same rig runs all three steps, so each new target meets an encoder settled at the
    // previous one.
    for (const uint32_t target : {300u, 150u, 600u}) {
      const int64_t start = rig.clock.NowMs();
      rig.Run(6000, target);
      // Leaves out the first 2 s after a step as settling time and measures the remaining 4 s.
      const double sent = rig.packetizer.KbitPerSecond(start + 2000, rig.clock.NowMs());
      std::printf("%s target %u kbit/s: sent %.0f kbit/s\n", type == kVideoCodecVP8 ? "VP8" : "H.264",
                  target, sent);
      if (type == kVideoCodecVP8) {
        // VP8 must come within 20% on either side, so 120 to 180 kbit/s at 150. H.264 below has
        // only an upper limit, 165 kbit/s at the same target.
        EXPECT_NEAR(sent, target, 0.2 * target) << "VP8 at " << target;
      } else {
        EXPECT_LE(sent, 1.1 * target) << "H.264 at " << target;
      }
    }
  }
}

TEST(VideoCodingModuleSender, DropperHoldsTheTarget) {
  for (const VideoCodecType type : {kVideoCodecVP8, kVideoCodecH264}) {
    SenderRig rig(type, 250);
    const int64_t start = rig.clock.NowMs();
    rig.Run(30000, 250);
    // Unlike the rate step test, this counts from the very first picture, so the opening frames
    // also have to fit under the 275 kbit/s limit.
    const double sent = rig.packetizer.KbitPerSecond(start, rig.clock.NowMs());
    VCMFrameCount counts;
    rig.module.SentFrameCount(counts);
    // rig.next is the number of pictures offered, so the gap between the two figures is the
    // pictures that were not sent.
    std::printf("%s at 250 kbit/s for 30 s: sent %.0f kbit/s, %u of %u frames\n",
                type == kVideoCodecVP8 ? "VP8" : "H.264", sent,
                counts.numKeyFrames + counts.numDeltaFrames, rig.next);
    EXPECT_LE(sent, 1.1 * 250);
  }
}

}  // namespace
}  // namespace tessaromedia
