#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
struct Notification;
}  // namespace platform

// "对讲列表": the intercoms the user was invited to (the chat module's shared list), joined by a
// tap, and the way to start a new one. Refreshes at each appearance and on intercom invitations
// and ends. Main thread only.
class InterphoneViewController : public UIViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate {
 public:
  static constexpr const char* kCellId = "interphonemember_cellid";
  static constexpr int64_t kIdTag = 1001;

  ~InterphoneViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void viewRefresh();
  void startInterphone();
  void joinInterphone(const std::string& interphoneId);
  void onReceiveInterphoneMsg(const platform::Notification& notification);
  void returnClicked();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::shared_ptr<UIView> noneView;
  // The shared list of intercom ids as it stood at the last refresh.
  std::vector<std::string> interphoneIdArray;
  std::shared_ptr<UITableView> interphoneListView;

 private:
  void openIntercom(const std::string& interphoneId);
};
