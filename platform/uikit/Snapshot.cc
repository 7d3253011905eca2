/*
 * Renders a view into a Cairo image surface and wraps the pixels in a UIImage, which can then be
 * encoded and written as a PNG. Layout runs before the size is read, since it may move what gets
 * drawn.
 */
#include "platform/uikit/Snapshot.h"

#include <cmath>
#include <fstream>

#include <cairo.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/ViewRenderer.h"

namespace platform::uikit {

std::shared_ptr<UIImage> Snapshot::imageOfView(UIView& view, CGFloat scale) {
  if (scale <= 0) scale = 1;
  view.layoutIfNeeded();
  CGSize size = view.bounds().size;
  // Rounds up so a fractional edge keeps its pixel, with a minimum of 1 for an empty view.
  int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  renderView(view, cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read outside its own drawing calls.
  cairo_surface_flush(surface);
  return std::make_shared<UIImage>(std::make_shared<Bitmap>(surface), scale, "", CGSizeZero);
}

bool Snapshot::writePNG(UIView& view, const std::string& path, CGFloat scale) {
  std::vector<uint8_t> png = UIImagePNGRepresentation(imageOfView(view, scale));
  if (png.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

}  // namespace platform::uikit
