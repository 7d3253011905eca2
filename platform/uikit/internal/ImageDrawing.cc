#include "platform/uikit/internal/ImageDrawing.h"

#include <algorithm>

#include <cairo.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/TextLayout.h"

namespace platform::uikit {
namespace {

constexpr CGFloat kPlaceholderFontSize = 10;

void drawPlaceholder(cairo_t* cr, const UIImage& image, CGRect rect, double alpha) {
  if (rect.size.width <= 0 || rect.size.height <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, alpha);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1,
                  rect.size.height - 1);
  cairo_stroke(cr);
  if (!image.name().empty()) {
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(kPlaceholderFontSize);
    attributes.foregroundColor = UIColor(0.45, 0.45, 0.45, alpha);
    TextBox box;
    box.width = std::max<CGFloat>(0, rect.size.width - 4);
    box.alignment = NSTextAlignmentCenter;
    box.lineBreakMode = NSLineBreakByCharWrapping;
    TextLayout layout(NSAttributedString(image.name()), attributes, box);
    CGFloat top = rect.origin.y + std::max<CGFloat>(0, (rect.size.height - layout.size().height) / 2);
    layout.draw(cr, CGPointMake(rect.origin.x + 2, top));
  }
  cairo_restore(cr);
}

// Paints the source rectangle (pixels) of the surface into the destination rectangle (points).
void paintSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
                double dx, double dy, double dw, double dh, double alpha) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, dw / sw, dh / sh);
  // A sub-surface keeps the filter from blending in pixels of the neighbouring slice.
  cairo_surface_t* slice = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
  cairo_set_source_surface(cr, slice, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(slice);
}

}  // namespace

void drawImage(cairo_t* cr, const UIImage& image, CGRect rect, double alpha) {
  if (image.isPlaceholder()) {
    drawPlaceholder(cr, image, rect, alpha);
    return;
  }
  cairo_surface_t* surface = image.bitmap()->surface();
  double scale = image.scale();
  double pw = image.bitmap()->width(), ph = image.bitmap()->height();
  UIEdgeInsets caps = image.capInsets();
  if (caps == UIEdgeInsetsZero) {
    paintSlice(cr, surface, 0, 0, pw, ph, rect.origin.x, rect.origin.y, rect.size.width,
               rect.size.height, alpha);
    return;
  }
  // Nine slices: corners keep their size, edges stretch along, the middle both ways.
  double left = std::min(caps.left, rect.size.width / 2);
  double right = std::min(caps.right, rect.size.width / 2);
  double top = std::min(caps.top, rect.size.height / 2);
  double bottom = std::min(caps.bottom, rect.size.height / 2);
  const double srcX[] = {0, caps.left * scale, pw - caps.right * scale, pw};
  const double srcY[] = {0, caps.top * scale, ph - caps.bottom * scale, ph};
  const double dstX[] = {rect.origin.x, rect.origin.x + left, CGRectGetMaxX(rect) - right,
                         CGRectGetMaxX(rect)};
  const double dstY[] = {rect.origin.y, rect.origin.y + top, CGRectGetMaxY(rect) - bottom,
                         CGRectGetMaxY(rect)};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      paintSlice(cr, surface, srcX[column], srcY[row], srcX[column + 1] - srcX[column],
                 srcY[row + 1] - srcY[row], dstX[column], dstY[row],
                 dstX[column + 1] - dstX[column], dstY[row + 1] - dstY[row], alpha);
    }
  }
}

}  // namespace platform::uikit
