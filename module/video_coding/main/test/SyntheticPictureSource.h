#pragma once

#include <cstdint>
#include <vector>

// Synthetic I420 pictures for the codec and module tests: a diagonal gradient, shapes that move
// with the frame number, a patch of fine texture, and the frame number written as a block of
// 16 × 16-pixel cells (one bit each) in the top-left corner, so a decoded picture names its
// frame. Deterministic.
namespace testbed {

struct PictureSize {
  uint32_t width = 240;
  uint32_t height = 320;
};

// The sizes the tests run at; the first is the default.
const std::vector<PictureSize>& FixturePictureSizes();

class SyntheticPictureSource {
 public:
  static constexpr int kFrameNumberBits = 12;

  // `motion` scales how far the shapes move per frame (1 normal, larger is stronger motion).
  SyntheticPictureSource(uint32_t width, uint32_t height, int motion = 1);

  // The I420 bytes of frame `index` (3 × width × height / 2 for even sizes; chroma rounded up).
  std::vector<uint8_t> Picture(uint32_t index) const;
  // The frame number a picture (decoded or not) carries, or -1 when it reads none.
  static int FrameNumberOf(const uint8_t* picture, uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t ByteSize() const;

 private:
  uint32_t width_;
  uint32_t height_;
  int motion_;
};

// PSNR of the luma and chroma planes together (libyuv), 0 for mismatched sizes.
double I420PsnrOf(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height);

}  // namespace testbed
