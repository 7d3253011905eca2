#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class PingLun;

// The comment notices page, the first page of the message centre: likes and comments on the
// signed-in user's photos, nine on the first page ("userPicComment/queryCommMessPage.do"), ten
// a page after it from another path. It reloads its first page on every appearance and on a
// pull-down; a tap marks the notice seen (fire and forget) and opens the photo's details on the
// navigation controller of `controllerView`. Main thread only; create with std::make_shared,
// then setControllerView.
class CommentsViewController : public BaseViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate {
 public:
  static constexpr const char* kFirstPath = "userPicComment/queryCommMessPage.do";
  static constexpr const char* kNextPath = "userPicComment/queryPageByCommenteder.do";
  static constexpr const char* kSeenPath = "mess/seenMesss.do";
  static constexpr int64_t kFirstPageSize = 9;
  static constexpr int64_t kPageSize = 10;
  static constexpr const char* kNothingText = "还没有人回复你的评论哦!\n赶快去勾搭更多老美把";
  static constexpr const char* kCellIdentifier = "tab1";
  static constexpr const char* kLikeImage = "点击 点赞 切图";
  // The text measure of a row: this width and font size (both scaled).
  static constexpr double kTextWidth = 209;
  static constexpr double kTextFontSize = 15;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void headerRefreshing1();
  void footerRefreshing1();
  // A next page's rows: appended, the whole list measured again, the page counted, the table
  // reloaded.
  void appendNotices(const nlohmann::json& rows);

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
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  // The measured text height of each notice, as the first page and every next page measure it:
  // the whole list again.
  static std::vector<double> measureAll(const std::vector<std::shared_ptr<PingLun>>& notices);

  std::shared_ptr<UITableView> tableView1;
  std::vector<std::shared_ptr<PingLun>> tableView1Arr1;
  std::vector<double> tableView1CellHeightArr3;
  int64_t page1 = 1;
  // The hosting message centre, held weakly (it holds this page).
  void setControllerView(const std::shared_ptr<UIViewController>& controller) {
    controllerView = controller;
  }
  std::weak_ptr<UIViewController> controllerView;

 protected:
  // Builds the list with its refresh controls.
  void loadTableView();
};
