#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class Interesting;
class TuiJianUSA;
class UIButton;

// "老美推荐", the last sign-up step: hosts the server recommends ("user/recomLaoMeiPage.do", ten a
// page) with their tags and a follow button each ("attention/attentionUser.do" toggles; the
// server's message shows as a toast). A pull-down trims the list back to the first page without
// a request; a pull-up adds a page. "完成" ends the sign-up: "SignIn" 1, all reload flags 1, tab
// bar shown, back to the root. Main thread only; create with std::make_shared.
class TuiJianUSAFreindViewController : public BaseViewController,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "老美推荐";
  static constexpr const char* kDoneTitle = "完成";
  static constexpr const char* kPath = "user/recomLaoMeiPage.do";
  static constexpr const char* kFollowPath = "attention/attentionUser.do";
  static constexpr int64_t kPageSize = 10;
  static constexpr const char* kCellIdentifier = "sea";
  static constexpr const char* kFollowedImage = "排行榜 已关注";
  static constexpr const char* kUnfollowedImage = "排行榜 未关注";
  static constexpr int64_t kFollowTag = 1000;
  static constexpr double kRefreshEndSeconds = 1;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void xiaYiBuBarAction();
  void changeImage(UIButton& sender);
  void loadNewData();
  void loadMoreData();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewWillDisplayCell(UITableView& tableView, UITableViewCell& cell,
                                const NSIndexPath& indexPath) override;

  std::vector<std::shared_ptr<TuiJianUSA>> tableViewArr;
  std::vector<std::vector<std::shared_ptr<Interesting>>> biaoQianArr;
  std::vector<int64_t> guanZhuArr;
  int64_t dataFirstNum = 0;
  int64_t page = 2;
  std::shared_ptr<UITableView> tableView;

 protected:
  void loadTableView();
  // Appends a page's hosts with their tags, not followed.
  void appendRows(const nlohmann::json& rows);

 private:
  void firstPage();
};
