#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

// "举报照片": reports user `picUserId` with one of six reasons through "inform/save.do". One
// reason is chosen at a time (a filled circle); "举报" on the right of the navigation bar sends
// it, or opens the login when signed out; "举报成功" confirmed pops the screen. Main thread only;
// create with std::make_shared, set `picUserId`, push.
class ReportViewController : public BaseViewController,
                             public UITableViewDataSource,
                             public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "举报照片";
  static constexpr const char* kPath = "inform/save.do";
  static constexpr const char* kReportTitle = "举报";
  static constexpr const char* kAlertTitle = "预约提示";
  static constexpr const char* kNoReasonText = "没有选择举报内容哦";
  static constexpr const char* kDoneText = "举报成功";
  static constexpr const char* kCheckedImage = "regsiter_rb_pre";
  static constexpr const char* kUncheckedImage = "regsiter_rb";
  static constexpr int64_t kCheckTag = 100;
  static constexpr std::array<const char*, 6> kReasons = {"垃圾营销", "抄袭内容", "血腥暴力",
                                                          "淫秽色情", "政治敏感", "其他"};

  // UIViewController
  void viewDidLoad() override;

  void reportIcon();
  void backClickActio1n();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  nlohmann::json picUserId;
  int64_t click = -1;
  std::shared_ptr<UITableView> tableView;
};
