/*
 * Paints a vertical gradient over a clear background, so that whatever lies beneath the view shows
 * through.
 */
#include "app/feed/PicShadeView.h"

#include <vector>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"

PicShadeView::PicShadeView(CGRect frame) : UIView(frame) {
  backgroundColor = UIColor::clearColor();
}

void PicShadeView::drawRect(CGRect rect) {
  std::vector<UIColor> colours;
  for (int step = 0; step <= 5; ++step) colours.emplace_back(0, 0, 0, step / 10.0);
  // Null locations spread the six colours evenly: in a rect 100 high, alpha 0.2 falls at y = 40.
  auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), colours, nullptr);
  CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), gradient, CGPointMake(0, 0),
                              CGPointMake(0, rect.size.height), 0);
}
