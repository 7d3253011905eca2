#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class ECGroupMember;

// The members of one group, owner first, without the signed-in user, for picking the member an
// "@" mentions. The choice goes back through the user defaults under "GroupMemberNickName";
// leaving with the back item removes it. Main thread only.
class GroupMembersViewController : public UIViewController,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate {
 public:
  static constexpr const char* kChoiceKey = "GroupMemberNickName";
  static constexpr const char* kCellId = "memberCellId";

  // Set by the opener before the screen loads.
  std::string groupID;

  void viewDidLoad() override;
  void queryGroupMembers();
  void returnClicked();

  // "群主", "管理员", "成员" for roles 1 to 3, else empty.
  static std::string roleText(int64_t role);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::vector<std::shared_ptr<ECGroupMember>> membersArray;
  std::shared_ptr<UITableView> tableView;
};
