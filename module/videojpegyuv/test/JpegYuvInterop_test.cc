// JPEG files between this system and ffmpeg: ffprobe and ffmpeg read what JpegEncoder writes, and
// JpegDecoder reads what ffmpeg (and libjpeg, for the kinds ffmpeg does not write: gray,
// progressive, CMYK) writes, each compared with ffmpeg's own decoding.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/videojpegyuv/source/JpegDecoder.h"
#include "module/videojpegyuv/source/JpegEncoder.h"
#include "module/videojpegyuv/test/JpegFixtures.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "testing/media/CommandOutput.h"

namespace tessaromedia {
namespace {

using test::I420Picture;
using test::JpegKind;

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Stream buffer iterators take the bytes as they are, with no skipping of whitespace. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before another program is started on it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// ffmpeg's decoding of a JPEG file as yuvj420p, or an empty picture.
I420Picture FfmpegDecode(const std::string& jpegPath, int width, int height) {
  // The trailing dash sends the raw planes to standard output, Y, U and V back to back without a
  // header, which is the layout of I420Picture. Files with 4:2:2 or 4:4:4 chroma are reduced to
  // 4:2:0 by ffmpeg here.
  const auto raw =
      testbed::CommandOutput("ffmpeg -v error -i " + jpegPath + " -pix_fmt yuvj420p -f rawvideo -");
  I420Picture picture(width, height);
  // The size check catches a failed or differently sized decoding: 641 x 481 must give 308,321 + 2
  // x 77,361 = 463,043 bytes. Callers test for the empty picture.
  if (!raw || raw->size() != picture.bytes.size()) return I420Picture();
  picture.bytes.assign(raw->begin(), raw->end());
  return picture;
}

// JpegDecoder's picture cut to `width` x `height`, or an empty picture.
I420Picture OurDecode(std::vector<uint8_t> jpeg, int width, int height, int32_t* result) {
  EncodedImage encoded(jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                       static_cast<uint32_t>(jpeg.size()));
  RawImage raw;
  JpegDecoder decoder;
  *result = decoder.Decode(encoded, raw);
  if (*result != 0) return I420Picture();
  I420Picture cut(width, height);
  // The decoded picture may be larger than the one asked for, so rows are stepped by its own
  // width. Its chroma planes are found by plain halving, which relies on even sides: at 176 x 128,
  // u would start at 22,528 and v at 28,160.
  const int stride = static_cast<int>(raw.width);
  const uint8_t* u = raw.buffer + raw.width * raw.height;
  const uint8_t* v = u + (raw.width / 2) * (raw.height / 2);
  for (int row = 0; row < height; ++row) {
    std::copy_n(raw.buffer + row * stride, width, cut.Y() + row * width);
  }
  for (int row = 0; row < cut.ChromaHeight(); ++row) {
    // The cut's chroma width rounds up, so a 161-wide picture takes 81 samples from each row.
    std::copy_n(u + row * (stride / 2), cut.ChromaWidth(), cut.U() + row * cut.ChromaWidth());
    std::copy_n(v + row * (stride / 2), cut.ChromaWidth(), cut.V() + row * cut.ChromaWidth());
  }
  // The buffer in raw belongs to the caller after a successful Decode and is released as an array.
  delete[] raw.buffer;
  return cut;
}

// Takes the worse of the two planes, so that a good U cannot hide a damaged or swapped V. The size
// comes from a, so both pictures must have the same dimensions.
double ChromaPsnr(const I420Picture& a, const I420Picture& b) {
  return std::min(test::PlanePsnr(a.U(), b.U(), a.ChromaWidth(), a.ChromaHeight(), a.ChromaWidth(),
                                  b.ChromaWidth()),
                  test::PlanePsnr(a.V(), b.V(), a.ChromaWidth(), a.ChromaHeight(), a.ChromaWidth(),
                                  b.ChromaWidth()));
}

double LumaPsnr(const I420Picture& a, const I420Picture& b) {
  return test::PlanePsnr(a.Y(), b.Y(), a.width, a.height, a.width, b.width);
}

class JpegYuvInterop : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without either program reports
  // skipped tests, not failures.
  void SetUp() override {
    if (!testbed::ProgramPresent("ffmpeg") || !testbed::ProgramPresent("ffprobe")) {
      GTEST_SKIP() << "ffmpeg is not installed";
    }
  }
  // gtest builds a new fixture for each test, so files of one test do not meet those of another.
  platform::test::TemporaryFolder folder_;
};

TEST_F(JpegYuvInterop, FfmpegReadsOurJpegs) {
  // 4:2:0 JPEG codes blocks of 16 x 16 pixels. 176 x 144 and 640 x 480 fill whole blocks; 360 rows
  // make 22.5, 200 columns 12.5, and 641 x 481 is odd as well, so the edges need padding and
  // cutting.
  for (auto [width, height] : {std::pair{176, 144}, std::pair{640, 360}, std::pair{640, 480},
                               std::pair{641, 481}, std::pair{200, 120}}) {
    SCOPED_TRACE(Size(width, height));
    I420Picture picture = test::MovingSoftShape(width, height, 3);
    const std::string path = folder_.file("ours-" + Size(width, height) + ".jpg");
    JpegEncoder encoder;
    ASSERT_EQ(encoder.SetFileName(path.c_str()), 0);
    RawImage image(picture.bytes.data(), static_cast<uint32_t>(picture.bytes.size()),
                   static_cast<uint32_t>(picture.bytes.size()));
    // The constructor receives just the buffer and its sizes, so the dimensions are set here
    // before Encode.
    image.width = width;
    image.height = height;
    ASSERT_EQ(encoder.Encode(image), 0);

    const auto probe = testbed::CommandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,width,height"
        " -of csv=p=0 " +
        path);
    ASSERT_TRUE(probe);
    // ffprobe prints the fields in its own order, not the requested one, so the pixel format comes
    // last.
    EXPECT_EQ(*probe,
              "mjpeg," + std::to_string(width) + "," + std::to_string(height) + ",yuvj420p\n");
    const I420Picture theirs = FfmpegDecode(path, width, height);
    ASSERT_FALSE(theirs.bytes.empty());
    // Measured against the picture before compression, so the bound allows for JPEG's own loss;
    // the decoder comparison in the next test is much tighter.
    EXPECT_GE(test::Psnr(picture, theirs), 30.0);
    int32_t result = 0;
    const I420Picture ours = OurDecode(ReadFile(path), width, height, &result);
    ASSERT_EQ(result, 0);
    EXPECT_GE(test::Psnr(picture, ours), 30.0);
    std::printf("%s: ffmpeg %.1f dB, ours %.1f dB\n", Size(width, height).c_str(),
                test::Psnr(picture, theirs), test::Psnr(picture, ours));
  }
}

