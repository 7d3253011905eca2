// Covers picture files read for what is shown of them: sizes from headers alone (a JPEG's frame
// header behind other segments, files cut after their header), and pictures decoded fitted
// within a size, upright, reduced as they decode.

#include "platform/uikit/UIImageFitted.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace {

// A file of `bytes` in the temporary folder, removed at the end of the scope.
class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<uint8_t>& bytes)
      : path_((std::filesystem::temp_directory_path() /
               ("UIImageFitted_test_" + std::to_string(::getpid())))
                  .string()) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A picture of `w` x `h` pixels, its left half red and its right half blue.
std::shared_ptr<UIImage> redBlue(int w, int h) {
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = x < w / 2 ? 0xFFFF0000 : 0xFF0000FF;
  }
  return UIImage::imageWithPixels(w, h, pixels);
}

// `jpeg` with a segment of `length` bytes (an application's, say EXIF with a preview picture)
// right after its start marker.
std::vector<uint8_t> withSegmentInFront(std::vector<uint8_t> jpeg, size_t length) {
  std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
  segment.resize(2 + length, 0xAB);
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

std::vector<uint8_t> firstBytes(std::vector<uint8_t> bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

TEST(UIImageFitted, HeadersGiveTheStoredSize) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<CGSize> size;
  };
  const Case cases[] = {
      {"a PNG", UIImagePNGRepresentation(redBlue(40, 30)), CGSizeMake(40, 30)},
      {"a JPEG behind a 60 kB segment", withSegmentInFront(testbed::GreyJpeg(640, 480), 60000),
       CGSizeMake(640, 480)},
      {"a GIF", testbed::DotGif(300, 200), CGSizeMake(300, 200)},
      {"a JPEG cut in its scan", testbed::CutGreyJpeg(5792, 5792, 76, false),
       CGSizeMake(5792, 5792)},
      {"a JPEG over the bounds", testbed::CutGreyJpeg(20000, 20000, 10, false), std::nullopt},
      {"a PNG wider than a picture is held", testbed::ZeroPng(30000, 600), CGSizeMake(30000, 600)},
      {"a GIF as wide as a stored picture may be", testbed::DotGif(65535, 512),
       CGSizeMake(65535, 512)},
      {"a PNG a pixel wider", testbed::ZeroPng(65536, 1), std::nullopt},
      {"a GIF a row over the pixel bound", testbed::DotGif(65535, 513), std::nullopt},
      {"a JPEG cut before its frame header", firstBytes(testbed::GreyJpeg(64, 48), 40),
       std::nullopt},
      {"a PNG signature alone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, std::nullopt},
      {"text", {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile file(c.bytes);
    EXPECT_EQ(UIImagePixelSizeOfFile(file.path()), c.size);
  }
  EXPECT_EQ(UIImagePixelSizeOfFile("/no/such/file.png"), std::nullopt);
}

// A GIF of `frames` frames of `width` x `height`, red above blue.
std::vector<uint8_t> manyFrames(uint16_t width, uint16_t height, uint32_t frames) {
  testbed::GifPicture halves;
  halves.screenWidth = halves.width = width;
  halves.screenHeight = halves.height = height;
  halves.index = [height](uint32_t, uint32_t y) { return uint8_t(y < height / 2u ? 0 : 1); };
  return testbed::AnimatedGif(halves, frames);
}

// Large pictures in small files come at the fitted size, holding no more than a reduced picture
// while they decode (each whole takes 100 to 134 MB); a GIF's frames after its first are not read.
TEST(UIImageFitted, LargePicturesDecodeInTheMemoryOfAReducedPicture) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int width, height;
    uint32_t top, bottom;  // the colours near the top and the bottom
  };
  constexpr uint32_t kGrey = 0xFF808080, kBlack = 0xFF000000;
  const Case cases[] = {
      {"a JPEG", testbed::GreyJpeg(5792, 4344), 150, 112, kGrey, kGrey},
      {"a progressive JPEG",
       testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792), testbed::JpegScans::kProgressive),
       150, 150, kGrey, kGrey},
      {"a PNG", testbed::ZeroPng(5792, 5792), 150, 150, kBlack, kBlack},
      {"a GIF", testbed::HalvesGif(5000, 5000), 150, 150, 0xFFFF0000, 0xFF0000FF},
      {"a GIF of 64 x 48 in 250,000 frames (26 MB)", manyFrames(64, 48, 250000), 64, 48,
       0xFFFF0000, 0xFF0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile large(c.bytes);
    std::shared_ptr<UIImage> fitted;
    const int64_t growth =
        testbed::PeakMemoryGrowth([&] { fitted = UIImageFittedFromFile(large.path(), 150, 150); });
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelWidth(), c.width);
    EXPECT_EQ(fitted->pixelHeight(), c.height);
    EXPECT_EQ(fitted->pixelAt(c.width / 2, 2), c.top);
    EXPECT_EQ(fitted->pixelAt(c.width / 2, c.height - 3), c.bottom);
    ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
    EXPECT_LT(growth, (int64_t{16} << 20) * platform::test::kSanitizedMemoryScale);
  }
}

