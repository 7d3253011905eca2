/*
 * Draws a fixed-size switch with cairo and turns taps into state changes. One flag, on_, drives
 * both the track's colour and the thumb's place; tapped() flips it before sending its events,
 * while setOn() just stores it. The constructor and setFrame() keep the origin they are given and
 * replace the size.
 */
#include "platform/uikit/UISwitch.h"

#include <cmath>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {
const UIColor kOnColor(0.30, 0.85, 0.39, 1);
const UIColor kOffBorder(0.9, 0.9, 0.9, 1);

// Leaves a closed path for the caller to fill or stroke. Cairo joins the two half circles with
// straight lines; with y pointing down, pi/2 to 3pi/2 runs from the bottom through the left to the
// top.
void capsule(cairo_t* cr, CGRect r) {
  CGFloat radius = r.size.height / 2;
  cairo_new_path(cr);
  cairo_arc(cr, r.origin.x + radius, r.origin.y + radius, radius, M_PI / 2, 3 * M_PI / 2);
  cairo_arc(cr, CGRectGetMaxX(r) - radius, r.origin.y + radius, radius, -M_PI / 2, M_PI / 2);
  cairo_close_path(cr);
}
}  // namespace

UISwitch::UISwitch() : UISwitch(CGRectZero) {}

// The platform keeps a switch at its own size whatever frame it is given.
UISwitch::UISwitch(CGRect frame)
    : UIControl(CGRectMake(frame.origin.x, frame.origin.y, kWidth, kHeight)) {}

void UISwitch::setFrame(CGRect frame) {
  UIControl::setFrame(CGRectMake(frame.origin.x, frame.origin.y, kWidth, kHeight));
}

void UISwitch::setOn(bool on, bool) { on_ = on; }

void UISwitch::tapped(CGPoint) {
  // Flipped first, so that a handler reading isOn() gets the new state.
  on_ = !on_;
  sendActionsForControlEvents(UIControlEventValueChanged);
  sendActionsForControlEvents(UIControlEventTouchUpInside);
}

CGSize UISwitch::sizeThatFits(CGSize) const { return CGSizeMake(kWidth, kHeight); }

void UISwitch::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect track = CGRectInset(bounds(), 0.5, 0.5);
  capsule(cr, track);
  if (on_) {
    UIColor c = onTintColor.value_or(kOnColor);
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
    cairo_fill(cr);
  } else {
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Keeps the path, which the border then strokes.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, kOffBorder.red(), kOffBorder.green(), kOffBorder.blue());
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  // Two points of margin: at 31 high the radius is 13.5, so the thumb's centre is at 35.5 when on
  // and 15.5 when off.
  CGFloat radius = bounds().size.height / 2 - 2;
  CGFloat x = on_ ? bounds().size.width - radius - 2 : radius + 2;
  cairo_new_path(cr);
  cairo_arc(cr, x, bounds().size.height / 2, radius, 0, 2 * M_PI);
  UIColor thumb = thumbTintColor.value_or(UIColor::whiteColor());
  cairo_set_source_rgba(cr, thumb.red(), thumb.green(), thumb.blue(), thumb.alpha());
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}
