#pragma once

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::uikit {

// Decoded pixels: a cairo image surface in premultiplied ARGB. Immutable once shared.
class Bitmap {
 public:
  // Takes ownership of `surface`.
  explicit Bitmap(cairo_surface_t* surface);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // PNG, JPEG or GIF bytes (a GIF's first image; a JPEG in CMYK or YCCK in the colours its
  // inks give); null when they do not decode, or their data ends before the picture's last
  // pixel. Decoding stops at that pixel: what a file holds past it is never read (a PNG's image
  // data is not inflated further). A `factor` below 1 asks for the picture reduced to about that
  // much, at least: a JPEG then decodes at the smallest of libjpeg's scales (eighths) that is at
  // least as large, a PNG or GIF at 1/k of its size for the largest whole k that is (each pixel
  // averaged into its k x k block as it is decoded), so that no more than the reduced picture is
  // held. A stored side over kMaxPictureSide decodes only reduced to within it, at the reduction
  // asked for or the coarser one that brings it there. Null too for a picture over the other
  // bounds of PictureBounds.h.
  static std::shared_ptr<Bitmap> decode(const std::vector<uint8_t>& data, double factor = 1);
  // Pixels given as 0xAARRGGBB (not premultiplied), rows from the top.
  static std::shared_ptr<Bitmap> fromPixels(int width, int height, const uint32_t* pixels);
  // A copy of the surface's current pixels.
  static std::shared_ptr<Bitmap> copyOf(cairo_surface_t* surface);

  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;
  // 0xAARRGGBB, not premultiplied.
  uint32_t pixel(int x, int y) const;
  // The pixels of the `width` x `height` block at (x, y), as `pixel` gives them, rows from the
  // top; empty unless the block lies within the bitmap.
  std::vector<uint32_t> pixels(int x, int y, int width, int height) const;

  std::vector<uint8_t> encodePNG() const;
  // JPEG keeps no transparency: the picture is written as drawn over white.
  std::vector<uint8_t> encodeJPEG(int quality) const;

 private:
  // The block's pixels as `pixel` gives them into `out`, rows from the top; the block lies within.
  void readPixels(int x, int y, int width, int height, uint32_t* out) const;

  cairo_surface_t* surface_;
};

}  // namespace platform::uikit
