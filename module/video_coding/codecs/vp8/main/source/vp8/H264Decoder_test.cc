/*
 * Checks the H.264 decoder and its sequence-parameter-set parser with sets built bit by bit,
 * streams coded by H264Encoder or ffmpeg, and frames that claim huge pictures. The helpers turn
 * these into Annex-B frames, and H264DecoderRig passes them one per call to a decoder whose
 * callback records the pictures. The parser tests compare field values and sizes in pixels; the
 * decoder tests compare return codes, the reported size, picture quality and peak memory. Pictures
 * of one stream have to go through one rig in order, since later ones are coded against earlier
 * ones.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/SequenceParameterSet.h"
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/VideoBombs.h"
#include "testing/media/CommandOutput.h"

namespace tessaromedia {
namespace {

using testbed::BitWriter;
using testbed::H264BaselineSps;

// The start code is the four-byte form, so the header sits at index 4 and the set's own bytes
// begin at index 5; a test that cuts a frame by length counts on this.
std::vector<uint8_t> WithStartCode(uint8_t header, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> frame{0, 0, 0, 1, header};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// The Annex-B frames of an x264 stream, one per picture.
std::vector<std::vector<uint8_t>> H264DecoderStream(uint32_t width, uint32_t height,
                                                    uint32_t frames) {
  // The fixed seed keeps the encoder's starting picture id the same from run to run.
  H264Encoder encoder(1);
  testbed::RecordingEncodedCallback sink;
  encoder.RegisterEncodeCompleteCallback(&sink);
  const VideoCodec settings = testbed::CodecSettings(kVideoCodecH264, static_cast<uint16_t>(width),
                                                     static_cast<uint16_t>(height), 800);
  EXPECT_EQ(0, encoder.InitEncode(&settings, 1, 1440));
  const testbed::SyntheticPictureSource source(width, height);
  std::vector<std::vector<uint8_t>> stream;
  for (uint32_t i = 0; i < frames; ++i) {
    // The sink keeps adding payloads, so without this a frame would also hold those of the
    // pictures before it.
    sink.payloads.clear();
    std::vector<uint8_t> picture = source.Picture(i);
    RawImage image(picture.data(), static_cast<uint32_t>(picture.size()),
                   static_cast<uint32_t>(picture.size()));
    image.width = width;
    image.height = height;
    // A delta frame is requested even for the first picture: a newly opened x264 encoder starts
    // with an IDR picture by itself, so stream[0] is where a decoder has to start.
    EXPECT_EQ(0, encoder.Encode(image, nullptr, kDeltaFrame));
    stream.push_back(testbed::H264AnnexBFrame(sink.payloads));
  }
  return stream;
}

// The size given here is what the receive codec is set up for, not the size of the frames, so a
// test may feed another size on purpose. The constructor registers the callback and initialises
// the decoder, so Decode can be called at once; a failed InitDecode is reported but does not stop
// the test.
struct H264DecoderRig {
  explicit H264DecoderRig(uint16_t width = 240, uint16_t height = 320) {
    const VideoCodec settings = testbed::CodecSettings(kVideoCodecH264, width, height);
    decoder.RegisterDecodeCompleteCallback(&sink);
    EXPECT_EQ(0, decoder.InitDecode(&settings, 1));
  }
  int32_t Decode(std::vector<uint8_t>& frame, uint32_t timeStamp = 0) {
    EncodedImage image(frame.data(), static_cast<uint32_t>(frame.size()),
                       static_cast<uint32_t>(frame.size()));
    image.timeStamp = timeStamp;
    return decoder.Decode(image, false, nullptr, nullptr, 0);
  }
  H264Decoder decoder;
  testbed::RecordingDecodedCallback sink;
};

// Signed Exp-Golomb codes alternate in sign: code k gives (k + 1) / 2 when odd and -k / 2 when
// even, so 1, 2, 3, 4 read as 1, -1, 2, -2. The codes take 3 + 3 + 5 + 5 = 16 bits, exactly the
// two bytes, so the last check also shows that reading up to the very end is no overrun.
TEST(SequenceParameterSet, ReadsSignedValues) {
  // ue 1, 2, 3, 4 are 010, 011, 00100, 00101.
  const uint8_t bits[] = {0b01001100, 0b10000101};
  SequenceParameterSet sps;
  sps.data = bits;
  sps.length = sizeof(bits);
  EXPECT_EQ(1, sps.ReadSE());
  EXPECT_EQ(-1, sps.ReadSE());
  EXPECT_EQ(2, sps.ReadSE());
  EXPECT_EQ(-2, sps.ReadSE());
  EXPECT_FALSE(sps.overrun);
}

// A set of a profile that carries the chroma format, with the first two scaling lists of its
// matrix present when `scalingLists`, for `widthMbs` × `heightUnits` and frames or fields.
std::vector<uint8_t> HighSps(uint32_t profile, uint32_t chromaFormat, bool scalingLists,
                             uint32_t widthMbs, uint32_t heightUnits, bool frameMbsOnly) {
  // The fields follow each other without markers, so one bit too many or too few here would shift
  // the width and height that come near the end.
  BitWriter w;
  w.Bits(profile, 8);
  w.Bits(0, 8);
  w.Bits(40, 8);
  w.Ue(0);
  w.Ue(chromaFormat);
  // Chroma format 3 is 4:4:4, which alone has the flag for separately coded colour planes.
  if (chromaFormat == 3) w.Bits(0, 1);
  w.Ue(0);  // bit depths
  w.Ue(0);
  w.Bits(0, 1);
  w.Bits(scalingLists ? 1 : 0, 1);
  if (scalingLists) {
    // 4:4:4 has twelve lists and the other formats eight; an absent list still costs its presence
    // bit.
    for (uint32_t list = 0; list < (chromaFormat == 3 ? 12u : 8u); ++list) {
      w.Bits(list < 2 ? 1 : 0, 1);
      if (list >= 2) continue;
      // The deltas add up from a starting value of 8: 11, 9, 12, 10 and so on up to 18. A running
      // value of 0 would end the list early, and as none occurs, the parser has to consume all 16
      // codes.
      for (int j = 0; j < 15; ++j) w.Se(j % 2 == 0 ? 3 : -2);  // 16 values: the last by a 0
      w.Se(-8);
    }
  }
  w.Ue(0);
  // Picture order count type 2 has no fields of its own, so the number of reference frames follows
  // directly.
  w.Ue(2);
  w.Ue(1);
  w.Bits(0, 1);
  w.Ue(widthMbs - 1);
  // With fields allowed, a height unit is a pair of macroblock rows: 34 units are 34 x 2 x 16 =
  // 1088 lines.
  w.Ue(heightUnits - 1);
  w.Bits(frameMbsOnly ? 1 : 0, 1);
  // The macroblock-adaptive flag is present only when fields are allowed.
  if (!frameMbsOnly) w.Bits(0, 1);
  w.Bits(1, 1);
  w.Bits(0, 1);
  w.Bits(0, 1);
  // The stop bit that ends the data of the set.
  w.Bits(1, 1);
  return w.Bytes();
}

// The size fields lie behind the chroma format and the scaling lists, so a right size shows that
// everything before them was consumed to the bit. A macroblock is 16 pixels wide: 40 x 30 gives
// 640 x 480.
TEST(SequenceParameterSet, ReadsTheSizeBehindScalingListsAndOfFields) {
  struct Case {
    const char* what;
    std::vector<uint8_t> set;
    int64_t width, height;
  };
  const Case cases[] = {
      {"High, no matrix", HighSps(100, 1, false, 40, 30, true), 640, 480},
      {"High, scaling lists", HighSps(100, 1, true, 40, 30, true), 640, 480},
      {"High 4:4:4 Predictive", HighSps(244, 3, false, 40, 30, true), 640, 480},
      {"High 4:4:4, twelve lists", HighSps(244, 3, true, 40, 30, true), 640, 480},
      {"Multiview High", HighSps(118, 1, false, 80, 45, true), 1280, 720},
      {"fields", HighSps(100, 1, false, 120, 34, false), 1920, 1088},
  };
  for (const Case& c : cases) {
    SequenceParameterSet sps;
    ASSERT_TRUE(sps.Parse(c.set.data(), static_cast<uint16_t>(c.set.size()))) << c.what;
    int64_t width = 0;
    int64_t height = 0;
    EXPECT_TRUE(sps.PictureSize(width, height)) << c.what;
    EXPECT_EQ(c.width, width) << c.what;
    EXPECT_EQ(c.height, height) << c.what;
  }
}

TEST(SequenceParameterSet, StopsAtItsBytes) {
  const std::vector<uint8_t> whole = H264BaselineSps(20, 15);
  SequenceParameterSet sps;
  ASSERT_TRUE(sps.Parse(whole.data(), static_cast<uint16_t>(whole.size())));
  EXPECT_EQ(66, sps.profile_idc);
  EXPECT_EQ(19, sps.pic_width_in_mbs_minus1);
  EXPECT_EQ(14, sps.pic_height_in_map_units_minus1);
  // Up to four bytes end before the size fields are complete, so Parse has to fail instead of
  // reading on into the bytes that lie behind the given length.
  for (size_t cut = 0; cut < 5; ++cut) {
    EXPECT_FALSE(sps.Parse(whole.data(), static_cast<uint16_t>(cut))) << cut;
  }
  // 32 zeros: no code of 32 bits.
  const uint8_t zeros[] = {66, 0, 30, 0, 0, 0, 0, 0x80, 0xFF};
  EXPECT_FALSE(sps.Parse(zeros, sizeof(zeros)));
  // Sides over 16 384 pixels: parsed, but no size.
  const std::vector<uint8_t> huge = H264BaselineSps(1025, 15);
  // 1025 macroblocks are 1025 x 16 = 16 400 pixels. PictureSize refuses them but still writes the
  // width, so a caller must go by the return value and not by the numbers.
  ASSERT_TRUE(sps.Parse(huge.data(), static_cast<uint16_t>(huge.size())));
  int64_t width = 0;
  int64_t height = 0;
  EXPECT_FALSE(sps.PictureSize(width, height));
  EXPECT_EQ(16400, width);
}

// A Baseline set for 320 x 240 whose size fields come after emulation-prevention bytes (a large
// offset_for_non_ref_pic puts 00 00 0x before them), as it goes on the wire.
std::vector<uint8_t> SpsBehindEmulationPrevention() {
  BitWriter w;
  w.Bits(66, 8);
  w.Bits(0, 8);
  w.Bits(30, 8);
  w.Ue(0);
  w.Ue(0);
  w.Ue(1);  // pic_order_cnt_type
  w.Bits(0, 1);
  // This value becomes the unsigned code 2^24, written as 24 zeros, a 1, 23 zeros and a 1. Behind
  // the 6 bits before it, that makes the bytes 00 00 02 and, with the next field, 00 00 03. The
  // loop below turns them into 00 00 03 02 and 00 00 03 03.
  w.Se(-(1 << 23));  // offset_for_non_ref_pic
  w.Se(0);
  w.Ue(0);
  w.Ue(1);
  w.Bits(0, 1);
  w.Ue(19);
  w.Ue(14);
  w.Bits(0b1100, 4);  // frame_mbs_only, direct_8x8, no cropping, no VUI
  w.Bits(1, 1);
  std::vector<uint8_t> set;
  int zeros = 0;
  for (const uint8_t byte : w.Bytes()) {
    // Two zero bytes followed by a byte of 0 to 3 could be taken for a start code or an escape, so
    // a 3 goes in between. The run of zeros starts again after it, and the byte itself is counted
    // below.
    if (zeros >= 2 && byte <= 3) {
      set.push_back(3);
      zeros = 0;
    }
    set.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return set;
}

// Headers 0x67 and 0x27 both mean unit type 7 and differ in the reference importance, 3 against 1.
// With 0x27 the size stays as set up. Decode's result is not checked, because a set alone gives no
// picture.
TEST(H264Decoder, ParameterSetRaisesThePictureSize) {
  struct Case {
    const char* what;
    uint16_t initWidth, initHeight;
    uint8_t header;
    std::vector<uint8_t> set;
    int32_t width, height;
  };
  const Case cases[] = {
      {"wider: both derived values become current", 240, 320, 0x67, H264BaselineSps(20, 15), 320,
       240},
      {"the same size", 320, 240, 0x67, H264BaselineSps(20, 15), 320, 240},
      {"another reference importance: not parsed", 240, 320, 0x27, H264BaselineSps(20, 15), 240,
       320},
      {"read as libavcodec reads it, emulation prevention removed", 240, 320, 0x67,
       SpsBehindEmulationPrevention(), 320, 240},
  };
  const uint8_t emulationPrevention[] = {0, 0, 3};
  // Makes sure that the last case really contains an escape; without one it would pass even if
  // escapes were never removed.
  ASSERT_NE(std::search(cases[3].set.begin(), cases[3].set.end(), std::begin(emulationPrevention),
                        std::end(emulationPrevention)),
            cases[3].set.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    H264DecoderRig rig(c.initWidth, c.initHeight);
    std::vector<uint8_t> frame = WithStartCode(c.header, c.set);
    rig.Decode(frame);
    EXPECT_EQ(c.width, rig.decoder.Width());
    EXPECT_EQ(c.height, rig.decoder.Height());
  }
  // A truncated set changes nothing.
  H264DecoderRig rig(16, 16);
  std::vector<uint8_t> truncated = WithStartCode(0x67, H264BaselineSps(20, 15));
  // Nine bytes are the start code, the header and four bytes of the set, a cut that
  // StopsAtItsBytes shows Parse to refuse.
  truncated.resize(9);
  rig.Decode(truncated);
  EXPECT_EQ(16, rig.decoder.Width());
}

TEST(H264Decoder, DecodesPicturesAndAnswersWithoutOne) {
  auto stream = H264DecoderStream(352, 288, 4);
  H264DecoderRig rig;
  const testbed::SyntheticPictureSource source(352, 288);
  for (uint32_t i = 0; i < stream.size(); ++i) ASSERT_EQ(0, rig.Decode(stream[i], i * 3000));
  ASSERT_EQ(4u, rig.sink.pictures.size());
  for (uint32_t i = 0; i < 4; ++i) {
    // 352 x 288 x 3 / 2 bytes: a full luma plane and two chroma planes of a quarter each.
    EXPECT_EQ(152064u, rig.sink.pictures[i].bytes.size());
    EXPECT_EQ(i * 3000, rig.sink.pictures[i].timeStamp);
    // The coding is lossy, so the pictures are compared by their signal-to-noise ratio and not
    // byte by byte.
    EXPECT_GT(
        testbed::I420PsnrOf(rig.sink.pictures[i].bytes.data(), source.Picture(i).data(), 352, 288),
        30.0);
  }
  // Parameter sets alone make no picture.
  H264DecoderRig fresh;
  std::vector<uint8_t> setsOnly;
  // Starts behind the first start code and looks for the one in front of the IDR slice, type 5;
  // what lies before it becomes the frame without a picture. The bound keeps the header byte at i
  // + 4 inside the frame.
  for (size_t i = 4; i + 4 < stream[0].size(); ++i) {
    if (stream[0][i] == 0 && stream[0][i + 1] == 0 && stream[0][i + 2] == 0 &&
        stream[0][i + 3] == 1 && (stream[0][i + 4] & 0x1F) == 5) {
      setsOnly.assign(stream[0].begin(), stream[0].begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  ASSERT_FALSE(setsOnly.empty());
  // A frame that yields no picture answers 1, where the decoded pictures above answered 0.
  EXPECT_EQ(1, fresh.Decode(setsOnly));
  EXPECT_TRUE(fresh.sink.pictures.empty());
}

TEST(H264Decoder, ShortFramesAndBadArguments) {
  H264DecoderRig rig;
  std::vector<uint8_t> five{0, 0, 1, 0x67, 0x42};
  // The limit comes first in EXPECT_GE, so any result up to 1 passes; the width then shows that
  // the set was not applied.
  EXPECT_GE(1, rig.Decode(five));  // no parameter-set step, no picture
  EXPECT_EQ(240, rig.decoder.Width());
  EncodedImage empty;
  EXPECT_EQ(-4, rig.decoder.Decode(empty, false, nullptr, nullptr, 0));
  H264Decoder uninitialised;
  testbed::RecordingDecodedCallback sink;
  // With a callback registered, the missing InitDecode is what remains to cause the -7.
  uninitialised.RegisterDecodeCompleteCallback(&sink);
  EXPECT_EQ(-7, uninitialised.Decode(EncodedImage(five.data(), 5, 5), false, nullptr, nullptr, 0));
  EXPECT_EQ(-4, uninitialised.InitDecode(nullptr, 1));
  EXPECT_EQ(nullptr, uninitialised.Copy());
}

// What a spoofed packet can carry (see testbed::H264IdrClaiming), as one frame.
std::vector<uint8_t> ClaimingIdr(uint32_t widthMbs, uint32_t heightMbs) {
  std::vector<uint8_t> frame;
  for (const std::vector<uint8_t>& unit : testbed::H264IdrClaiming(widthMbs, heightMbs)) {
    frame.insert(frame.end(), {0, 0, 0, 1});
    frame.insert(frame.end(), unit.begin(), unit.end());
  }
  return frame;
}

// As the cases draw it, the bound is 1920 x 1088 pixels with no side over 1920, in either
// orientation, or the set-up size where that is larger. The refused streams miss it by one
// macroblock: 1936 = 1920 + 16, 1104 = 1088 + 16, 1456 = 1440 + 16.
TEST(H264Decoder, ParameterSetsBeyondTheReceiveBoundAreRefusedBeforeLibavcodecSizesThem) {
  struct Case {
    uint16_t setUpWidth, setUpHeight;  // the receive codec's
    uint16_t width, height;            // the stream's
    bool decodes;
  };
  const Case cases[] = {
      {352, 288, 1280, 720, true},     // a larger camera size than the receiver set up
      {352, 288, 720, 1280, true},     // turned upright
      {352, 288, 1920, 1080, true},    // coded as 1920 x 1088
      {2560, 1440, 2560, 1440, true},  // the receive codec's own size beyond 1920 x 1088
      {352, 288, 1936, 1080, false},   // a side beyond 1920
      {352, 288, 1920, 1104, false},   // beyond 1920 x 1088 pixels
      {2560, 1440, 2560, 1456, false},
  };
  // The first picture gets the decoder going before a refused frame; the second is predicted from
  // it and so depends on state that the refusal must leave alone.
  auto small = H264DecoderStream(352, 288, 2);
  const testbed::SyntheticPictureSource smallSource(352, 288);
  // A failing ASSERT leaves only this lambda, not the test that calls it.
  const auto decodesOnAfter = [&](H264DecoderRig& rig) {
    // libavcodec saw nothing of the refused frame: the stream's next picture follows its first.
    ASSERT_EQ(0, rig.Decode(small[1]));
    const testbed::RecordedPicture& last = rig.sink.pictures.back();
    ASSERT_EQ(352u, last.width);
    EXPECT_GT(testbed::I420PsnrOf(last.bytes.data(), smallSource.Picture(1).data(), 352, 288),
              30.0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " set up for " +
                 std::to_string(c.setUpWidth) + "x" + std::to_string(c.setUpHeight));
    auto stream = H264DecoderStream(c.width, c.height, 1);
    H264DecoderRig rig(c.setUpWidth, c.setUpHeight);
    if (c.decodes) {
      ASSERT_EQ(0, rig.Decode(stream[0]));
      ASSERT_EQ(1u, rig.sink.pictures.size());
      EXPECT_EQ(c.width, rig.sink.pictures[0].width);
      EXPECT_EQ(c.height, rig.sink.pictures[0].height);
      const testbed::SyntheticPictureSource source(c.width, c.height);
      EXPECT_GT(testbed::I420PsnrOf(rig.sink.pictures[0].bytes.data(), source.Picture(0).data(),
                                    c.width, c.height),
                30.0);
      continue;
    }
    ASSERT_EQ(0, rig.Decode(small[0]));
    int32_t result = 0;
    // The stream was encoded above, so only Decode runs inside the measurement. Buffers for the
    // claimed picture would take at least one I420 picture, for 1936 x 1080 that is 3 136 320
    // bytes, and the growth has to stay below that.
    const int64_t growth = testbed::PeakMemoryGrowth([&] { result = rig.Decode(stream[0]); });
    EXPECT_EQ(-1, result);
    EXPECT_LT(growth, static_cast<int64_t>(platform::media::I420Size(c.width, c.height)));
    EXPECT_EQ(1u, rig.sink.pictures.size());
    decodesOnAfter(rig);
  }
  // Level 6.2's largest picture, claimed by a few hundred bytes.
  H264DecoderRig rig(352, 288);
  ASSERT_EQ(0, rig.Decode(small[0]));
  // 512 x 272 macroblocks are 8192 x 4352 pixels.
  std::vector<uint8_t> claim = ClaimingIdr(512, 272);
  int32_t result = 0;
  const int64_t growth = testbed::PeakMemoryGrowth([&] { result = rig.Decode(claim); });
  EXPECT_EQ(-1, result);
  // One I420 picture of that size is 53 477 376 bytes, so the limit is a sixteenth of it, 3 342
  // 336.
  EXPECT_LT(growth, static_cast<int64_t>(platform::media::I420Size(8192, 4352)) / 16);
  EXPECT_EQ(1u, rig.sink.pictures.size());
  decodesOnAfter(rig);
}

// The pictures of an Annex-B stream of one slice per picture: each slice with what precedes it.
std::vector<std::vector<uint8_t>> H264DecoderPictures(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;  // where each picture's first unit (with its start code) begins
  bool sliceSeen = false;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    // A four-byte start code is found at its second zero; stepping back one byte keeps the first
    // zero with the new unit instead of the picture before.
    const size_t unit = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
    const uint8_t type = stream[i + 3] & 0x1F;
    const bool slice = type == 1 || type == 5;
    // A new picture begins at the first unit after a slice that is itself a slice, a parameter set
    // (7) or a delimiter (9). Units of types 7, 8, 5, 1, 1 thus give three pictures: 7 8 5, then
    // 1, then 1.
    if (starts.empty() || (sliceSeen && (slice || type == 7 || type == 9))) {
      starts.push_back(unit);
      sliceSeen = false;
    }
    sliceSeen = sliceSeen || slice;
  }
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    pictures.emplace_back(stream.begin() + static_cast<ptrdiff_t>(starts[n]),
                          stream.begin() + static_cast<ptrdiff_t>(end));
  }
  return pictures;
}

// x264 codes odd sizes only without chroma subsampling: such a picture of 161 x 121 gives its
// luma and chroma planes of 81 x 61, as long as every reader of an odd-sized picture takes it.
TEST(H264Decoder, OddSizedPictureIsAWholeI420Picture) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  platform::test::TemporaryFolder folder;
  const std::string stream = folder.file("odd.h264");
  const std::string raw = folder.file("odd.yuv");
  // Without B pictures (-bf 0) coding order is display order, so each Decode can return its own
  // picture. The && makes the status 0 only if both the encoding and the reference decoding
  // succeed.
  ASSERT_EQ(0, std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=161x121 "
                            "-frames:v 3 -pix_fmt yuv444p -c:v libx264 -bf 0 -threads 1 " +
                            stream + " && ffmpeg -nostdin -loglevel error -i " + stream +
                            " -f rawvideo -pix_fmt yuv444p " + raw)
                               .c_str()));
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<uint8_t> expected = read(raw);
  std::vector<std::vector<uint8_t>> pictures = H264DecoderPictures(read(stream));
  ASSERT_EQ(3u, pictures.size());
  // 4:4:4 has three full planes, 161 x 121 x 3 = 58 443 bytes for each picture.
  ASSERT_EQ(3u * 161 * 121 * 3, expected.size());
  H264DecoderRig rig(160, 120);
  for (auto& picture : pictures) EXPECT_EQ(0, rig.Decode(picture));
  ASSERT_EQ(3u, rig.sink.pictures.size());
  for (size_t i = 0; i < 3; ++i) {
    const testbed::RecordedPicture& got = rig.sink.pictures[i];
    EXPECT_EQ(161u, got.width);
    EXPECT_EQ(121u, got.height);
    EXPECT_EQ(platform::media::I420Size(161, 121), got.bytes.size());
    // Picture i starts at i x 58 443 with its 19 481 luma bytes. Both sides decode the same stream
    // and H.264 decoding is exact, so the luma must match to the byte. Chroma is not compared, as
    // the reference has it in full size.
    const auto luma = expected.begin() + static_cast<ptrdiff_t>(i * 161 * 121 * 3);
    EXPECT_TRUE(std::equal(luma, luma + 161 * 121, got.bytes.begin())) << i;
  }
}

}  // namespace
}  // namespace tessaromedia
