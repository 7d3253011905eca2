#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"

class SlideSwitchView;
class UIButton;
class UIImage;
class UIImageView;
class UIViewController;

// Feeds a slide-switch view its tabs and hears which one is chosen.
class SlideSwitchViewDelegate {
 public:
  virtual ~SlideSwitchViewDelegate() = default;
  virtual int64_t numberOfTab(SlideSwitchView& view) = 0;
  // The screen of tab `index` (its title names the tab, its view is the page); null for none.
  virtual std::shared_ptr<UIViewController> viewOfTab(SlideSwitchView& view, int64_t index) = 0;
  virtual void didselectTab(SlideSwitchView& /*view*/, int64_t /*index*/) {}
};

// A tabbed slide-switch view: a bar of titled tabs along the top with a shadow picture under the
// selected one, and the tabs' pages side by side in a paging scroll view below. A tap on a tab,
// a swipe to another page, or a selection made by code that changes the tab are all reported to
// the delegate as a tab choice. Main thread only.
class SlideSwitchView : public UIView, public UIScrollViewDelegate {
 public:
  static constexpr double kTabBarHeight = 44;

  explicit SlideSwitchView(CGRect frame);

  std::weak_ptr<SlideSwitchViewDelegate> slideSwitchViewDelegate;
  UIColor tabItemNormalColor = UIColor::grayColor();
  UIColor tabItemSelectedColor = UIColor::redColor();
  std::shared_ptr<UIImage> shadowImage;

  // Asks the delegate for the tabs and builds the bar and the pages; tab 0 selected, unreported.
  void buildUI();

  int64_t selectedIndex() const { return selected_; }
  // Shows tab `index` (ignored outside the tabs); reports it when the selection changes.
  void selectTab(int64_t index, bool animated);

  const std::vector<std::shared_ptr<UIButton>>& tabButtons() const { return buttons_; }
  std::shared_ptr<UIScrollView> pagesView() const { return pages_; }
  std::shared_ptr<UIImageView> shadowImageView() const { return shadow_; }

  // UIScrollViewDelegate
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;

 private:
  void show(int64_t index, bool animated, bool report);
  void pageSettled();

  std::shared_ptr<UIView> bar_;
  std::shared_ptr<UIImageView> shadow_;
  std::shared_ptr<UIScrollView> pages_;
  std::vector<std::shared_ptr<UIButton>> buttons_;
  std::vector<std::shared_ptr<UIViewController>> screens_;
  int64_t selected_ = 0;
};
