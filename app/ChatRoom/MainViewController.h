#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChatRoom/GroupListViewController.h"
#include "app/ChatRoom/SlideSwitchSubviewDelegate.h"
#include "platform/uikit/SlideSwitchView.h"
#include "platform/uikit/UIViewController.h"

class ContactListViewController;
class SessionViewController;
class UIButton;

// The chat module's home: four tabbed pages (sessions, contacts, groups, discussion groups) in a
// slide-switch view, and a "+" menu of further screens. It hosts its pages: they push screens
// and show short texts through it. Nothing in the product opens it. Main thread only.
class MainViewController : public UIViewController,
                           public SlideSwitchViewDelegate,
                           public SlideSwitchSubviewDelegate {
 public:
  static constexpr const char* kTitle = "MorvaneIM";
  static constexpr int64_t kMenuListTag = 50;

  ~MainViewController() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  void rightBtnClicked();
  void menuListBtnClicked(UIButton& button);
  void ClearView();
  void changeMainDisplaySubview(int64_t index);
  void haveHistoryMessage();
  void completionSyncHistory();
  void popNameInputAlertView();

  // SlideSwitchViewDelegate
  int64_t numberOfTab(SlideSwitchView& view) override;
  std::shared_ptr<UIViewController> viewOfTab(SlideSwitchView& view, int64_t index) override;
  void didselectTab(SlideSwitchView& view, int64_t index) override;
  // SlideSwitchSubviewDelegate
  void pushViewController(const std::shared_ptr<UIViewController>& controller,
                          bool animated) override;
  void showToast(const std::string& text) override;

  std::shared_ptr<SessionViewController> sessionView;
  std::shared_ptr<ContactListViewController> contactView;
  std::shared_ptr<GroupListViewController> groupListView;
  std::shared_ptr<GroupListViewController> discussGroupList;
  std::shared_ptr<UIView> menuView;
  std::shared_ptr<SlideSwitchView> slideSwitchView() const { return slideSwitchView_; }

 private:
  std::shared_ptr<ChatHomePage> page(int64_t index) const;

  std::shared_ptr<SlideSwitchView> slideSwitchView_;
};
