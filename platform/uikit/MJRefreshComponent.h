#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

#include "platform/uikit/UIScrollView.h"

// The states of a pull-to-refresh control.
enum MJRefreshState {
  MJRefreshStateIdle = 1,     // at rest
  MJRefreshStatePulling,      // pulled far enough: letting go starts a refresh
  MJRefreshStateRefreshing,   // the refresh action runs until endRefreshing
  MJRefreshStateWillRefresh,  // asked to refresh before it was on screen; refreshes once shown
  MJRefreshStateNoMoreData,   // a footer whose list has reached its end
};

// The base of the pull-to-refresh header and footers: a view that lives inside a scroll view
// (added with UIScrollViewMJRefresh), watches its offset and drags, keeps a state and runs the
// refresh action when a refresh begins.
//
// Subclasses give their look through the hooks: `prepare` (once, before first use: height and
// subviews), `makeSubviews` (subviews made when first needed instead), `placeSubviews` (at the
// first layout and whenever the control's size changed), `setState` and `setPullingPercent` (each
// calling the base step first). The action is one
// callable, standing for either the platform's target and action or its block. Main thread only;
// create with std::make_shared.
class MJRefreshComponent : public UIView, public UIScrollViewObserver {
 public:
  MJRefreshComponent();
  ~MJRefreshComponent() override;

  // The refresh action; may be empty.
  std::function<void()> refreshingBlock;
  void setRefreshingTarget(std::function<void()> action) { refreshingBlock = std::move(action); }
  // Run after a refresh began (after the action) and after one ended; may be empty.
  std::function<void()> beginRefreshingCompletionBlock;
  std::function<void()> endRefreshingCompletionBlock;

  // Starts a refresh as if the user had pulled; before the control is in a window, once it is.
  void beginRefreshing();
  // Back to idle (a footer: idle too, use endRefreshingWithNoMoreData for the end of a list).
  void endRefreshing();
  bool isRefreshing() const;

  MJRefreshState state() const { return state_; }
  // Subclasses extend, calling the base first; the base keeps the state.
  virtual void setState(MJRefreshState state);
  // How far the control has been pulled, 0 (not at all) to 1 (far enough) and beyond.
  CGFloat pullingPercent() const { return pullingPercent_; }
  virtual void setPullingPercent(CGFloat pullingPercent);
  // Fades the control in with the pulling percentage.
  bool automaticallyChangeAlpha = false;

  // The scroll view the control is in, or null.
  std::shared_ptr<UIScrollView> scrollView() const {
    std::shared_ptr<UIResponder> owner = scrollOwner_.lock();
    return owner ? std::shared_ptr<UIScrollView>(std::move(owner), scroll_) : nullptr;
  }
  // The scroll view's insets before the control changed them.
  UIEdgeInsets scrollViewOriginalInset() const { return originalInset_; }

  // Runs `prepare` and enters the idle state, once; the factories and the attach functions call
  // it, and every use does.
  void prepareIfNeeded();

  // Whether `view` is a T (a class with UIView as its one, non-virtual base of that kind), as
  // dynamic_cast would tell; the answer for the type last seen each way is kept, since a view's
  // type never changes. For the refresh controls' own searches.
  template <class T>
  static bool isKindOf(const UIView& view) {
    thread_local const std::type_info* lastYes = nullptr;
    thread_local const std::type_info* lastNo = nullptr;
    const std::type_info* type = &typeid(view);
    if (type == lastYes) return true;
    if (type == lastNo) return false;
    const bool yes = dynamic_cast<const T*>(&view) != nullptr;
    (yes ? lastYes : lastNo) = type;
    return yes;
  }

  // UIScrollViewObserver
  void scrollViewContentOffsetDidChange(UIScrollView& scrollView) override;
  void scrollViewPanStateDidChange(UIScrollView& scrollView) override;

  // UIView
  void willMoveToSuperview(UIView* newSuperview) override;
  void didMoveToWindow() override;
  void layoutSubviews() override;

 protected:
  virtual void prepare();
  // Makes the subviews a subclass leaves out of `prepare`, once: when the control may first show
  // (a layout or scroll puts it inside its scroll view's visible bounds), as it first leaves the
  // idle state, or when the subclass hands one out. They are left as making them in `prepare`
  // would have left them now: idle, placed for the size of the last layout.
  virtual void makeSubviews() {}
  // Runs `makeSubviews` once the control is prepared, if it has not run yet.
  void makeSubviewsIfNeeded();
  // Adds a subview made by `makeSubviews` where making it in `prepare` would have put it.
  void addMadeSubview(const std::shared_ptr<UIView>& subview);
  virtual void placeSubviews() {}
  // Moves `frame`, the control's rectangle the layout pass will set, to its place in the
  // scroll view (every layout pass).
  virtual void placeInScrollView(const UIScrollView& /*scrollView*/, CGRect& /*frame*/) const {}
  // Called only while the control is not refreshing.
  virtual void offsetDidChange(UIScrollView& /*scrollView*/) {}
  virtual void panStateDidChange(UIScrollView& /*scrollView*/) {}
  // Lays out the control when the scroll view's content size has changed.
  virtual void contentSizeDidChange(UIScrollView& /*scrollView*/) {}
  void executeRefreshingCallback();
  // Runs the refresh action on the next run-loop pass (when the platform's inset animation
  // would end), if the control is still refreshing then.
  void executeRefreshingCallbackWhenInsetSettles();
  // The common end of a refresh: hidden again when fading, percentage 0, the end block.
  void finishRefreshing();
  // A prepared control of type T with the action, for the subclasses' factories.
  template <class T>
  static std::shared_ptr<T> makeWithRefreshingBlock(std::function<void()> refreshingBlock) {
    auto control = std::make_shared<T>();
    control->refreshingBlock = std::move(refreshingBlock);
    control->prepareIfNeeded();
    return control;
  }
  // Whether a layout pass has placed the subviews yet (it always does at the first one).
  bool subviewsPlaced() const { return placedSize_.has_value(); }
  // The size the last layout pass placed the subviews for; empty before the first.
  const std::optional<CGSize>& placedSize() const { return placedSize_; }
  // Sets the control's height, keeping the rest of its frame.
  void setHeight(CGFloat height);
  // The control's rectangle follows its scroll view's bounds and content size.
  bool alwaysNeedsLayout() const override { return true; }

 private:
  void checkContentSize(UIScrollView& scrollView);
  // Whether the control, where it is now, can be seen through the scroll view.
  bool mayShowIn(const UIScrollView& scrollView) const { return mayShowIn(scrollView, frame()); }
  // The same for the control at `frame`.
  static bool mayShowIn(const UIScrollView& scrollView, CGRect frame);

  MJRefreshState state_ = static_cast<MJRefreshState>(0);
  CGFloat pullingPercent_ = 0;
  bool prepared_ = false;
  bool subviewsMade_ = false;
  size_t madeSubviewIndex_ = 0;  // where the next made subview goes
  // The scroll view the control is in, held weakly through its owner as its own type.
  std::weak_ptr<UIResponder> scrollOwner_;
  UIScrollView* scroll_ = nullptr;
  UIEdgeInsets originalInset_;
  CGSize lastContentSize_;
  std::optional<CGSize> placedSize_;  // the size at the last placeSubviews
};
