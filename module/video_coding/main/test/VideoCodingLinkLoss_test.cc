#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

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
      std::printf("%s %.0f %% loss with NACK: %zu of %u rendered, %zu equal to lossless, %u lost, "
                  "%u NACK lists, %u key requests\n",
                  name, loss * 100, rendered.size(), config.frames, equal, lossy.PacketsLost(),
                  lossy.NackRequests(), lossy.KeyRequests());
      // At 10 % loss a few pictures are still lost to key-frame recoveries (figures above).
      const uint32_t percent = loss < 0.075 ? 99 : 98;
      EXPECT_GE(rendered.size(), config.frames * percent / 100) << name << " " << loss;
      EXPECT_EQ(rendered.size(), equal) << name << " " << loss;
    }
  }
}

}  // namespace
}  // namespace tessaromedia