TEST_F(JpegYuvInterop, OurDecodingMatchesFfmpegs) {
  struct Case {
    const char* what;
    int width, height;
    const char* ffmpegFormat;  // written by ffmpeg in this pixel format; null: by libjpeg
    JpegKind kind;
    double chromaDb;
  };
  // Where the file already holds 4:2:0, both decoders should agree on chroma to 45 dB. 4:2:2 and
  // 4:4:4 chroma must still be reduced, which the two may do differently, so 30 dB is enough
  // there.
  const Case cases[] = {
      {"4:2:0", 352, 288, "yuvj420p", JpegKind::k420, 45},
      {"4:2:0 odd", 161, 121, "yuvj420p", JpegKind::k420, 45},
      {"4:2:2", 352, 288, "yuvj422p", JpegKind::k422, 30},
      {"4:2:2 odd", 161, 121, "yuvj422p", JpegKind::k422, 30},
      {"4:4:4", 176, 144, "yuvj444p", JpegKind::k444, 30},
      {"gray", 176, 144, nullptr, JpegKind::kGray, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const I420Picture source = test::ColourBars(c.width, c.height);
    // The kind is part of the name because 4:2:0 and 4:2:2 cases share the same sizes.
    const std::string path = folder_.file(std::string("theirs-") + Size(c.width, c.height) + "-" +
                                          std::to_string(static_cast<int>(c.kind)) + ".jpg");
    if (c.ffmpegFormat != nullptr) {
      const std::string yuv = folder_.file("source.yuv");
      WriteFile(yuv, source.bytes);
      // Raw video has no header, so the format and size before -i describe the input; the options
      // after it describe the JPEG, limited to one frame.
      ASSERT_TRUE(testbed::CommandOutput("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                                         Size(c.width, c.height) + " -i " + yuv + " -pix_fmt " +
                                         c.ffmpegFormat + " -q:v 2 -frames:v 1 " + path));
    } else {
      WriteFile(path, test::MakeJpeg(source, c.kind));
    }
    const I420Picture theirs = FfmpegDecode(path, c.width, c.height);
    ASSERT_FALSE(theirs.bytes.empty());
    int32_t result = 0;
    const I420Picture ours = OurDecode(ReadFile(path), c.width, c.height, &result);
    ASSERT_EQ(result, 0);
    // Compared with ffmpeg's decoding of the same file, not with the source, so compression loss
    // cancels out. 45 dB allows a mean squared error of about 2.
    const double luma = LumaPsnr(theirs, ours);
    const double chroma = ChromaPsnr(theirs, ours);
    std::printf("%s: luma %.1f dB, chroma %.1f dB\n", c.what, luma, chroma);
    EXPECT_GE(luma, 45.0);
    EXPECT_GE(chroma, c.chromaDb);
  }
}

TEST_F(JpegYuvInterop, ProgressiveAndCmykAreRefusedUntouched) {
  const I420Picture source = test::Gradient(64, 48);
  for (JpegKind kind : {JpegKind::kProgressive, JpegKind::kCmyk}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string path = folder_.file("refused.jpg");
    WriteFile(path, test::MakeJpeg(source, kind));
    // ffprobe must accept the file first, so that the decoder's refusal is down to the kind of
    // JPEG and not a broken fixture.
    EXPECT_TRUE(testbed::CommandOutput("ffprobe -v error " + path)) << "a valid JPEG";
    std::vector<uint8_t> jpeg = ReadFile(path);
    EncodedImage encoded(jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                         static_cast<uint32_t>(jpeg.size()));
    // The caller's buffer has the full 4,608 bytes for 64 x 48, so lack of room cannot explain the
    // refusal; the 9s reveal any write.
    std::vector<uint8_t> mine(platform::media::I420Size(64, 48), 9);
    RawImage raw(mine.data(), 0, static_cast<uint32_t>(mine.size()));
    JpegDecoder decoder;
    EXPECT_EQ(decoder.Decode(encoded, raw), -2);
    // The same pointer shows that the decoder did not replace the caller's buffer on its way to
    // failing.
    EXPECT_EQ(raw.buffer, mine.data());
    EXPECT_EQ(raw.width, 0u);
    EXPECT_EQ(mine, std::vector<uint8_t>(mine.size(), 9));
  }
}

}  // namespace
}  // namespace tessaromedia
