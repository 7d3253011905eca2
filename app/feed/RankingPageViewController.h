#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/feed/RankingListViewTableViewCell.h"
#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class UIButton;
class UserInformation;

// One page of the ranking tab: hosts ten to a page from the server's ranking, each in a
// RankingListViewTableViewCell with its place, head, nickname, seat badge, score and follow
// button. A row or its head opens the host's page; the follow button toggles the follow at once.
// The list loads with the screen and again on its reload flag or after a block, refreshes by a
// pull-down and grows by a pull-up. The overall and the weekly rankings are this page with their
// own request, reload flags and row tags (allSortViewController, weekSortViewController).
// Main thread only; create with std::make_shared.
class RankingPageViewController : public BaseViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate {
 public:
  static constexpr int64_t kPageSize = 10;
  static constexpr int64_t kFollowTag = 1000;
  static constexpr const char* kFollowPath = "attention/attentionUser.do";
  static constexpr const char* kFollowedImage = "排行榜 已关注";
  static constexpr const char* kNotFollowedImage = "排行榜 未关注";
  // The host page's return report.
  static constexpr const char* kLocationKey = "locationAllSortView";
  static constexpr const char* kStateKey = "guanZhuAllSortView";

  struct Kind {
    const char* path;         // the ranking request
    int64_t reloadFlag;       // this page's element of the delegate's loginArr
    int64_t otherReloadFlag;  // the other ranking's, raised by a successful follow
    const char* cellIdentifier;
    int64_t headTag;  // added to the row for the head button's tag
    // Whether a refused pull-down empties the list (else it stays).
    bool refusedRefreshEmpties;
  };

  explicit RankingPageViewController(Kind kind);

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // The first-page load: the load with the screen, on the reload flag, after a block and the
  // failure view's retry.
  void firstPageLoad();
  void guanZhuButtonClickAction(UIButton& sender);
  void headerButtonClickAction(UIButton& sender);
  // The screen whose navigation controller the page pushes on (the ranking tab).
  void setControllerView(const std::shared_ptr<UIViewController>& controller) {
    controllerView = controller;
  }

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  const Kind kind;
  std::vector<std::shared_ptr<UserInformation>> rows;  // in the server's order, blocked left out
  std::shared_ptr<UITableView> table;
  int64_t page = 2;  // the page the next pull-up asks for
  std::weak_ptr<UIViewController> controllerView;

 protected:
  // Appends a page's rows, leaving out blocked hosts.
  void appendRows(const nlohmann::json& replyRows);

 private:
  using Answered = std::function<void(bool success, const nlohmann::json& rows)>;
  void requestPage(int64_t pageNumber, Answered answered, std::function<void()> failed);
  void pullDown();
  void pullUp();
  void openHostPage(int64_t row);
  // The host page's report on `host`, the row's host when the page opened.
  void followReport(const nlohmann::json& dic, const nlohmann::json& host);
  void endHeader();
  void endFooter();
  // The host's part of row `i`, made on its first fill and kept while the row holds that record.
  const RankingListViewTableViewCell::Host& shownHost(size_t i);

  // By row: the record a host's part was made from, and the part.
  std::vector<std::pair<std::shared_ptr<UserInformation>,
                        std::optional<RankingListViewTableViewCell::Host>>>
      shownHosts_;
};
