/*
 * Builds, combines, inverts and applies 2-D affine transforms as plain values with no shared
 * state. Translating, scaling and rotating each make a small transform and pass it to the
 * concatenation, which holds the one matrix product here. Points take the whole transform, sizes
 * leave out the translation, and rectangles go corner by corner through the point function.
 */
#include "platform/uikit/CGAffineTransform.h"

#include <algorithm>
#include <cmath>

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                        CGFloat ty) {
  return CGAffineTransform{a, b, c, d, tx, ty};
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return CGAffineTransform{1, 0, 0, 1, tx, ty};
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
  return CGAffineTransform{sx, 0, 0, sy, 0, 0};
}

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  CGFloat cosine = std::cos(angle);
  CGFloat sine = std::sin(angle);
  return CGAffineTransform{cosine, sine, -sine, cosine, 0, 0};
}

CGAffineTransform CGAffineTransformConcat(CGAffineTransform t, CGAffineTransform then) {
  return CGAffineTransform{t.a * then.a + t.b * then.c,
                           t.a * then.b + t.b * then.d,
                           t.c * then.a + t.d * then.c,
                           t.c * then.b + t.d * then.d,
                           t.tx * then.a + t.ty * then.c + then.tx,
                           t.tx * then.b + t.ty * then.d + then.ty};
}

// The new translation comes first in the product, so it is measured in the coordinates that t maps
// from: on a scale of 2, translating by (10, 0) gives tx = 20.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  CGFloat determinant = t.a * t.d - t.b * t.c;
  if (determinant == 0) return CGAffineTransformIdentity;
  CGAffineTransform inverse{
      t.d / determinant, -t.b / determinant, -t.c / determinant, t.a / determinant, 0, 0};
  // The inverse has to send (tx, ty) back to the origin, so the old translation goes through the
  // inverted 2x2 part and is negated: scale 2 with tx = 10 gives a = 0.5 and tx = -5.
  inverse.tx = -(t.tx * inverse.a + t.ty * inverse.c);
  inverse.ty = -(t.tx * inverse.b + t.ty * inverse.d);
  return inverse;
}

bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2) {
  return t1 == t2;
}

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return CGPoint{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  return CGSize{t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(CGRect rect, CGAffineTransform t) {
  rect = CGRectStandardize(rect);
  const CGPoint corners[] = {
      rect.origin,
      {CGRectGetMaxX(rect), rect.origin.y},
      {rect.origin.x, CGRectGetMaxY(rect)},
      {CGRectGetMaxX(rect), CGRectGetMaxY(rect)},
  };
  // Seeds the bounds with a real corner; starting from zeros would pull the origin into the
  // result.
  CGPoint first = CGPointApplyAffineTransform(corners[0], t);
  CGFloat x0 = first.x, x1 = first.x, y0 = first.y, y1 = first.y;
  for (const CGPoint& corner : corners) {
    CGPoint p = CGPointApplyAffineTransform(corner, t);
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
