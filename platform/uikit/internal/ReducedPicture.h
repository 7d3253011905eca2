#pragma once

#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::uikit {

// A picture of `width` x `height` pixels made 1/`reduction` of its size as its pixels are decoded:
// each pixel is added to the block of `reduction` x `reduction` pixels it falls in, and a block
// becomes one pixel, the average of those it holds (the last row and column of blocks may hold
// fewer). Only the reduced picture is kept, never the picture: with the blocks' sums of the row
// of blocks under way when rows come from the top down, of every block when they come in any
// order (interlaced rows, passes of every other pixel). Each pixel is to come once. Any thread.
class ReducedPicture {
 public:
  enum class RowOrder { kTopDown, kAny };

  // The largest reduction: a block's sums of 8-bit channels then stay within 32 bits.
  static constexpr int kMaxReduction = 4096;

  // `reduction` from 1 to kMaxReduction, the sides from 1. ok() tells whether the memory was had.
  ReducedPicture(int width, int height, int reduction, RowOrder order);
  ~ReducedPicture();
  ReducedPicture(const ReducedPicture&) = delete;
  ReducedPicture& operator=(const ReducedPicture&) = delete;

  bool ok() const { return surface_ != nullptr; }

  // `count` pixels of row `y` at x = `x`, `x` + `step`, ..., given as 0xAARRGGBB (not
  // premultiplied); the row and the pixels lie within the picture, and with kTopDown no row
  // above the one before comes.
  void add(int y, int x, int step, const uint32_t* pixels, int count);

  // The reduced picture as a premultiplied ARGB32 image surface, the caller's to destroy; null
  // unless ok(). Pixels never added count as transparent. Once only.
  cairo_surface_t* takeSurface();

 private:
  struct Sums {
    uint32_t alpha = 0, red = 0, green = 0, blue = 0;
  };

  uint32_t* surfaceRow(int y) const;
  // Writes the averages of the block row `blockRow`, whose sums start at `sums`.
  void finishBlockRow(int blockRow, const Sums* sums);

  const int width_, height_, reduction_;
  const int reducedWidth_, reducedHeight_;
  const RowOrder order_;
  cairo_surface_t* surface_ = nullptr;
  // Above reduction 1: the sums of one block row (kTopDown) or of every block (kAny).
  std::vector<Sums> sums_;
  int blockRow_ = 0;  // kTopDown: the block row whose sums sums_ holds
};

}  // namespace platform::uikit
