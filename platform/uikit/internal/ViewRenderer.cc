#include "platform/uikit/internal/ViewRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace platform::uikit {
namespace {

constexpr CGFloat kInvisibleAlpha = 0.01;

void roundedRect(cairo_t* cr, CGRect r, CGFloat radius) {
  radius = std::max<CGFloat>(0, std::min({radius, r.size.width / 2, r.size.height / 2}));
  cairo_new_path(cr);
  if (radius <= 0) {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return;
  }
  CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void setColor(cairo_t* cr, const UIColor& c, CGFloat alpha = 1) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

// The shadow follows the background's rounded shape; a soft edge comes from a few wider,
// fainter copies.
void drawShadow(cairo_t* cr, const UIView& view, CGRect box) {
  const CALayer& layer = view.layer();
  if (layer.shadowOpacity <= 0 || !view.backgroundColor || view.backgroundColor->alpha() <= 0) {
    return;
  }
  CGRect shadow = CGRectOffset(box, layer.shadowOffset.width, layer.shadowOffset.height);
  constexpr int kSteps = 4;
  CGFloat spread = layer.shadowRadius;
  for (int i = kSteps; i >= 1; --i) {
    CGFloat grow = spread * i / kSteps;
    roundedRect(cr, CGRectInset(shadow, -grow / 2, -grow / 2), layer.cornerRadius + grow / 2);
    setColor(cr, layer.shadowColor, layer.shadowOpacity / (kSteps + 1));
    cairo_fill(cr);
  }
  roundedRect(cr, shadow, layer.cornerRadius);
  setColor(cr, layer.shadowColor, layer.shadowOpacity / (kSteps + 1));
  cairo_fill(cr);
}

void drawContent(cairo_t* cr, UIView& view) {
  CGContext context(cr);
  UIGraphicsPushContext(&context);
  view.drawRect(view.bounds());
  view.layer().drawInContext(&context);
  UIGraphicsPopContext();
}

// The clip's bounding box in the current user space.
struct ClipExtents {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

ClipExtents clipExtents(cairo_t* cr) {
  ClipExtents clip;
  cairo_clip_extents(cr, &clip.x1, &clip.y1, &clip.x2, &clip.y2);
  return clip;
}

// Draws the view in its bounds coordinates: the caller has placed the origin at the bounds'
// top-left corner.
// Whether drawing in `box` can reach the clip: content that spills over its view's bounds (an
// image wider than its view, say) is kept by a margin of the box's own size.
bool mayShow(const ClipExtents& clip, CGRect box) {
  const CGFloat margin = std::max<CGFloat>({box.size.width, box.size.height, 50});
  const CGRect reach = CGRectInset(box, -margin, -margin);
  return CGRectGetMaxX(reach) >= clip.x1 && CGRectGetMinX(reach) <= clip.x2 &&
         CGRectGetMaxY(reach) >= clip.y1 && CGRectGetMinY(reach) <= clip.y2;
}

// Whether anything drawn inside `box` can land in the clip. A background and a border (stroked
// inside the bounds) stay in the box, so a view outside the clip (a slot far down a scrolled list)
// skips building their rounded paths.
bool reaches(const ClipExtents& clip, CGRect box) {
  return CGRectGetMaxX(box) > clip.x1 && CGRectGetMinX(box) < clip.x2 &&
         CGRectGetMaxY(box) > clip.y1 && CGRectGetMinY(box) < clip.y2;
}

void drawInBounds(cairo_t* cr, UIView& view) {
  const CALayer& layer = view.layer();
  CGRect box = view.bounds();
  bool grouped = view.alpha < 1;
  // A faded view is drawn apart first: its placeholders' names are settled before it is laid on.
  std::optional<PlaceholderNames> groupNames;
  if (grouped) {
    cairo_push_group(cr);
    groupNames.emplace(cr);
  }

  drawShadow(cr, view, box);
  const ClipExtents clip = clipExtents(cr);
  const bool inClip = reaches(clip, box);
  if (inClip && view.backgroundColor && view.backgroundColor->alpha() > 0) {
    roundedRect(cr, box, layer.cornerRadius);
    setColor(cr, *view.backgroundColor);
    cairo_fill(cr);
  }
  cairo_save(cr);
  if (layer.masksToBounds) {
    roundedRect(cr, box, layer.cornerRadius);
    cairo_clip(cr);
  }
  if (mayShow(layer.masksToBounds ? clipExtents(cr) : clip, box)) {
    cairo_save(cr);
    drawContent(cr, view);
    cairo_restore(cr);
  }
  for (const auto& subview : std::vector<std::shared_ptr<UIView>>(view.subviews())) {
    if (subview->hidden || subview->alpha < kInvisibleAlpha) continue;
    cairo_save(cr);
    CGAffineTransform t = subview->transform();
    CGRect b = subview->bounds();
    cairo_translate(cr, subview->center().x, subview->center().y);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &matrix);
    cairo_translate(cr, -b.size.width / 2 - b.origin.x, -b.size.height / 2 - b.origin.y);
    drawInBounds(cr, *subview);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  if (inClip && layer.borderWidth > 0) {
    CGFloat half = layer.borderWidth / 2;
    roundedRect(cr, CGRectInset(box, half, half), std::max<CGFloat>(0, layer.cornerRadius - half));
    cairo_set_line_width(cr, layer.borderWidth);
    setColor(cr, layer.borderColor);
    cairo_stroke(cr);
  }

  if (grouped) {
    groupNames.reset();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::max<CGFloat>(0, view.alpha));
  }
}

}  // namespace

void renderView(UIView& view, cairo_t* cr) {
  if (view.hidden || view.alpha < kInvisibleAlpha) return;
  PlaceholderNames names(cr);
  cairo_save(cr);
  cairo_translate(cr, -view.bounds().origin.x, -view.bounds().origin.y);
  drawInBounds(cr, view);
  cairo_restore(cr);
}

void renderView(UIView& view, CGContextRef context) { renderView(view, context->cairo()); }

}  // namespace platform::uikit
