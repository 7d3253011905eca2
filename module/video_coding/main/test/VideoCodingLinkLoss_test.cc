#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "module/interface/VideoDecoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"
#include "module/video_coding/main/test/VideoCodingLink.h"

namespace tessaromedia {
namespace {

// The lossless decoding of what the sender sent, by RTP timestamp.
class LinkLossReference : public DecodedImageCallback {
 public:
  LinkLossReference(VideoCodecType codec, const testbed::SentStream& sent) {
    std::unique_ptr<VideoDecoder> decoder;
    if (codec == kVideoCodecVP8) {
      decoder = std::make_unique<VP8Decoder>();
    } else {
      decoder = std::make_unique<H264Decoder>();
    }
    VideoCodec settings{};
    settings.codecType = codec;
    settings.width = 352;
    settings.height = 288;
    decoder->RegisterDecodeCompleteCallback(this);
    decoder->InitDecode(&settings, 1);
    for (const auto& [timestamp, bytes] : sent.frames) {
      std::vector<uint8_t> frame = bytes;
      EncodedImage image(frame.data(), static_cast<uint32_t>(frame.size()),
                         static_cast<uint32_t>(frame.size()));
      image.timeStamp = timestamp;
      image.completeFrame = true;
      image.frameType = sent.key.count(timestamp) != 0 ? kKeyFrame : kDeltaFrame;
      decoder->Decode(image, false, nullptr, nullptr, 0);
    }
  }
  int32_t Decoded(RawImage& image) override {
    pictures[image.timeStamp].assign(image.buffer, image.buffer + image.length);
    return 0;
  }
  std::map<uint32_t, std::vector<uint8_t>> pictures;
};

// A clean link of 40 ms: every picture equals the lossless decoding, and is rendered the link
// delay plus the receiver's target delay after its capture, within one frame interval.
TEST(VideoCodingLinkLoss, CleanLinkDelay) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    testbed::VideoLinkConfig config;
    config.codec = codec;
    config.width = 352;
    config.height = 288;
    config.frames = 300;
    config.delayMs = 40;
    testbed::VideoCodingLink link(config);
    link.Renderer().keepBytes = true;
    link.Run();
    const LinkLossReference reference(codec, link.Sent());
    const auto& rendered = link.Rendered();
    ASSERT_EQ(config.frames, rendered.size());
    const int64_t expected = config.delayMs + link.TargetDelayMs();
    int64_t lowest = 1 << 30;
    int64_t highest = -(1 << 30);
    for (size_t i = 0; i < rendered.size(); ++i) {
      EXPECT_EQ(reference.pictures.at(rendered[i].timeStamp), rendered[i].bytes) << i;
      // The first second: the receiver's delay settles.
      if (i < 30) continue;
      lowest = std::min(lowest, rendered[i].renderMinusCaptureMs);
      highest = std::max(highest, rendered[i].renderMinusCaptureMs);
      EXPECT_NEAR(static_cast<double>(expected),
                  static_cast<double>(rendered[i].renderMinusCaptureMs), 1000.0 / config.fps)
          << i;
    }
    std::printf("%s clean 40 ms: render - capture %lld..%lld ms, link + target delay %lld ms\n",
                codec == kVideoCodecVP8 ? "VP8" : "H.264", static_cast<long long>(lowest),
                static_cast<long long>(highest), static_cast<long long>(expected));
  }
}

