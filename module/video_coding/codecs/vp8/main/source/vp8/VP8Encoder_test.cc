/*
 * Exercises the encoder against real libvpx, and the reference selector on its own. Most encoder
 * tests build a rig, adjust its settings, call InitEncode and push synthetic pictures through,
 * then inspect what the recording callback stored. Rate control may drop pictures, so tests check
 * the number of payloads before indexing them. The selector test passes plain tick values instead
 * of encoding, which lets it check exact flags.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"

#include <gtest/gtest.h>
#include <vpx/vp8cx.h>

#include <random>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8ReferenceSelector.h"
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

// The callback is registered at construction but InitEncode is left to the test, so settings can
// be changed first. The defaults give 176x144 at 30 fps and a fixed seed, which keeps picture ids
// repeatable.
struct Vp8EncoderRig {
  explicit Vp8EncoderRig(uint16_t width = 176, uint16_t height = 144, uint8_t fps = 30,
                         uint32_t seed = 1)
      : encoder(seed), source(width, height), settings(testbed::CodecSettings(
                                                   kVideoCodecVP8, width, height, 300, fps)) {
    encoder.RegisterEncodeCompleteCallback(&sink);
  }

  // The RawImage points into the picture member, which therefore has to outlive the Encode call.
  // Null codec info means that no RPSI or SLI reaches the selector through the rig.
  int32_t EncodeFrame(uint32_t index, EncodedFrameType type = kDeltaFrame) {
    picture = source.Picture(index);
    RawImage image(picture.data(), static_cast<uint32_t>(picture.size()),
                   static_cast<uint32_t>(picture.size()));
    image.width = source.width();
    image.height = source.height();
    // The capture time steps by 3000 ticks whatever the rig's frame rate; it is separate from the
    // encoder's own Timestamp().
    image.timeStamp = index * 3000;
    return encoder.Encode(image, nullptr, type);
  }

  // Members are destroyed in reverse order, so the sink goes before the encoder, whose destructor
  // must not call the callback.
  VP8Encoder encoder;
  testbed::SyntheticPictureSource source;
  VideoCodec settings;
  testbed::RecordingEncodedCallback sink;
  std::vector<uint8_t> picture;
};

TEST(VP8Encoder, RefusesBadSettings) {
  struct Case {
    const char* name;
    void (*change)(VideoCodec&, int32_t&);
  };
  const Case cases[] = {
      {"frame rate 0", [](VideoCodec& c, int32_t&) { c.maxFramerate = 0; }},
      {"max below start", [](VideoCodec& c, int32_t&) { c.maxBitrate = c.startBitrate - 1; }},
      {"width 0", [](VideoCodec& c, int32_t&) { c.width = 0; }},
      {"height 0", [](VideoCodec& c, int32_t&) { c.height = 0; }},
      {"no cores", [](VideoCodec&, int32_t& cores) { cores = 0; }},
      {"resilient frames", [](VideoCodec& c, int32_t&) { c.codecSpecific.VP8.resilience = 2; }},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so that one changed setting cannot affect the next.
    Vp8EncoderRig rig;
    int32_t cores = 1;
    c.change(rig.settings, cores);
    EXPECT_EQ(-4, rig.encoder.InitEncode(&rig.settings, cores, 1440)) << c.name;
  }
  VP8Encoder encoder(1);
  EXPECT_EQ(-4, encoder.InitEncode(nullptr, 1, 1440));
}

TEST(VP8Encoder, CpuSpeedFollowsComplexity) {
  // Both 0 and 4 lie outside the listed complexities and fall to the default speed.
  const std::pair<int32_t, int> cases[] = {{0, -6}, {1, -5}, {2, -4}, {3, -3}, {4, -6}};
  for (const auto& [complexity, speed] : cases) {
    Vp8EncoderRig rig;
    rig.settings.codecSpecific.VP8.complexity = complexity;
    ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
    EXPECT_EQ(speed, rig.encoder.CpuSpeed()) << "complexity " << complexity;
  }
}

TEST(VP8Encoder, ThreadsBySizeAndCores) {
  struct Case {
    uint16_t width, height;
    int32_t cores;
    unsigned threads;
  };
  // The third case has the size for two threads but only one core, which shows that both
  // conditions are needed.
  const Case cases[] = {{640, 480, 2, 1}, {1280, 720, 2, 2}, {1280, 720, 1, 1}};
  for (const Case& c : cases) {
    VP8Encoder encoder(1);
    const VideoCodec settings = testbed::CodecSettings(kVideoCodecVP8, c.width, c.height);
    ASSERT_EQ(0, encoder.InitEncode(&settings, c.cores, 1440));
    EXPECT_EQ(c.threads, encoder.Threads()) << c.width << "x" << c.height << " on " << c.cores;
  }
}

TEST(VP8Encoder, TimestampAdvancesByOneFrameDuration) {
  // 90000 / 7 is 12857.14, so the second case shows that the fraction is dropped for each frame:
  // two frames give 25714, not 25715 or more.
  for (const auto& [fps, step] : {std::pair<uint8_t, uint32_t>{30, 3000}, {7, 12857}}) {
    Vp8EncoderRig rig(176, 144, fps);
    ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
    ASSERT_EQ(0, rig.EncodeFrame(0));
    ASSERT_EQ(0, rig.EncodeFrame(1));
    EXPECT_EQ(2 * step, rig.encoder.Timestamp()) << int{fps} << " fps";
  }
}

TEST(VP8Encoder, PictureIdsIncreaseAndWrap) {
  // A seed whose first picture id is the last before the wrap.
  uint32_t seed = 0;
  while ((std::mt19937(seed)() & 0x7FFF) != 0x7FFF) ++seed;
  // The same seed makes InitEncode draw 32767 as the first id, so three pictures cover the step to
  // 0 and one beyond it.
  Vp8EncoderRig rig(176, 144, 30, seed);
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(0, rig.EncodeFrame(i));
  ASSERT_EQ(3u, rig.sink.payloads.size());
  EXPECT_EQ(32767, rig.sink.payloads[0].info.codecSpecific.VP8.pictureId);
  EXPECT_EQ(0, rig.sink.payloads[1].info.codecSpecific.VP8.pictureId);
  EXPECT_EQ(1, rig.sink.payloads[2].info.codecSpecific.VP8.pictureId);
}

TEST(VP8Encoder, PayloadsCarryKeyTypeAndTwoPartitions) {
  Vp8EncoderRig rig;
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  ASSERT_EQ(0, rig.EncodeFrame(0));
  ASSERT_EQ(0, rig.EncodeFrame(1));
  ASSERT_EQ(0, rig.EncodeFrame(2, kKeyFrame));
  ASSERT_EQ(3u, rig.sink.payloads.size());
  // The first picture is a key frame although none was requested, because a new encoder has
  // nothing to predict from; the third is one because it was asked for.
  const EncodedFrameType expected[] = {kKeyFrame, kDeltaFrame, kKeyFrame};
  for (size_t i = 0; i < 3; ++i) {
    const testbed::RecordedPayload& payload = rig.sink.payloads[i];
    EXPECT_EQ(expected[i], payload.frameType) << i;
    EXPECT_EQ(i * 3000, payload.timeStamp);
    ASSERT_EQ(2u, payload.fragmentLengths.size());
    // The two partitions must cover the payload exactly, with no gap or overlap.
    EXPECT_EQ(payload.bytes.size(), payload.fragmentLengths[0] + payload.fragmentLengths[1]);
    EXPECT_EQ(255, payload.info.codecSpecific.VP8.temporalIdx);
  }
}

TEST(VP8Encoder, FragmentationFromFrameTag) {
  std::vector<uint8_t> payload(5000, 0);
  // Little-endian, the three bytes form 0x012B30, or 76592. Shifting right by 5 gives 2393 for the
  // first partition, which leaves 2607 of the 5000 bytes for the second.
  payload[0] = 0x30;
  payload[1] = 0x2B;
  payload[2] = 0x01;
  RTPFragmentationHeader fragmentation;
  VP8Encoder::FillFragmentation(payload.data(), 5000, fragmentation);
  ASSERT_EQ(2, fragmentation.fragmentationVectorSize);
  EXPECT_EQ(0u, fragmentation.fragmentationOffset[0]);
  EXPECT_EQ(2393u, fragmentation.fragmentationLength[0]);
  EXPECT_EQ(2393u, fragmentation.fragmentationOffset[1]);
  EXPECT_EQ(2607u, fragmentation.fragmentationLength[1]);
  // A tag claiming more than the payload holds stays within it.
  payload[2] = 0xFF;
  // The tag now yields 522585, which is cut to the payload length of 100 and leaves an empty
  // second partition.
  VP8Encoder::FillFragmentation(payload.data(), 100, fragmentation);
  EXPECT_EQ(100u, fragmentation.fragmentationLength[0]);
  EXPECT_EQ(0u, fragmentation.fragmentationLength[1]);
}

TEST(VP8Encoder, ChecksItsInput) {
  Vp8EncoderRig rig;
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  // A 176x144 picture takes 25344 + 2 * 6336 = 38016 bytes, so this one is a single byte short.
  std::vector<uint8_t> shortPicture(platform::media::I420Size(176, 144) - 1);
  RawImage image(shortPicture.data(), static_cast<uint32_t>(shortPicture.size()),
                 static_cast<uint32_t>(shortPicture.size()));
  image.width = 176;
  image.height = 144;
  EXPECT_EQ(-4, rig.encoder.Encode(image, nullptr, kKeyFrame));
  EXPECT_EQ(-4, rig.encoder.Encode(RawImage(), nullptr, kKeyFrame));
  EXPECT_EQ(-4, rig.encoder.SetRates(300, 0));
  // Above 255 the frame rate keeps to what the settings hold, never 0.
  EXPECT_EQ(0, rig.encoder.SetRates(300, 256));
  EXPECT_EQ(255, rig.encoder.Codec().maxFramerate);
  EXPECT_EQ(0, rig.EncodeFrame(0));
  // At 300 kbit/s and 255 fps the rate control may drop the picture, so an empty sink also passes.
  EXPECT_TRUE(rig.sink.payloads.empty() || rig.sink.payloads[0].frameType == kKeyFrame);
}

TEST(VP8Encoder, PayloadBufferGrowsWithTheInput) {
  // Set up for a small picture, then fed a large one at a high rate: the key frame of the new
  // size must fit.
  Vp8EncoderRig rig(640, 480);
  // The encoder starts with a payload buffer for 64x48, 4608 bytes, while the rig's source
  // delivers 640x480. The first Encode must therefore take over the size, restart libvpx and
  // enlarge the buffer.
  VideoCodec small = testbed::CodecSettings(kVideoCodecVP8, 64, 48, 20000);
  ASSERT_EQ(0, rig.encoder.InitEncode(&small, 1, 1440));
  ASSERT_EQ(0, rig.encoder.SetRates(20000, 30));
  ASSERT_EQ(0, rig.EncodeFrame(0, kKeyFrame));
  ASSERT_EQ(1u, rig.sink.payloads.size());
  EXPECT_EQ(640u, rig.sink.payloads[0].width);
  EXPECT_EQ(480u, rig.encoder.Codec().height);
  // Only a payload above 4608 bytes proves that the original buffer would have been too small.
  EXPECT_GT(rig.sink.payloads[0].bytes.size(), platform::media::I420Size(64, 48));
}

TEST(VP8ReferenceSelector, FlagsAndUpdateInterval) {
  VP8ReferenceSelector selector;
  EXPECT_EQ(VP8_EFLAG_NO_REF_GF | VP8_EFLAG_NO_UPD_GF | VP8_EFLAG_NO_UPD_ARF,
            selector.EncodeFlags(1, false, 0));
  // 10 ms is 900 ticks, and 1.33 times that is 1197. 5 ms gives 598, which the minimum raises to
  // 900.
  selector.SetRtt(10);
  EXPECT_EQ(1197u, selector.UpdateInterval());
  selector.SetRtt(5);
  EXPECT_EQ(900u, selector.UpdateInterval());

  // An acknowledged key frame: the next update refreshes golden, a loss then predicts from it.
  selector.OnKeyFrameEncoded(7);
  selector.OnReceivedRpsi(7);
  // The acknowledgement established golden and turned the next update to alt-ref. 2000 ticks since
  // the last update exceed the interval of 900, so alt-ref is forced while prediction is left to
  // golden.
  const int update = selector.EncodeFlags(8, false, 2000);
  EXPECT_EQ(VP8_EFLAG_NO_REF_LAST | VP8_EFLAG_FORCE_ARF | VP8_EFLAG_NO_UPD_GF |
                VP8_EFLAG_NO_REF_ARF,
            update);
  EXPECT_TRUE(selector.OnReceivedSli(3000));
  EXPECT_FALSE(selector.OnReceivedSli(3100));  // within one round trip
  // Only 100 ticks after the last update no buffer is refreshed; the loss alone excludes the last
  // frame, and established golden excludes alt-ref.
  const int refresh = selector.EncodeFlags(9, true, 2100);
  EXPECT_NE(0, refresh & VP8_EFLAG_NO_REF_LAST);
  EXPECT_NE(0, refresh & VP8_EFLAG_NO_REF_ARF);
}

}  // namespace
}  // namespace tessaromedia
