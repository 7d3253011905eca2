/*
 * Generates deterministic I420 test pictures and measures how close two pictures are. Each
 * generator allocates a picture whose Y, U and V planes lie back to back in one byte vector, then
 * fills luma and chroma in separate loops, since chroma has its own, rounded-up dimensions.
 * Computed samples pass through Clamp, and noise depends on a given seed, so tests can rely on
 * repeatable input.
 */
#include "module/videojpegyuv/test/SyntheticI420.h"

#include <libyuv/compare.h>
#include <libyuv/video_common.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/media/VideoPattern.h"

namespace tessaromedia::test {

namespace {

// Adding 0.5 before the cast rounds to nearest: 99.6 becomes 100. Clamping comes first, so the
// largest value is 255.5, which truncates to 255 and does not wrap.
uint8_t Clamp(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); }

}  // namespace

// Each pair must describe the same byte layout, since tests create a source by the fourcc and
// convert it by the raw type. The bound has to change along with the entries.
const RawTypeFourcc kConvertibleRawTypes[11] = {
    {kVideoI420, libyuv::FOURCC_I420},  {kVideoYV12, libyuv::FOURCC_YV12},
    {kVideoYUY2, libyuv::FOURCC_YUY2},  {kVideoUYVY, libyuv::FOURCC_UYVY},
    {kVideoIYUV, libyuv::FOURCC_IYUV},  {kVideoARGB, libyuv::FOURCC_ARGB},
    {kVideoRGB24, libyuv::FOURCC_24BG}, {kVideoRGB565, libyuv::FOURCC_RGBP},
    {kVideoNV12, libyuv::FOURCC_NV12},  {kVideoNV21, libyuv::FOURCC_NV21},
    {kVideoBGRA, libyuv::FOURCC_BGRA},
};

I420Picture::I420Picture(int width, int height, uint8_t y, uint8_t u, uint8_t v)
    : width(width), height(height), bytes(I420Layout(width, height).size) {
  // For 3 x 3, ySize is 9 and uvSize 4, so U starts at 9, V at 13, and the total is 17.
  const I420Layout layout(width, height);
  std::fill_n(bytes.begin(), layout.ySize, y);
  std::fill_n(bytes.begin() + layout.ySize, layout.uvSize, u);
  std::fill_n(bytes.begin() + layout.ySize + layout.uvSize, layout.uvSize, v);
}

I420Picture Gradient(int width, int height) {
  I420Picture picture(width, height);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      // The largest x + row is width + height - 2, so luma runs from 16 at the top left to 235 at
      // the bottom right. The max avoids dividing by zero for a 1 x 1 picture.
      picture.YAt(x, row) = Clamp(16 + 219.0 * (x + row) / std::max(1, width + height - 2));
    }
  }
  for (int row = 0; row < picture.ChromaHeight(); ++row) {
    for (int x = 0; x < picture.ChromaWidth(); ++x) {
      // U rises from 64 to 192 across while V falls from 192 to 64 downwards, so swapped planes or
      // axes are visible.
      picture.UAt(x, row) = Clamp(64 + 128.0 * x / std::max(1, picture.ChromaWidth() - 1));
      picture.VAt(x, row) = Clamp(192 - 128.0 * row / std::max(1, picture.ChromaHeight() - 1));
    }
  }
  return picture;
}

I420Picture ColourBars(int width, int height) {
  // Studio-range Y'CbCr of white, yellow, cyan, green, magenta, red, blue, black.
  static constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146},  {170, 166, 16},
                                          {145, 54, 34},   {106, 202, 222}, {81, 90, 240},
                                          {41, 240, 110},  {16, 128, 128}};
  I420Picture picture(width, height);
  auto barOf = [&](int x, int w) { return std::min(7, x * 8 / std::max(1, w)); };
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) picture.YAt(x, row) = kBars[barOf(x, width)][0];
  }
  for (int row = 0; row < picture.ChromaHeight(); ++row) {
    for (int x = 0; x < picture.ChromaWidth(); ++x) {
      // A chroma column covers two luma columns and takes the bar of the left one: at width 6,
      // column 1 looks up x 2, which is bar 2.
      const int bar = barOf(2 * x, width);
      picture.UAt(x, row) = kBars[bar][1];
      picture.VAt(x, row) = kBars[bar][2];
    }
  }
  return picture;
}

I420Picture MovingSoftShape(int width, int height, int frame) {
  I420Picture picture = Gradient(width, height);
  const double radius = std::min(width, height) / 5.0;
  // The centre moves 2 pixels right and 1 down per frame.
  const double cx = width / 3.0 + 2.0 * frame;
  const double cy = height / 3.0 + 1.0 * frame;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, row - cy);
      // The weight is 1 up to three quarters of the radius, then falls evenly to 0 at the rim: at
      // 176 x 144 the radius is 28.8 and the slope begins at 21.6.
      const double weight = std::clamp((radius - d) / (radius / 4), 0.0, 1.0);
      picture.YAt(x, row) = Clamp(picture.YAt(x, row) * (1 - weight) + 220 * weight);
    }
  }
  return picture;
}

I420Picture Texture(int width, int height) {
  I420Picture picture(width, height);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      // The waves add at most 80 either way, so luma stays within 48 to 208 and is not clipped.
      picture.YAt(x, row) = Clamp(128 + 50 * std::sin(x * 0.9) * std::cos(row * 0.7) +
                                  30 * std::sin((x + 2 * row) * 0.33));
    }
  }
  for (int row = 0; row < picture.ChromaHeight(); ++row) {
    for (int x = 0; x < picture.ChromaWidth(); ++x) {
      picture.UAt(x, row) = Clamp(128 + 30 * std::sin(x * 0.5 + row * 0.2));
      picture.VAt(x, row) = Clamp(128 + 30 * std::cos(row * 0.6 - x * 0.1));
    }
  }
  return picture;
}

// Changes luma alone, which lies first in the bytes. The same seed repeats the same noise with the
// same standard library.
void AddNoise(I420Picture& picture, double sigma, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  const size_t luma = I420Layout(picture.width, picture.height).ySize;
  for (size_t i = 0; i < luma; ++i) picture.bytes[i] = Clamp(picture.bytes[i] + noise(random));
}

I420Picture Noise(int width, int height, uint8_t level, double sigma, uint32_t seed) {
  I420Picture picture(width, height, level);
  AddNoise(picture, sigma, seed);
  return picture;
}

void StampFrameNumber(I420Picture& picture, uint16_t number) {
  platform::media::StampFrameNumber(picture.Y(), picture.width, picture.width, picture.height,
                                    number);
}

// Pools the squared errors of the three planes, so luma, with most of the samples, dominates. The
// dimensions come from a, and b must match them.
double Psnr(const I420Picture& a, const I420Picture& b) {
  return libyuv::I420Psnr(a.Y(), a.width, a.U(), a.ChromaWidth(), a.V(), a.ChromaWidth(), b.Y(),
                          b.width, b.U(), b.ChromaWidth(), b.V(), b.ChromaWidth(), a.width,
                          a.height);
}

double PlanePsnr(const uint8_t* a, const uint8_t* b, int width, int height, int strideA,
                 int strideB) {
  // Identical planes have no error to divide by; libyuv then returns its ceiling of 128 dB instead
  // of infinity.
  const uint64_t sse = libyuv::ComputeSumSquareErrorPlane(a, strideA, b, strideB, width, height);
  return libyuv::SumSquareErrorToPsnr(sse, static_cast<uint64_t>(width) * height);
}

}  // namespace tessaromedia::test
