#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"

class Interesting;
class SearchUserModel;
class UIImageView;
class UILabel;

// The host search: it opens on a grid of interest tags; a tag lists the hosts with that
// interest, the search bar's search key lists hosts by nickname (with the tag last chosen). Each
// result row (SearchTableViewCell) shows the head, the nickname, the follow button and up to five
// tags; a row or its head opens the host's page, the follow button toggles the follow at once.
// Results come twenty a page with pull-down and pull-up. The navigation and tab bars stay hidden;
// a top bar of its own holds the back button and the search bar. Main thread only; create with
// std::make_shared.
class SearchViewController : public BaseViewController,
                             public UITableViewDataSource,
                             public UITableViewDelegate,
                             public UICollectionViewDataSource,
                             public UICollectionViewDelegate,
                             public UISearchBarDelegate {
 public:
  static constexpr const char* kSearchPath = "user/searchPage.do";
  static constexpr const char* kInterestsPath = "interests/queryPage.do";
  static constexpr int64_t kPageSize = 20;
  static constexpr int64_t kTableTag = 555;
  static constexpr int64_t kHeadTag = 100909;  // + the row
  static constexpr int64_t kFollowTag = 1000;  // + the row
  static constexpr const char* kCellIdentifier = "search";
  static constexpr const char* kTips = "根据兴趣标签查找老美";
  static constexpr const char* kPlaceholder = "搜索老美";

  // Installs this screen as the one the base screen's search button opens.
  static void installAsSearchScreen();

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The host search request for `page` with the bar's text and the chosen tag.
  void searchRequest();
  void headClick(UIButton& sender);
  void changeImage(UIButton& sender);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  // UICollectionViewDataSource
  int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                               int64_t section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  // UICollectionViewDelegate
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                              const NSIndexPath& indexPath) override;
  // UISearchBarDelegate
  void searchBarTextDidBeginEditing(UISearchBar& searchBar) override;
  void searchBarSearchButtonClicked(UISearchBar& searchBar) override;

  std::vector<std::shared_ptr<SearchUserModel>> tableViewArr;
  std::vector<std::shared_ptr<Interesting>> interestArray;
  std::string _interestsString;
  int64_t page = 1;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UICollectionView> _collectionView;
  std::shared_ptr<UILabel> tipsLab;
  std::shared_ptr<UISearchBar> _searchBar;
  double _oldOffset = 0;
  // Set by the screens that open a search for users; the screen behaves the same either way.
  bool isUserSearch = false;

 protected:
  // Appends a page's results, leaving out blocked hosts, each with its tag models.
  void appendResults(const nlohmann::json& rows);

 private:
  void createTableView();
  void createGrid();
  void createTopBar();
  void requestInterests();
  void hideGrid();
  // Starts a new list: page 1, no rows, then the request.
  void startSearch();
  void pullUp();
  void searchAnswered(const std::string& bytes);
  // A pull-up that failed in transport gives its page back, so that the next asks it again.
  void searchFailed(int64_t requestedPage, bool pullUp);
  void endRefreshing();
  void openHostPage(int64_t row);
  void followReport(const nlohmann::json& dic, const nlohmann::json& host);
};
