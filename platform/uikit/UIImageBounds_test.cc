// Every picture decode is bounded: a file whose header gives a picture over the toolkit's bounds,
// or whose chunk claims more bytes than the file holds, is refused like an undecodable file before
// the decoder reserves memory for it. The files are small and would decode to gigabytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/PictureBounds.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace {

using platform::uikit::kMaxPicturePixels;
using platform::uikit::kMaxPictureSide;

struct Case {
  const char* what;
  std::vector<uint8_t> bytes;
};

TEST(UIImageBounds, FilesClaimingHugePicturesOrChunksAreRefusedWithoutTheirMemory) {
  // Far below what any of these would take if decoded (0.5 to 2 GiB).
  constexpr int64_t kSmallGrowth = int64_t{32} << 20;
  const Case cases[] = {
      {"a text chunk claiming 2 GiB", testbed::PngClaimingAHugeChunk()},
      {"a PNG of 20000 x 20000", testbed::ZeroPng(20000, 20000)},
      {"a JPEG of 20000 x 20000", testbed::GreyJpeg(20000, 20000)},
      {"a GIF screen of 12000 x 12000", testbed::DotGif(12000, 12000)},
      {"a PNG one row over the area", testbed::ZeroPng(8192, kMaxPicturePixels / 8192 + 1)},
      {"a PNG one pixel over the side", testbed::ZeroPng(kMaxPictureSide + 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<UIImage> image;
    const int64_t growth =
        testbed::PeakMemoryGrowth([&] { image = UIImage::imageWithData(c.bytes); });
    EXPECT_FALSE(image) << "decoded to " << image->pixelWidth() << " x " << image->pixelHeight();
    ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
    EXPECT_LT(growth, kSmallGrowth);
  }
}

// The same makers within the bounds give pictures: the refusals above are the bounds' own.
TEST(UIImageBounds, PicturesWithinTheBoundsDecode) {
  struct Within {
    Case file;
    int width, height;
  };
  const Within cases[] = {
      {{"a PNG as wide as the side", testbed::ZeroPng(kMaxPictureSide, 1)}, 16384, 1},
      {{"a JPEG", testbed::GreyJpeg(64, 48)}, 64, 48},
      {{"a GIF", testbed::DotGif(3, 2)}, 3, 2},
  };
  for (const Within& c : cases) {
    SCOPED_TRACE(c.file.what);
    std::shared_ptr<UIImage> image = UIImage::imageWithData(c.file.bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
  }
}

}  // namespace