// 352x288 at 30 frames/s with packets lost on the way and NACK on both sides: nearly every
// picture arrives, each equal to the lossless decoding of the stream sent.
TEST(VideoCodingLinkLoss, NackRecoversLostPackets) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    for (const double loss : {0.05, 0.10}) {
      testbed::VideoLinkConfig config;
      config.codec = codec;
      config.width = 352;
      config.height = 288;
      config.frames = 600;
      config.startKbit = 500;
      config.lossRate = loss;
      config.jitterMs = 30;
      config.nack = true;
      testbed::VideoCodingLink lossy(config);
      lossy.Renderer().keepBytes = true;
      lossy.Run();
      const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
      const LinkLossReference reference(codec, lossy.Sent());
      const auto& rendered = lossy.Rendered();
      size_t equal = 0;
      int previous = -1;
      for (const auto& picture : rendered) {
        EXPECT_GT(picture.frame, previous) << name << " out of order";
        previous = picture.frame;
        const auto lossless = reference.pictures.find(picture.timeStamp);
        equal += lossless != reference.pictures.end() && lossless->second == picture.bytes ? 1 : 0;
      }
      std::printf(
          "%s %.0f %% loss with NACK: %zu of %u rendered, %zu equal to lossless, %u lost, "
          "%u NACK lists, %u key requests (%u after the first picture)\n",
          name, loss * 100, rendered.size(), config.frames, equal, lossy.PacketsLost(),
          lossy.NackRequests(), lossy.KeyRequests(), lossy.KeyRequestsAfterFirstPicture());
      // Until a first picture is decoded the receiver asks for key frames instead of
      // retransmissions; from then on NACK repairs every loss.
      ASSERT_FALSE(rendered.empty());
      const size_t sinceFirst = config.frames - static_cast<size_t>(rendered.front().frame);
      EXPECT_GE(rendered.size() * 100, sinceFirst * 99) << name << " " << loss;
      EXPECT_EQ(lossy.KeyRequestsAfterFirstPicture(), 0u) << name << " " << loss;
      EXPECT_EQ(rendered.size(), equal) << name << " " << loss;
    }
  }
}

// The longest time between two rendered pictures' render times.
int64_t LinkLossLongestFreezeMs(const std::vector<testbed::RenderedPicture>& rendered,
                                uint32_t frameTicks) {
  int64_t longest = 0;
  for (size_t i = 1; i < rendered.size(); ++i) {
    const int64_t previous = rendered[i - 1].renderMinusCaptureMs +
                             static_cast<int64_t>(rendered[i - 1].frame) * frameTicks / 90;
    const int64_t current = rendered[i].renderMinusCaptureMs +
                            static_cast<int64_t>(rendered[i].frame) * frameTicks / 90;
    longest = std::max(longest, current - previous);
  }
  return longest;
}

// How many rendered pictures equal the lossless decoding, the lowest PSNR of one against it (0
// for a picture it lacks or of another size, kEqualPsnr when all are equal), and whether their
// frames only rise.
constexpr double kEqualPsnr = 99;
struct LinkLossCheck {
  size_t equal = 0;
  double lowestPsnr = kEqualPsnr;
  bool rising = true;
};

LinkLossCheck CheckAgainst(const LinkLossReference& reference,
                           const std::vector<testbed::RenderedPicture>& rendered, uint32_t width,
                           uint32_t height, size_t from = 0) {
  LinkLossCheck check;
  int previous = -1;
  for (size_t i = 0; i < rendered.size(); ++i) {
    check.rising = check.rising && rendered[i].frame > previous;
    previous = rendered[i].frame;
    if (i < from) continue;
    const auto lossless = reference.pictures.find(rendered[i].timeStamp);
    if (lossless == reference.pictures.end() ||
        lossless->second.size() != rendered[i].bytes.size()) {
      check.lowestPsnr = 0;
    } else if (lossless->second == rendered[i].bytes) {
      ++check.equal;
    } else {
      check.lowestPsnr = std::min(
          check.lowestPsnr,
          testbed::I420PsnrOf(rendered[i].bytes.data(), lossless->second.data(), width, height));
    }
  }
  return check;
}

// A 352x288 link of `frames` pictures at 500 kbit/s.
testbed::VideoLinkConfig LinkLossConfig(VideoCodecType codec, uint32_t frames) {
  testbed::VideoLinkConfig config;
  config.codec = codec;
  config.width = 352;
  config.height = 288;
  config.frames = frames;
  config.startKbit = 500;
  return config;
}

