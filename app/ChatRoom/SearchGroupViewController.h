#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class ECGroup;

// The two ways of finding a public group: by its id (exact) or by a part of its name (fuzzy).
// Main thread only.
class SearchModeViewController : public UIViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate {
 public:
  static constexpr const char* kCellId = "Searchmodeviewcontrollercellid";

  void viewDidLoad() override;
  void returnClicked();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::shared_ptr<UITableView> tableView;
};

// Searches the public groups: a search row, then the groups found. A group the user belongs to
// opens its chat over the first screen; any other opens the apply screen. Main thread only.
class SearchGroupViewController : public UIViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public UISearchBarDelegate {
 public:
  static constexpr uint64_t kExact = 1;
  static constexpr uint64_t kFuzzy = 2;
  static constexpr const char* kSearchCellId = "GroupListViewsearchCellidentifier";
  static constexpr const char* kGroupCellId = "GroupListViewCellidentifier";
  static constexpr int64_t kSearchBarTag = 100;
  static constexpr size_t kMaxKeywordLength = 20;

  explicit SearchGroupViewController(uint64_t mode) : _searchType(mode) {}

  void viewDidLoad() override;
  void returnClicked();
  void hideKeyboard();
  void showToast(const std::string& text);

  // UISearchBarDelegate
  void searchBarSearchButtonClicked(UISearchBar& searchBar) override;
  // UIScrollViewDelegate
  void scrollViewWillBeginDecelerating(UIScrollView& scrollView) override;
  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  const uint64_t _searchType;
  std::shared_ptr<UITableView> _tableView;
  std::vector<std::shared_ptr<ECGroup>> _resultArray;
};
