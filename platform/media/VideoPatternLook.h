#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class UIImage;

namespace platform::media {

// Whether a drawing shows a virtual camera's pattern (the scripts' `video` step, the call
// tests): the mean Y, U and V of a rectangle of a picture (turned back from RGB as the display
// turned the camera's pictures, studio-range BT.601), the same means of a named test pattern, and
// whether two looks at the rectangle differ. Any thread.
class VideoPatternLook {
 public:
  struct Means {
    double y = 0;
    double u = 0;
    double v = 0;
  };
  // One look at a rectangle: its means and its luma, row by row.
  struct Look {
    Means means;
    std::vector<uint8_t> luma;
  };

  // How far each plane's mean may lie from the pattern's own: the pattern's moving square and the
  // scaling move the means by a few levels; the named patterns lie 20 or more apart in a plane.
  static constexpr double kTolerance = 10;
  // Two looks differ when this share of the pixels or more changed luma by more than kChangedBy.
  static constexpr double kChangedShare = 0.002;
  static constexpr int kChangedBy = 8;

  // The rectangle of `image` (pixels) from (x, y), `width` x `height`, cut to the image; none when
  // nothing of it lies in the image.
  static std::optional<Look> lookAt(const UIImage& image, int64_t x, int64_t y, int64_t width,
                                    int64_t height);
  // The means of the named pattern's picture (AVCaptureDevice::namedPatternColours) at 640 x 480;
  // none for an unknown name.
  static std::optional<Means> patternMeans(std::string_view name);
  // Whether each plane of `seen` lies within kTolerance of `wanted`.
  static bool near(const Means& seen, const Means& wanted);
  // Whether two looks at one rectangle differ (a frozen or flat picture does not).
  static bool moved(const Look& before, const Look& after);
};

}  // namespace platform::media