// Runs a link and compares what it rendered with the lossless decoding of what was sent.
struct LinkLossRun {
  explicit LinkLossRun(const testbed::VideoLinkConfig& config)
      : link(config), width(config.width), height(config.height) {
    link.Renderer().keepBytes = true;
    link.Run();
    reference = std::make_unique<LinkLossReference>(config.codec, link.Sent());
  }
  LinkLossCheck Check(size_t from = 0) const {
    return CheckAgainst(*reference, link.Rendered(), width, height, from);
  }
  testbed::VideoCodingLink link;
  const uint32_t width;
  const uint32_t height;
  std::unique_ptr<LinkLossReference> reference;
};

// 5 % loss, no NACK, a key frame asked for after each loss and nothing damaged decoded: every
// picture shown is intact, and each freeze ends within a second.
TEST(VideoCodingLinkLoss, KeyOnLossWithTheShieldShowsOnlyIntactPictures) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    testbed::VideoLinkConfig config = LinkLossConfig(codec, 1800);
    config.lossRate = 0.05;
    config.keyOnLoss = true;
    config.shieldMosaic = true;
    const LinkLossRun run(config);
    const testbed::VideoCodingLink& link = run.link;
    const auto& rendered = link.Rendered();
    const LinkLossCheck check = run.Check();
    const int64_t freeze = LinkLossLongestFreezeMs(rendered, 90000 / config.fps);
    const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
    std::printf(
        "%s 5 %% loss, key on loss, shield: %zu of %u rendered, %zu intact, longest "
        "freeze %lld ms, %u key requests\n",
        name, rendered.size(), config.frames, check.equal, static_cast<long long>(freeze),
        link.KeyRequests());
    EXPECT_TRUE(check.rising) << name;
    EXPECT_EQ(check.equal, rendered.size()) << name;
    EXPECT_LE(freeze, 1000) << name;
  }
}

// One lost packet with the dual decoder: the primary decoder goes on with errors while the dual
// one waits for the retransmission and takes over once it caught up, without a key frame. The
// encoder makes a key frame every 30 pictures; packet 420 lies in picture 215, and without the
// dual decoder every picture from 216 to the key frame at 240 differs from the lossless decoding.
TEST(VideoCodingLinkLoss, DualDecoderCatchesUpWithoutAKeyRequest) {
  testbed::VideoLinkConfig config = LinkLossConfig(kVideoCodecVP8, 300);
  config.lostPackets = {420};
  config.dualDecoder = true;
  LinkLossRun run(config);
  testbed::VideoCodingLink& link = run.link;
  const auto& rendered = link.Rendered();
  const LinkLossCheck check = run.Check();
  size_t differingAfterCatchUp = 0;
  for (const testbed::RenderedPicture& picture : rendered) {
    const auto lossless = run.reference->pictures.find(picture.timeStamp);
    const bool equal =
        lossless != run.reference->pictures.end() && lossless->second == picture.bytes;
    differingAfterCatchUp += !equal && picture.frame >= 220 && picture.frame < 240 ? 1 : 0;
  }
  std::printf(
      "dual decoder: %zu of %u rendered, %zu equal to lossless, %zu differing in 220-239, %u lost, "
      "%u NACK lists, %u key requests\n",
      rendered.size(), config.frames, check.equal, differingAfterCatchUp, link.PacketsLost(),
      link.NackRequests(), link.KeyRequests());
  EXPECT_EQ(link.PacketsLost(), 1u);
  EXPECT_GE(link.NackRequests(), 1u);
  EXPECT_EQ(link.KeyRequests(), 0u);
  EXPECT_FALSE(link.Receiver().DualDecoderRunning());
  EXPECT_TRUE(check.rising);
  EXPECT_EQ(rendered.size(), config.frames);
  // Only the pictures decoded with errors before the retransmission came differ.
  EXPECT_GE(check.equal + 5, rendered.size());
  EXPECT_EQ(differingAfterCatchUp, 0u);
}

