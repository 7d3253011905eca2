#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UITabBar;
class UITabBarController;

// Decides whether a tapped tab may be selected and hears when it was. Optional methods.
class UITabBarControllerDelegate {
 public:
  virtual ~UITabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(UITabBarController& /*tabBarController*/,
                                                          UIViewController& /*controller*/) {
    return true;
  }
  virtual void tabBarControllerDidSelectViewController(UITabBarController& /*tabBarController*/,
                                                       UIViewController& /*controller*/) {}
};

// Tabs of screens, one showing at a time above the tab bar (49 points at the bottom). A tab the
// user taps (in the bar, or with platform::uikit::TestUser) is first offered to the delegate,
// which may refuse it; tapping the tab that shows pops its navigation controller to the root.
// Setting the selected index from the program asks nobody. The selected screen's view fills the
// controller's view (or ends above the bar when the bar is opaque). Main thread only.
class UITabBarController : public UIViewController {
 public:
  UITabBarController();
  ~UITabBarController() override;

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return tabs_; }
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                          bool animated = false);
  int64_t selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int64_t index);
  std::shared_ptr<UIViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<UIViewController>& controller);
  std::shared_ptr<UITabBar> tabBar() const { return tabBar_; }

  std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITabBarControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // What a tap on the tab at `index` does: the delegate's consent, then the selection (or a pop
  // to the root of the tab that shows), then the delegate's did-select. False when refused.
  bool userSelectedIndex(int64_t index);

  // UIViewController
  void loadView() override;

 protected:
  std::vector<UIViewController*> appearanceChildren() const override;

 private:
  void select(int64_t index);
  void layoutContainer();
  // The bar's frame and the selected screen's, from the container's bounds.
  void placeBarAndSelected();
  void syncTabBar();

  std::vector<std::shared_ptr<UIViewController>> tabs_;
  int64_t selectedIndex_ = 0;
  std::shared_ptr<UITabBar> tabBar_;
  std::weak_ptr<UITabBarControllerDelegate> delegate_;
};
