/*
 * Does the arithmetic on rectangles and converts points, sizes and rectangles to and from text.
 * Functions that compare or combine edges standardise their input first, so a negative width or
 * height counts as the same area measured from the other side. CGRectNull means no rectangle at
 * all, and containment, intersection, union and rounding test for it before computing with its
 * infinite origin.
 */
#include "platform/uikit/CGGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

const CGRect CGRectNull{
    {std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()}, {0, 0}};

CGFloat CGRectGetWidth(CGRect rect) { return std::fabs(rect.size.width); }
CGFloat CGRectGetHeight(CGRect rect) { return std::fabs(rect.size.height); }

// One infinite coordinate is enough, whatever its sign, and the size is not looked at.
bool CGRectIsNull(CGRect rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }
// A negative width or height is not empty, since it still covers an area once standardised.
bool CGRectIsEmpty(CGRect rect) {
  return CGRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0;
}
bool CGRectEqualToRect(CGRect a, CGRect b) { return CGRectStandardize(a) == CGRectStandardize(b); }
bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }
bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }

bool CGRectContainsPoint(CGRect rect, CGPoint point) {
  if (CGRectIsNull(rect)) return false;
  rect = CGRectStandardize(rect);
  return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width &&
         point.y >= rect.origin.y && point.y < rect.origin.y + rect.size.height;
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
  if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
  outer = CGRectStandardize(outer);
  inner = CGRectStandardize(inner);
  // Edges may coincide here, unlike in the point test, so a rectangle contains itself.
  return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
         CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) &&
         CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  CGFloat x0 = std::max(a.origin.x, b.origin.x);
  CGFloat y0 = std::max(a.origin.y, b.origin.y);
  CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
  CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
  // Strict comparison: spans 0 to 10 and 10 to 20 that only touch give a rectangle at 10 with
  // width 0, not CGRectNull.
  if (x1 < x0 || y1 < y0) return CGRectNull;
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(CGRect a, CGRect b) {
  CGRect common = CGRectIntersection(a, b);
  // Asks for a real area, so rectangles that merely share an edge do not intersect.
  return !CGRectIsNull(common) && common.size.width > 0 && common.size.height > 0;
}

CGRect CGRectUnion(CGRect a, CGRect b) {
  // Null adds nothing to a union, so a running union can start from CGRectNull. The other
  // rectangle comes back as it was given, not standardised.
  if (CGRectIsNull(a)) return b;
  if (CGRectIsNull(b)) return a;
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  CGFloat x0 = std::min(a.origin.x, b.origin.x);
  CGFloat y0 = std::min(a.origin.y, b.origin.y);
  CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
  CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectOffset(CGRect rect, CGFloat dx, CGFloat dy) {
  rect.origin.x += dx;
  rect.origin.y += dy;
  return rect;
}

CGRect CGRectInset(CGRect rect, CGFloat dx, CGFloat dy) {
  rect = CGRectStandardize(rect);
  rect.origin.x += dx;
  rect.origin.y += dy;
  // Both sides move in, hence twice dx: a width of 10 inset by 4 leaves 2, by 5 leaves 0, and by 6
  // gives -2 and so CGRectNull. Negative insets grow the rectangle.
  rect.size.width -= 2 * dx;
  rect.size.height -= 2 * dy;
  if (rect.size.width < 0 || rect.size.height < 0) return CGRectNull;
  return rect;
}

CGRect CGRectIntegral(CGRect rect) {
  if (CGRectIsNull(rect)) return rect;
  rect = CGRectStandardize(rect);
  // Rounds the edges outwards, not the size, so the result covers the input: x 1.5 with width 2
  // ends at 3.5 and becomes x 1 with width 3.
  CGFloat x0 = std::floor(rect.origin.x);
  CGFloat y0 = std::floor(rect.origin.y);
  CGFloat x1 = std::ceil(CGRectGetMaxX(rect));
  CGFloat y1 = std::ceil(CGRectGetMaxY(rect));
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

namespace {

std::string number(CGFloat value) {
  char buffer[64];
  // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3; a value read back
  // may therefore differ in its last bits.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// Reads every number in the text, in order; braces, commas and spaces separate them.
std::vector<CGFloat> numbersIn(const std::string& text) {
  std::vector<CGFloat> values;
  const char* p = text.c_str();
  while (*p != '\0') {
    if (*p == '{' || *p == '}' || *p == ',' || *p == ' ') {
      ++p;
      continue;
    }
    char* end = nullptr;
    CGFloat value = std::strtod(p, &end);
    // Text that starts no number discards the values read so far, and the empty list makes the
    // parsers below return zero.
    if (end == p) return {};
    values.push_back(value);
    p = end;
  }
  return values;
}

}  // namespace

std::string NSStringFromCGPoint(CGPoint point) {
  return "{" + number(point.x) + ", " + number(point.y) + "}";
}
std::string NSStringFromCGSize(CGSize size) {
  return "{" + number(size.width) + ", " + number(size.height) + "}";
}
std::string NSStringFromCGRect(CGRect rect) {
  return "{" + NSStringFromCGPoint(rect.origin) + ", " + NSStringFromCGSize(rect.size) + "}";
}

CGRect CGRectFromString(const std::string& text) {
  std::vector<CGFloat> v = numbersIn(text);
  // Only the count is checked, not where the braces stand, so "1 2 3 4" reads as a rectangle too.
  if (v.size() != 4) return CGRectZero;
  return CGRectMake(v[0], v[1], v[2], v[3]);
}
CGPoint CGPointFromString(const std::string& text) {
  std::vector<CGFloat> v = numbersIn(text);
  if (v.size() != 2) return CGPointZero;
  return CGPointMake(v[0], v[1]);
}
CGSize CGSizeFromString(const std::string& text) {
  std::vector<CGFloat> v = numbersIn(text);
  if (v.size() != 2) return CGSizeZero;
  return CGSizeMake(v[0], v[1]);
}
