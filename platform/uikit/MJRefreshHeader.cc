/*
 * Drives the pull-down header from the scroll view's offset and drags, and holds the list down by
 * an extra top inset during a refresh. offsetDidChange switches between idle and pulling, a
 * release seen there or in panStateDidChange calls beginRefreshing, and setState then adds the
 * inset and remembers it in insetTopDelta_ until the state returns to idle.
 */
#include "platform/uikit/MJRefreshHeader.h"

#include <algorithm>

void MJRefreshHeader::prepare() {
  MJRefreshComponent::prepare();
  setHeight(preparedHeight());
}

void MJRefreshHeader::placeInScrollView(const UIScrollView& /*scrollView*/, CGRect& frame) const {
  frame.origin.y = -frame.size.height - ignoredScrollViewContentInsetTop;
}

void MJRefreshHeader::offsetDidChange(UIScrollView& scrollView) {
  const CGFloat offsetY = scrollView.contentOffset().y;
  // The offset at which the header's bottom edge comes into sight.
  const CGFloat happenOffsetY = -scrollViewOriginalInset().top;
  // Equality passes, so coming back to rest sets the percentage to 0.
  if (offsetY > happenOffsetY) return;
  const CGFloat height = frame().size.height;
  const CGFloat normalToPulling = happenOffsetY - height;
  const CGFloat percent = height > 0 ? (happenOffsetY - offsetY) / height : 0;
  if (scrollView.isDragging()) {
    setPullingPercent(percent);
    if (state() == MJRefreshStateIdle && offsetY < normalToPulling) {
      setState(MJRefreshStatePulling);
    } else if (state() == MJRefreshStatePulling && offsetY >= normalToPulling) {
      setState(MJRefreshStateIdle);
    }
  } else if (state() == MJRefreshStatePulling) {
    beginRefreshing();
  } else if (percent < 1) {
    setPullingPercent(percent);
  }
}

void MJRefreshHeader::panStateDidChange(UIScrollView& scrollView) {
  if (!scrollView.isDragging() && state() == MJRefreshStatePulling) beginRefreshing();
}

void MJRefreshHeader::setState(MJRefreshState state) {
  const MJRefreshState old = this->state();
  if (state == old) return;
  // Set first, so that moving the offset for a starting refresh does not make the base read the
  // enlarged inset as the original one.
  MJRefreshComponent::setState(state);
  std::shared_ptr<UIScrollView> scroll = scrollView();
  if (state == MJRefreshStateIdle && old == MJRefreshStateRefreshing) {
    if (scroll) {
      UIEdgeInsets inset = scroll->contentInset;
      inset.top -= insetTopDelta_;
      scroll->contentInset = inset;
      CGPoint offset = scroll->contentOffset();
      if (offset.y < -inset.top) scroll->setContentOffset(CGPointMake(offset.x, -inset.top));
    }
    insetTopDelta_ = 0;
    finishRefreshing();
    return;
  }
  if (state != MJRefreshStateRefreshing) return;
  if (scroll) {
    const UIEdgeInsets original = scrollViewOriginalInset();
    UIEdgeInsets inset = scroll->contentInset;
    const CGFloat top = original.top + frame().size.height;
    // Measured against the present inset: with original and present top 20 and height 54, top is
    // 74, the delta 54 and the offset -74.
    insetTopDelta_ = top - inset.top;
    inset.top = top;
    scroll->contentInset = inset;
    scroll->setContentOffset(CGPointMake(scroll->contentOffset().x, -top));
  }
  executeRefreshingCallbackWhenInsetSettles();
}
