// Covers pictures shown in the eight camera orientations: sizes, upright drawing and turning
// pixel by pixel, and the EXIF orientation read from and written to JPEG bytes.

#include <gtest/gtest.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageUpright.h"
#include "platform/uikit/internal/Exif.h"

namespace {

// A w x h picture whose every pixel has its own colour.
std::shared_ptr<UIImage> orientationFixture(int w = 3, int h = 2) {
  std::vector<uint32_t> pixels;
  for (uint32_t i = 0; i < uint32_t(w * h); ++i) {
    pixels.push_back(0xFF000000u | (40 * (i + 1) & 0xFF) << 16 | (i >> 6) << 8 | (i * 7 & 0xFF));
  }
  return UIImage::imageWithPixels(w, h, pixels);
}

// Where the stored pixel (u, v) of a w x h picture appears upright, by the EXIF definitions.
std::pair<int, int> orientationShown(int exif, int u, int v, int w, int h) {
  switch (exif) {
    case 2:
      return {w - 1 - u, v};
    case 3:
      return {w - 1 - u, h - 1 - v};
    case 4:
      return {u, h - 1 - v};
    case 5:
      return {v, u};
    case 6:
      return {h - 1 - v, u};
    case 7:
      return {h - 1 - v, w - 1 - u};
    case 8:
      return {v, w - 1 - u};
    default:
      return {u, v};
  }
}

// Drawn upright and turned upright, both pixel for pixel; the turned picture is larger than one
// tile of the turning and ends inside one on both axes.
TEST(UIImageOrientation, EachOrientationDrawsAndTurnsUprightPixelForPixel) {
  constexpr int kW = 70, kH = 133;
  const auto stored = orientationFixture(kW, kH);
  EXPECT_EQ(UIImageUpright(stored), stored);
  for (int exif = 1; exif <= 8; ++exif) {
    SCOPED_TRACE(exif);
    const UIImageOrientation orientation = platform::uikit::orientationFromExif(exif);
    EXPECT_EQ(platform::uikit::exifFromOrientation(orientation), exif);
    auto turned = UIImage::imageWithCGImage(stored, 2, orientation);
    const bool sideways = exif >= 5;
    EXPECT_EQ(UIImageOrientationIsSideways(orientation), sideways);
    EXPECT_EQ(turned->size(),
              sideways ? CGSizeMake(kH / 2.0, kW / 2.0) : CGSizeMake(kW / 2.0, kH / 2.0));
    UIGraphicsBeginImageContextWithOptions(turned->size(), false, 2);
    turned->drawInRect(CGRectMake(0, 0, turned->size().width, turned->size().height));
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto upright = UIImageUpright(turned);
    ASSERT_TRUE(drawn && upright);
    EXPECT_EQ(upright->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(upright->scale(), 2);
    EXPECT_EQ(upright->size(), turned->size());
    int wrong = 0;
    for (int v = 0; v < kH; ++v) {
      for (int u = 0; u < kW; ++u) {
        auto [x, y] = orientationShown(exif, u, v, kW, kH);
        const uint32_t expected = stored->pixelAt(u, v);
        if (drawn->pixelAt(x, y) != expected || upright->pixelAt(x, y) != expected) {
          if (++wrong <= 3) {
            ADD_FAILURE() << u << "," << v << ": " << std::hex << expected << " drawn "
                          << drawn->pixelAt(x, y) << " turned " << upright->pixelAt(x, y);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(UIImageOrientation, JpegCarriesItsExifOrientation) {
  const auto stored = orientationFixture();
  for (int exif = 1; exif <= 8; ++exif) {
    SCOPED_TRACE(exif);
    auto turned = UIImage::imageWithCGImage(stored, 1, platform::uikit::orientationFromExif(exif));
    const std::vector<uint8_t> jpeg = UIImageJPEGRepresentation(turned, 0.9);
    EXPECT_EQ(platform::uikit::jpegExifOrientation(jpeg), exif);
    auto back = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageOrientation(), turned->imageOrientation());
    EXPECT_EQ(back->pixelWidth(), 3);
  }
}

TEST(UIImageOrientation, MalformedExifReadsAsUp) {
  std::vector<uint8_t> good = UIImageJPEGRepresentation(
      UIImage::imageWithCGImage(orientationFixture(), 1, UIImageOrientationRight), 0.9);
  ASSERT_EQ(platform::uikit::jpegExifOrientation(good), 6);
  struct Case {
    const char* what;
    size_t at;  // a byte of the segment to change
    uint8_t value;
  };
  // The segment: FF E1, length at 4-5, "Exif" at 6, TIFF at 12, IFD count at 20, entry at 22.
  const Case cases[] = {
      {"segment length past the end", 4, 0xFF},
      {"segment length below its own size", 5, 1},
      {"not Exif", 6, 'X'},
      {"unknown byte order", 12, 'X'},
      {"not TIFF", 15, 41},
      {"IFD offset past the end", 19, 200},
      {"no entries", 21, 0},
      {"orientation of another type", 25, 4},
      {"orientation 9", 31, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(platform::uikit::jpegExifOrientation(bad), 1);
  }
  EXPECT_EQ(platform::uikit::jpegExifOrientation({}), 1);
  EXPECT_EQ(
      platform::uikit::jpegExifOrientation(std::vector<uint8_t>(good.begin(), good.begin() + 10)),
      1);
}

}  // namespace