// Reordered and doubled packets with NACK: each picture is rendered once, in order.
TEST(VideoCodingLinkLoss, ReorderedAndDoubledPacketsRenderEachPictureOnce) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    testbed::VideoLinkConfig config = LinkLossConfig(codec, 1800);
    config.reorderRate = 0.05;
    config.duplicateRate = 0.05;
    config.nack = true;
    const LinkLossRun run(config);
    const testbed::VideoCodingLink& link = run.link;
    const auto& rendered = link.Rendered();
    const LinkLossCheck check = run.Check();
    const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
    std::printf(
        "%s 5 %% reordered and doubled: %zu of %u rendered, %zu equal to lossless, %u key "
        "requests\n",
        name, rendered.size(), config.frames, check.equal, link.KeyRequests());
    EXPECT_TRUE(check.rising) << name;
    EXPECT_GE(rendered.size(), config.frames * 99 / 100) << name;
    EXPECT_EQ(check.equal, rendered.size()) << name;
  }
}

// The streams of the loss cases: VP8 with picture ids as the coding module sends it, VP8 as a
// camera's own encoder sends it, and H.264; the last two are continuous by sequence number only.
struct LinkLossStream {
  const char* name;
  VideoCodecType codec;
  bool withoutPictureIds;
};
constexpr LinkLossStream kLinkLossStreams[] = {{"VP8", kVideoCodecVP8, false},
                                               {"camera VP8", kVideoCodecVP8, true},
                                               {"H.264", kVideoCodecH264, false}};

// Module B's NACK modes in the loss cases.
struct LinkLossMode {
  const char* name;
  bool nack;
  bool hybrid;
};
constexpr LinkLossMode kLinkLossModes[] = {
    {"NACK off", false, false}, {"NACK on", true, false}, {"hybrid", true, true}};

// FEC packets take numbers in the media's sequence: one lost leaves a hole between two complete
// frames when it ends its run, which only a resend beside NACK fills. Whatever the NACK mode,
// every picture still decodes whole, with the shield on and without a key request, and the lost
// number is asked for only while the frame after it waits for its time.
TEST(VideoCodingLinkLoss, LostFecPacketHoldsUpNoPicture) {
  struct Loss {
    const char* name;
    int fecRate;
  };
  // At 500 kbit/s a delta frame is two or three packets: rate 20 gives it one FEC packet, 255 as
  // many as media packets.
  const Loss losses[] = {{"its only FEC packet", 20}, {"the last of its FEC packets", 255}};
  constexpr uint32_t kFrame = 10;  // a delta frame: key frames come every 30
  for (const LinkLossStream& stream : kLinkLossStreams) {
    for (const LinkLossMode& mode : kLinkLossModes) {
      for (const Loss& loss : losses) {
        const char* name = stream.name;
        SCOPED_TRACE(std::string(name) + ", " + mode.name + ", " + loss.name);
        testbed::VideoLinkConfig config = LinkLossConfig(stream.codec, 40);
        config.vp8WithoutPictureIds = stream.withoutPictureIds;
        config.nack = mode.nack;
        config.hybrid = mode.hybrid;
        config.fecRate = loss.fecRate;
        config.lostLastFecPackets = {kFrame};
        config.shieldMosaic = true;
        LinkLossRun run(config);
        testbed::VideoCodingLink& link = run.link;
        const LinkLossCheck check = run.Check();
        ASSERT_EQ(link.LostFecSequenceNumbers().size(), 1u);
        const uint16_t lost = *link.LostFecSequenceNumbers().begin();
        const auto asked = link.Requested().find(lost);
        const uint32_t requests = asked == link.Requested().end() ? 0 : asked->second;
        std::printf(
            "%s, %s, lost %s (%u): %zu of %u rendered, %zu whole (lowest PSNR against the "
            "lossless decoding %.1f dB), %u key requests after the first picture, asked for %u "
            "times\n",
            name, mode.name, loss.name, lost, link.Rendered().size(), config.frames, check.equal,
            check.lowestPsnr, link.KeyRequestsAfterFirstPicture(), requests);
        EXPECT_EQ(link.PacketsLost(), 1u);
        EXPECT_EQ(link.Rendered().size(), config.frames);
        EXPECT_EQ(check.equal, link.Rendered().size());
        EXPECT_TRUE(check.rising);
        EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
        // Processed every 10 ms, the requests stop once the next frame's time has come.
        EXPECT_LE(requests * 10, link.TargetDelayMs() + 10u);
      }
    }
  }
}

