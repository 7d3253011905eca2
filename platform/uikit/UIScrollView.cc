/*
 * Scrolls by moving the origin of the view's bounds, which is the content offset itself. Each real
 * move runs the subclass hook, then the observers, then the scroll delegate. Observers are held
 * weakly and told from a copy of the list. Offset limits come from the content size and insets,
 * but only scrollRectToVisible applies them here; setContentOffset takes any offset.
 */
#include "platform/uikit/UIScrollView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CALayer.h"

UIScrollView::UIScrollView() : UIScrollView(CGRectZero) {}

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

void UIScrollView::setContentOffset(CGPoint offset) {
  CGRect b = bounds();
  // An unchanged offset tells nobody, which also stops a listener that sets the same offset again
  // from recursing.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  contentOffsetDidChange();
  tellObservers([this](UIScrollViewObserver& o) { o.scrollViewContentOffsetDidChange(*this); });
  if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

void UIScrollView::addScrollObserver(const std::shared_ptr<UIScrollViewObserver>& observer) {
  if (!observer) return;
  for (const auto& weak : observers_) {
    // Adding an observer twice would tell it twice, so a repeat is dropped.
    if (weak.lock() == observer) return;
  }
  // Room for the usual pair (a refresh header and footer) at once.
  if (observers_.empty()) observers_.reserve(2);
  observers_.push_back(observer);
}

void UIScrollView::removeScrollObserver(const UIScrollViewObserver* observer) {
  // Also sweeps out entries whose observer has died.
  std::erase_if(observers_, [observer](const std::weak_ptr<UIScrollViewObserver>& weak) {
    auto held = weak.lock();
    return !held || held.get() == observer;
  });
}

void UIScrollView::setDragging(bool dragging) {
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  tellObservers([this](UIScrollViewObserver& o) { o.scrollViewPanStateDidChange(*this); });
}

template <class Call>
void UIScrollView::tellObservers(Call call) {
  // A copy: an observer may add or remove observers while it is told.
  std::vector<std::weak_ptr<UIScrollViewObserver>> observers = observers_;
  // Keeps the view alive for the loop even if an observer drops the last reference to it.
  std::shared_ptr<UIResponder> keep = weak_from_this().lock();
  for (const auto& weak : observers) {
    if (auto observer = weak.lock()) call(*observer);
  }
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
  // Compared before the move, because afterwards the two offsets are equal.
  bool moved = !(contentOffset() == offset);
  setContentOffset(offset);
  if (!animated || !moved) return;
  // Held weakly, so the posted message does not prolong the view's life.
  std::weak_ptr<UIScrollView> weak = sharedAs<UIScrollView>();
  platform::RunLoop::main().post([weak] {
    auto view = weak.lock();
    if (!view) return;
    if (auto d = view->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*view);
  });
}

CGPoint UIScrollView::minimumContentOffset() const {
  return CGPointMake(-contentInset.left, -contentInset.top);
}

CGPoint UIScrollView::maximumContentOffset() const {
  CGSize size = bounds().size;
  CGPoint minimum = minimumContentOffset();
  // Content shorter than the view cannot scroll: 500 in a height of 600 without insets gives
  // max(0, -100) = 0. This also keeps the maximum at or above the minimum, as the clamps in
  // scrollRectToVisible need.
  return CGPointMake(std::max(minimum.x, contentSize.width + contentInset.right - size.width),
                     std::max(minimum.y, contentSize.height + contentInset.bottom - size.height));
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
  CGPoint offset = contentOffset();
  CGSize size = bounds().size;
  if (CGRectGetMaxY(rect) > offset.y + size.height) offset.y = CGRectGetMaxY(rect) - size.height;
  // Tested after the far edge so that the top wins for a rect taller than the view: with height
  // 100 and a rect from 50 to 250, the offset goes to 150, then back to 50.
  if (rect.origin.y < offset.y) offset.y = rect.origin.y;
  if (CGRectGetMaxX(rect) > offset.x + size.width) offset.x = CGRectGetMaxX(rect) - size.width;
  if (rect.origin.x < offset.x) offset.x = rect.origin.x;
  CGPoint minimum = minimumContentOffset(), maximum = maximumContentOffset();
  offset.x = std::clamp(offset.x, minimum.x, maximum.x);
  offset.y = std::clamp(offset.y, minimum.y, maximum.y);
  setContentOffset(offset, animated);
}

void UIScrollView::setZoomScale(CGFloat scale, bool) {
  // A maximum below the minimum counts as the minimum, since std::clamp needs an ordered range.
  scale = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
  if (scale == zoomScale_) return;
  // Stored before the delegate is looked up, so the scale holds even without one.
  zoomScale_ = scale;
  auto d = scrollDelegate();
  if (!d) return;
  if (std::shared_ptr<UIView> zooming = d->viewForZoomingInScrollView(*this)) {
    zooming->setTransform(CGAffineTransformMakeScale(scale, scale));
  }
  d->scrollViewDidZoom(*this);
}
