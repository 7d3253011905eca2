/*
 * Checks how H264Encoder packs NAL units, labels its payloads, and reacts to size changes, bad
 * input and rate changes. H264EncoderRig joins an encoder to a recording callback and feeds it
 * synthetic pictures; the tests note the number of recorded payloads before a picture to pick out
 * its own afterwards. InitEncode is left to each test, so that calls before it can be checked too.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

// The fixed seed keeps the starting picture id the same between runs. The sink is destroyed before
// the encoder, which works because the encoder's destructor delivers nothing.
struct H264EncoderRig {
  H264EncoderRig(uint16_t width = 176, uint16_t height = 144)
      : encoder(5), settings(testbed::CodecSettings(kVideoCodecH264, width, height, 500)) {
    encoder.RegisterEncodeCompleteCallback(&sink);
  }

  int32_t EncodeFrame(uint32_t index, uint32_t width, uint32_t height,
                      EncodedFrameType type = kDeltaFrame) {
    const testbed::SyntheticPictureSource source(width, height);
    picture = source.Picture(index);
    RawImage image(picture.data(), static_cast<uint32_t>(picture.size()),
                   static_cast<uint32_t>(picture.size()));
    image.width = width;
    image.height = height;
    image.timeStamp = index * 3000;
    return encoder.Encode(image, nullptr, type);
  }

  // The payloads of the last picture encoded since `from`.
  std::vector<testbed::RecordedPayload> Since(size_t from) const {
    return {sink.payloads.begin() + static_cast<ptrdiff_t>(from), sink.payloads.end()};
  }

  H264Encoder encoder;
  VideoCodec settings;
  testbed::RecordingEncodedCallback sink;
  std::vector<uint8_t> picture;
};

// Covers both sides of the 1400-byte limit and an exact split: 2797 bytes leave 2796 after the
// header, which is 2 x 1398, so both fragments are full and no empty one follows.
TEST(H264Encoder, PacksNalUnitsIntoSingleUnitsOrFuA) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> payloadSizes;  // including the two FU bytes
  };
  const Case cases[] = {
      {1400, {1400}},
      {1401, {1400, 4}},  // 1398 and 2 of the 1400 bytes after the header
      {2797, {1400, 1400}},
  };
  for (const Case& c : cases) {
    H264EncoderRig rig;
    ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
    std::vector<uint8_t> unit(c.length);
    // The counting pattern makes a lost, repeated or swapped stretch show up when the unit is
    // rebuilt.
    for (uint32_t i = 0; i < c.length; ++i) unit[i] = static_cast<uint8_t>(i);
    unit[0] = 0x65;  // NRI 3, type 5
    rig.encoder.SendNalUnit(unit.data(), c.length, true);
    ASSERT_EQ(c.payloadSizes.size(), rig.sink.payloads.size()) << c.length;
    if (c.payloadSizes.size() == 1) {
      EXPECT_EQ(unit, rig.sink.payloads[0].bytes);
      continue;
    }
    // Fragments leave out the unit's header byte, so it is put back first; then each fragment adds
    // what follows its two FU bytes.
    std::vector<uint8_t> rebuilt{unit[0]};
    for (size_t i = 0; i < rig.sink.payloads.size(); ++i) {
      const auto& bytes = rig.sink.payloads[i].bytes;
      EXPECT_EQ(c.payloadSizes[i], bytes.size());
      EXPECT_EQ(0x60 | 28, bytes[0]);
      const bool start = i == 0;
      const bool end = i + 1 == rig.sink.payloads.size();
      // First fragment 0x85, last 0x45: the start and end bits over the original type 5.
      EXPECT_EQ((start ? 0x80 : 0) | (end ? 0x40 : 0) | 5, bytes[1]) << c.length << " " << i;
      EXPECT_TRUE(rig.sink.payloads[i].info.codecSpecific.H264.lastUnit);
      rebuilt.insert(rebuilt.end(), bytes.begin() + 2, bytes.end());
    }
    EXPECT_EQ(unit, rebuilt);
  }
}

// The first picture is a key frame although a delta frame was requested, as a new encoder starts
// with an IDR picture. The ids 1, 2, 3 come from the frame counter and not from the seed.
TEST(H264Encoder, PicturesCarryKindIdsAndLastUnitFlags) {
  H264EncoderRig rig;
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  ASSERT_EQ(0, rig.EncodeFrame(0, 176, 144));
  size_t mark = rig.sink.payloads.size();
  ASSERT_EQ(0, rig.EncodeFrame(1, 176, 144));
  const size_t secondStart = mark;
  mark = rig.sink.payloads.size();
  ASSERT_EQ(0, rig.EncodeFrame(2, 176, 144, kKeyFrame));

  const auto first = std::vector<testbed::RecordedPayload>(
      rig.sink.payloads.begin(), rig.sink.payloads.begin() + static_cast<ptrdiff_t>(secondStart));
  const auto second = std::vector<testbed::RecordedPayload>(
      rig.sink.payloads.begin() + static_cast<ptrdiff_t>(secondStart),
      rig.sink.payloads.begin() + static_cast<ptrdiff_t>(mark));
  const auto third = rig.Since(mark);
  struct Picture {
    const std::vector<testbed::RecordedPayload>* payloads;
    EncodedFrameType type;
    uint16_t pictureId;
  };
  for (const Picture& p : {Picture{&first, kKeyFrame, 1}, Picture{&second, kDeltaFrame, 2},
                           Picture{&third, kKeyFrame, 3}}) {
    ASSERT_FALSE(p.payloads->empty());
    for (size_t i = 0; i < p.payloads->size(); ++i) {
      const testbed::RecordedPayload& payload = (*p.payloads)[i];
      EXPECT_EQ(p.type, payload.frameType) << "picture " << p.pictureId;
      EXPECT_EQ(p.pictureId, payload.info.codecSpecific.H264.pictureId);
      // Only the final payload may be marked, which holds as long as the last unit fits into one
      // payload; a fragmented one would carry the flag on all its fragments.
      EXPECT_EQ(i + 1 == p.payloads->size(), payload.info.codecSpecific.H264.lastUnit);
      EXPECT_FALSE(payload.info.codecSpecific.H264.secondFlag);
      EXPECT_LE(payload.bytes.size(), 1400u);
    }
  }
  // An IDR picture leads with its parameter sets.
  EXPECT_EQ(7, third[0].bytes[0] & 0x1F);

  // The numbering goes on across a new initialisation.
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  mark = rig.sink.payloads.size();
  ASSERT_EQ(0, rig.EncodeFrame(3, 176, 144));
  EXPECT_EQ(4, rig.Since(mark)[0].info.codecSpecific.H264.pictureId);
}

TEST(H264Encoder, SizeChangeStartsWithAnIdrPicture) {
  H264EncoderRig rig(320, 240);
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  ASSERT_EQ(0, rig.EncodeFrame(0, 320, 240));
  ASSERT_EQ(0, rig.EncodeFrame(1, 320, 240));
  const size_t mark = rig.sink.payloads.size();
  // A delta frame is requested, so the key frame found below is due to the change of size alone.
  ASSERT_EQ(0, rig.EncodeFrame(2, 640, 480));
  const auto payloads = rig.Since(mark);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(kKeyFrame, payloads[0].frameType);
  EXPECT_EQ(640u, payloads[0].width);
  EXPECT_EQ(480u, payloads[0].height);
}

TEST(H264Encoder, ChecksItsInputAndRates) {
  H264EncoderRig rig;
  // Comes before InitEncode on purpose: without it the rates are refused with -7.
  EXPECT_EQ(-7, rig.encoder.SetRates(300, 30));
  for (auto [width, height] : {std::pair{175, 144}, std::pair{176, 143}}) {
    VideoCodec odd = rig.settings;
    odd.width = static_cast<uint16_t>(width);
    odd.height = static_cast<uint16_t>(height);
    EXPECT_EQ(-4, rig.encoder.InitEncode(&odd, 1, 1440)) << width << "x" << height;
  }
  ASSERT_EQ(0, rig.encoder.InitEncode(&rig.settings, 1, 1440));
  const auto kWhole = static_cast<uint32_t>(platform::media::I420Size(176, 144));
  std::vector<uint8_t> picture(kWhole);
  struct Case {
    uint32_t width, height, length;
  };
  // Each case breaks one rule only. The first is one byte short of 38 016; in the others that
  // length is enough, as 175 x 144 needs 37 872 bytes and 176 x 143 needs 37 840, so the odd side
  // is what gets refused.
  const Case cases[] = {
      {176, 144, kWhole - 1},  // short buffer
      {175, 144, kWhole},      // odd width
      {176, 143, kWhole},      // odd height
  };
  for (const Case& c : cases) {
    RawImage image(picture.data(), c.length, static_cast<uint32_t>(picture.size()));
    image.width = c.width;
    image.height = c.height;
    EXPECT_EQ(-4, rig.encoder.Encode(image, nullptr, kDeltaFrame)) << c.width << "x" << c.height;
  }
  EXPECT_EQ(-4, rig.encoder.Encode(RawImage(), nullptr, kDeltaFrame));
  EXPECT_TRUE(rig.sink.payloads.empty());

  // A refused rate leaves the stored 30 in place, whereas 1000 is accepted and cut to 255, the
  // most that 8 bits hold.
  EXPECT_EQ(-4, rig.encoder.SetRates(300, 0));
  EXPECT_EQ(30, rig.encoder.Codec().maxFramerate);
  EXPECT_EQ(0, rig.encoder.SetRates(300, 1000));
  EXPECT_EQ(255, rig.encoder.Codec().maxFramerate);
  // After all the refused calls the encoder still takes a valid picture.
  EXPECT_EQ(0, rig.EncodeFrame(0, 176, 144));
}

}  // namespace
}  // namespace tessaromedia
