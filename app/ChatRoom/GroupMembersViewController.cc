/*
 * Fetches a group's members, shows them as table rows and hands the picked display name back
 * through the user defaults. Loading the view builds the table and starts one query; its reply
 * replaces membersArray and reloads, and the table callbacks read rows from that array. Both ways
 * out, picking a row and going back, settle the defaults entry before they pop the screen.
 */
#include "app/ChatRoom/GroupMembersViewController.h"

#include <algorithm>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/GroupMembersCell.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {
constexpr double kRowHeight = 60;
// Any other value of sex gets the male picture.
constexpr int64_t kFemale = 2;
}  // namespace

void GroupMembersViewController::viewDidLoad() {
  setTitle("成员列表");
  edgesForExtendedLayout = UIRectEdgeNone;
  // Held weakly, so the back item's handler doesn't keep the screen alive.
  auto self = std::weak_ptr<GroupMembersViewController>(sharedAs<GroupMembersViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  tableView = GroupScreenTools::addMemberTable(*this,
                                               std::weak_ptr<UITableViewDataSource>(self.lock()),
                                               std::weak_ptr<UITableViewDelegate>(self.lock()));
  membersArray.clear();
  queryGroupMembers();
}

void GroupMembersViewController::queryGroupMembers() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  // Leaves before the waiting overlay goes up, as no reply would come to take it down.
  if (!device || !device->messageManager) return;
  GroupScreenTools::showWaiting(*view(), "请稍等...");
  auto self = std::weak_ptr<GroupMembersViewController>(sharedAs<GroupMembersViewController>());
  device->messageManager->queryGroupMembers(
      groupID,
      [self](const ECError& error, const std::string& groupId,
             const std::optional<std::vector<std::shared_ptr<ECGroupMember>>>& members) {
        auto screen = self.lock();
        if (!screen) return;
        // Comes before the checks below, so a failed query also ends the waiting overlay.
        GroupScreenTools::hideAllOverlays(*screen->view(), true);
        // A failure, a reply for another group or a reply without a list leaves the rows as they
        // were.
        if (error.errorCode != 200 || groupId != screen->groupID || !members) return;
        std::vector<std::shared_ptr<ECGroupMember>> sorted = *members;
        // Lower role numbers come first, and the stable sort keeps the reply's order among equals:
        // roles 3, 1, 2, 3 become 1, 2, 3, 3 with the two 3s in their former order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a->role < b->role; });
        const std::string ownAccount = DemoGlobalClass::sharedInstance().userName().value_or("");
        IMMsgDBAccess& store = IMMsgDBAccess::sharedInstance();
        std::vector<std::shared_ptr<ECGroupMember>> shown;
        for (const auto& member : sorted) {
          // Done ahead of the filter, so the signed-in user's own name goes to the store too.
          store.addUserName(member->memberId.value_or(""), member->display.value_or(""),
                            member->sex);
          if (member->memberId.value_or("") != ownAccount) shown.push_back(member);
        }
        // The array must be replaced before the reload, which asks the data source for its rows
        // again.
        screen->membersArray = std::move(shown);
        screen->tableView->reloadData();
      });
}

std::string GroupMembersViewController::roleText(int64_t role) {
  switch (role) {
    case 1: return "群主";
    case 2: return "管理员";
    case 3: return "成员";
    default: return {};
  }
}

int64_t GroupMembersViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(membersArray.size());
}

CGFloat GroupMembersViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                     const NSIndexPath&) {
  return kRowHeight;
}

std::shared_ptr<UITableViewCell> GroupMembersViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell =
      std::dynamic_pointer_cast<GroupMembersCell>(table.dequeueReusableCellWithIdentifier(kCellId));
  // The cast gives null both when there is no cell to reuse and when it has another type; either
  // way a new one is made.
  if (!cell) cell = std::make_shared<GroupMembersCell>(UITableViewCellStyleDefault, kCellId);
  // An index outside the array still returns a cell, because the table needs one, but nothing is
  // written to it.
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(membersArray.size())) {
    return cell;
  }
  const ECGroupMember& member = *membersArray[static_cast<size_t>(indexPath.row)];
  // Picture, role and name are all set on each pass, so a reused cell shows nothing of its
  // previous member.
  cell->headImage->image = UIImage::imageNamed(member.sex == kFemale ? "female_default_head_img"
                                                                     : "male_default_head_img");
  cell->role->setText(roleText(member.role));
  const std::string display = member.display.value_or("");
  // An empty display name counts as a missing one: the row then shows the account.
  cell->nameLabel->setText(display.empty() ? member.memberId.value_or("") : display);
  return cell;
}

void GroupMembersViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                  const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(membersArray.size())) return;
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // Stored and synchronized before the pop, so the choice is in place when the previous screen
  // returns.
  defaults.setObject(membersArray[static_cast<size_t>(indexPath.row)]->display.value_or(""),
                     kChoiceKey);
  defaults.synchronize();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void GroupMembersViewController::returnClicked() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // Removing the entry keeps an earlier pick from being taken for a new one.
  defaults.removeObjectForKey(kChoiceKey);
  defaults.synchronize();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
