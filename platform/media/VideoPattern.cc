/*
 * Draws a numbered I420 test picture and reads its number back. The bar colours are converted to
 * one Yuv per column, and that row of colours fills the luma and chroma planes. A bright square is
 * then blended into the luma alone, at a place computed from the frame number, so equal arguments
 * give equal pictures. The number's blocks are written last, over whatever lies in the corner.
 */
#include "platform/media/VideoPattern.h"

#include <algorithm>
#include <cmath>

#include "platform/media/I420Size.h"

namespace platform::media {

namespace {

constexpr int kNumberBits = 16;
constexpr int kNumberBlock = 8;
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;

struct Yuv {
  uint8_t y, u, v;
};

// Studio-range BT.601 of an 0xAARRGGBB colour.
Yuv YuvOf(uint32_t argb) {
  const double r = (argb >> 16) & 0xFF;
  const double g = (argb >> 8) & 0xFF;
  const double b = argb & 0xFF;
  // The cast cuts off the fraction, so adding 0.5 first rounds to nearest: white gives 235.045 and
  // becomes 235.
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  return {clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b),
          clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b),
          clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

}  // namespace

std::vector<uint8_t> VideoPatternFrame(int width, int height,
                                       const std::vector<uint32_t>& barColours, uint32_t number) {
  if (width <= 0 || height <= 0) return {};
  const int chromaWidth = static_cast<int>(I420ChromaSide(width));
  const int chromaHeight = static_cast<int>(I420ChromaSide(height));
  std::vector<uint8_t> frame(I420Size(width, height));
  uint8_t* y = frame.data();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + I420ChromaSize(width, height);
  // The bars' colour of each column, converted once.
  const int bars = std::max<int>(1, static_cast<int>(barColours.size()));
  std::vector<Yuv> ground(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Integer division keeps the index below `bars`: with 8 bars on 640 columns, x = 79 gives 0,
    // 80 gives 1 and 639 gives 7.
    ground[static_cast<size_t>(x)] =
        barColours.empty() ? Yuv{128, 128, 128} : YuvOf(barColours[x * bars / width]);
  }
  for (int x = 0; x < width; ++x) y[x] = ground[static_cast<size_t>(x)].y;
  for (int row = 1; row < height; ++row) {
    std::copy_n(y, width, y + static_cast<size_t>(row) * width);
  }
  // The square's centre moves right and down, wrapping around; outside the square (and its soft
  // edge inward) every pixel is the ground.
  const int side = std::max(8, std::min(width, height) / 4);
  // Only the centre wraps; the loops below cut the square at the picture's edges. At width 640,
  // frame 161 has its centre at 644 % 640 = 4.
  const int cx = static_cast<int>((number * 4) % static_cast<uint32_t>(width));
  const int cy = static_cast<int>((number * 2) % static_cast<uint32_t>(height));
  const int reach = side / 2 + 1;
  for (int row = std::max(0, cy - reach); row < std::min(height, cy + reach + 1); ++row) {
    for (int x = std::max(0, cx - reach); x < std::min(width, cx + reach + 1); ++x) {
      const double dx = std::abs(x - cx) - side / 2.0;
      const double dy = std::abs(row - cy) - side / 2.0;
      // Grows from 0 at the square's edge to 1 four pixels inside it. Two pixels inside, a base of
      // 100 becomes 100 + 135 * 0.5, rounded to 168.
      const double inside = std::clamp(-std::max(dx, dy) / 4.0, 0.0, 1.0);
      const uint8_t base = ground[static_cast<size_t>(x)].y;
      y[static_cast<size_t>(row) * width + x] =
          static_cast<uint8_t>(base + (kWhite - base) * inside + 0.5);
    }
  }
  for (int x = 0; x < chromaWidth; ++x) {
    const Yuv& bar = ground[static_cast<size_t>(std::min(width - 1, 2 * x))];
    u[x] = bar.u;
    v[x] = bar.v;
  }
  for (int row = 1; row < chromaHeight; ++row) {
    std::copy_n(u, chromaWidth, u + static_cast<size_t>(row) * chromaWidth);
    std::copy_n(v, chromaWidth, v + static_cast<size_t>(row) * chromaWidth);
  }
  // Must follow the square, which in frame 0 is centred on this very corner. The cast keeps the
  // low 16 bits, so frame 65536 reads back as 0.
  StampFrameNumber(y, width, width, height, static_cast<uint16_t>(number));
  return frame;
}

void StampFrameNumber(uint8_t* y, int yStride, int width, int height, uint16_t number) {
  for (int bit = 0; bit < kNumberBits; ++bit) {
    const uint8_t value = (number >> (kNumberBits - 1 - bit)) & 1 ? kWhite : kBlack;
    for (int row = 0; row < kNumberBlock && row < height; ++row) {
      for (int x = bit * kNumberBlock; x < (bit + 1) * kNumberBlock && x < width; ++x) {
        y[static_cast<size_t>(row) * yStride + x] = value;
      }
    }
  }
}

uint16_t ReadFrameNumber(const uint8_t* y, int yStride) {
  uint16_t number = 0;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    // Samples row 4 at columns 4, 12, up to 124, with no bounds check, so the plane must reach
    // that far. Blocks are 16 or 235, which leaves wide room around the threshold of 128 for
    // coding losses.
    const uint8_t centre = y[(kNumberBlock / 2) * yStride + bit * kNumberBlock + kNumberBlock / 2];
    number = static_cast<uint16_t>(number << 1 | (centre > 128 ? 1 : 0));
  }
  return number;
}

}  // namespace platform::media
