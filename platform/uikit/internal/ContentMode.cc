/*
 * Places content of a given size within a view's bounds: the aspect modes scale it evenly, the
 * edge, corner and centre modes keep its size and only align it, and other modes fill the bounds.
 */
#include "platform/uikit/internal/ContentMode.h"

#include <algorithm>

namespace platform::uikit {

CGRect contentRect(UIViewContentMode mode, CGRect bounds, CGSize size) {
  CGFloat bw = bounds.size.width, bh = bounds.size.height;
  CGFloat x0 = bounds.origin.x, y0 = bounds.origin.y;
  // Also keeps the ratios below from dividing by zero.
  if (size.width <= 0 || size.height <= 0) return bounds;
  switch (mode) {
    case UIViewContentModeScaleAspectFit:
    case UIViewContentModeScaleAspectFill: {
      CGFloat sx = bw / size.width, sy = bh / size.height;
      // The smaller ratio keeps both sides inside the bounds, the larger covers them. For 200 x
      // 200 in 100 x 50 the ratios are 0.5 and 0.25: fit gives 50 x 50 inset 25 from the left,
      // fill gives 100 x 100 starting 25 above the top.
      CGFloat s = mode == UIViewContentModeScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      CGFloat w = size.width * s, h = size.height * s;
      return CGRectMake(x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h);
    }
    case UIViewContentModeCenter:
      return CGRectMake(x0 + (bw - size.width) / 2, y0 + (bh - size.height) / 2, size.width,
                        size.height);
    case UIViewContentModeTop:
      return CGRectMake(x0 + (bw - size.width) / 2, y0, size.width, size.height);
    case UIViewContentModeBottom:
      return CGRectMake(x0 + (bw - size.width) / 2, y0 + bh - size.height, size.width,
                        size.height);
    case UIViewContentModeLeft:
      return CGRectMake(x0, y0 + (bh - size.height) / 2, size.width, size.height);
    case UIViewContentModeRight:
      return CGRectMake(x0 + bw - size.width, y0 + (bh - size.height) / 2, size.width,
                        size.height);
    case UIViewContentModeTopLeft:
      return CGRectMake(x0, y0, size.width, size.height);
    case UIViewContentModeTopRight:
      return CGRectMake(x0 + bw - size.width, y0, size.width, size.height);
    case UIViewContentModeBottomLeft:
      return CGRectMake(x0, y0 + bh - size.height, size.width, size.height);
    case UIViewContentModeBottomRight:
      return CGRectMake(x0 + bw - size.width, y0 + bh - size.height, size.width, size.height);
    default:
      return bounds;
  }
}

}  // namespace platform::uikit
