#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIViewController.h"

class UINavigationBar;
class UINavigationController;

// Told around each change of the top screen. Optional methods.
class UINavigationControllerDelegate {
 public:
  virtual ~UINavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(UINavigationController& /*navigation*/,
                                                          UIViewController& /*controller*/,
                                                          bool /*animated*/) {}
  virtual void navigationControllerDidShowViewController(UINavigationController& /*navigation*/,
                                                         UIViewController& /*controller*/,
                                                         bool /*animated*/) {}
};

// A stack of screens of which the top one shows, under a navigation bar (y 20, 44 high) that
// shows the top screen's navigation item and a back button. Push, pop, pop to a screen, pop to
// the root and replacing the stack are immediate; the screens leaving and arriving are told in
// the platform's order (see UIViewController) when the navigation controller is on screen. The
// top screen's view fills the controller's view, or starts below the bar when the bar shows and
// is opaque. While a stack of more than one screen holds a screen that hides the bottom bar,
// the tab bar of the enclosing tab bar controller is hidden. The stack's screens share one bar:
// what a screen sets on it stays for the screens pushed over it and after it is popped. Main
// thread only.
class UINavigationController : public UIViewController {
 public:
  UINavigationController();
  explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController);
  ~UINavigationController() override;

  // A screen already in the stack, or in another container, is not pushed.
  void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
  // The popped screen; null when only the root is left.
  std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
  // The popped screens (top last); empty when `controller` is not in the stack.
  std::vector<std::shared_ptr<UIViewController>> popToViewController(
      const UIViewController* controller, bool animated);
  std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                          bool animated);
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<UIViewController> topViewController() const;
  // The top screen, or what it presents.
  std::shared_ptr<UIViewController> visibleViewController() const;

  std::shared_ptr<UINavigationBar> navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  void setNavigationBarHidden(bool hidden) { setNavigationBarHidden(hidden, false); }

  std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // UIViewController
  void loadView() override;

 protected:
  std::vector<UIViewController*> appearanceChildren() const override;

 private:
  // Replaces the stack and shows its top, telling the old and new top screens.
  void transition(std::vector<std::shared_ptr<UIViewController>> stack, bool animated);
  void layoutContainer();
  void updateBottomBar();
  // Insets the top screen's scroll view by the bars over it, as the platform does unless the
  // screen switches it off.
  void adjustScrollViewInsets(UIViewController& top, CGFloat topInset);

  std::vector<std::shared_ptr<UIViewController>> stack_;
  std::shared_ptr<UINavigationBar> bar_;
  bool barHidden_ = false;
  // Whether this controller hid the tab bar for a screen that hides the bottom bar; it shows the
  // bar again only then, so that a screen may hide or show the bar itself.
  bool hidBottomBar_ = false;
  std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
