/*
 * Strokes two arcs on one circle, the full track first and the progress over it, so the track
 * shows only where the progress has not reached.
 */
#include "platform/uikit/CircularProgressView.h"

#include <algorithm>
#include <numbers>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"

CircularProgressView::CircularProgressView() : CircularProgressView(CGRectZero) {}

CircularProgressView::CircularProgressView(CGRect frame) : UIView(frame) {
  backgroundColor = UIColor::clearColor();
  opaque = false;
}

// `animated` has no effect: the next drawing shows the new value at once.
void CircularProgressView::setProgress(CGFloat progress, bool /*animated*/) {
  progress_ = std::clamp<CGFloat>(progress, 0, 1);
  setNeedsDisplay();
}

void CircularProgressView::drawRect(CGRect /*rect*/) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (c == nullptr) return;
  const CGSize size = bounds().size;
  // A stroke is centred on its path, so half of it lies outside: size 100 and width 10 give radius
  // 45 and an outer edge at 50.
  const CGFloat radius = std::min(size.width, size.height) / 2 - lineWidth / 2;
  if (radius <= 0) return;
  const CGPoint centre = CGPointMake(size.width / 2, size.height / 2);
  // Angle 0 points to 3 o'clock, so a progress of 0.25 ends there.
  const CGFloat top = -std::numbers::pi / 2;
  CGContextSetLineWidth(c, lineWidth);
  CGContextSetLineCap(c, kCGLineCapRound);

  CGContextBeginPath(c);
  CGContextAddArc(c, centre.x, centre.y, radius, 0, 2 * std::numbers::pi, 0);
  CGContextSetStrokeColorWithColor(c, trackTintColor);
  CGContextStrokePath(c);

  if (progress_ <= 0) return;
  CGContextBeginPath(c);
  CGContextAddArc(c, centre.x, centre.y, radius, top, top + 2 * std::numbers::pi * progress_, 0);
  CGContextSetStrokeColorWithColor(c, progressTintColor);
  CGContextStrokePath(c);
}
