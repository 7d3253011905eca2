/*
 * Sizes, shows and draws a spinner. Every constructor leaves it hidden; starting the animation
 * reveals it, and stopping hides it again unless hidesWhenStopped is off. The style decides both
 * the side of the square and the colour used when none is set.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {
constexpr CGFloat kSmall = 20;
constexpr CGFloat kLarge = 37;
constexpr int kSpokes = 12;
}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView() : UIActivityIndicatorView(CGRectZero) {}

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame) : UIView(frame) {
  hidden = true;
}

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIActivityIndicatorView(CGRectZero) {
  // The style goes in first, because sizeThatFits reads it to pick the side.
  setActivityIndicatorViewStyle(style);
  CGSize size = sizeThatFits(CGSizeZero);
  setFrame(CGRectMake(0, 0, size.width, size.height));
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
  style_ = style;
}

void UIActivityIndicatorView::startAnimating() {
  animating_ = true;
  hidden = false;
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped) hidden = true;
}

// The proposed size plays no part; the answer depends on the style alone.
CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
  CGFloat side = style_ == UIActivityIndicatorViewStyleWhiteLarge ? kLarge : kSmall;
  return CGSizeMake(side, side);
}

void UIActivityIndicatorView::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  UIColor c = color.value_or(style_ == UIActivityIndicatorViewStyleGray ? UIColor::grayColor()
                                                                         : UIColor::whiteColor());
  // The shorter side sets the radius, so the circle stays round and inside a frame that is not
  // square.
  CGFloat radius = std::min(b.size.width, b.size.height) / 2;
  CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max<CGFloat>(1, radius / 4));
  for (int i = 0; i < kSpokes; ++i) {
    double angle = 2 * M_PI * i / kSpokes;
    // Opacity climbs around the circle: spoke 0 gets 0.25 of the colour's alpha, spoke 6 gets
    // 0.625 and spoke 11 gets 0.9375.
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * (0.25 + 0.75 * i / kSpokes));
    cairo_move_to(cr, cx + std::cos(angle) * radius * 0.5, cy + std::sin(angle) * radius * 0.5);
    cairo_line_to(cr, cx + std::cos(angle) * radius * 0.9, cy + std::sin(angle) * radius * 0.9);
    cairo_stroke(cr);
  }
}