// A delta frame lost whole with its FEC packets leaves a gap in the numbers no longer than one of
// lost FEC packets alone, but a frame is missing: with NACK it is asked for again and every picture
// decodes whole; without NACK a key frame is asked for and nothing damaged is shown meanwhile.
TEST(VideoCodingLinkLoss, FrameLostWholeWithItsFecIsNotDecodedPast) {
  constexpr uint32_t kLost = 10;  // a delta frame: key frames come every 30
  for (const LinkLossStream& stream : kLinkLossStreams) {
    // Picture ids tell a frame lost whole for certain: only the streams without them are at stake.
    if (stream.codec == kVideoCodecVP8 && !stream.withoutPictureIds) continue;
    for (const LinkLossMode& mode : kLinkLossModes) {
      SCOPED_TRACE(std::string(stream.name) + ", " + mode.name);
      testbed::VideoLinkConfig config = LinkLossConfig(stream.codec, 40);
      config.vp8WithoutPictureIds = stream.withoutPictureIds;
      config.nack = mode.nack;
      config.hybrid = mode.hybrid;
      // Without NACK, a key frame is asked for after a loss.
      config.keyOnLoss = !mode.nack;
      config.shieldMosaic = true;
      config.fecRate = 20;
      config.lostFrames = {kLost};
      const LinkLossRun run(config);
      const testbed::VideoCodingLink& link = run.link;
      const auto& rendered = link.Rendered();
      const LinkLossCheck check = run.Check();
      const auto shown = std::find_if(rendered.begin(), rendered.end(),
                                      [](const auto& picture) { return picture.frame == kLost; });
      std::printf(
          "%s, %s, frame %u lost whole (%u packets): %zu of %u rendered, %zu equal to lossless "
          "(lowest PSNR against it %.1f dB), frame %u %s, %u key requests after the first "
          "picture\n",
          stream.name, mode.name, kLost, link.PacketsLost(), rendered.size(), config.frames,
          check.equal, check.lowestPsnr, kLost, shown != rendered.end() ? "shown" : "not shown",
          link.KeyRequestsAfterFirstPicture());
      EXPECT_GE(link.PacketsLost(), 2u);
      EXPECT_EQ(check.equal, rendered.size());
      EXPECT_TRUE(check.rising);
      if (mode.nack) {
        EXPECT_EQ(rendered.size(), config.frames);
        EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
      } else {
        EXPECT_GE(link.KeyRequestsAfterFirstPicture(), 1u);
        ASSERT_FALSE(rendered.empty());
        EXPECT_EQ(rendered.back().frame, static_cast<int>(config.frames) - 1)
            << "the key frame ends it";
      }
    }
  }
}

