/*
 * Runs JPEGs made in memory through JpegDecoder and checks the picture, the result code and what
 * became of the output buffer. Each test builds its bytes with a fixture, passes them to the
 * Decode helper, which uses a new decoder every time, and reads the outcome from a Decoded. The
 * cases cover both reading paths, the raw one for 4:2:0 and the line-by-line one for other
 * samplings and gray, then refusals, damage, excessive size or scan work, and buffer reuse.
 */
#include "module/videojpegyuv/source/JpegDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/videojpegyuv/test/JpegFixtures.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/media/I420Size.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace tessaromedia {
namespace {

using test::I420Picture;
using test::JpegKind;

// Frees the output with delete[], as the decoder does when it replaces a buffer that is too small.
// A test that supplies its own buffer must therefore allocate it with new[].
struct Decoded {
  int32_t result = 0;
  RawImage image;
  ~Decoded() { delete[] image.buffer; }
};

void Decode(std::vector<uint8_t>& jpeg, Decoded& out, uint32_t timeStamp = 0) {
  EncodedImage encoded(jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                       static_cast<uint32_t>(jpeg.size()));
  encoded.timeStamp = timeStamp;
  JpegDecoder decoder;
  out.result = decoder.Decode(encoded, out.image);
}

TEST(JpegDecoder, GivesEvenSidesWithThePicture) {
  struct Case {
    int width, height, outWidth, outHeight;
  };
  // Sides that are not multiples of 16 once made even go through the decoder's padded target:
  // 161x121 becomes 162x122 and is decoded into 176x128. 640x480 and 176x144 are whole blocks and
  // are written straight into the output.
  const Case cases[] = {{641, 481, 642, 482},
                        {161, 121, 162, 122},
                        {3, 3, 4, 4},
                        {640, 480, 640, 480},
                        {176, 144, 176, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const I420Picture picture = test::Gradient(c.width, c.height);
    std::vector<uint8_t> jpeg = test::MakeJpeg(picture, JpegKind::k420);
    Decoded decoded;
    Decode(jpeg, decoded, 4500);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.image.width, static_cast<uint32_t>(c.outWidth));
    EXPECT_EQ(decoded.image.height, static_cast<uint32_t>(c.outHeight));
    EXPECT_EQ(decoded.image.length,
              static_cast<uint32_t>(platform::media::I420Size(c.outWidth, c.outHeight)));
    EXPECT_EQ(decoded.image.timeStamp, 4500u);
    // Only the original width and height are compared, with the output's wider stride; the added
    // column and row have no counterpart in the source.
    EXPECT_GE(
        test::PlanePsnr(picture.Y(), decoded.image.buffer, c.width, c.height, c.width, c.outWidth),
        35.0);
  }
}

TEST(JpegDecoder, OtherSamplingsAndGrayDecodeWhole) {
  const int width = 161;
  const int height = 121;
  const I420Picture picture = test::ColourBars(width, height);
  struct Case {
    const char* what;
    JpegKind kind;
    bool colour;
  };
  const Case cases[] = {{"4:2:2", JpegKind::k422, true},
                        {"4:4:4", JpegKind::k444, true},
                        {"gray", JpegKind::kGray, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> jpeg = test::MakeJpeg(picture, c.kind);
    Decoded decoded;
    Decode(jpeg, decoded);
    ASSERT_EQ(decoded.result, 0);
    ASSERT_EQ(decoded.image.width, 162u);
    ASSERT_EQ(decoded.image.height, 122u);
    EXPECT_GE(test::PlanePsnr(picture.Y(), decoded.image.buffer, width, height, width, 162), 30.0);
    // The U plane follows the 162 x 122 luma bytes. It is 81 x 61, so index 81 * 61 - 1 below is
    // its last sample.
    const uint8_t* u = decoded.image.buffer + 162 * 122;
    if (c.colour) {
      EXPECT_GE(test::PlanePsnr(picture.U(), u, 81, 61, 81, 81), 30.0);
    } else {
      EXPECT_EQ(u[0], 128);
      EXPECT_EQ(u[81 * 61 - 1], 128);
    }
    EXPECT_EQ(decoded.image.buffer[161], decoded.image.buffer[160]) << "the added column";
  }
}

TEST(JpegDecoder, RefusesCmykAndProgressiveLeavingTheOutputAlone) {
  const I420Picture picture = test::Gradient(32, 32);
  for (JpegKind kind : {JpegKind::kCmyk, JpegKind::kProgressive}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::vector<uint8_t> jpeg = test::MakeJpeg(picture, kind);
    Decoded decoded;
    // A 32x32 picture needs 1536 bytes, so these 10 would be replaced if the decoder prepared its
    // output before refusing. The unchanged fields show that it refuses first.
    decoded.image.buffer = new uint8_t[10]{7};
    decoded.image.size = 10;
    decoded.image.length = 10;
    decoded.image.width = 5;
    Decode(jpeg, decoded);
    EXPECT_EQ(decoded.result, -2);
    EXPECT_EQ(decoded.image.size, 10u);
    EXPECT_EQ(decoded.image.length, 10u);
    EXPECT_EQ(decoded.image.width, 5u);
    EXPECT_EQ(decoded.image.buffer[0], 7);
  }
}

TEST(JpegDecoder, DamagedInputFails) {
  const I420Picture picture = test::Texture(64, 48);
  for (JpegKind kind : {JpegKind::k420, JpegKind::k422, JpegKind::kGray}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::vector<uint8_t> whole = test::MakeJpeg(picture, kind);
    // The cuts range from the bare two-byte start marker to a file lacking only its end marker and
    // the byte before it. The last one has nearly all its picture data and must still fail.
    for (size_t keep : {size_t{2}, size_t{100}, whole.size() / 2, whole.size() - 3}) {
      SCOPED_TRACE(keep);
      std::vector<uint8_t> truncated(whole.begin(), whole.begin() + keep);
      Decoded decoded;
      Decode(truncated, decoded);
      EXPECT_EQ(decoded.result, -1);
    }
  }
  std::vector<uint8_t> notJpeg(300, 0x42);
  Decoded decoded;
  Decode(notJpeg, decoded);
  EXPECT_EQ(decoded.result, -1);
}

// A file of 1.5 MB whose every block is two bits: 256 million pixels, 384 MiB of I420.
TEST(JpegDecoder, RefusesAPictureOfTooManyPixelsBeforeTakingItsMemory) {
  // A small file from the same maker decodes first, which ties the later refusal to the size and
  // not to the kind of JPEG.
  std::vector<uint8_t> within = testbed::GreyJpeg(64, 48);
  Decoded small;
  Decode(within, small);
  ASSERT_EQ(small.result, 0);
  EXPECT_EQ(small.image.width, 64u);
  EXPECT_EQ(small.image.buffer[0], 128);

  std::vector<uint8_t> huge = testbed::GreyJpeg(16000, 16000);
  Decoded decoded;
  const int64_t growth = testbed::PeakMemoryGrowth([&] { Decode(huge, decoded); });
  EXPECT_EQ(decoded.result, -1);
  ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
  // The limit of 32 MiB is far below the 384 MiB of the full picture, so allocating the output
  // before the size check would fail here.
  EXPECT_LT(growth, int64_t{32} << 20);
}

// A sequential JPEG of one scan per component decodes; with its luma scan coded 1000 times
// over (arithmetic-coded grey, a few bytes a scan) each copy is a pass over the picture's blocks:
// refused unread, as damage.
TEST(JpegDecoder, RefusesScansRepeatedOverThePicturesBlocks) {
  const std::vector<uint8_t> scans =
      testbed::JpegWithScans(testbed::GreyJpeg(2048, 2048), testbed::JpegScans::kOnePerComponent,
                             testbed::JpegCoding::kArithmetic);
  // The helper takes a non-const vector, so `scans` is copied and stays intact for the repetition
  // below.
  std::vector<uint8_t> once = scans;
  Decoded decoded;
  Decode(once, decoded);
  ASSERT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.image.width, 2048u);

  std::vector<uint8_t> repeated = testbed::JpegWithScanRepeated(scans, 0, 1000);
  Decoded refused;
  const auto started = std::chrono::steady_clock::now();
  Decode(repeated, refused);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The count is the 3 original scans plus 1000 copies of the first. The time is only printed; the
  // test passes or fails on the result alone.
  std::printf("%zu bytes of 1003 scans: %.3f s\n", repeated.size(), seconds);
  EXPECT_EQ(refused.result, -1);
}

TEST(JpegDecoder, ReusesABufferLargeEnough) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(test::Gradient(32, 16), JpegKind::k420);
  Decoded decoded;
  // Larger than the 32 * 16 * 3 / 2 = 768 bytes needed, so the decoder keeps it. `size` stays the
  // capacity of 4096, while `length` tells how much of it the picture fills.
  uint8_t* mine = new uint8_t[4096];
  decoded.image.buffer = mine;
  decoded.image.size = 4096;
  Decode(jpeg, decoded);
  ASSERT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.image.buffer, mine);
  EXPECT_EQ(decoded.image.size, 4096u);
  EXPECT_EQ(decoded.image.length, 768u);
}

}  // namespace
}  // namespace tessaromedia
