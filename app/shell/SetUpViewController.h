#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// A row of the settings list: its title and a 1-point line along its bottom. Main thread only.
class SetUpTableViewCell : public UITableViewCell {
 public:
  SetUpTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  // UIView
  void layoutSubviews() override;

  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UIImageView> lineImageView;
};

// The settings screen, titled "设置": "账号安全" (only while a "mobile" is stored), "通知设置",
// "邀请好友", "黑名单" and "清除缓存" (asks, then cleans the image cache's disk), and the button
// "退出登录", which signs out locally after a confirmation: "SignIn" 0, "userId" removed, the
// home tab selected without the messages dot, "退出" posted, the stack back at its root. The
// engine stays logged in and nothing is sent. Main thread only; create with std::make_shared.
class SetUpViewController : public BaseViewController,
                            public UITableViewDataSource,
                            public UITableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "tab";
  static constexpr const char* kSignOutTitle = "退出登录";
  static constexpr const char* kSignOutMessage = "您确定要退出当前账号吗";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void tableViewData();
  void exitSignClickAction();
  void cleanSuccess();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::vector<std::string> _nameArr;
  std::shared_ptr<UITableView> _tableView;

 private:
  void buildTableView();
  void button();
  void askToCleanCache();
  void signOut();
};
