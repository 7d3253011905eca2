/*
 * Reduces part of an RGB picture to mean Y, U and V plus a luma array, and compares the results.
 * `lookAt` uses the same colour weights as the pattern generator, so its means can be held against
 * those `patternMeans` takes from a generated frame. `near` answers which pattern is seen from the
 * means alone; `moved` needs the luma of two looks. Nothing is kept between calls.
 */
#include "platform/media/VideoPatternLook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VideoPattern.h"
#include "platform/uikit/UIImage.h"

namespace platform::media {
namespace {

constexpr int kPatternWidth = 640;
constexpr int kPatternHeight = 480;

}  // namespace

std::optional<VideoPatternLook::Look> VideoPatternLook::lookAt(const UIImage& image, int64_t x,
                                                               int64_t y, int64_t width,
                                                               int64_t height) {
  const int64_t left = std::max<int64_t>(0, x);
  const int64_t top = std::max<int64_t>(0, y);
  const int64_t right = std::min(image.pixelWidth(), x + width);
  const int64_t bottom = std::min(image.pixelHeight(), y + height);
  // A rectangle wholly outside ends here: x = -20 with width 10 gives left 0 and right -10.
  if (right <= left || bottom <= top) return std::nullopt;
  // The image's pixels read at once: a look at a call's view comes every few milliseconds.
  const std::vector<uint32_t> pixels = image.pixelsIn(left, top, right - left, bottom - top);
  // Without pixels the means below would be 0 / 0.
  if (pixels.empty()) return std::nullopt;
  Look look;
  look.luma.reserve(pixels.size());
  double sumY = 0, sumU = 0, sumV = 0;
  for (const uint32_t pixel : pixels) {
    const double r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    const double luma = 16 + 0.257 * r + 0.504 * g + 0.098 * b;
    sumY += luma;
    sumU += 128 - 0.148 * r - 0.291 * g + 0.439 * b;
    sumV += 128 + 0.439 * r - 0.368 * g - 0.071 * b;
    look.luma.push_back(static_cast<uint8_t>(std::clamp(luma + 0.5, 0.0, 255.0)));
  }
  const double count = static_cast<double>(look.luma.size());
  look.means = {sumY / count, sumU / count, sumV / count};
  return look;
}

std::optional<VideoPatternLook::Means> VideoPatternLook::patternMeans(std::string_view name) {
  const std::optional<std::vector<uint32_t>> colours = AVCaptureDevice::namedPatternColours(name);
  if (!colours) return std::nullopt;
  // Frame 0 shows about a quarter of the square, so a later frame's luma mean differs a little
  // from this one.
  const std::vector<uint8_t> frame = VideoPatternFrame(kPatternWidth, kPatternHeight, *colours, 0);
  const size_t luma = static_cast<size_t>(kPatternWidth) * kPatternHeight;
  auto mean = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += frame[i];
    return sum / static_cast<double>(to - from);
  };
  // Both sides are even, so each chroma plane is exactly a quarter of the luma: 307200 bytes of Y,
  // then 76800 each of U and V.
  return Means{mean(0, luma), mean(luma, luma + luma / 4), mean(luma + luma / 4, frame.size())};
}

bool VideoPatternLook::near(const Means& seen, const Means& wanted) {
  return std::abs(seen.y - wanted.y) <= kTolerance && std::abs(seen.u - wanted.u) <= kTolerance &&
         std::abs(seen.v - wanted.v) <= kTolerance;
}

bool VideoPatternLook::moved(const Look& before, const Look& after) {
  // Pixels are compared by index, so looks of different sizes cannot be matched and count as not
  // moved.
  if (before.luma.size() != after.luma.size() || before.luma.empty()) return false;
  size_t changed = 0;
  for (size_t i = 0; i < before.luma.size(); ++i) {
    if (std::abs(before.luma[i] - after.luma[i]) > kChangedBy) ++changed;
  }
  // For a 320 x 240 look the limit is 153.6, so 154 pixels must have changed by 9 levels or more.
  return static_cast<double>(changed) >= kChangedShare * static_cast<double>(before.luma.size());
}

}  // namespace platform::media
