/*
 * Animates and draws the water of a round gauge. Joining a superview starts the timer; each tick
 * goes through `change`, which advances the phase and asks for a redraw, and `drawRect` then
 * builds the water's outline from the phase and `value`.
 */
#include "app/shell/WaveGaugeView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Timer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"

WaveGaugeView::WaveGaugeView(CGRect frame, UIColor waveColor, double amplitude, double phaseOffset)
    : UIView(frame), waveColor_(waveColor), amplitude_(amplitude), phaseOffset_(phaseOffset) {
  // Nothing is painted outside the circle, so what lies behind the view must show through.
  opaque = false;
}

WaveGaugeView::~WaveGaugeView() { stopTimer(); }

void WaveGaugeView::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  if (!superview()) return;
  // A gauge moved again keeps one timer, not two.
  stopTimer();
  // The timer's block holds the view weakly; a strong pointer would form a cycle and the
  // destructor would never stop the timer.
  std::weak_ptr<WaveGaugeView> weak = sharedAs<WaveGaugeView>();
  timer = platform::Timer::scheduledTimerWithTimeInterval(
      platform::durationFromSeconds(kTickSeconds),
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->change();
      },
      /*repeats=*/true);
  // Takes the first step at once instead of after one interval.
  timer->fire();
}

void WaveGaugeView::stopTimer() {
  if (timer) timer->invalidate();
  timer.reset();
}

void WaveGaugeView::change() {
  t += 2 * std::numbers::pi / kStepsPerPeriod;
  setNeedsDisplay();
}

void WaveGaugeView::drawRect(CGRect /*rect*/) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (c == nullptr) return;
  const double w = bounds().size.width;
  const double h = bounds().size.height;
  const double r = std::min(w, h) / 2;

  CGContextBeginPath(c);
  CGContextAddArc(c, w / 2, h / 2, r, -std::numbers::pi, std::numbers::pi, 0);
  CGContextClip(c);

  // y grows downwards: with h = 80 and `value` 0.25 the water line lies at 60, a quarter of the
  // height above the bottom.
  const double waterLine = h * (1 - value);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 0, waterLine);
  for (double x = 0; x < w; x += 1) {
    const double y = waterLine + amplitude_ * std::sin(x * 2 * std::numbers::pi / kStepsPerPeriod +
                                                       t + phaseOffset_);
    CGContextAddLineToPoint(c, x, y);
  }
  CGContextAddLineToPoint(c, w, h);
  CGContextAddLineToPoint(c, 0, h);
  CGContextClosePath(c);
  CGContextSetFillColorWithColor(c, waveColor_);
  CGContextFillPath(c);
}
