/*
 * Makes colours from components, the named ones included, and hands them to the current drawing
 * context. Colours built from components pass through one constructor, which pulls values outside
 * 0 to 1 to the nearer bound. The drawing setters do nothing when no context is current.
 */
#include "platform/uikit/UIColor.h"

#include <algorithm>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"

namespace {

// Turns 1.2 into 1 and -0.5 into 0. std::clamp deduces one type from all its arguments, so the
// literals need CGFloat to be double.
CGFloat clamp(CGFloat value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

UIColor::UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : red_(clamp(red)), green_(clamp(green)), blue_(clamp(blue)), alpha_(clamp(alpha)) {}

UIColor UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return UIColor(red, green, blue, alpha);
}

UIColor UIColor::colorWithWhite(CGFloat white, CGFloat alpha) {
  return UIColor(white, white, white, alpha);
}

UIColor UIColor::blackColor() {
  // Every view's layer starts with it: made once.
  static const UIColor black(0, 0, 0, 1);
  return black;
}
UIColor UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
UIColor UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
UIColor UIColor::whiteColor() {
  // Every button's title starts with it.
  static const UIColor white(1, 1, 1, 1);
  return white;
}
UIColor UIColor::grayColor() { return colorWithWhite(0.5, 1); }
UIColor UIColor::redColor() { return UIColor(1, 0, 0, 1); }
UIColor UIColor::greenColor() { return UIColor(0, 1, 0, 1); }
UIColor UIColor::blueColor() { return UIColor(0, 0, 1, 1); }
UIColor UIColor::cyanColor() { return UIColor(0, 1, 1, 1); }
UIColor UIColor::yellowColor() { return UIColor(1, 1, 0, 1); }
UIColor UIColor::magentaColor() { return UIColor(1, 0, 1, 1); }
UIColor UIColor::orangeColor() { return UIColor(1, 0.5, 0, 1); }
UIColor UIColor::purpleColor() { return UIColor(0.5, 0, 0.5, 1); }
UIColor UIColor::brownColor() { return UIColor(0.6, 0.4, 0.2, 1); }
// Equal to a default-constructed UIColor. Equality compares all four components, so white with
// zero alpha is a different colour.
UIColor UIColor::clearColor() { return UIColor(0, 0, 0, 0); }

UIColor UIColor::colorWithAlphaComponent(CGFloat alpha) const {
  // Replaces the alpha rather than scaling it: 0.5 on a half-transparent colour gives 0.5, not
  // 0.25.
  return UIColor(red_, green_, blue_, alpha);
}

bool UIColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
  if (red) *red = red_;
  if (green) *green = green_;
  if (blue) *blue = blue_;
  if (alpha) *alpha = alpha_;
  return true;
}

bool UIColor::getWhite(CGFloat* white, CGFloat* alpha) const {
  // A weighted sum, not an average: pure green gives 0.587, pure blue 0.114. The weights add up to
  // 1, so a grey gives back its own level, up to rounding.
  if (white) *white = 0.299 * red_ + 0.587 * green_ + 0.114 * blue_;
  if (alpha) *alpha = alpha_;
  return true;
}

void UIColor::setFill() const {
  if (CGContextRef context = UIGraphicsGetCurrentContext()) {
    CGContextSetFillColorWithColor(context, *this);
  }
}

void UIColor::setStroke() const {
  if (CGContextRef context = UIGraphicsGetCurrentContext()) {
    CGContextSetStrokeColorWithColor(context, *this);
  }
}

void UIColor::set() const {
  setFill();
  setStroke();
}
