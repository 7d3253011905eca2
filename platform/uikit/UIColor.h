#pragma once

#include "platform/uikit/CGGeometry.h"

// A colour in device RGB with alpha, each component from 0 to 1. Plain value; any thread.
// A property that may hold "no colour" takes std::optional<UIColor>.
class UIColor {
 public:
  UIColor() = default;
  UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

  static UIColor colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static UIColor colorWithWhite(CGFloat white, CGFloat alpha);

  static UIColor blackColor();
  static UIColor darkGrayColor();
  static UIColor lightGrayColor();
  static UIColor whiteColor();
  static UIColor grayColor();
  static UIColor redColor();
  static UIColor greenColor();
  static UIColor blueColor();
  static UIColor cyanColor();
  static UIColor yellowColor();
  static UIColor magentaColor();
  static UIColor orangeColor();
  static UIColor purpleColor();
  static UIColor brownColor();
  static UIColor clearColor();

  UIColor colorWithAlphaComponent(CGFloat alpha) const;
  // Always succeeds; each pointer may be null.
  bool getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
  bool getWhite(CGFloat* white, CGFloat* alpha) const;

  // Makes this the fill or stroke colour of the current drawing context (UIGraphics).
  void setFill() const;
  void setStroke() const;
  void set() const;

  CGFloat red() const { return red_; }
  CGFloat green() const { return green_; }
  CGFloat blue() const { return blue_; }
  CGFloat alpha() const { return alpha_; }

  bool operator==(const UIColor&) const = default;

 private:
  CGFloat red_ = 0;
  CGFloat green_ = 0;
  CGFloat blue_ = 0;
  CGFloat alpha_ = 0;
};
