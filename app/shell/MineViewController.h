#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/AppScreens.h"
#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

// The me tab's root, titled "我的": the signed-in user's head picture and nickname as a header
// row (to the profile), and the menu "进入聊天室" (the booked chat), "预约的老美", "关注的老美",
// "赞过的照片", "设置" and "建议反馈"; its right bar button shows the user's own small card. The
// menu is rebuilt on appearance when the tab's reload flag (loginArr[6]) is set; the header
// row is refreshed from the user defaults on every appearance. Main thread only; create with
// std::make_shared.
class MineViewController : public BaseViewController,
                           public UITableViewDataSource,
                           public UITableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "ta";
  static constexpr const char* kCardPath = "userLike/queryLike.do";
  static constexpr const char* kBookingPath = "order/queryFistByChinaUser.do";
  static constexpr size_t kReloadFlag = 6;
  static constexpr const char* kChatTitle = "聊天提示";
  static constexpr const char* kChatMessage =
      "你有约到老美吗？\n有: 那还没到聊天时间哦！\n没有: 每周一/周五晚10点准时Vantu！";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Fills the menu, reloads the table and sets the small-card button.
  void tableViewData();
  void rightButtonClick();
  // Logs into the engine and pushes the chat screen of the booking record `rows`.
  void goToChatWithMutable(const nlohmann::json& rows);
  // The chat dictionary built from a booking record: "orderId", "startTimeLen", "endTimeLen",
  // "chatPeopleId" and the partner's nickname and picture when not blank; keys missing from the
  // record are left out.
  static nlohmann::json chatDictionary(const nlohmann::json& rows);

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::shared_ptr<UITableView> tableView;
  std::vector<std::string> imageArr;
  std::vector<std::string> labArr;
  bool isClickCard = false;

 private:
  void createTableView();
  void fillHeader(class MineViewTableViewCell& cell);
  void enterChat();
  void pushAccountScreen(AppScreens::AccountScreen which, const std::string& row);
  void push(const std::shared_ptr<UIViewController>& screen);
};
