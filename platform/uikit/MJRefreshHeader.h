#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/MJRefreshComponent.h"

// The pull-down header: sits just above the scroll view's content. Pulled down by more than its
// height it enters the pulling state; let go there, it refreshes: the scroll view's top inset
// grows by the header's height so the header stays in sight, and the refresh action runs on the
// next run-loop pass (when the inset animation would end). endRefreshing gives the inset back.
// Main thread only.
class MJRefreshHeader : public MJRefreshComponent {
 public:
  static constexpr CGFloat kDefaultHeight = 54;

  // A prepared header of type T (MJRefreshHeader or a subclass) with the action.
  template <class T = MJRefreshHeader>
  static std::shared_ptr<T> headerWithRefreshingBlock(std::function<void()> refreshingBlock) {
    return makeWithRefreshingBlock<T>(std::move(refreshingBlock));
  }
  // The platform's target and action, as one callable.
  template <class T = MJRefreshHeader>
  static std::shared_ptr<T> headerWithRefreshingTarget(std::function<void()> action) {
    return headerWithRefreshingBlock<T>(std::move(action));
  }

  // Pixels of the scroll view's top inset the header ignores when placing itself.
  CGFloat ignoredScrollViewContentInsetTop = 0;

  // MJRefreshComponent
  void setState(MJRefreshState state) override;

 protected:
  // MJRefreshComponent
  void prepare() override;
  // The height prepare gives the header.
  virtual CGFloat preparedHeight() const { return kDefaultHeight; }
  void placeInScrollView(const UIScrollView& scrollView, CGRect& frame) const override;
  void offsetDidChange(UIScrollView& scrollView) override;
  void panStateDidChange(UIScrollView& scrollView) override;

 private:
  // The inset the header added while refreshing, given back when it ends.
  CGFloat insetTopDelta_ = 0;
};
