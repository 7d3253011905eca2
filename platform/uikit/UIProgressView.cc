/*
 * Draws a flat two-colour bar from a stored fraction. The setter clamps the fraction, so drawing
 * can multiply it by the width without further checks. The animated flag is ignored and the value
 * applies at once.
 */
#include "platform/uikit/UIProgressView.h"

#include <algorithm>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {
constexpr CGFloat kBarHeight = 2;
const UIColor kProgress(0, 122 / 255.0, 1, 1);
const UIColor kTrack(0.72, 0.72, 0.72, 1);
}  // namespace

UIProgressView::UIProgressView() : UIProgressView(CGRectZero) {}

UIProgressView::UIProgressView(CGRect frame) : UIView(frame) {}

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIProgressView(CGRectZero) {
  progressViewStyle = style;
}

void UIProgressView::setProgress(float progress, bool) {
  progress_ = std::clamp(progress, 0.0f, 1.0f);
}

CGSize UIProgressView::sizeThatFits(CGSize size) const {
  // Takes the offered width and fixes only the height.
  return CGSizeMake(size.width, kBarHeight);
}

void UIProgressView::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  UIColor track = trackTintColor.value_or(kTrack);
  // The bar's own tint wins, then the view's tintColor, then the default blue.
  UIColor fill = progressTintColor.value_or(tintColor.value_or(kProgress));
  cairo_set_source_rgba(cr, track.red(), track.green(), track.blue(), track.alpha());
  cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, fill.red(), fill.green(), fill.blue(), fill.alpha());
  // Painted over the full-width track, so the order matters: progress 0.25 in a width of 200
  // covers the left 50 points.
  cairo_rectangle(cr, 0, 0, b.size.width * progress_, b.size.height);
  cairo_fill(cr);
}
