#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class ECGroupMember;

// The signed-in user's card in one group: group id, own id and sex to read, and the name in the
// group, telephone, e-mail and remark to edit; "保存" sends it to the engine. Main thread only.
class GroupCardViewController : public UIViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate,
                                public UIAlertViewDelegate {
 public:
  static constexpr const char* kCellId = "groupMemberCard_groupMemberCardcellid";
  static constexpr int64_t kEditTagBase = 3500;
  static constexpr int64_t kRowCount = 7;
  static constexpr size_t kFieldLength = 50;

  explicit GroupCardViewController(std::string groupId);

  void viewDidLoad() override;

  void quaryMemberCard();
  void returnClicked();
  void saveBtnClicked();
  void popDeclaredAlertView(const std::shared_ptr<ECGroupMember>& member, int64_t modifyTag);
  // The label and value of a row.
  std::pair<std::string, std::string> rowTexts(int64_t row) const;

  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;
  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  const std::string groupId;
  std::shared_ptr<ECGroupMember> groupMember;
  std::shared_ptr<UITableView> tableView;

 private:
  std::shared_ptr<ECGroupMember> alertMember_;  // the member the edit alert changes
};
