#pragma once

#include <cstdint>
#include <vector>

#include "module/videojpegyuv/source/YuvHelpers.h"
#include "platform/media/I420Size.h"

namespace tessaromedia::test {

// An I420 picture in I420Layout, for the video modules' tests.
struct I420Picture {
  I420Picture() = default;
  I420Picture(int width, int height, uint8_t y = 16, uint8_t u = 128, uint8_t v = 128);

  uint8_t* Y() { return bytes.data(); }
  uint8_t* U() { return bytes.data() + I420Layout(width, height).ySize; }
  uint8_t* V() { return U() + I420Layout(width, height).uvSize; }
  const uint8_t* Y() const { return bytes.data(); }
  const uint8_t* U() const { return bytes.data() + I420Layout(width, height).ySize; }
  const uint8_t* V() const { return U() + I420Layout(width, height).uvSize; }
  int ChromaWidth() const { return I420Layout(width, height).uvStride; }
  int ChromaHeight() const { return static_cast<int>(platform::media::I420ChromaSide(height)); }
  uint8_t& YAt(int x, int row) { return Y()[row * width + x]; }
  uint8_t& UAt(int x, int row) { return U()[row * ChromaWidth() + x]; }
  uint8_t& VAt(int x, int row) { return V()[row * ChromaWidth() + x]; }

  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};

// Smooth luma ramps across and down, chroma ramps against them.
I420Picture Gradient(int width, int height);
// Eight vertical bars: white, yellow, cyan, green, magenta, red, blue, black.
I420Picture ColourBars(int width, int height);
// A soft-edged bright disc on a gradient, moved `frame` steps to the right and down.
I420Picture MovingSoftShape(int width, int height, int frame);
// Fine deterministic texture (a sum of sines) in luma and chroma.
I420Picture Texture(int width, int height);
// A flat picture plus Gaussian noise of `sigma` luma levels, from `seed`.
I420Picture Noise(int width, int height, uint8_t level, double sigma, uint32_t seed);
// Adds Gaussian luma noise of `sigma` to `picture` (clamped), from `seed`.
void AddNoise(I420Picture& picture, double sigma, uint32_t seed);
// Writes `number` as the virtual camera does (platform::media::StampFrameNumber); read it back
// with platform::media::ReadFrameNumber.
void StampFrameNumber(I420Picture& picture, uint16_t number);

// The raw video types the conversion library converts, with its own code (four characters) of
// each.
struct RawTypeFourcc {
  RawVideoType raw;
  uint32_t fourcc;
};
extern const RawTypeFourcc kConvertibleRawTypes[11];

// PSNR in dB of all three planes, and of one plane.
double Psnr(const I420Picture& a, const I420Picture& b);
double PlanePsnr(const uint8_t* a, const uint8_t* b, int width, int height, int strideA,
                 int strideB);

}  // namespace tessaromedia::test
