#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;
class XiTongMessage;

// One system notice row: the logo, the title, the text on as many lines as it takes, the time.
class XiTongXiaoXiTableViewCell : public UITableViewCell {
 public:
  XiTongXiaoXiTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  void showData(const std::string& imageName, const std::string& name, const std::string& pingLun,
                double textHeight, const std::string& time);

  std::shared_ptr<UIImageView> headerImageView;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> pingLunLabel;
  std::shared_ptr<UILabel> timeLabel;
};

// The message centre's "系统" page: the service's notices to the signed-in user, ten a page. It
// loads on its first appearance and again when the application's system-notice reload flag is
// raised (a notice push, a sign-in), by a pull-down or a retry; a pull-up adds a page and measures
// every notice again. Main thread only; create with std::make_shared.
class NotificationViewController : public BaseViewController,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate {
 public:
  static constexpr const char* kPath = "mess/queryPage.do";
  static constexpr int64_t kPageSize = 10;
  static constexpr const char* kNothingText = "没有系统通知";
  static constexpr const char* kCellIdentifier = "tab3";
  static constexpr const char* kLogo = "login_logo";
  static constexpr size_t kReloadFlag = 5;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void headerRefreshing3();
  void footerRefreshing3();
  // The replies of the first and of a further page.
  void takeFirstPage(const std::string& bytes);
  void takeNextPage(const std::string& bytes);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::shared_ptr<UITableView> tableView3;
  std::vector<std::shared_ptr<XiTongMessage>> tableView3Arr1;
  std::vector<double> tableView3CellHeightArr2;  // in step with tableView3Arr1
  int64_t page3 = 1;
  int64_t noti = 0;
  std::weak_ptr<UIViewController> controllerView;

 private:
  // Every notice's text height at `width` and `fontSize` (both already scaled).
  void measure(double width, double fontSize);
};