// A picture longer on a side than the toolkit holds whole decodes only reduced to within that
// side: its whole decode is refused, and a fit larger than that side is held to it.
TEST(UIImageFitted, PicturesLongerThanASideDecodeOnlyReduced) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    CGFloat maxSide;
    CGSize size;
  };
  const Case cases[] = {
      {"a PNG of 30000 x 600", testbed::ZeroPng(30000, 600), 150, CGSizeMake(150, 3)},
      {"a JPEG of 600 x 30000", testbed::GreyJpeg(600, 30000), 960, CGSizeMake(19, 960)},
      {"a JPEG of 65000 x 100", testbed::GreyJpeg(65000, 100), 1920, CGSizeMake(1920, 2)},
      {"a GIF of 40000 x 800", testbed::HalvesGif(40000, 800), 150, CGSizeMake(150, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile file(c.bytes);
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(file.path())) << "decoded whole";
    std::shared_ptr<UIImage> fitted;
    const int64_t growth = testbed::PeakMemoryGrowth(
        [&] { fitted = UIImageFittedFromFile(file.path(), c.maxSide, c.maxSide); });
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->size(), c.size);
    ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
    EXPECT_LT(growth, (int64_t{16} << 20) * platform::test::kSanitizedMemoryScale);
  }
  ScratchFile wide(testbed::ZeroPng(30000, 600));
  std::shared_ptr<UIImage> longest = UIImageFittedFromFile(wide.path(), 20000, 20000);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), CGSizeMake(16384, 327));
}

// A covering decode is the smallest that fills a frame (of 140 x 240 here, a view scaled to fill
// it), never enlarged, never longer than the toolkit holds, from a file or bytes alike.
TEST(UIImageFitted, CoveringDecodesTheLeastThatFillsTheFrame) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    CGSize size;
  };
  const Case cases[] = {
      {"a photo of 800 x 600", UIImageJPEGRepresentation(redBlue(800, 600), 0.9),
       CGSizeMake(320, 240)},
      {"a tall picture of 280 x 2800", UIImagePNGRepresentation(redBlue(280, 2800)),
       CGSizeMake(140, 1400)},
      {"a small picture", UIImagePNGRepresentation(redBlue(100, 100)), CGSizeMake(100, 100)},
      {"a panorama of 65000 x 480", testbed::GreyJpeg(65000, 480), CGSizeMake(16384, 120)},
      {"a picture stored 640 x 320 shown turned",
       UIImageJPEGRepresentation(
           UIImage::imageWithCGImage(redBlue(640, 320), 1, UIImageOrientationRight), 0.9),
       CGSizeMake(140, 280)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile file(c.bytes);
    for (auto picture : {UIImageCoveringFromFile(file.path(), 140, 240),
                         UIImageCoveringFromData(c.bytes, 140, 240)}) {
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->size(), c.size);
    }
  }
  EXPECT_FALSE(UIImageCoveringFromData({'n', 'o'}, 140, 240));
}

TEST(UIImageFitted, DecodesUprightAtTheShownSize) {
  // Stored 64 x 32 and turned clockwise: shown 32 x 64, red above blue.
  ScratchFile turned(UIImageJPEGRepresentation(
      UIImage::imageWithCGImage(redBlue(64, 32), 1, UIImageOrientationRight), 0.9));
  std::shared_ptr<UIImage> fitted = UIImageFittedFromFile(turned.path(), 16, 16);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->imageOrientation(), UIImageOrientationUp);
  EXPECT_EQ(fitted->size(), CGSizeMake(8, 16));
  EXPECT_GT(fitted->pixelAt(4, 2) >> 16 & 0xFF, 0xC0u);
  EXPECT_GT(fitted->pixelAt(4, 13) & 0xFF, 0xC0u);

  // A picture that fits already comes as decoded, its orientation kept.
  fitted = UIImageFittedFromFile(turned.path(), 1000, 1000);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->imageOrientation(), UIImageOrientationRight);
  EXPECT_EQ(fitted->size(), CGSizeMake(32, 64));

  ScratchFile cut(testbed::CutGreyJpeg(5792, 5792, 76, false));
  EXPECT_FALSE(UIImageFittedFromFile(cut.path(), 150, 150));
}

}  // namespace
