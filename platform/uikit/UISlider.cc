/*
 * Maps between a value and a thumb position in both directions: tapped turns an x into a value,
 * drawRect turns the value back into an x, and both keep the thumb's centre one radius from either
 * end. setValue does the clamping for both programs and taps, but only tapped sends events.
 */
#include "platform/uikit/UISlider.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {
constexpr CGFloat kThumbRadius = 14;
constexpr CGFloat kTrackHeight = 2;
const UIColor kMinimumTrack(0, 122 / 255.0, 1, 1);
const UIColor kMaximumTrack(0.72, 0.72, 0.72, 1);
}  // namespace

void UISlider::setValue(float value, bool) {
  // std::clamp needs its upper limit not below the lower one; with a maximum under the minimum,
  // the value becomes the minimum.
  value_ = std::clamp(value, minimumValue, std::max(minimumValue, maximumValue));
}

void UISlider::tapped(CGPoint location) {
  // At 228 wide the centre travels 200 points, so a tap at x = 64 gives (64 - 14) / 200 = 0.25 of
  // the range.
  CGFloat width = bounds().size.width - 2 * kThumbRadius;
  CGFloat fraction = width > 0 ? std::clamp((location.x - kThumbRadius) / width, 0.0, 1.0) : 0;
  setValue(minimumValue + float(fraction) * (maximumValue - minimumValue));
  sendActionsForControlEvents(UIControlEventValueChanged);
  sendActionsForControlEvents(UIControlEventTouchUpInside);
}

CGSize UISlider::sizeThatFits(CGSize size) const {
  return CGSizeMake(std::max<CGFloat>(size.width, 2 * kThumbRadius), 2 * kThumbRadius + 3);
}

void UISlider::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  CGFloat span = maximumValue - minimumValue;
  // An empty or reversed range puts the thumb at the left end and avoids dividing by zero.
  CGFloat fraction = span > 0 ? (value_ - minimumValue) / span : 0;
  CGFloat x = kThumbRadius + fraction * std::max<CGFloat>(0, b.size.width - 2 * kThumbRadius);
  CGFloat y = b.size.height / 2;
  UIColor low = minimumTrackTintColor.value_or(tintColor.value_or(kMinimumTrack));
  UIColor high = maximumTrackTintColor.value_or(kMaximumTrack);
  cairo_set_source_rgba(cr, low.red(), low.green(), low.blue(), low.alpha());
  cairo_rectangle(cr, kThumbRadius / 2, y - kTrackHeight / 2, x - kThumbRadius / 2, kTrackHeight);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, high.red(), high.green(), high.blue(), high.alpha());
  cairo_rectangle(cr, x, y - kTrackHeight / 2, b.size.width - kThumbRadius / 2 - x, kTrackHeight);
  cairo_fill(cr);
  UIColor thumb = thumbTintColor.value_or(UIColor::whiteColor());
  cairo_new_path(cr);
  cairo_arc(cr, x, y, kThumbRadius - 1, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, thumb.red(), thumb.green(), thumb.blue(), thumb.alpha());
  // Keeps the circle's path, which the outline below strokes.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}
