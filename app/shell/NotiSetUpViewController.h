#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

// The notification settings, titled "通知设置": one row "推送震动和声音" with a switch that starts
// from the stored "shake". The switch is read each time the screen disappears: on stores "shake"
// 1 and registers badge, sound and alert (7) with the push client; off registers alert only (4)
// and stores 0. Main thread only; create with std::make_shared.
class NotiSetUpViewController : public BaseViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "asdf";
  static constexpr int64_t kSwitchTag = 100;
  static constexpr unsigned kAllTypes = 7;
  static constexpr unsigned kAlertOnly = 4;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // The separators run from edge to edge: table and cells get no separator inset and no margins.
  void viewDidLayoutSubviews() override;

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void tableViewWillDisplayCell(UITableView& tableView, UITableViewCell& cell,
                                const NSIndexPath& indexPath) override;

  std::vector<std::string> _nameArr;
  std::shared_ptr<UITableView> _tableView;
};
