/*
 * Draws numbered test pictures and reads the number back, so a test can tell which frame a decoder
 * returned and measure how close it is to the source. Picture depends only on the size, the motion
 * and the index, so the reference for any frame can be drawn again instead of stored. Drawing and
 * reading share one cell layout and must change together. Pictures are packed I420, with no
 * padding between rows or planes.
 */
#include "module/video_coding/main/test/SyntheticPictureSource.h"

#include <libyuv/compare.h>

#include <algorithm>
#include <cstdlib>

#include "platform/media/I420Size.h"

namespace testbed {

namespace {

constexpr uint32_t kCell = 16;

}  // namespace

const std::vector<PictureSize>& FixturePictureSizes() {
  static const std::vector<PictureSize> sizes = {
      {240, 320}, {176, 144}, {352, 288}, {640, 480}, {1280, 720}};
  return sizes;
}

SyntheticPictureSource::SyntheticPictureSource(uint32_t width, uint32_t height, int motion)
    : width_(width), height_(height), motion_(motion) {}

uint32_t SyntheticPictureSource::ByteSize() const {
  return static_cast<uint32_t>(platform::media::I420Size(width_, height_));
}

std::vector<uint8_t> SyntheticPictureSource::Picture(uint32_t index) const {
  std::vector<uint8_t> picture(ByteSize());
  uint8_t* y = picture.data();
  const auto chromaWidth = static_cast<uint32_t>(platform::media::I420ChromaSide(width_));
  const auto chromaHeight = static_cast<uint32_t>(platform::media::I420ChromaSide(height_));
  uint8_t* u = y + width_ * height_;
  uint8_t* v = u + chromaWidth * chromaHeight;
  // Two pixels per frame at motion 1: frame 10 puts the square 20 pixels from the left and the
  // disc's centre 13 from the top.
  const int shift = static_cast<int>(index) * 2 * motion_;
  // A square moving right and a disc moving down, over a gradient.
  const int squareX = shift % static_cast<int>(width_);
  const int squareSize = static_cast<int>(std::min(width_, height_) / 4);
  const int discY = (shift * 2 / 3) % static_cast<int>(height_);
  const int discX = static_cast<int>(width_) / 2;
  const int radius = squareSize / 2 + 4;
  for (uint32_t row = 0; row < height_; ++row) {
    for (uint32_t col = 0; col < width_; ++col) {
      // The gradient runs from 16 to at most 215.
      int value = static_cast<int>((row + col) * 200 / (width_ + height_)) + 16;
      const int x = static_cast<int>(col);
      const int r = static_cast<int>(row);
      // The square is cut off at the right edge and starts again from the left once its corner has
      // passed the width.
      if (x >= squareX && x < squareX + squareSize && r >= squareSize && r < 2 * squareSize) {
        value = 220;
      }
      const int dx = x - discX;
      const int dy = r - discY;
      // Compares squared distances to avoid a root. Coming after the square, the disc covers it
      // where they overlap.
      if (dx * dx + dy * dy < radius * radius) value = 40;
      // Fine texture in the lower right quarter, moving with the shapes.
      if (col > width_ / 2 && row > height_ / 2) {
        const uint32_t moved = col + static_cast<uint32_t>(shift);
        // Adds 0 to 45 in steps of 3. On top of the gradient that can reach 260, which the clamp
        // below brings back to 255.
        value += static_cast<int>(((moved * 7) ^ (row * 13) ^ (moved * row)) & 15) * 3;
      }
      y[row * width_ + col] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  for (uint32_t row = 0; row < chromaHeight; ++row) {
    for (uint32_t col = 0; col < chromaWidth; ++col) {
      // U rises from 96 to at most 159 across the picture and V falls from 160 to no less than 97
      // down it; neither changes between frames.
      u[row * chromaWidth + col] = static_cast<uint8_t>(96 + (col * 64 / chromaWidth));
      v[row * chromaWidth + col] = static_cast<uint8_t>(160 - (row * 64 / chromaHeight));
    }
  }
  // The frame number, one bit per cell, where the picture is large enough.
  for (int bit = 0; bit < kFrameNumberBits; ++bit) {
    const uint32_t cellX = (bit % 6) * kCell;
    const uint32_t cellY = (bit / 6) * kCell;
    if (cellX + kCell > width_ || cellY + kCell > height_) continue;
    const uint8_t value = ((index >> bit) & 1) != 0 ? 235 : 16;
    for (uint32_t row = cellY; row < cellY + kCell; ++row) {
      std::fill_n(y + row * width_ + cellX, kCell, value);
    }
  }
  return picture;
}

int SyntheticPictureSource::FrameNumberOf(const uint8_t* picture, uint32_t width,
                                          uint32_t height) {
  // The cells take up 96 × 32 pixels; in a smaller picture some would be missing, so no number is
  // read.
  if (width < 6 * kCell || height < 2 * kCell) return -1;
  int number = 0;
  for (int bit = 0; bit < kFrameNumberBits; ++bit) {
    const uint32_t cellX = (bit % 6) * kCell;
    const uint32_t cellY = (bit / 6) * kCell;
    // The middle of the cell, away from coding artefacts at its edges.
    uint32_t sum = 0;
    for (uint32_t row = cellY + 4; row < cellY + 12; ++row) {
      for (uint32_t col = cellX + 4; col < cellX + 12; ++col) sum += picture[row * width + col];
    }
    // The 64 samples are averaged and compared with a level midway between 16 and 235.
    if (sum / 64 > 125) number |= 1 << bit;
  }
  return number;
}

double I420PsnrOf(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height) {
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const auto cw = static_cast<int>(platform::media::I420ChromaSide(width));
  const auto ch = static_cast<int>(platform::media::I420ChromaSide(height));
  // U follows the luma plane and V follows U, with strides equal to the plane widths.
  const uint8_t* au = a + w * h;
  const uint8_t* bu = b + w * h;
  return libyuv::I420Psnr(a, w, au, cw, au + cw * ch, cw, b, w, bu, cw, bu + cw * ch, cw, w, h);
}

}  // namespace testbed
