/*
 * Checks the pattern recognition on pictures that go through the same steps as a displayed one: a
 * generated I420 frame is turned to RGB by libyuv, wrapped in a UIImage and looked at. The tests
 * cover telling the named patterns apart, telling a moving picture from a frozen one, and cutting
 * the rectangle at the image's edges.
 */
#include "platform/media/VideoPatternLook.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <memory>
#include <vector>

#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VideoPattern.h"
#include "platform/uikit/UIImage.h"

namespace platform::media {
namespace {

constexpr int kPatternLookWidth = 320;
constexpr int kPatternLookHeight = 240;

// Picture `number` of a named pattern as the display draws it: RGB from the I420 picture.
std::shared_ptr<UIImage> PatternLookDrawn(const char* pattern, uint32_t number) {
  const std::vector<uint8_t> i420 =
      VideoPatternFrame(kPatternLookWidth, kPatternLookHeight,
                        *AVCaptureDevice::namedPatternColours(pattern), number);
  // Halving without rounding up is exact here because both sides are even; an odd size would need
  // the rounded-up chroma sides.
  const int chroma = kPatternLookWidth / 2;
  const uint8_t* y = i420.data();
  const uint8_t* u = y + kPatternLookWidth * kPatternLookHeight;
  const uint8_t* v = u + chroma * (kPatternLookHeight / 2);
  std::vector<uint32_t> pixels(kPatternLookWidth * kPatternLookHeight);
  // libyuv's ARGB is stored as B, G, R, A bytes, which a little-endian machine reads as the
  // 0xAARRGGBB words that UIImage takes. Strides are in bytes, hence the 4.
  libyuv::I420ToARGB(y, kPatternLookWidth, u, chroma, v, chroma,
                     reinterpret_cast<uint8_t*>(pixels.data()), kPatternLookWidth * 4,
                     kPatternLookWidth, kPatternLookHeight);
  return UIImage::imageWithPixels(kPatternLookWidth, kPatternLookHeight, pixels);
}

// Compares every pair of names both ways. The drawn picture is 320 x 240 at frame 5 while the
// wanted means come from 640 x 480 at frame 0, so the tolerance has to absorb the change of scale
// and of the square's place.
TEST(VideoPatternLook, EachPatternIsKnownByItsMeansAndNoOtherIs) {
  const char* const names[] = {"back", "front", "green", "violet", "blue", "amber"};
  for (const char* drawn : names) {
    const std::optional<VideoPatternLook::Look> look = VideoPatternLook::lookAt(
        *PatternLookDrawn(drawn, 5), 0, 0, kPatternLookWidth, kPatternLookHeight);
    ASSERT_TRUE(look);
    for (const char* wanted : names) {
      SCOPED_TRACE(std::string(drawn) + " as " + wanted);
      const std::optional<VideoPatternLook::Means> means = VideoPatternLook::patternMeans(wanted);
      ASSERT_TRUE(means);
      EXPECT_EQ(VideoPatternLook::near(look->means, *means), std::string(drawn) == wanted)
          << look->means.y << " " << look->means.u << " " << look->means.v << " against "
          << means->y << " " << means->u << " " << means->v;
    }
  }
  EXPECT_FALSE(VideoPatternLook::patternMeans("purple"));
}

// From frame 10 to 13 the square's centre goes from (40, 20) to (52, 26). The stamped numbers,
// 1010 and 1101 in binary, also differ in three blocks.
TEST(VideoPatternLook, OnlyAMovingPictureMoves) {
  const std::shared_ptr<UIImage> first = PatternLookDrawn("green", 10);
  const std::shared_ptr<UIImage> later = PatternLookDrawn("green", 13);
  auto whole = [](const UIImage& image) {
    return *VideoPatternLook::lookAt(image, 0, 0, kPatternLookWidth, kPatternLookHeight);
  };
  EXPECT_TRUE(VideoPatternLook::moved(whole(*first), whole(*later)));
  EXPECT_FALSE(VideoPatternLook::moved(whole(*first), whole(*first))) << "a frozen picture";
}

TEST(VideoPatternLook, ARectangleIsCutToTheImage) {
  const std::shared_ptr<UIImage> image = PatternLookDrawn("back", 0);
  // 300 + 50 is cut to 320 and 230 + 50 to 240, which leaves 20 x 10 pixels.
  const std::optional<VideoPatternLook::Look> corner =
      VideoPatternLook::lookAt(*image, 300, 230, 50, 50);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->luma.size(), 20u * 10u);
  // The image's last column is 319, so a rectangle starting at 320 is empty.
  EXPECT_FALSE(VideoPatternLook::lookAt(*image, kPatternLookWidth, 0, 10, 10));
  EXPECT_FALSE(VideoPatternLook::lookAt(*image, -20, -20, 10, 10));
}

}  // namespace
}  // namespace platform::media
