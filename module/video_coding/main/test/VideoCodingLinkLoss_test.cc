#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "module/interface/VideoDecoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"
#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "module/video_coding/main/test/VideoCodingLink.h"

namespace tessaromedia {
namespace {

// The lossless decoding of what the sender sent, by RTP timestamp.
class LinkLossReference : public DecodedImageCallback {
 public:
  LinkLossReference(VideoCodecType codec, const testbed::SentStream& sent, uint16_t width = 352,
                    uint16_t height = 288) {
    std::unique_ptr<VideoDecoder> decoder;
    if (codec == kVideoCodecVP8) {
      decoder = std::make_unique<VP8Decoder>();
    } else {
      decoder = std::make_unique<H264Decoder>();
    }
    VideoCodec settings{};
    settings.codecType = codec;
    settings.width = width;
    settings.height = height;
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
    reference = std::make_unique<LinkLossReference>(config.codec, link.Sent(), config.width,
                                                    config.height);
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
// picture shown is intact, and each freeze ends within a key-request period and the time a whole
// key frame takes to come (a round trip, the frames before the loss shows, the render delay), and
// one period more for each key frame in a row that loss damaged: a damaged answer answers nothing,
// and the next request waits for the period.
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
    size_t damagedRun = 0;
    size_t longestRun = 0;
    for (const auto& [timestamp, key] : link.Sent().key) {
      damagedRun = link.FramesWithLosses().count(timestamp) != 0 ? damagedRun + 1 : 0;
      longestRun = std::max(longestRun, damagedRun);
    }
    std::printf(
        "%s 5 %% loss, key on loss, shield: %zu of %u rendered, %zu intact, longest "
        "freeze %lld ms, %u key requests, %zu key frames, at most %zu damaged in a row\n",
        name, rendered.size(), config.frames, check.equal, static_cast<long long>(freeze),
        link.KeyRequests(), link.Sent().key.size(), longestRun);
    EXPECT_TRUE(check.rising) << name;
    EXPECT_EQ(check.equal, rendered.size()) << name;
    constexpr int64_t kKeyFrameComesMs = 250;
    EXPECT_LE(freeze,
              static_cast<int64_t>(longestRun + 1) * VideoCodingModuleImpl::kKeyRequestPeriodMs +
                  kKeyFrameComesMs)
        << name;
  }
}

// The shield with a sender whose key frames come only every 3 s, whatever is asked, and 5 % loss:
// while the picture waits for a whole key frame, key frames are asked for once per key-request
// period, and at once only after a whole key frame answered; damaged frames, of one packet or of
// several, answer nothing. Every picture shown is intact.
TEST(VideoCodingLinkLoss, TheShieldAsksOncePerPeriodWhileNoKeyFrameAnswers) {
  const struct {
    const char* name;
    uint8_t fps;
    uint32_t kbit;
  } kStreams[] = {{"15 fps, 100 kbit/s", 15, 100}, {"30 fps, 500 kbit/s", 30, 500}};
  for (const auto& stream : kStreams) {
    SCOPED_TRACE(stream.name);
    testbed::VideoLinkConfig config = LinkLossConfig(kVideoCodecVP8, 60u * stream.fps);
    config.fps = stream.fps;
    config.startKbit = stream.kbit;
    config.lossRate = 0.05;
    config.keyOnLoss = true;
    config.shieldMosaic = true;
    config.keyFramesOnlyAtCaptures = true;
    for (uint32_t frame = 0; frame < config.frames; frame += 3u * stream.fps) {
      config.keyFrameCaptures.insert(frame);
    }
    const LinkLossRun run(config);
    const testbed::VideoCodingLink& link = run.link;
    const LinkLossCheck check = run.Check();
    const std::vector<int64_t>& times = link.KeyRequestTimesMs();
    ASSERT_FALSE(times.empty());
    const int64_t spanMs = times.back() - times.front();
    size_t early = 0;
    for (size_t i = 1; i < times.size(); ++i) {
      early += times[i] - times[i - 1] < VideoCodingModuleImpl::kKeyRequestPeriodMs ? 1 : 0;
    }
    const size_t keyFrames = link.Sent().key.size();
    std::printf(
        "VP8 %s, 5 %% loss, key frames every 3 s only, shield: %zu of %u rendered, %zu intact, "
        "%u key requests in %lld ms (%zu within a period of the one before), %zu key frames, %u "
        "packets lost\n",
        stream.name, link.Rendered().size(), config.frames, check.equal, link.KeyRequests(),
        static_cast<long long>(spanMs), early, keyFrames, link.PacketsLost());
    EXPECT_EQ(check.equal, link.Rendered().size());
    EXPECT_LE(early, keyFrames);
    EXPECT_LE(times.size(), 1 + spanMs / VideoCodingModuleImpl::kKeyRequestPeriodMs + early);
  }
}

// NACK with a sender that resends nothing and makes key frames only at set captures, each after
// the first losing one packet (its second or its last, whatever the encoder's packet counts), at
// long round trips: the picture freezes at the first damaged key
// frame, and while the retransmissions are waited for the numbers pile up past what the NACK list
// holds, so the buffer restarts from the next key frame, damaged too. Key frames are asked for
// meanwhile, within the retransmission wait and a period of the loss and then once per period;
// the whole key frame at the end is shown as soon as it comes.
TEST(VideoCodingLinkLoss, DamagedKeyFramesAtLongRoundTripsStillBringKeyRequests) {
  constexpr uint32_t kWholeKeyFrame = 141;
  for (const int oneWayMs : {250, 500}) {
    for (const char* where : {"middle", "last"}) {
      SCOPED_TRACE(testing::Message() << "round trip " << 2 * oneWayMs << " ms, the " << where
                                      << " packet of each key frame lost");
      testbed::VideoLinkConfig config = LinkLossConfig(kVideoCodecVP8, 150);
      config.maxTransferUnit = 300;
      config.nack = true;
      config.peerResends = false;
      config.shieldMosaic = true;
      config.delayMs = oneWayMs;
      config.keyFramesOnlyAtCaptures = true;
      config.keyFrameCaptures = {0, kWholeKeyFrame};
      std::set<uint32_t> damaged;
      for (uint32_t frame = 30; frame < kWholeKeyFrame; frame += 6) damaged.insert(frame);
      config.keyFrameCaptures.insert(damaged.begin(), damaged.end());
      for (const uint32_t frame : damaged) {
        config.lostPacketOfFrames[frame] = std::string(where) == "last"
                                               ? testbed::VideoLinkConfig::LostPacket::kLast
                                               : testbed::VideoLinkConfig::LostPacket::kSecond;
      }
      LinkLossRun run(config);
      testbed::VideoCodingLink& link = run.link;
      // Each damaged key frame lost a packet inside it: it had three or more.
      for (const auto& [timestamp, count] : link.Sent().mediaPackets) {
        if (damaged.count(timestamp / link.Renderer().frameTicks) != 0) {
          ASSERT_GE(count, 3u) << "at " << timestamp;
        }
      }
      const LinkLossCheck check = run.Check();
      const int64_t firstCaptureMs = link.Renderer().firstCaptureMs;
      const int64_t lossShownMs = 30 * 1000 / config.fps + oneWayMs;
      const int64_t keyArrivesMs = kWholeKeyFrame * 1000 / config.fps + oneWayMs;
      std::vector<int64_t> requests;
      for (const int64_t t : link.KeyRequestTimesMs()) {
        if (t >= lossShownMs && t < keyArrivesMs) requests.push_back(t);
      }
      int64_t keyShownMs = -1;
      size_t shownBetween = 0;
      for (const auto& picture : link.Rendered()) {
        if (picture.frame == static_cast<int>(kWholeKeyFrame)) {
          keyShownMs = picture.deliveredMs - firstCaptureMs;
        }
        shownBetween += picture.frame >= 30 && picture.frame < static_cast<int>(kWholeKeyFrame);
      }
      size_t early = 0;
      int64_t longestMs = 0;
      for (size_t i = 1; i < requests.size(); ++i) {
        early += requests[i] - requests[i - 1] < VideoCodingModuleImpl::kKeyRequestPeriodMs;
        longestMs = std::max(longestMs, requests[i] - requests[i - 1]);
      }
      std::printf(
          "VP8, round trip %d ms, the %s packet of %zu key frames lost, none resent: %zu key "
          "requests while frozen (first %lld ms after the loss showed, %zu within a period of the "
          "one before), the whole key frame shown %lld ms after it came\n",
          2 * oneWayMs, where, damaged.size(), requests.size(),
          static_cast<long long>(requests.empty() ? -1 : requests[0] - lossShownMs), early,
          static_cast<long long>(keyShownMs < 0 ? -1 : keyShownMs - keyArrivesMs));
      EXPECT_EQ(shownBetween, 0u) << "nothing damaged is shown";
      EXPECT_EQ(check.equal, link.Rendered().size());
      EXPECT_FALSE(requests.empty()) << "key frames are asked for while the picture is frozen";
      if (!requests.empty()) {
        EXPECT_LE(requests[0] - lossShownMs, VCMJitterBuffer::RetransmissionWaitMs(2 * oneWayMs) +
                                                 VideoCodingModuleImpl::kKeyRequestPeriodMs);
      }
      EXPECT_LE(longestMs, VideoCodingModuleImpl::kKeyRequestPeriodMs +
                               VCMJitterBuffer::NackRetryIntervalMs(2 * oneWayMs));
      EXPECT_EQ(early, 0u);
      EXPECT_GE(keyShownMs, 0) << "the whole key frame is shown";
      if (keyShownMs >= 0) {
        EXPECT_LE(keyShownMs - keyArrivesMs, 2 * 1000 / config.fps);
      }
    }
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
  constexpr bool BySequenceNumberOnly() const {
    return codec != kVideoCodecVP8 || withoutPictureIds;
  }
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

// A link of `stream` received in `mode`, FEC at rate 20, nothing damaged shown; without NACK a key
// frame is asked for after a loss.
testbed::VideoLinkConfig LinkLossShieldedConfig(const LinkLossStream& stream,
                                                const LinkLossMode& mode, uint32_t frames) {
  testbed::VideoLinkConfig config = LinkLossConfig(stream.codec, frames);
  config.vp8WithoutPictureIds = stream.withoutPictureIds;
  config.nack = mode.nack;
  config.hybrid = mode.hybrid;
  config.keyOnLoss = !mode.nack;
  config.shieldMosaic = true;
  config.fecRate = 20;
  return config;
}

// FEC packets take numbers in the media's sequence: one lost leaves a hole between two complete
// frames when it ends its run, and nothing tells it from a frame lost whole but the packet itself.
// With NACK it is asked for until its resend arrives, a round trip, and every picture decodes
// whole without a key request; so too without NACK where VP8's picture ids tell that no frame is
// missing. Elsewhere the frame after the hole is not decoded (the shield is on) and a key frame is
// asked for, which the stream resumes with.
TEST(VideoCodingLinkLoss, LostFecPacketIsResentOrEndsInAKeyFrame) {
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
        EXPECT_EQ(check.equal, link.Rendered().size());
        EXPECT_TRUE(check.rising);
        ASSERT_FALSE(link.Rendered().empty());
        EXPECT_EQ(link.Rendered().back().frame, static_cast<int>(config.frames) - 1);
        // Processed every 10 ms, the requests stop once the resend has come back.
        EXPECT_LE(requests * 10, 2u * config.delayMs + 10u);
        if (mode.nack || !stream.BySequenceNumberOnly()) {
          EXPECT_EQ(link.Rendered().size(), config.frames);
          EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
          if (mode.nack && stream.BySequenceNumberOnly()) {
            EXPECT_GE(requests, 1u);
          }
        } else {
          EXPECT_GE(link.KeyRequestsAfterFirstPicture(), 1u);
        }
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
    if (!stream.BySequenceNumberOnly()) continue;
    for (const LinkLossMode& mode : kLinkLossModes) {
      SCOPED_TRACE(std::string(stream.name) + ", " + mode.name);
      testbed::VideoLinkConfig config = LinkLossShieldedConfig(stream, mode, 40);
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

// The sweep of gaps between frames: uneven frame steps, frames lost whole alone or in pairs, the
// media of a frame lost with its FEC packets arriving, and FEC packets lost alone, each stream
// continuous by sequence number only, in each receiving mode. Whatever the steps, a picture is
// rendered only as the lossless decoding shows it; with NACK every loss is repaired without a key
// request and nothing that arrived is asked for again, without it (a key frame asked for after a
// loss, nothing damaged shown) every loss FEC did not repair is followed by a key request and the
// pictures resume before the next.
enum class LinkGapSteps { kSteady, kRising, kFalling, kRandomSkips, kSmallAfterLarge };
enum class LinkGapLoss { kFrame, kPair, kMedia, kFecPackets };

struct LinkGapPattern {
  const char* name;
  LinkGapSteps steps;
  uint32_t firstLoss;  // the first capture lost; the next ones follow every kLinkGapLossSpacing
  // FEC rate, and frames one FEC group may span (it closes earlier once it holds enough media
  // packets for the rate).
  int fecRate = 20;
  int fecMaxFrames = 1;
  // At 3 Mbit/s, H.264 at 704x576 and VP8 in packets of 200 bytes, key frames at FEC rate 255: a
  // key frame (with kSmallAfterLarge right before each loss) is more than the 48 media packets a
  // group protects.
  bool largeFrames = false;
};
// The rising rate's first loss comes three captures after the rise, while most recent steps are
// still those of 15/s.
constexpr LinkGapPattern kLinkGapPatterns[] = {
    {"steady 30/s", LinkGapSteps::kSteady, 5},
    {"15/s rising to 30/s", LinkGapSteps::kRising, 23},
    {"30/s falling to 15/s", LinkGapSteps::kFalling, 5},
    {"40 % skipped at random", LinkGapSteps::kRandomSkips, 5},
    {"small after a key frame", LinkGapSteps::kSmallAfterLarge, 5}};
// The sender's FEC groups other than one a frame of a few packets: up to six frames a group (as
// NACK beside FEC asks at low rates; at rate 8 the 4-packet H.264 frames pair up, 1-2-packet VP8
// frames make groups of up to 6), and key frames of more media packets than a group protects.
constexpr LinkGapPattern kLinkGapGroupPatterns[] = {
    {"groups of up to 6 frames, 40 % skipped at random", LinkGapSteps::kRandomSkips, 5, 8, 6},
    {"groups of up to 6 frames, small after a key frame", LinkGapSteps::kSmallAfterLarge, 5, 8, 6},
    {"large key frames", LinkGapSteps::kSmallAfterLarge, 5, 20, 1, true}};
constexpr uint32_t kMaxFecGroupMediaPackets = 48;
struct LinkGapLossKind {
  const char* name;
  LinkGapLoss loss;
};
constexpr LinkGapLossKind kLinkGapLosses[] = {
    {"a frame lost whole", LinkGapLoss::kFrame},
    {"two frames lost whole", LinkGapLoss::kPair},
    {"its media lost, its FEC packets arriving", LinkGapLoss::kMedia},
    {"its FEC lost", LinkGapLoss::kFecPackets}};
constexpr uint32_t kLinkGapCaptures = 120;
// Sent frames between two losses: a repair or a key frame settles before the next one, and the
// losses fall at every place of the encoder's 30-frame key period.
constexpr size_t kLinkGapLossSpacing = 11;
// The last loss leaves this many captures for the key frame it asks for.
constexpr uint32_t kLinkGapTail = 20;
constexpr uint32_t kLinkGapSeed = 87;

// The captures module A gets, by the step pattern.
std::vector<uint32_t> LinkGapSentCaptures(LinkGapSteps steps) {
  std::mt19937 random(kLinkGapSeed);
  std::bernoulli_distribution skip(0.4);
  std::vector<uint32_t> sent;
  for (uint32_t capture = 0; capture < kLinkGapCaptures; ++capture) {
    const bool odd = capture % 2 == 1;
    bool skipped = false;
    switch (steps) {
      case LinkGapSteps::kRising:
        skipped = odd && capture < 20;
        break;
      case LinkGapSteps::kFalling:
        skipped = odd && capture >= 20;
        break;
      case LinkGapSteps::kRandomSkips:
        skipped = capture != 0 && skip(random);
        break;
      case LinkGapSteps::kSteady:
      case LinkGapSteps::kSmallAfterLarge:
        break;
    }
    if (!skipped) sent.push_back(capture);
  }
  return sent;
}

struct LinkGapParam {
  LinkLossStream stream;
  LinkLossMode mode;
};

void PrintTo(const LinkGapParam& param, std::ostream* out) {
  *out << param.stream.name << ", " << param.mode.name;
}

// Runs every pattern with every kind of loss on the stream and mode of `param`.
void SweepLinkGaps(const LinkGapParam& param, std::span<const LinkGapPattern> patterns) {
  const LinkLossStream& stream = param.stream;
  const LinkLossMode& mode = param.mode;
  size_t runs = 0;
  size_t compared = 0;
  size_t losses = 0;
  size_t unrepaired = 0;
  size_t followedByAKeyRequest = 0;
  size_t passedOver = 0;
  for (const LinkGapPattern& pattern : patterns) {
    const std::vector<uint32_t> sent = LinkGapSentCaptures(pattern.steps);
    for (const LinkGapLossKind& kind : kLinkGapLosses) {
      SCOPED_TRACE(std::string(pattern.name) + ", " + kind.name);
      testbed::VideoLinkConfig config = LinkLossShieldedConfig(stream, mode, kLinkGapCaptures);
      config.fecRate = pattern.fecRate;
      config.fecMaxFrames = pattern.fecMaxFrames;
      if (pattern.largeFrames) {
        config.startKbit = 3000;
        config.keyFecRate = 255;
        if (stream.codec == kVideoCodecVP8) {
          config.maxTransferUnit = 200;
        } else {
          config.width = 704;
          config.height = 576;
        }
      }
      for (uint32_t capture = 0, next = 0; capture < kLinkGapCaptures; ++capture) {
        if (next < sent.size() && sent[next] == capture) {
          ++next;
        } else {
          config.skippedCaptures.insert(capture);
        }
      }
      // The captures of each loss.
      std::vector<std::vector<uint32_t>> lost;
      size_t index = std::lower_bound(sent.begin(), sent.end(), pattern.firstLoss) - sent.begin();
      for (; index + 1 < sent.size() && sent[index] + kLinkGapTail < kLinkGapCaptures;
           index += kLinkGapLossSpacing) {
        const uint32_t capture = sent[index];
        lost.push_back({capture});
        if (pattern.steps == LinkGapSteps::kSmallAfterLarge) {
          config.keyFrameCaptures.insert(sent[index - 1]);
        }
        switch (kind.loss) {
          case LinkGapLoss::kFrame:
            config.lostFrames.insert(capture);
            break;
          case LinkGapLoss::kPair:
            lost.back().push_back(sent[index + 1]);
            config.lostFrames.insert({capture, sent[index + 1]});
            break;
          case LinkGapLoss::kMedia:
            config.lostMedia.insert(capture);
            break;
          case LinkGapLoss::kFecPackets:
            config.lostFecRuns.insert(capture);
            break;
        }
      }
      ASSERT_GE(lost.size(), 5u);
      const LinkLossRun run(config);
      const testbed::VideoCodingLink& link = run.link;
      const auto& rendered = link.Rendered();
      const LinkLossCheck check = run.Check();
      const uint32_t frameTicks = 90000 / config.fps;
      auto shown = [&](uint32_t capture) {
        return std::any_of(rendered.begin(), rendered.end(), [&](const auto& picture) {
          return picture.frame == static_cast<int>(capture);
        });
      };
      // Where a group spans frames, a frame may carry no FEC packets of its own to lose.
      auto lostPackets = [&](const std::vector<uint32_t>& captures) {
        return kind.loss != LinkGapLoss::kFecPackets ||
               link.Sent().fecPackets.count(captures.front() * frameTicks) != 0;
      };
      ++runs;
      compared += rendered.size();
      losses += lost.size();
      EXPECT_GE(link.PacketsLost(), std::count_if(lost.begin(), lost.end(), lostPackets));
      EXPECT_TRUE(check.rising);
      EXPECT_EQ(check.equal, rendered.size())
          << "lowest PSNR against the lossless decoding " << check.lowestPsnr << " dB";
      if (pattern.largeFrames) {
        // Key frames asked for after losses leave the encoder less room: the later ones are smaller.
        const size_t large = std::count_if(
            config.keyFrameCaptures.begin(), config.keyFrameCaptures.end(), [&](uint32_t key) {
              const auto packets = link.Sent().mediaPackets.find(key * frameTicks);
              return packets != link.Sent().mediaPackets.end() &&
                     packets->second > kMaxFecGroupMediaPackets;
            });
        EXPECT_GE(large, 2u) << "key frames of more than a group's media packets before a loss";
      }
      if (pattern.fecMaxFrames != 1) {
        EXPECT_LT(link.Sent().fecPackets.size(), link.Sent().mediaPackets.size())
            << "no group spans frames";
      }
      if (mode.nack) {
        // Every loss is resent, FEC packets too, and nothing that arrived is asked for again. A
        // frame still waiting for its resend is passed over only for a complete key frame right
        // behind it.
        EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
        for (const auto& [seqNum, times] : link.Requested()) {
          EXPECT_EQ(link.LostSequenceNumbers().count(seqNum), 1u)
              << seqNum << " asked for " << times << " times, though it arrived";
        }
        for (size_t i = 0, next = 0; i < sent.size(); ++i) {
          while (next < rendered.size() && rendered[next].frame < static_cast<int>(sent[i])) {
            ++next;
          }
          if (next < rendered.size() && rendered[next].frame == static_cast<int>(sent[i])) {
            continue;
          }
          ++passedOver;
          ASSERT_LT(next, rendered.size()) << "capture " << sent[i] << " and all after it";
          const auto after = std::find(sent.begin(), sent.end(), rendered[next].frame);
          EXPECT_LE(after - sent.begin(), static_cast<std::ptrdiff_t>(i + 3))
              << "capture " << sent[i] << " passed over for capture " << rendered[next].frame;
          EXPECT_EQ(link.Sent().key.count(rendered[next].timeStamp), 1u)
              << "capture " << sent[i] << " passed over for a delta frame";
        }
        continue;
      }
      const std::vector<int64_t>& requests = link.KeyRequestTimesMs();
      const int64_t firstLossMs = lost.front().front() * 1000 / config.fps;
      EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [&](int64_t atMs) {
        return atMs < firstLossMs;
      })) << "a key request before any loss";
      for (size_t i = 0; i < lost.size(); ++i) {
        const uint32_t from = lost[i].front();
        const uint32_t until = i + 1 < lost.size() ? lost[i + 1].front() : kLinkGapCaptures;
        const int64_t fromMs = from * 1000 / config.fps;
        const int64_t untilMs = until * 1000 / config.fps;
        const bool asked = std::any_of(requests.begin(), requests.end(), [&](int64_t atMs) {
          return atMs >= fromMs && atMs < untilMs;
        });
        const bool resumed = std::any_of(rendered.begin(), rendered.end(), [&](const auto& picture) {
          return picture.frame > static_cast<int>(from) && picture.frame < static_cast<int>(until);
        });
        EXPECT_TRUE(resumed) << "no picture between the losses at captures " << from << " and "
                             << until;
        // A frame that FEC packets of a later frame rebuilt is repaired: it is shown.
        const bool repaired = !lostPackets(lost[i]) ||
                              (kind.loss != LinkGapLoss::kFecPackets &&
                               std::all_of(lost[i].begin(), lost[i].end(), shown));
        if (repaired) continue;
        ++unrepaired;
        followedByAKeyRequest += asked ? 1 : 0;
        EXPECT_TRUE(asked) << "no key request after the loss at capture " << from;
      }
    }
  }
  std::printf(
      "%s, %s: %zu runs, %zu losses, %zu pictures compared with the lossless decoding, %zu of %zu "
      "unrepaired losses followed by a key request, %zu frames passed over for a key frame\n",
      stream.name, mode.name, runs, losses, compared, followedByAKeyRequest, unrepaired,
      passedOver);
}

class VideoCodingLinkGapSweep : public testing::TestWithParam<LinkGapParam> {};

TEST_P(VideoCodingLinkGapSweep, RendersOnlyLosslessPicturesAndAsksForAKeyFrameAfterEachLoss) {
  SweepLinkGaps(GetParam(), kLinkGapPatterns);
}

// The same with the other shapes of FEC groups: whatever frames a group spans, its FEC packets
// close a gap only for the frame they follow.
TEST_P(VideoCodingLinkGapSweep, FecGroupsSpanningFramesAndLargeFrames) {
  SweepLinkGaps(GetParam(), kLinkGapGroupPatterns);
}

// The streams continuous by sequence number only, in each receiving mode.
std::vector<LinkGapParam> LinkGapParams() {
  std::vector<LinkGapParam> params;
  for (const LinkLossStream& stream : kLinkLossStreams) {
    if (!stream.BySequenceNumberOnly()) continue;
    for (const LinkLossMode& mode : kLinkLossModes) params.push_back({stream, mode});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(StreamsAndModes, VideoCodingLinkGapSweep,
                         testing::ValuesIn(LinkGapParams()),
                         [](const testing::TestParamInfo<LinkGapParam>& info) {
                           std::string name =
                               std::string(info.param.stream.name) + "_" + info.param.mode.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The first key frame lost on the way: 150 delta frames, more than the receiver's frame buffers
// hold, come before the next key frame, and none follows it. Whatever the receiver held before,
// every frame from that key frame on renders, equal to the lossless decoding; meanwhile key frames
// are asked for once per key-request period at most, and none after the key frame.
TEST(VideoCodingLinkLoss, FramesAfterALateKeyFrameAllRender) {
  constexpr uint32_t kKeyFrame = 151;
  constexpr uint32_t kFrames = kKeyFrame + 1 + 100;
  for (const LinkLossMode& mode : kLinkLossModes) {
    for (const bool pictureIds : {true, false}) {
      SCOPED_TRACE(std::string(mode.name) + (pictureIds ? ", picture ids" : ", no picture ids"));
      testbed::VideoLinkConfig config = LinkLossConfig(kVideoCodecVP8, kFrames);
      config.nack = mode.nack;
      config.hybrid = mode.hybrid;
      config.keyFrameCaptures = {0, kKeyFrame};
      config.keyFramesOnlyAtCaptures = true;
      config.lostFrames = {0};
      config.vp8WithoutPictureIds = !pictureIds;
      const LinkLossRun run(config);
      const testbed::VideoCodingLink& link = run.link;
      const auto& rendered = link.Rendered();
      const auto first = std::find_if(rendered.begin(), rendered.end(), [&](const auto& picture) {
        return picture.frame >= 0 && static_cast<uint32_t>(picture.frame) >= kKeyFrame;
      });
      const size_t from = static_cast<size_t>(first - rendered.begin());
      const LinkLossCheck check = run.Check(from);
      std::printf(
          "VP8 %s, %s, first key frame lost: %zu rendered from the key frame %u on (of %u), %zu "
          "equal to lossless, %u key requests (%u after the first picture)\n",
          mode.name, pictureIds ? "picture ids" : "no picture ids", rendered.size() - from,
          kKeyFrame, kFrames - kKeyFrame, check.equal, link.KeyRequests(),
          link.KeyRequestsAfterFirstPicture());
      EXPECT_EQ(rendered.size() - from, kFrames - kKeyFrame);
      EXPECT_EQ(check.equal, kFrames - kKeyFrame);
      EXPECT_TRUE(check.rising);
      // Asked at once, then once a period until the key frame: the frames before it span 5 s.
      const uint32_t waitedMs = kKeyFrame * 1000 / config.fps;
      EXPECT_LE(link.KeyRequests(), 2 + waitedMs / VideoCodingModuleImpl::kKeyRequestPeriodMs);
      EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
    }
  }
}

// The longest time module B handed out no picture, from the first picture until `endMs`.
int64_t LinkLossLongestStallMs(const std::vector<testbed::RenderedPicture>& rendered,
                               int64_t endMs) {
  if (rendered.empty()) return endMs;
  int64_t longest = endMs - rendered.back().deliveredMs;
  for (size_t i = 1; i < rendered.size(); ++i) {
    longest = std::max(longest, rendered[i].deliveredMs - rendered[i - 1].deliveredMs);
  }
  return longest;
}

// A peer that never resends: module B asks by NACK all the same (a called side answers NACK
// whatever the offer), and 10 % of the packets are lost for 5 s. A lost packet is waited for a
// bounded time only: then module B decodes on past it and asks for a key frame, so the picture
// never stands still for long.
TEST(VideoCodingLinkLoss, NackThatIsNeverAnsweredHoldsThePictureBriefly) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    for (const LinkLossMode& mode : kLinkLossModes) {
      if (!mode.nack) continue;
      const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
      SCOPED_TRACE(std::string(name) + ", " + mode.name);
      testbed::VideoLinkConfig config = LinkLossConfig(codec, 150);
      config.nack = mode.nack;
      config.hybrid = mode.hybrid;
      config.peerResends = false;
      config.lossRate = 0.10;
      LinkLossRun run(config);
      testbed::VideoCodingLink& link = run.link;
      const auto& rendered = link.Rendered();
      // Until a frame after the last one captured.
      const int64_t endMs =
          link.Renderer().firstCaptureMs + int64_t{config.frames + 1} * 1000 / config.fps;
      const int64_t stall = LinkLossLongestStallMs(rendered, endMs);
      std::printf(
          "%s, %s, 10 %% loss, no resends: %zu of %u rendered, longest stall %lld ms, %u NACK "
          "lists, %u key requests\n",
          name, mode.name, rendered.size(), config.frames, static_cast<long long>(stall),
          link.NackRequests(), link.KeyRequests());
      EXPECT_LT(stall, 1500);
    }
  }
}

// NACK with the shield on, as a call sets its video channel, at the round trips of a LAN, of 40 ms
// and of a second. Each lost number goes out in as many NACKs as can be answered within the due
// frame's wait (300 ms, or three retries of 1.5 round trips and 5 ms): six on a LAN and at 40 ms,
// four at a second; each at least a round trip after the one before and never sooner than 50 ms
// however short the round trip: a peer that never resends gets a few asks, not one each
// time module B makes its list. A peer that resends has every loss waited for, the longest round
// trip included, and repaired even where a fifth of the resends are lost too: no key request,
// and every frame sent from the first picture on is rendered or passed over for a whole key frame
// right behind it. Whatever the peer, every picture equals the lossless decoding.
TEST(VideoCodingLinkLoss, EachLossIsAskedForAFewTimesAndItsResendAwaitedAtEveryRoundTrip) {
  constexpr int64_t kShortestRepeatMs = 50;
  struct Row {
    int oneWayMs;
    double lossRate;
    bool resends;
    size_t mostAsks;
  };
  // At the longest round trip a resend lost again is waited for another second, over the frames
  // the jitter buffer holds: its resending row has fewer losses.
  const Row rows[] = {{1, 0.10, false, 6},  {1, 0.10, true, 6},  {1, 0.20, true, 6},
                      {20, 0.10, false, 6}, {20, 0.10, true, 6}, {500, 0.10, false, 4},
                      {500, 0.02, true, 4}};
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    for (const LinkLossMode& mode : kLinkLossModes) {
      if (!mode.nack) continue;
      for (const Row& row : rows) {
        const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
        SCOPED_TRACE(testing::Message()
                     << name << ", " << mode.name << ", round trip " << 2 * row.oneWayMs << " ms, "
                     << row.lossRate * 100 << " % loss, "
                     << (row.resends ? "resends" : "never resends"));
        testbed::VideoLinkConfig config = LinkLossConfig(codec, 450);
        config.nack = true;
        config.hybrid = mode.hybrid;
        config.delayMs = row.oneWayMs;
        config.peerResends = row.resends;
        config.lossRate = row.lossRate;
        config.shieldMosaic = true;
        testbed::VideoCodingLink link(config);
        link.Renderer().keepBytes = true;
        // The last frames' resends come back within three round trips.
        link.Run(6 * row.oneWayMs + 1000);
        const LinkLossReference reference(codec, link.Sent());
        const auto& rendered = link.Rendered();
        const LinkLossCheck check = CheckAgainst(reference, rendered, config.width, config.height);
        size_t mostAsks = 0;
        size_t asks = 0;
        int64_t shortestRepeatMs = 1 << 30;
        // Numbers asked for whose every resend was lost too: nothing could repair them.
        size_t askedAndNeverDelivered = 0;
        for (const uint16_t lost : link.LostSequenceNumbers()) {
          const auto named = link.NackedOnTheWire().find(lost);
          if (named == link.NackedOnTheWire().end()) continue;
          const std::vector<int64_t>& times = named->second;
          mostAsks = std::max(mostAsks, times.size());
          asks += times.size();
          askedAndNeverDelivered += link.EverDelivered(lost) ? 0 : 1;
          for (size_t i = 1; i < times.size(); ++i) {
            shortestRepeatMs = std::min(shortestRepeatMs, times[i] - times[i - 1]);
          }
        }
        ASSERT_FALSE(rendered.empty());
        // The frames sent from the first picture to the last, and those of them not rendered;
        // each of those is followed by a key frame as the next picture. (The last frames may wait
        // for a number that only a later packet would show missing.)
        size_t sinceFirst = 0;
        size_t passedOver = 0;
        size_t passedOverForADeltaFrame = 0;
        for (auto next = rendered.begin(); const auto& [timestamp, bytes] : link.Sent().frames) {
          if (timestamp < rendered.front().timeStamp) continue;
          if (timestamp > rendered.back().timeStamp) break;
          ++sinceFirst;
          while (next->timeStamp < timestamp) ++next;
          if (next->timeStamp == timestamp) continue;
          ++passedOver;
          passedOverForADeltaFrame += link.Sent().key.count(next->timeStamp) == 0 ? 1 : 0;
        }
        const int64_t spanMs = int64_t{config.frames} * 1000 / config.fps;
        std::printf(
            "%s, %s, round trip %d ms, %.0f %% loss, %s: %zu of %zu frames rendered from the "
            "first to the last (%zu passed over, %zu of them not for a key frame), %zu equal to "
            "lossless, %u key requests after the first picture; %zu lost numbers asked for %.1f "
            "times each (at most %zu, repeats at least %lld ms apart; %zu never arrived), %u NACK "
            "packets (%.1f a second)\n",
            name, mode.name, 2 * row.oneWayMs, row.lossRate * 100,
            row.resends ? "resends" : "never resends", rendered.size(), sinceFirst, passedOver,
            passedOverForADeltaFrame, check.equal, link.KeyRequestsAfterFirstPicture(),
            link.LostSequenceNumbers().size(),
            static_cast<double>(asks) / static_cast<double>(link.LostSequenceNumbers().size()),
            mostAsks, static_cast<long long>(shortestRepeatMs), askedAndNeverDelivered,
            link.NackPackets(), link.NackPackets() * 1000.0 / static_cast<double>(spanMs));
        EXPECT_GT(asks, 0u);
        EXPECT_LE(mostAsks, row.mostAsks);
        EXPECT_GE(shortestRepeatMs, std::max<int64_t>(kShortestRepeatMs, 2 * row.oneWayMs));
        EXPECT_TRUE(check.rising);
        EXPECT_EQ(check.equal, rendered.size());
        // Every loss whose resend arrives is repaired. At a fifth lost, a number's six resends
        // are all lost about once in 16,000 lost numbers (in about 2.5 % of the H.264 runs), and
        // the picture then waits for a key frame.
        if (row.resends && askedAndNeverDelivered == 0) {
          EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
          EXPECT_EQ(passedOverForADeltaFrame, 0u);
        }
      }
    }
  }
}

// H.264 from a peer in packetization mode 1 (RFC 6184): module A's NAL units leave as FU-A
// fragments of at most 400 bytes, with NACK and the shield on as a call sets its channel, and a
// tenth or a fifth of the packets lost on the way. Only numbers that did not arrive are asked for:
// a unit missing one fragment is asked for that fragment, not for those that arrived. With a
// resending peer every loss is repaired: each picture equals the lossless decoding and no frame is
// passed over.
TEST(VideoCodingLinkLoss, FuAUnitsAreAskedForTheirLostFragmentsOnly) {
  constexpr uint16_t kFuaPayloadBytes = 400;
  for (const double loss : {0.10, 0.20}) {
    SCOPED_TRACE(testing::Message() << loss * 100 << " % loss");
    testbed::VideoLinkConfig config = LinkLossConfig(kVideoCodecH264, 300);
    config.nack = true;
    config.shieldMosaic = true;
    config.lossRate = loss;
    config.fuaPayloadBytes = kFuaPayloadBytes;
    LinkLossRun run(config);
    testbed::VideoCodingLink& link = run.link;
    const auto& rendered = link.Rendered();
    const LinkLossCheck check = run.Check();
    ASSERT_FALSE(rendered.empty());
    // Numbers named in a NACK after they had reached RTP B, and those first asked for once a
    // picture was shown whose every resend was lost too (nothing could repair them).
    size_t asked = 0;
    size_t askedThatArrived = 0;
    size_t neverDelivered = 0;
    for (const auto& [number, times] : link.NackedOnTheWire()) {
      ++asked;
      const auto arrived = link.FirstArrivalsMs().find(number);
      if (arrived == link.FirstArrivalsMs().end()) {
        neverDelivered += times.front() > rendered.front().deliveredMs ? 1 : 0;
      } else if (arrived->second <= times.back()) {
        ++askedThatArrived;
      }
    }
    size_t passedOver = 0;
    for (auto next = rendered.begin(); const auto& [timestamp, bytes] : link.Sent().frames) {
      if (timestamp < rendered.front().timeStamp) continue;
      if (timestamp > rendered.back().timeStamp) break;
      while (next->timeStamp < timestamp) ++next;
      passedOver += next->timeStamp == timestamp ? 0 : 1;
    }
    // Until a frame after the last one captured.
    const int64_t endMs =
        link.Renderer().firstCaptureMs + int64_t{config.frames + 1} * 1000 / config.fps;
    const int64_t freeze = LinkLossLongestStallMs(rendered, endMs);
    std::printf(
        "H.264 in FU-A fragments, %.0f %% loss: %zu numbers asked, %zu of them after they had "
        "arrived, %zu asked once shown never arrived; %u resends for %zu lost numbers (%.2f "
        "each); %zu of %u "
        "rendered, %zu equal to lossless, %zu passed over, longest stall %lld ms, %u key "
        "requests after the first picture\n",
        loss * 100, asked, askedThatArrived, neverDelivered, link.ResentPackets(),
        link.LostSequenceNumbers().size(),
        static_cast<double>(link.ResentPackets()) /
            static_cast<double>(link.LostSequenceNumbers().size()),
        rendered.size(), config.frames, check.equal, passedOver, static_cast<long long>(freeze),
        link.KeyRequestsAfterFirstPicture());
    EXPECT_GT(asked, 0u);
    EXPECT_EQ(askedThatArrived, 0u);
    EXPECT_TRUE(check.rising);
    EXPECT_EQ(check.equal, rendered.size());
    if (neverDelivered == 0) {
      EXPECT_EQ(passedOver, 0u);
      EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
    }
  }
}

// A frame whose last packets are lost right before a pause in the stream (a camera that stalled,
// a sender that skipped captures) shows its loss only when the stream resumes, late by then by the
// pause: its lost numbers are asked for and their resends awaited like any others, so the frame is
// repaired, not passed over for a key frame. VP8 and H.264 (FU-A fragments of 400 bytes), with
// NACK and the shield as a call sets them; the last or the last two packets lost; pauses of 0.3 s
// at a 40 ms round trip and 1 s at 200 ms.
TEST(VideoCodingLinkLoss, AFrameBeforeAPauseHasItsLostEndAskedForAndRepaired) {
  constexpr uint32_t kFrame = 40;
  const struct {
    uint32_t pauseFrames;
    int oneWayMs;
  } kPauses[] = {{9, 20}, {30, 100}};
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    for (const uint32_t lostCount : {1u, 2u}) {
      for (const auto& pause : kPauses) {
        const char* name = codec == kVideoCodecVP8 ? "VP8" : "H.264";
        SCOPED_TRACE(testing::Message()
                     << name << ", the last " << lostCount << " lost, a pause of "
                     << pause.pauseFrames << " frames, round trip " << 2 * pause.oneWayMs << " ms");
        testbed::VideoLinkConfig config = LinkLossConfig(codec, 100);
        config.nack = true;
        config.shieldMosaic = true;
        config.delayMs = pause.oneWayMs;
        if (codec == kVideoCodecVP8) {
          config.maxTransferUnit = 400;
        } else {
          config.fuaPayloadBytes = 400;
        }
        for (uint32_t frame = kFrame + 1; frame <= kFrame + pause.pauseFrames; ++frame) {
          config.skippedCaptures.insert(frame);
        }
        // The frame's packets by sending order, from the same stream sent without loss.
        uint32_t before = 0;
        uint32_t packets = 0;
        {
          testbed::VideoCodingLink clean(config);
          clean.Run();
          uint32_t frame = 0;
          for (const auto& [timestamp, count] : clean.Sent().mediaPackets) {
            if (frame < kFrame) before += count;
            if (frame++ == kFrame) packets = count;
          }
        }
        ASSERT_GT(packets, lostCount);
        for (uint32_t i = packets - lostCount; i < packets; ++i) {
          config.lostPackets.insert(before + i);
        }
        const LinkLossRun run(config);
        const testbed::VideoCodingLink& link = run.link;
        const LinkLossCheck check = run.Check();
        size_t asked = 0;
        for (const uint16_t lost : link.LostSequenceNumbers()) {
          asked += link.NackedOnTheWire().count(lost);
        }
        const size_t captured = config.frames - pause.pauseFrames;
        std::printf(
            "%s, the last %u of %u packets lost before a pause of %u frames, round trip %d ms: %zu "
            "of them asked for, %zu of %zu pictures rendered, %zu equal to lossless, %u key "
            "requests after the first picture\n",
            name, lostCount, packets, pause.pauseFrames, 2 * pause.oneWayMs, asked,
            link.Rendered().size(), captured, check.equal, link.KeyRequestsAfterFirstPicture());
        EXPECT_EQ(link.LostSequenceNumbers().size(), lostCount);
        EXPECT_EQ(asked, lostCount);
        EXPECT_EQ(link.Rendered().size(), captured);
        EXPECT_EQ(check.equal, link.Rendered().size());
        EXPECT_TRUE(check.rising);
        EXPECT_EQ(link.KeyRequestsAfterFirstPicture(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace tessaromedia
