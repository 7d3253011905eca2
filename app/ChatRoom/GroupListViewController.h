#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/SlideSwitchSubviewDelegate.h"
#include "platform/uikit/UITableView.h"

class ECGroup;

// A page of the chat home listing the user's groups (or, with `isDiscuss`, discussion groups).
// Each display asks the engine for the list, shows it and stores the groups; a row opens the
// group's chat through the home. The group page's rows are the store helper's `joinGroupArray`,
// which the group search consults. Main thread only.
class GroupListViewController : public ChatHomePage,
                                public UITableViewDataSource,
                                public UITableViewDelegate {
 public:
  static constexpr const char* kCellId = "GroupListViewCellidentifier";
  static constexpr double kRowHeight = 65;

  // Set by the home before the view is built.
  bool isDiscuss = false;
  // The discussion page's rows; made empty when the view is built.
  std::vector<std::shared_ptr<ECGroup>> discussArray;

  void viewDidLoad() override;
  void prepareGroupDisplay() override;
  void showToast(const std::string& text);

  // The rows shown: `discussArray`, or the shared joined-group list.
  std::vector<std::shared_ptr<ECGroup>>& dataSourceArray();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
};
