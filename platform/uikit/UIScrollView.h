#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UIScrollView;

namespace platform::uikit {
class TestUser;
}

// Told as a scroll view scrolls, is dragged and zoomed. Optional methods.
class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(UIScrollView& /*scrollView*/) {}
  // `targetContentOffset` may be changed to end the drag elsewhere.
  virtual void scrollViewWillEndDragging(UIScrollView& /*scrollView*/, CGPoint /*velocity*/,
                                         CGPoint* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(UIScrollView& /*scrollView*/, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(UIScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDecelerating(UIScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndScrollingAnimation(UIScrollView& /*scrollView*/) {}
  virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView& /*scrollView*/) {
    return nullptr;
  }
  virtual void scrollViewDidZoom(UIScrollView& /*scrollView*/) {}
  virtual bool scrollViewShouldScrollToTop(UIScrollView& /*scrollView*/) { return true; }
};

// Watches a scroll view from inside it, as key-value observing does on the platform: told after
// the content offset changed (before the delegate hears of it) and after a drag began or ended
// (isDragging tells which). Components that live in a scroll view (pull-to-refresh controls) use
// it; screens use the delegate. Optional methods.
class UIScrollViewObserver {
 public:
  virtual ~UIScrollViewObserver() = default;
  virtual void scrollViewContentOffsetDidChange(UIScrollView& /*scrollView*/) {}
  virtual void scrollViewPanStateDidChange(UIScrollView& /*scrollView*/) {}
};

enum UIScrollViewKeyboardDismissMode {
  UIScrollViewKeyboardDismissModeNone = 0,
  UIScrollViewKeyboardDismissModeOnDrag = 1,
  UIScrollViewKeyboardDismissModeInteractive = 2,
};

// A view that shows part of a larger content: `contentOffset` is the bounds' origin, so
// subviews placed in content coordinates move as it changes. A user drags it through
// platform::uikit::TestUser (drag beyond the ends bounces back when `bounces`; paging snaps to
// whole pages); programs set the offset. Clips to its bounds. Main thread only.
class UIScrollView : public UIView {
 public:
  UIScrollView();
  explicit UIScrollView(CGRect frame);

  CGSize contentSize;
  UIEdgeInsets contentInset;
  UIEdgeInsets scrollIndicatorInsets;
  CGPoint contentOffset() const { return bounds().origin; }
  // Calls scrollViewDidScroll when the offset changes.
  void setContentOffset(CGPoint offset);
  // Animated, the delegate also hears scrollViewDidEndScrollingAnimation on the next run-loop
  // pass.
  void setContentOffset(CGPoint offset, bool animated);
  // Scrolls just enough to show the rectangle (content coordinates).
  void scrollRectToVisible(CGRect rect, bool animated);
  // The offsets a user can rest at: from minus the top/left inset to the content's far end.
  CGPoint minimumContentOffset() const;
  CGPoint maximumContentOffset() const;

  bool scrollEnabled = true;
  bool isScrollEnabled() const { return scrollEnabled; }
  bool pagingEnabled = false;
  bool isPagingEnabled() const { return pagingEnabled; }
  bool bounces = true;
  bool alwaysBounceVertical = false;
  bool alwaysBounceHorizontal = false;
  bool showsHorizontalScrollIndicator = true;
  bool showsVerticalScrollIndicator = true;
  bool directionalLockEnabled = false;
  bool scrollsToTop = true;
  bool delaysContentTouches = true;
  UIScrollViewKeyboardDismissMode keyboardDismissMode = UIScrollViewKeyboardDismissModeNone;

  CGFloat minimumZoomScale = 1;
  CGFloat maximumZoomScale = 1;
  CGFloat zoomScale() const { return zoomScale_; }
  // Clamped to the limits; scales the delegate's zooming view and tells scrollViewDidZoom.
  void setZoomScale(CGFloat scale, bool animated = false);

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isTracking() const { return dragging_; }
  // A finger on the view or lifted, for tests that move it step by step (TestUser::drag does
  // the whole drag).
  void setDraggingForTest(bool dragging) { setDragging(dragging); }

  // Observers are held weakly and told in the order they were added; one that is gone is
  // skipped. Adding one twice does nothing.
  void addScrollObserver(const std::shared_ptr<UIScrollViewObserver>& observer);
  void removeScrollObserver(const UIScrollViewObserver* observer);

  std::shared_ptr<UIScrollViewDelegate> delegate() const { return scrollDelegate(); }
  void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) {
    scrollDelegate_ = std::move(delegate);
  }

 protected:
  // Subclasses that place content by the offset (lists) react here; called after the offset
  // changed and before the delegate hears of it.
  virtual void contentOffsetDidChange() {}
  // The delegate as a scroll view's (subclasses hide `delegate` with their own kind).
  std::shared_ptr<UIScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

 private:
  friend class platform::uikit::TestUser;

  // For TestUser: a drag began or ended.
  void setDragging(bool dragging);
  template <class Call>
  void tellObservers(Call call);

  std::weak_ptr<UIScrollViewDelegate> scrollDelegate_;
  std::vector<std::weak_ptr<UIScrollViewObserver>> observers_;
  CGFloat zoomScale_ = 1;
  bool dragging_ = false;
  bool decelerating_ = false;
};
