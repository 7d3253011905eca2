/*
 * Checks VP8Decoder against real streams: VP8Encoder encodes pictures from a synthetic source, the
 * decoder decodes them into a recording callback, and the tests compare return codes, sizes and
 * picture quality. Vp8DecoderStream makes the frames, Vp8DecoderImage wraps one as decoder input,
 * and Vp8DecoderRig holds a ready decoder with its sink. Loss and damage are mostly simulated by
 * changing a frame's flags or header, so the rest of its bytes still decode.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/media/I420Size.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/VideoBombs.h"

namespace tessaromedia {
namespace {

// A VP8 stream of `frames` pictures from the synthetic source.
std::vector<testbed::RecordedPayload> Vp8DecoderStream(uint16_t width, uint16_t height,
                                                       uint32_t frames, bool feedback = false) {
  VP8Encoder encoder(3);
  testbed::RecordingEncodedCallback sink;
  encoder.RegisterEncodeCompleteCallback(&sink);
  VideoCodec settings = testbed::CodecSettings(kVideoCodecVP8, width, height, 600);
  settings.codecSpecific.VP8.feedbackModeOn = feedback;
  EXPECT_EQ(0, encoder.InitEncode(&settings, 1, 1440));
  const testbed::SyntheticPictureSource source(width, height);
  for (uint32_t i = 0; i < frames; ++i) {
    std::vector<uint8_t> picture = source.Picture(i);
    RawImage image(picture.data(), static_cast<uint32_t>(picture.size()),
                   static_cast<uint32_t>(picture.size()));
    image.width = width;
    image.height = height;
    image.timeStamp = i * 3000;
    // Only the first frame is asked for as a key frame, so the later ones depend on it and must be
    // decoded in order.
    EXPECT_EQ(0, encoder.Encode(image, nullptr, i == 0 ? kKeyFrame : kDeltaFrame));
  }
  return sink.payloads;
}

// With `complete` false the bytes are whole all the same: libvpx decodes the frame, and only the
// decoder's handling of the flag is put to the test.
EncodedImage Vp8DecoderImage(testbed::RecordedPayload& payload, bool complete = true) {
  EncodedImage image(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()),
                     static_cast<uint32_t>(payload.bytes.size()));
  image.frameType = payload.frameType;
  image.timeStamp = payload.timeStamp;
  image.completeFrame = complete;
  return image;
}

// Set up for 176 x 144, yet it also takes the larger streams of other tests, because the receive
// bound never falls below 1920 x 1088.
struct Vp8DecoderRig {
  explicit Vp8DecoderRig(bool feedback = false) {
    VideoCodec settings = testbed::CodecSettings(kVideoCodecVP8, 176, 144);
    settings.codecSpecific.VP8.feedbackModeOn = feedback;
    // Registered before InitDecode on purpose or not, the callback stays, since the Release inside
    // InitDecode does not clear it.
    decoder.RegisterDecodeCompleteCallback(&sink);
    EXPECT_EQ(0, decoder.InitDecode(&settings, 1));
  }
  int32_t Decode(testbed::RecordedPayload& payload, bool complete = true, bool missing = false) {
    return decoder.Decode(Vp8DecoderImage(payload, complete), missing, nullptr,
                          payload.hasInfo ? &payload.info : nullptr, 0);
  }
  VP8Decoder decoder;
  testbed::RecordingDecodedCallback sink;
};

TEST(VP8Decoder, DecodesTheEncodersPictures) {
  auto stream = Vp8DecoderStream(176, 144, 10);
  Vp8DecoderRig rig;
  const testbed::SyntheticPictureSource source(176, 144);
  for (auto& payload : stream) ASSERT_EQ(0, rig.Decode(payload));
  ASSERT_EQ(10u, rig.sink.pictures.size());
  for (uint32_t i = 0; i < 10; ++i) {
    const testbed::RecordedPicture& picture = rig.sink.pictures[i];
    // 176 * 144 = 25344 for Y, plus 2 * 88 * 72 = 12672 for U and V.
    EXPECT_EQ(38016u, picture.bytes.size());
    EXPECT_EQ(i * 3000, picture.timeStamp);
    // The coding is lossy, so the picture is compared by PSNR and not byte by byte.
    EXPECT_GT(testbed::I420PsnrOf(picture.bytes.data(), source.Picture(i).data(), 176, 144), 30.0);
  }
}

TEST(VP8Decoder, OddSizesKeepTheirChromaThroughEncodeAndDecode) {
  // Both ways the picture is the tree's I420 layout: chroma planes of 81 x 61, rows of 81.
  auto stream = Vp8DecoderStream(161, 121, 2);
  Vp8DecoderRig rig;
  const testbed::SyntheticPictureSource source(161, 121);
  for (auto& payload : stream) ASSERT_EQ(0, rig.Decode(payload));
  ASSERT_EQ(2u, rig.sink.pictures.size());
  for (uint32_t i = 0; i < 2; ++i) {
    const testbed::RecordedPicture& picture = rig.sink.pictures[i];
    // 161 * 121 + 2 * 81 * 61 = 19481 + 9882 = 29363 bytes; chroma rounded down would give 29081.
    ASSERT_EQ(platform::media::I420Size(161, 121), picture.bytes.size());
    EXPECT_GT(testbed::I420PsnrOf(picture.bytes.data(), source.Picture(i).data(), 161, 121), 30.0);
  }
}

TEST(VP8Decoder, RefusesUntilReady) {
  auto stream = Vp8DecoderStream(176, 144, 1);
  VP8Decoder decoder;
  EXPECT_EQ(-4, decoder.InitDecode(nullptr, 1));
  // Not initialised, as the call above failed, and without a callback.
  EXPECT_EQ(-7, decoder.Decode(Vp8DecoderImage(stream[0]), false, nullptr, nullptr, 0));
  Vp8DecoderRig rig;
  EncodedImage noBuffer;
  // A length without a buffer is the refused case; a null buffer with length 0 would go on to
  // libvpx.
  noBuffer.length = 10;
  EXPECT_EQ(-4, rig.decoder.Decode(noBuffer, false, nullptr, nullptr, 0));
  EXPECT_EQ(-7, VP8Decoder().Reset());
}

TEST(VP8Decoder, FeedbackModeWaitsForACompleteKeyFrame) {
  auto stream = Vp8DecoderStream(176, 144, 3, true);
  Vp8DecoderRig rig(true);
  EXPECT_EQ(-1, rig.Decode(stream[0], false));
  // This frame is complete itself, but the key frame before it was not, and a delta frame does not
  // clear that.
  EXPECT_EQ(-1, rig.Decode(stream[1]));
  EXPECT_EQ(2u, rig.sink.pictures.size());  // delivered all the same
  // The same key frame, now marked complete, sets the references anew, so the delta frame after it
  // decodes properly.
  EXPECT_EQ(0, rig.Decode(stream[0]));
  EXPECT_EQ(0, rig.Decode(stream[1]));
  EXPECT_FALSE(rig.sink.decodedIds.empty());
  EXPECT_EQ(static_cast<uint64_t>(stream[1].info.codecSpecific.VP8.pictureId),
            rig.sink.decodedIds.back());
}

TEST(VP8Decoder, AsksForAKeyFrameAfterThirtyFramesSinceALoss) {
  auto stream = Vp8DecoderStream(176, 144, 64);
  Vp8DecoderRig rig;
  ASSERT_EQ(0, rig.Decode(stream[0]));
  // Frame 1 is incomplete: counting starts there; the 31st counted frame answers -1. The
  // encoder's periodic key frames are handed over as delta frames, so nothing ends the count.
  std::vector<int32_t> results;
  // results[0] belongs to stream[1], the first counted frame, so results[i] is the answer to
  // counted frame i + 1.
  for (size_t i = 1; i < stream.size(); ++i) {
    stream[i].frameType = kDeltaFrame;
    results.push_back(rig.Decode(stream[i], i != 1));
  }
  EXPECT_EQ(-1, results[30]);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(0, results[i]) << i;
  // results[30] put the count back to 0, so results[31] is number 1 again and results[61] number
  // 31.
  EXPECT_EQ(-1, results[61]);  // counting started again from 0
  // The frames answered with -1 were delivered as well.
  EXPECT_EQ(stream.size(), rig.sink.pictures.size());
}

TEST(VP8Decoder, CopyContinuesWithTheSameReferences) {
  // Sides that are not multiples of 16 too: odd ones, and 180 rows as in 320 x 180.
  const std::pair<uint16_t, uint16_t> sizes[] = {{176, 144}, {161, 121}, {320, 180}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto stream = Vp8DecoderStream(width, height, 8);
    Vp8DecoderRig rig;
    EXPECT_EQ(nullptr, rig.decoder.Copy());  // nothing decoded yet
    // Five frames take the references past the key frame, so a copy that had only decoded the kept
    // key frame would not be enough to go on from here.
    for (size_t i = 0; i < 5; ++i) ASSERT_EQ(0, rig.Decode(stream[i]));
    std::unique_ptr<VideoDecoder> copy(rig.decoder.Copy());
    ASSERT_NE(nullptr, copy);
    testbed::RecordingDecodedCallback copySink;
    // Copy does not pass on the callback, and without one Decode would answer -7.
    copy->RegisterDecodeCompleteCallback(&copySink);
    for (size_t i = 5; i < 8; ++i) {
      ASSERT_EQ(0, rig.Decode(stream[i]));
      ASSERT_EQ(0, copy->Decode(Vp8DecoderImage(stream[i]), false, nullptr, nullptr, 0));
    }
    ASSERT_EQ(3u, copySink.pictures.size());
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(platform::media::I420Size(width, height), copySink.pictures[i].bytes.size());
      // Equal byte for byte, not just close: both decoders start from the same references and get
      // the same frames.
      EXPECT_EQ(rig.sink.pictures[5 + i].bytes, copySink.pictures[i].bytes) << i;
    }
  }
}

TEST(VP8Decoder, NoCopyWhenTheKeptKeyFrameHasAnotherSize) {
  auto first = Vp8DecoderStream(176, 144, 1);
  auto second = Vp8DecoderStream(161, 121, 1);
  Vp8DecoderRig rig;
  ASSERT_EQ(0, rig.Decode(first[0]));
  // A key picture that comes marked as a delta one changes the size but is not kept.
  second[0].frameType = kDeltaFrame;
  ASSERT_EQ(0, rig.Decode(second[0]));
  // The decoder and its last picture agree on 161 x 121, so Copy gets past its first size check.
  // The new decoder then comes out at 176 x 144 from the kept key frame, and the second check
  // turns it down.
  EXPECT_EQ(nullptr, rig.decoder.Copy());
}

// The frame with the size its key-frame header names replaced, as a spoofed packet would carry it.
testbed::RecordedPayload ClaimingSize(testbed::RecordedPayload keyFrame, uint16_t width,
                                      uint16_t height) {
  // keyFrame is a copy, so the stream's own first frame keeps its true size for the next cases.
  testbed::ClaimVp8KeyFrameSize(keyFrame.bytes, width, height);
  return keyFrame;
}

TEST(VP8Decoder, KeyFramesBeyondTheReceiveBoundAreRefusedBeforeLibvpxSizesThem) {
  struct Case {
    uint16_t setUpWidth, setUpHeight;  // the receive codec's
    uint16_t width, height;            // the key frame's
    // A real key frame of that size, which decodes; otherwise a key frame of the stream whose
    // header claims that size, which is refused.
    bool encoded;
  };
  // For the small receivers the limits are 1920 on the longer side and 1920 * 1088 = 2088960
  // pixels: 1088 x 1920 just fits, while 1920 x 1104 = 2119680 does not. A 2560 x 1440 receiver
  // allows 3686400 pixels, so 2560 x 1456 = 3727360 is too many although its longer side fits.
  const Case cases[] = {
      {176, 144, 1280, 720, true},   // a larger camera size than the receiver set up
      {640, 480, 1088, 1920, true},  // turned upright
      {176, 144, 1920, 1088, true},
      {2560, 1440, 2560, 1440, true},  // the receive codec's own size beyond 1920 x 1088
      {176, 144, 1936, 1080, false},   // a side beyond 1920
      {176, 144, 1920, 1104, false},   // beyond 1920 x 1088 pixels
      {176, 144, 2048, 2048, false},
      {176, 144, 16383, 16383, false},
      {2560, 1440, 2560, 1456, false},
  };
  const testbed::SyntheticPictureSource small(176, 144);
  auto stream = Vp8DecoderStream(176, 144, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " set up for " +
                 std::to_string(c.setUpWidth) + "x" + std::to_string(c.setUpHeight));
    // A new decoder for each case, because InitDecode sets the bound from the codec it is given.
    VP8Decoder decoder;
    testbed::RecordingDecodedCallback sink;
    decoder.RegisterDecodeCompleteCallback(&sink);
    const VideoCodec settings = testbed::CodecSettings(kVideoCodecVP8, c.setUpWidth, c.setUpHeight);
    ASSERT_EQ(0, decoder.InitDecode(&settings, 1));
    const auto decode = [&](testbed::RecordedPayload& payload) {
      return decoder.Decode(Vp8DecoderImage(payload), false, nullptr, nullptr, 0);
    };
    if (c.encoded) {
      auto other = Vp8DecoderStream(c.width, c.height, 1);
      ASSERT_EQ(0, decode(other[0]));
      ASSERT_EQ(1u, sink.pictures.size());
      EXPECT_EQ(c.width, sink.pictures[0].width);
      EXPECT_EQ(c.height, sink.pictures[0].height);
      const testbed::SyntheticPictureSource source(c.width, c.height);
      EXPECT_GT(testbed::I420PsnrOf(sink.pictures[0].bytes.data(), source.Picture(0).data(),
                                    c.width, c.height),
                30.0);
      continue;
    }
    // The true key frame goes first, so libvpx has its 176 x 144 buffers before memory is
    // measured, and there are references that the refused frame could spoil.
    ASSERT_EQ(0, decode(stream[0]));
    testbed::RecordedPayload claim = ClaimingSize(stream[0], c.width, c.height);
    int32_t result = 0;
    const int64_t growth = testbed::PeakMemoryGrowth([&] { result = decode(claim); });
    EXPECT_EQ(-1, result);
    // Less than one I420 picture of the claimed size, for instance 1936 * 1080 * 3 / 2 = 3136320
    // bytes. Had libvpx taken the size, its frame buffers alone would need more.
    EXPECT_LT(growth, static_cast<int64_t>(platform::media::I420Size(c.width, c.height)));
    // The references are the stream's still: its next frame decodes as if nothing came between.
    EXPECT_EQ(0, decode(stream[1]));
    // The refused frame delivered nothing: the two pictures are those of stream[0] and stream[1].
    ASSERT_EQ(2u, sink.pictures.size());
    EXPECT_EQ(176u, sink.pictures[1].width);
    // A delta frame decoded against lost or changed references would drift away from its source
    // picture.
    EXPECT_GT(testbed::I420PsnrOf(sink.pictures[1].bytes.data(), small.Picture(1).data(), 176, 144),
              30.0);
  }
}

}  // namespace
}  // namespace tessaromedia
