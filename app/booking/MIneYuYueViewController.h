#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;
class UserInformation;
class YuYueDingDan;

// A row of my bookings: a current booking (`isFirst`: head, name, "预约时间" with its weekday and
// time, "取消预约") or a record (head, name, badge). One cell serves both kinds: each row shows
// only its own kind's elements. Main thread only.
class MineYuYueTableViewCell : public UITableViewCell {
 public:
  MineYuYueTableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  // Lays the row out by `isFirst` (set before) and fills it; `seatImage` blank: no badge.
  void showData(const std::optional<std::string>& headPic, const std::string& name,
                double nameHeight, const std::string& yuYueTime, const std::string& seatImage);

  bool isFirst = false;
  std::shared_ptr<UIImageView> iconImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> yuYueTimeLabel;
  std::shared_ptr<UILabel> timeLabel;
  std::shared_ptr<UIButton> yuYueButton;
  std::shared_ptr<UIImageView> messImage;
  std::shared_ptr<UIView> lineImageView;
};

// "我的预约": the signed-in user's current booking (orderState 0, one) with its cancellation, and
// the booking records (orderState 1, eight a page), each opening its host's page, from
// "order/queryByChinaUser.do". Pushed from the me tab. Main thread only; create with
// std::make_shared.
class MIneYuYueViewController : public BaseViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate {
 public:
  static constexpr const char* kListPath = "order/queryByChinaUser.do";
  static constexpr const char* kCancelPath = "order/cancelOrder.do";
  static constexpr const char* kNothingText = "还没有预约任何老美哦\n赶快找喜欢的老美陪练口语吧";
  static constexpr const char* kCellIdentifier = "t";
  static constexpr int64_t kCancelTag = 50;
  static constexpr int64_t kRecordPageSize = 8;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void yuYueButtonClickAction(UIButton& sender);
  // 1 "周日", 2 "周一" ... 6 "周五", any other "周六".
  static std::string weekDate(int64_t weekday);
  // "周三 20:00" of "2016-03-02 20:00"; the weekday from the date in the Gregorian calendar.
  static std::string timeText(const std::string& startTime);

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::vector<std::shared_ptr<YuYueDingDan>> imageArr;
  std::vector<std::shared_ptr<UserInformation>> orderederArr;
  std::vector<std::shared_ptr<YuYueDingDan>> nameArr;
  std::vector<std::shared_ptr<UserInformation>> ordereder1Arr;
  int64_t page = 2;
  bool isSuccess1 = false;
  bool isSuccess2 = false;
  bool isYuYue = false;
  std::shared_ptr<UITableView> tableView;

 protected:
  using Reply = std::function<void(bool success, const nlohmann::json& rows)>;
  void requestOrders(int64_t state, int64_t pageNumber, int64_t pageSize, Reply reply,
                     std::function<void()> failed);
  // Appends a reply's rows to a list and its hosts, an empty host for a row without one.
  static void appendRows(const nlohmann::json& rows,
                         std::vector<std::shared_ptr<YuYueDingDan>>& orders,
                         std::vector<std::shared_ptr<UserInformation>>& hosts);
  void loadCurrent(bool first, std::function<void()> done);
  void loadRecords(bool first, std::function<void()> done);
  void pullDown();
  void pullUp();
  void cancel(int64_t index, const std::shared_ptr<UIButton>& button);
};
