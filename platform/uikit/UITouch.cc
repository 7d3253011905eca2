/*
 * Touch positions are kept in window coordinates and converted into a view's own space on request;
 * a null view returns them as stored.
 */
#include "platform/uikit/UITouch.h"

#include "platform/uikit/UIView.h"

UIWindow* UITouch::window() const { return view_ ? view_->window() : nullptr; }

CGPoint UITouch::locationInView(const UIView* view) const {
  if (!view) return location_;
  return view->convertPointFromView(location_, nullptr);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
  if (!view) return previous_;
  return view->convertPointFromView(previous_, nullptr);
}
