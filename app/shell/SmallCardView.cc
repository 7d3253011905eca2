/*
 * Paints the card's background with Core Graphics, building the gradient anew on each draw from
 * the current colour fields.
 */
#include "app/shell/SmallCardView.h"

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"

namespace {

constexpr double kComponentMax = 255;

}  // namespace

void SmallCardView::drawRect(CGRect /*rect*/) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (c == nullptr) return;
  // Red, green, blue and alpha for each end: 255 / 255 = 1 is full strength, and the alpha of 1
  // keeps the card opaque.
  const CGFloat components[] = {
      float1 / kComponentMax, float2 / kComponentMax, float3 / kComponentMax, 1,
      float4 / kComponentMax, float5 / kComponentMax, float6 / kComponentMax, 1,
  };
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, nullptr, 2);
  const CGSize size = bounds().size;
  CGContextDrawLinearGradient(c, gradient, CGPointMake(0, 0), CGPointMake(size.width, size.height),
                              kCGGradientDrawsBeforeStartLocation);
  CGGradientRelease(gradient);
  CGColorSpaceRelease(space);
}
