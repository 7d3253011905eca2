/*
 * Shrinks a picture while its pixels arrive, in any number of calls, and gives the result as a
 * cairo surface. At reduction 1 pixels go straight to the surface; above it they are summed per
 * block, and the sums are averaged into the surface when a block row ends or the picture is taken.
 * A null surface_ marks both failed memory and a picture already taken.
 */
#include "platform/uikit/internal/ReducedPicture.h"

#include <cairo.h>

#include <algorithm>
#include <new>
#include <utility>

namespace platform::uikit {
namespace {

// Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
uint32_t premultiplied(uint32_t channel, uint32_t alpha) { return (channel * alpha + 127) / 255; }

uint32_t premultipliedPixel(uint32_t argb) {
  const uint32_t alpha = argb >> 24;
  if (alpha == 0xFF) return argb;
  return alpha << 24 | premultiplied((argb >> 16) & 0xFF, alpha) << 16 |
         premultiplied((argb >> 8) & 0xFF, alpha) << 8 | premultiplied(argb & 0xFF, alpha);
}

}  // namespace

// Sides round up, so width 10 at reduction 4 gives 3 blocks, the last 2 columns wide.
ReducedPicture::ReducedPicture(int width, int height, int reduction, RowOrder order)
    : width_(width),
      height_(height),
      reduction_(std::clamp(reduction, 1, kMaxReduction)),
      reducedWidth_((width + reduction_ - 1) / reduction_),
      reducedHeight_((height + reduction_ - 1) / reduction_),
      order_(order) {
  if (reduction_ > 1) {
    const size_t rows = order_ == RowOrder::kTopDown ? 1 : size_t(reducedHeight_);
    try {
      sums_.resize(rows * size_t(reducedWidth_));
    } catch (const std::bad_alloc&) {
      // surface_ is still null here, so ok() is false.
      return;
    }
  }
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, reducedWidth_, reducedHeight_);
  // Cairo reports failure through an error surface rather than null, hence the status test.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  cairo_surface_flush(surface_);
}

ReducedPicture::~ReducedPicture() {
  if (surface_) cairo_surface_destroy(surface_);
}

uint32_t* ReducedPicture::surfaceRow(int y) const {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) +
                                     size_t(y) * size_t(cairo_image_surface_get_stride(surface_)));
}

void ReducedPicture::add(int y, int x, int step, const uint32_t* pixels, int count) {
  if (!ok()) return;
  if (reduction_ == 1) {
    uint32_t* row = surfaceRow(y);
    for (int i = 0; i < count; ++i, x += step) row[x] = premultipliedPixel(pixels[i]);
    return;
  }
  const int blockRow = y / reduction_;
  Sums* sums = sums_.data();
  if (order_ == RowOrder::kAny) {
    sums += size_t(blockRow) * reducedWidth_;
  } else if (blockRow != blockRow_) {
    // The one row of sums is about to be reused, so its averages must be written first.
    finishBlockRow(blockRow_, sums);
    std::fill(sums_.begin(), sums_.end(), Sums{});
    blockRow_ = blockRow;
  }
  // The block of column x, followed without a division per pixel.
  int block = x / reduction_;
  int left = reduction_ - x % reduction_;  // columns of that block from x on
  for (int i = 0; i < count; ++i) {
    // Premultiplying before summing keeps the colour of transparent pixels out of the average.
    const uint32_t p = premultipliedPixel(pixels[i]);
    Sums& s = sums[block];
    s.alpha += p >> 24;
    s.red += (p >> 16) & 0xFF;
    s.green += (p >> 8) & 0xFF;
    s.blue += p & 0xFF;
    // A step may cross several blocks: from x = 0 with reduction 3 and step 8, left goes 3, -5,
    // -2, 1 and block ends at 2, which holds x = 8.
    for (left -= step; left <= 0; left += reduction_) ++block;
  }
}

void ReducedPicture::finishBlockRow(int blockRow, const Sums* sums) {
  const uint32_t rows = uint32_t(std::min(reduction_, height_ - blockRow * reduction_));
  uint32_t* out = surfaceRow(blockRow);
  for (int bx = 0; bx < reducedWidth_; ++bx) {
    const uint32_t columns = uint32_t(std::min(reduction_, width_ - bx * reduction_));
    const uint32_t n = rows * columns;
    // At reduction 4096 the sum plus n / 2 is at most 4286578688, still within 32 bits.
    auto average = [n](uint32_t sum) { return (sum + n / 2) / n; };
    const Sums& s = sums[bx];
    out[bx] =
        average(s.alpha) << 24 | average(s.red) << 16 | average(s.green) << 8 | average(s.blue);
  }
}

cairo_surface_t* ReducedPicture::takeSurface() {
  if (!ok()) return nullptr;
  if (reduction_ > 1) {
    if (order_ == RowOrder::kTopDown) {
      // No later row came to flush the last block row, so it is still only in the sums.
      finishBlockRow(blockRow_, sums_.data());
    } else {
      for (int by = 0; by < reducedHeight_; ++by) {
        finishBlockRow(by, sums_.data() + size_t(by) * reducedWidth_);
      }
    }
    sums_ = {};
  }
  cairo_surface_mark_dirty(surface_);
  return std::exchange(surface_, nullptr);
}

}  // namespace platform::uikit
