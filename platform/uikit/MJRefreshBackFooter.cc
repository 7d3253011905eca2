/*
 * Turns a scroll view's offset and drags into the states of a pull-up footer, and lends the scroll
 * view extra bottom inset while a refresh runs. offsetDidChange and panStateDidChange both start a
 * refresh through beginRefreshing, which comes back into setState here. setState adds the inset,
 * keeps the added amount in insetBottomDelta_ and takes it off on leaving the refreshing state.
 * The thresholds rest on scrollViewOriginalInset, which the base does not update during a refresh,
 * so the lent inset does not shift them.
 */
#include "platform/uikit/MJRefreshBackFooter.h"

#include <algorithm>

void MJRefreshBackFooter::prepare() {
  MJRefreshComponent::prepare();
  setHeight(kDefaultHeight);
}

void MJRefreshBackFooter::placeInScrollView(const UIScrollView& scrollView, CGRect& frame) const {
  // Below the content, or below the visible area when the content is shorter than it.
  const UIEdgeInsets original = scrollViewOriginalInset();
  const CGFloat visible = scrollView.bounds().size.height - original.top - original.bottom;
  frame.origin.y = std::max(scrollView.contentSize.height, visible);
}

void MJRefreshBackFooter::contentSizeDidChange(UIScrollView& /*scrollView*/) { setNeedsLayout(); }

// Negative when the content is shorter: content 200 in a 667 view without insets gives -467.
// setState turns that into the gap to fill.
CGFloat MJRefreshBackFooter::heightForContentBreakView(const UIScrollView& scrollView) const {
  const UIEdgeInsets original = scrollViewOriginalInset();
  const CGFloat visible = scrollView.bounds().size.height - original.bottom - original.top;
  return scrollView.contentSize.height - visible;
}

CGFloat MJRefreshBackFooter::happenOffsetY(const UIScrollView& scrollView) const {
  const CGFloat beyond = heightForContentBreakView(scrollView);
  const CGFloat top = scrollViewOriginalInset().top;
  // With content 1320, height 667 and top inset 20, visible is 647, beyond 673 and the result 653,
  // where the bottom of the view meets the end of the content.
  return beyond > 0 ? beyond - top : -top;
}

void MJRefreshBackFooter::offsetDidChange(UIScrollView& scrollView) {
  const CGFloat offsetY = scrollView.contentOffset().y;
  const CGFloat happen = happenOffsetY(scrollView);
  if (offsetY <= happen) return;
  const CGFloat height = frame().size.height;
  const CGFloat percent = height > 0 ? (offsetY - happen) / height : 0;
  if (state() == MJRefreshStateNoMoreData) {
    setPullingPercent(percent);
    return;
  }
  if (scrollView.isDragging()) {
    setPullingPercent(percent);
    const CGFloat normalToPulling = happen + height;
    if (state() == MJRefreshStateIdle && offsetY > normalToPulling) {
      setState(MJRefreshStatePulling);
    } else if (state() == MJRefreshStatePulling && offsetY <= normalToPulling) {
      setState(MJRefreshStateIdle);
    }
  } else if (state() == MJRefreshStatePulling) {
    // Let go past the threshold. panStateDidChange may see the same release; whichever comes
    // second no longer finds the pulling state.
    beginRefreshing();
  } else if (percent < 1) {
    setPullingPercent(percent);
  }
}

void MJRefreshBackFooter::panStateDidChange(UIScrollView& scrollView) {
  if (!scrollView.isDragging() && state() == MJRefreshStatePulling) beginRefreshing();
}

void MJRefreshBackFooter::endRefreshingWithNoMoreData() {
  prepareIfNeeded();
  setState(MJRefreshStateNoMoreData);
}

void MJRefreshBackFooter::resetNoMoreData() {
  prepareIfNeeded();
  setState(MJRefreshStateIdle);
}

void MJRefreshBackFooter::setState(MJRefreshState state) {
  const MJRefreshState old = this->state();
  if (state == old) return;
  // The state changes before the inset and offset, so that the offset callback of a starting
  // refresh does not read the footer's own addition as original inset.
  MJRefreshComponent::setState(state);
  std::shared_ptr<UIScrollView> scroll = scrollView();
  const bool leavingRefresh = old == MJRefreshStateRefreshing &&
                              (state == MJRefreshStateIdle || state == MJRefreshStateNoMoreData);
  if (leavingRefresh) {
    if (scroll) {
      UIEdgeInsets inset = scroll->contentInset;
      inset.bottom -= insetBottomDelta_;
      scroll->contentInset = inset;
      CGPoint offset = scroll->contentOffset();
      const CGFloat maximum = scroll->maximumContentOffset().y;
      if (offset.y > maximum) scroll->setContentOffset(CGPointMake(offset.x, maximum));
    }
    insetBottomDelta_ = 0;
    finishRefreshing();
    return;
  }
  if (state != MJRefreshStateRefreshing) return;
  if (scroll) {
    UIEdgeInsets inset = scroll->contentInset;
    const CGFloat height = frame().size.height;
    // When the content is shorter than the view, the footer sits lower by the gap.
    const CGFloat gap = std::max<CGFloat>(0, -heightForContentBreakView(*scroll));
    // Content 200 in a 667 view: gap 467, delta 511, so the list can rest at offset 200 + 511 -
    // 667 = 44, the footer's height.
    insetBottomDelta_ = height + gap;
    inset.bottom += insetBottomDelta_;
    scroll->contentInset = inset;
    scroll->setContentOffset(
        CGPointMake(scroll->contentOffset().x, happenOffsetY(*scroll) + height));
  }
  executeRefreshingCallbackWhenInsetSettles();
}
