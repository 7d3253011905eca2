#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/MJRefreshComponent.h"

// The pull-up footer that shows below the end of a list (a "back" footer: it is out of sight
// until the user pulls past the end). Pulled up by more than its height past the end it enters
// the pulling state; let go there, it refreshes: the scroll view's bottom inset grows by the
// footer's height so the footer stays in sight, and the refresh action runs on the next run-loop
// pass. endRefreshing gives the inset back; endRefreshingWithNoMoreData does too and stays in
// the no-more-data state (no further refresh) until resetNoMoreData. Main thread only.
class MJRefreshBackFooter : public MJRefreshComponent {
 public:
  static constexpr CGFloat kDefaultHeight = 44;

  // A prepared footer of type T (MJRefreshBackFooter or a subclass) with the action.
  template <class T = MJRefreshBackFooter>
  static std::shared_ptr<T> footerWithRefreshingBlock(std::function<void()> refreshingBlock) {
    return makeWithRefreshingBlock<T>(std::move(refreshingBlock));
  }
  template <class T = MJRefreshBackFooter>
  static std::shared_ptr<T> footerWithRefreshingTarget(std::function<void()> action) {
    return footerWithRefreshingBlock<T>(std::move(action));
  }

  void endRefreshingWithNoMoreData();
  void resetNoMoreData();

  // MJRefreshComponent
  void setState(MJRefreshState state) override;

 protected:
  // MJRefreshComponent
  void prepare() override;
  void placeInScrollView(const UIScrollView& scrollView, CGRect& frame) const override;
  void offsetDidChange(UIScrollView& scrollView) override;
  void panStateDidChange(UIScrollView& scrollView) override;
  void contentSizeDidChange(UIScrollView& scrollView) override;

 private:
  // How far the content reaches beyond the visible height (0 when it is shorter).
  CGFloat heightForContentBreakView(const UIScrollView& scrollView) const;
  // The offset at which the footer's top edge comes into sight.
  CGFloat happenOffsetY(const UIScrollView& scrollView) const;

  CGFloat insetBottomDelta_ = 0;
};
