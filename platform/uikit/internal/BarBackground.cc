/*
 * Paints a bar onto the caller's cairo context, the background first and the hairline after it, so
 * the line stays visible where they overlap.
 */
#include "platform/uikit/internal/BarBackground.h"

#include <cairo.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace platform::uikit {
namespace {

const UIColor kBarColor(0.97, 0.97, 0.97, 1);
const UIColor kHairline(0.7, 0.7, 0.7, 1);

void fill(cairo_t* cr, CGRect r, const UIColor& c) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr);
}

}  // namespace

void drawBarBackground(cairo_t* cr, CGRect area, const std::shared_ptr<UIImage>& background,
                       const std::optional<UIColor>& barTintColor, CGRect line,
                       const std::shared_ptr<UIImage>& shadowImage, double alpha) {
  if (background) {
    drawImage(cr, *background, area, alpha);
  } else {
    // Here the colour's own alpha counts; the `alpha` argument goes to pictures only.
    fill(cr, area, barTintColor.value_or(kBarColor));
  }
  if (!shadowImage) {
    fill(cr, line, kHairline);
  } else if (!shadowImage->isPlaceholder() || !shadowImage->name().empty()) {
    // A placeholder with a name still gets here; only an unnamed one leaves the line out.
    drawImage(cr, *shadowImage, line, alpha);
  }
}

}  // namespace platform::uikit
