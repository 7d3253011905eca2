#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class UITableView;

// The host of the chat home's pages: every screen a page opens, and every short text it shows,
// goes through it. Main thread only.
class SlideSwitchSubviewDelegate {
 public:
  virtual ~SlideSwitchSubviewDelegate() = default;
  // Hides the screen's back button, then pushes it on the host's navigation controller.
  virtual void pushViewController(const std::shared_ptr<UIViewController>& controller,
                                  bool animated) = 0;
  // A text-only overlay on the host's view for 2 seconds.
  virtual void showToast(const std::string& text) = 0;
};

// A page of the chat home: made without arguments, titled and given its host by the home. The
// host is held weakly; a page without one opens nothing. Main thread only.
class ChatHomePage : public UIViewController {
 public:
  std::weak_ptr<SlideSwitchSubviewDelegate> mainView;
  // Possibly not made yet; the home switches its scroll-to-top.
  std::shared_ptr<UITableView> tableView;

  // Sent by the home each time the page's tab is chosen (session and contact lists).
  virtual void prepareDisplay() {}
  // Sent by the home each time the tab is chosen and each time the home shows (group lists).
  virtual void prepareGroupDisplay() {}

 protected:
  // Through the host; nothing without one.
  void pushThroughHost(const std::shared_ptr<UIViewController>& controller, bool animated);
  void toastThroughHost(const std::string& text);
};

// The layout value the pages size their tables with: the bottom of the navigation bar, 64 points
// until the home sets it.
namespace ChatHomeLayout {
double navigationBarBottom();
void setNavigationBarBottom(double points);
}  // namespace ChatHomeLayout
