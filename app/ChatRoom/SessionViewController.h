#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/ECSession.h"
#include "app/ChatRoom/SlideSwitchSubviewDelegate.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITableView.h"

class UIGestureRecognizer;

// The chat module's list of conversations, newest first, with the engine connection bar above it
// (connecting, or failed with a retry tap). A row opens its chat through the home; a long press
// offers to delete the session. The list holds copies of the session cache's records; deletions
// run on a background queue through the store facade. Main thread only; reload notifications
// posted on other threads are handled on the main thread.
class SessionViewController : public ChatHomePage,
                              public UITableViewDataSource,
                              public UITableViewDelegate,
                              public UIActionSheetDelegate {
 public:
  static constexpr const char* kCellId = "sessionCellidentifier";
  enum LoginState : int64_t { kConnecting = 0, kFailed = 1, kConnected = 2 };

  ~SessionViewController() override;

  void viewDidLoad() override;
  void prepareDisplay() override;
  void updateLoginStates(int64_t state);
  void autoLoginClient();
  void loginWithHaveUserLogined();
  void cellLongPress(UIGestureRecognizer& recognizer);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;

  const std::vector<ECSession>& sessionArray() const { return sessionArray_; }
  std::shared_ptr<UIView> linkview() const { return linkview_; }
  // Long-presses the row as a user would (the action sheet shows).
  void longPressRowForTest(int64_t row);

 private:
  void reload();
  void linkSuccess(int64_t code);
  void openDesk();

  std::vector<ECSession> sessionArray_;
  std::shared_ptr<UIView> linkview_;
  std::shared_ptr<UITableViewCell> memoryCell_;
};