// An H.264 delta frame sent with raised protection (as many FEC packets as media) loses its whole
// FEC run, and the encoder skips the next capture: the run is longer than the runs seen whole
// foretell and the step doubles, so nothing rules out a frame lost whole. With NACK the lost
// numbers are asked for and the FEC packets resent: the gap fills and the next frame follows,
// without a key request or a stall. Without NACK nothing is asked for or resent, and nothing
// damaged is shown.
TEST(VideoCodingLinkLoss, LostFecRunBeforeASkippedCaptureIsResent) {
  constexpr uint32_t kLost = 10;  // a delta frame: key frames come every 30
  constexpr uint32_t kSkipped = kLost + 1;
  for (const LinkLossMode& mode : kLinkLossModes) {
    SCOPED_TRACE(mode.name);
    testbed::VideoLinkConfig config = LinkLossConfig(kVideoCodecH264, 60);
    config.nack = mode.nack;
    config.hybrid = mode.hybrid;
    config.shieldMosaic = true;
    config.fecRate = 20;
    config.fecRateFrom = {{kLost, 255}, {kSkipped, 20}};
    config.lostFecRuns = {kLost};
    config.skippedCaptures = {kSkipped};
    const LinkLossRun run(config);
    const testbed::VideoCodingLink& link = run.link;
    const auto& rendered = link.Rendered();
    const LinkLossCheck check = run.Check();
    const int64_t freeze = LinkLossLongestFreezeMs(rendered, 90000 / config.fps);
    uint32_t requests = 0;
    for (const uint16_t lost : link.LostFecSequenceNumbers()) {
      const auto asked = link.Requested().find(lost);
      requests += asked == link.Requested().end() ? 0 : asked->second;
    }
    std::printf(
        "H.264, %s, FEC run of frame %u lost (%u packets), capture %u skipped: %zu of %u "
        "rendered, %zu equal to lossless, longest gap %lld ms, %u NACK lists (%u requests of the "
        "lost FEC numbers), %u key requests after the first picture\n",
        mode.name, kLost, link.PacketsLost(), kSkipped, rendered.size(), config.frames - 1,
        check.equal, static_cast<long long>(freeze), link.NackRequests(), requests,
        link.KeyRequestsAfterFirstPicture());
    ASSERT_GE(link.LostFecSequenceNumbers().size(), 2u);
    EXPECT_EQ(link.PacketsLost(), link.LostFecSequenceNumbers().size());
    EXPECT_EQ(check.equal, rendered.size());
    EXPECT_TRUE(check.rising);
    if (mode.nack) {
      EXPECT_EQ(rendered.size(), config.frames - 1);
      EXPECT_GE(requests, link.LostFecSequenceNumbers().size());
      EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
      // The skipped capture and a round trip for the resent FEC packets.
      EXPECT_LE(freeze, 3 * 1000 / config.fps + 2 * config.delayMs);
    } else {
      EXPECT_EQ(link.NackRequests(), 0u);
    }
  }
}

// Sequence numbers wrap after about 100 packets and timestamps after a second: nothing shows it.
TEST(VideoCodingLinkLoss, NumbersAndTimestampsWrapUnnoticed) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    testbed::VideoLinkConfig config = LinkLossConfig(codec, 300);
    config.startSequenceNumber = 65535 - 100;
    config.startTimestamp = 0xFFFFFFFFu - 90000;
    const LinkLossRun run(config);
    const testbed::VideoCodingLink& link = run.link;
    const auto& rendered = link.Rendered();
    const LinkLossCheck check = run.Check();
    const int64_t freeze = LinkLossLongestFreezeMs(rendered, 90000 / config.fps);
    const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
    std::printf("%s across the wraps: %zu of %u rendered, longest gap %lld ms, %u key requests\n",
                name, rendered.size(), config.frames, static_cast<long long>(freeze),
                link.KeyRequests());
    EXPECT_EQ(rendered.size(), config.frames) << name;
    EXPECT_TRUE(check.rising) << name;
    EXPECT_EQ(check.equal, rendered.size()) << name;
    EXPECT_LE(freeze, 2 * 1000 / config.fps) << name;
    EXPECT_EQ(link.KeyRequests(), 0u) << name;
  }
}

}  // namespace
}  // namespace tessaromedia
