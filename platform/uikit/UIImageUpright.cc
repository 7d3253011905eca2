#include "platform/uikit/UIImageUpright.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>

#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/Exif.h"

namespace {

// Where the stored pixel (u, v) of a w x h picture lands in the upright pixels, whose rows are
// `stride` pixels apart: at origin + u * du + v * dv.
struct Turn {
  ptrdiff_t origin = 0;
  ptrdiff_t du = 1;
  ptrdiff_t dv = 0;
};

Turn turnFor(UIImageOrientation orientation, ptrdiff_t w, ptrdiff_t h, ptrdiff_t stride) {
  switch (orientation) {
    case UIImageOrientationDown:  // (w - 1 - u, h - 1 - v)
      return {(h - 1) * stride + w - 1, -1, -stride};
    case UIImageOrientationLeft:  // (v, w - 1 - u)
      return {(w - 1) * stride, -stride, 1};
    case UIImageOrientationRight:  // (h - 1 - v, u)
      return {h - 1, stride, -1};
    case UIImageOrientationUpMirrored:  // (w - 1 - u, v)
      return {w - 1, -1, stride};
    case UIImageOrientationDownMirrored:  // (u, h - 1 - v)
      return {(h - 1) * stride, 1, -stride};
    case UIImageOrientationLeftMirrored:  // (v, u)
      return {0, stride, 1};
    case UIImageOrientationRightMirrored:  // (h - 1 - v, w - 1 - u)
      return {(w - 1) * stride + h - 1, -stride, -1};
    default:
      return {0, 1, stride};
  }
}

}  // namespace

bool UIImageOrientationIsSideways(UIImageOrientation orientation) {
  return platform::uikit::isTurnedSideways(orientation);
}

std::shared_ptr<UIImage> UIImageUpright(const std::shared_ptr<UIImage>& image) {
  if (!image || image->isPlaceholder() || image->imageOrientation() == UIImageOrientationUp) {
    return image;
  }
  std::shared_ptr<const platform::uikit::Bitmap> source = image->bitmap();
  cairo_format_t format = cairo_image_surface_get_format(source->surface());
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    source = platform::uikit::Bitmap::copyOf(source->surface());
    format = CAIRO_FORMAT_ARGB32;
  }
  cairo_surface_t* from = source->surface();
  cairo_surface_flush(from);
  const int w = source->width(), h = source->height();
  const bool sideways = UIImageOrientationIsSideways(image->imageOrientation());
  cairo_surface_t* to = cairo_image_surface_create(format, sideways ? h : w, sideways ? w : h);
  if (cairo_surface_status(to) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(to);
    return nullptr;
  }
  cairo_surface_flush(to);
  const unsigned char* in = cairo_image_surface_get_data(from);
  const ptrdiff_t inStride = cairo_image_surface_get_stride(from);
  auto* out = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(to));
  const Turn turn =
      turnFor(image->imageOrientation(), w, h, cairo_image_surface_get_stride(to) / 4);
  // Square tiles keep both the rows read and the columns written in the cache.
  constexpr int kTile = 64;
  for (int v0 = 0; v0 < h; v0 += kTile) {
    const int v1 = std::min(h, v0 + kTile);
    for (int u0 = 0; u0 < w; u0 += kTile) {
      const int u1 = std::min(w, u0 + kTile);
      for (int v = v0; v < v1; ++v) {
        const auto* row = reinterpret_cast<const uint32_t*>(in + v * inStride);
        uint32_t* target = out + turn.origin + v * turn.dv + u0 * turn.du;
        for (int u = u0; u < u1; ++u, target += turn.du) *target = row[u];
      }
    }
  }
  cairo_surface_mark_dirty(to);
  return std::make_shared<UIImage>(std::make_shared<platform::uikit::Bitmap>(to), image->scale(),
                                   image->name(), CGSizeZero);
}
