/*
 * Checks the geometry helpers against values worked out by hand. Comparisons are exact where the
 * inputs and results are plain numbers; an inverse or a rotation brings in rounding, so those
 * allow 1e-9.
 */
#include "platform/uikit/CGGeometry.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/uikit/CGAffineTransform.h"
#include "platform/uikit/UIGeometry.h"

namespace {

TEST(CGGeometry, RectanglesMeetAndContainAsThePlatformDoes) {
  CGRect a = CGRectMake(0, 0, 100, 50);
  EXPECT_TRUE(CGRectContainsPoint(a, CGPointMake(0, 0)));
  EXPECT_FALSE(CGRectContainsPoint(a, CGPointMake(100, 10)));  // the maximum edge is outside
  // `a` covers x 0 to 100 and the other x 50 to 150, which leaves 50 in width; y 25 to 50 leaves
  // 25 in height.
  EXPECT_EQ(CGRectIntersection(a, CGRectMake(50, 25, 100, 100)), CGRectMake(50, 25, 50, 25));
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectMake(200, 0, 10, 10))));
  EXPECT_FALSE(CGRectIntersectsRect(a, CGRectMake(100, 0, 10, 10)));  // touching edges only
  EXPECT_EQ(CGRectUnion(a, CGRectNull), a);
  // The rectangle covers x 6 to 10; adding the raw width to the origin would give 6.
  EXPECT_EQ(CGRectGetMaxX(CGRectMake(10, 0, -4, 1)), 10);  // negative width is standardised
  EXPECT_EQ(CGRectInset(a, 10, 5), CGRectMake(10, 5, 80, 40));
  // Insets run top, left, bottom, right: 100 - 2 - 4 = 94 and 50 - 1 - 3 = 46.
  EXPECT_EQ(UIEdgeInsetsInsetRect(a, UIEdgeInsetsMake(1, 2, 3, 4)), CGRectMake(2, 1, 94, 46));
}

TEST(CGGeometry, TextFormsRoundTrip) {
  CGRect rect = CGRectMake(0, 451, 375, 216.5);
  EXPECT_EQ(NSStringFromCGRect(rect), "{{0, 451}, {375, 216.5}}");
  EXPECT_EQ(CGRectFromString(NSStringFromCGRect(rect)), rect);
  EXPECT_EQ(CGRectFromString("not a rect"), CGRectZero);
  EXPECT_EQ(CGPointFromString("{3, -4}"), CGPointMake(3, -4));
}

TEST(CGAffineTransform, ComposesInvertsAndMapsRectangles) {
  // (1, 1) moves to (11, 1) and scales to (22, 3); the other order would give (12, 3).
  CGAffineTransform t = CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 3), 10, 0);
  // Translation first, then the scale.
  EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(1, 1), t), CGPointMake(22, 3));
  CGPoint back = CGPointApplyAffineTransform(CGPointMake(22, 3), CGAffineTransformInvert(t));
  EXPECT_NEAR(back.x, 1, 1e-9);
  EXPECT_NEAR(back.y, 1, 1e-9);

  // A quarter turn sends (x, y) to (-y, x), so x runs from -10 to 0 and the sides swap.
  CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, 20, 10),
                                             CGAffineTransformMakeRotation(M_PI / 2));
  EXPECT_NEAR(turned.origin.x, -10, 1e-9);
  EXPECT_NEAR(turned.size.width, 10, 1e-9);
  EXPECT_NEAR(turned.size.height, 20, 1e-9);
}

}  // namespace
