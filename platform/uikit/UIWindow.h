#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UIScreen;
class UIViewController;

// The root of what the screen shows: its root controller's view fills it, controllers presented
// from there and alerts cover it. A window starts hidden; makeKeyAndVisible shows it, makes it
// the key window (the one that takes typed text and that alerts go on) and makes its root
// controller appear. Create with std::make_shared. Main thread only.
class UIWindow : public UIView {
 public:
  UIWindow();
  explicit UIWindow(CGRect frame);
  ~UIWindow() override;

  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  // The old root's view leaves, the new one's fills the window; both are told when the window
  // shows.
  void setRootViewController(std::shared_ptr<UIViewController> controller);
  // The top-most controller shown: the root followed through what each presents; null without a
  // root.
  std::shared_ptr<UIViewController> topViewController() const;

  // The screen the window shows on: the main screen.
  std::shared_ptr<UIScreen> screen() const;

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  CGFloat windowLevel = 0;

  // The key window, or null.
  static UIWindow* keyWindow();
  // Every window alive, in creation order.
  static std::vector<UIWindow*> windows();
  // Lays out every visible window (the run loop's layout pass).
  static void layoutAllWindows();

  // UIView
  void setFrame(CGRect frame) override;
  void layoutSubviews() override;
  UIResponder* nextResponder() const override;

 private:
  std::shared_ptr<UIViewController> rootViewController_;
};
