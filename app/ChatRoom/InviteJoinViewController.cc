/*
 * Shows the address book in sections, lets the user tick contacts, and sends the invitations.
 * Loading fills localAddressBook, takes out accounts that are already members, and derives
 * allAddressKeys from what is left; the table callbacks then read those two together. Taps change
 * selectedArray, which the button handler turns into a list of numbers. A discussion group without
 * an id is created first, and its callback goes on to invite; in the other cases invite is called
 * directly. Closures hold the screen weakly, so a pending request does not keep a closed screen
 * alive.
 */
#include "app/ChatRoom/InviteJoinViewController.h"

#include <algorithm>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/ContactListViewController.h"
#include "app/ChatRoom/ContactTicks.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/InviteJoinListViewCell.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {

using platform::Text;

constexpr CGFloat kRowHeight = 65;
constexpr CGFloat kHeaderHeight = 20;
constexpr int64_t kConfirmAtOnce = 1;
constexpr int64_t kConfirmAsked = 2;

}  // namespace

void InviteJoinViewController::viewDidLoad() {
  view()->backgroundColor = UIColor::whiteColor();
  prepareUI();
}

// The order matters here: the grouping is loaded, then filtered, then its keys are collected and
// sorted, and only then is the table built that reads them.
void InviteJoinViewController::prepareUI() {
  auto self = std::weak_ptr<InviteJoinViewController>(sharedAs<InviteJoinViewController>());
  selectedArray.clear();
  setTitle(std::string("邀请加入") + kindWord());
  edgesForExtendedLayout = UIRectEdgeNone;
  automaticallyAdjustsScrollViewInsets = false;

  // Without a grouping localAddressBook keeps its value, which is empty on a first load, and
  // judgeArrayCount then shows its alert.
  if (auto grouping = AddressBookManager::sharedInstance().NewallContactsBySorted()) {
    localAddressBook = *grouping;
  }
  // Filtering must precede the key collection below, or allAddressKeys could name sections whose
  // contacts have just been taken out.
  judgeArrayCount();
  allAddressKeys.clear();
  for (const auto& [key, contacts] : localAddressBook) allAddressKeys.push_back(key);
  // The sorted position of a key is its section number, used alike for rows, headers and the index
  // titles.
  std::stable_sort(allAddressKeys.begin(), allAddressKeys.end(),
                   ContactListViewController::keyPrecedes);

  ContactTicks::Controls controls = ContactTicks::build(
      *this, std::string("  请勾选要邀请加入") + kindWord() + "的联系人", self.lock(), self.lock(),
      [self] {
        if (auto screen = self.lock()) screen->inviteBtnClicked();
      });
  tableView = controls.table;
  countLabel = controls.countLabel;
  inviteBtn = controls.button;
  // Nothing is ticked yet, so a group starts with "下一步", because pressing the button now would
  // open the chat without inviting anyone.
  inviteBtn->setTitle(isDiscuss ? "邀请" : "下一步", UIControlStateNormal);

  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
}

// Uses the value of the first entry in the order phones keeps, and gives an empty string for a
// contact without phones. Callers have to handle the empty result.
std::string InviteJoinViewController::numberOf(const AddressBook& contact) {
  return contact.phones.empty() ? std::string() : contact.phones.begin()->second;
}

// A contact without a name still gets its separator, so "A", no name and "B" give "A、、B". The
// limit counts UTF-16 units, not bytes: three names of 20 units plus two separators make 62 units
// and are cut to 50.
std::string InviteJoinViewController::discussName(
    const std::vector<std::shared_ptr<AddressBook>>& contacts) {
  std::string name;
  for (size_t i = 0; i < contacts.size(); ++i) {
    if (i > 0) name += "、";
    name += contacts[i]->name().value_or("");
  }
  if (Text::utf16Length(name) > kDiscussNameLength) {
    name = Text::substringToIndex(name, kDiscussNameLength);
  }
  return name;
}

// Takes the existing members out of the list, skipping entries without an id. If no section
// remains there is nobody to invite, so an alert is shown with this screen as its delegate; isOpen
// is set first because alertViewClickedButtonAtIndex requires it before leaving the screen.
void InviteJoinViewController::judgeArrayCount() {
  for (const auto& member : showTableView) {
    if (member && member->memberId) checkAddressBook(*member->memberId);
  }
  if (localAddressBook.empty()) {
    isOpen = true;
    std::make_shared<UIAlertView>(
        "", "创建成功",
        std::weak_ptr<UIAlertViewDelegate>(sharedAs<InviteJoinViewController>()), "确定")
        ->show();
  }
}

// Leaves allAddressKeys alone, so a call made after prepareUI would need the keys collected again
// and the table reloaded.
void InviteJoinViewController::checkAddressBook(const std::string& account) {
  ContactTicks::removeContactWithNumber(localAddressBook, account);
}

// Callers check for null, which stands for an index path without a contact.
std::shared_ptr<AddressBook> InviteJoinViewController::contactAt(
    const NSIndexPath& indexPath) const {
  return ContactListViewController::contactIn(&localAddressBook, allAddressKeys, indexPath);
}

int64_t InviteJoinViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<int64_t>(allAddressKeys.size());
}

int64_t InviteJoinViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t section) {
  const AddressBookManager::Contacts* contacts =
      ContactListViewController::contactsIn(&localAddressBook, allAddressKeys, section);
  return contacts ? static_cast<int64_t>(contacts->size()) : 0;
}

std::shared_ptr<UITableViewCell> InviteJoinViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<InviteJoinListViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellId));
  // The tap recognizer is added only when a cell is created; adding it on each call would stack
  // several on a reused cell, and one tap would then toggle more than once. It captures no contact
  // or row, since the cell moves between rows; cellSelectBtnClicked works out the row at tap time.
  if (!cell) {
    cell = std::make_shared<InviteJoinListViewCell>(UITableViewCellStyleDefault, kCellId);
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
    auto self = std::weak_ptr<InviteJoinViewController>(sharedAs<InviteJoinViewController>());
    cell->contentView()->addGestureRecognizer(
        std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& tap) {
          if (auto screen = self.lock()) screen->cellSelectBtnClicked(tap);
        }));
    cell->contentView()->userInteractionEnabled = true;
  }
  std::shared_ptr<AddressBook> contact = contactAt(indexPath);
  if (!contact) return cell;
  // The tick is derived from selectedArray by pointer identity at each fill, so a reused cell
  // doesn't carry over the tick of the row it showed before.
  const bool ticked =
      std::find(selectedArray.begin(), selectedArray.end(), contact) != selectedArray.end();
  ContactTicks::fill(*cell, *contact, indexPath.row, ticked);
  return cell;
}

std::optional<std::vector<std::string>> InviteJoinViewController::sectionIndexTitlesForTableView(
    UITableView&) {
  return allAddressKeys;
}

CGFloat InviteJoinViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                   const NSIndexPath&) {
  return kRowHeight;
}

CGFloat InviteJoinViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return kHeaderHeight;
}

std::shared_ptr<UIView> InviteJoinViewController::tableViewViewForHeaderInSection(
    UITableView&, int64_t section) {
  // The range is checked while the section is still signed; a negative value cast to size_t would
  // become a huge index.
  if (section < 0 || section >= static_cast<int64_t>(allAddressKeys.size())) return nullptr;
  return ContactListViewController::sectionHeader(allAddressKeys[static_cast<size_t>(section)]);
}

// Finds the row from the tap's position in the table, then rejects the user's own number before
// anything is ticked. Taps that hit no row or no contact are ignored.
void InviteJoinViewController::cellSelectBtnClicked(UIGestureRecognizer& tap) {
  std::optional<NSIndexPath> indexPath =
      tableView->indexPathForRowAtPoint(tap.locationInView(tableView.get()));
  if (!indexPath) return;
  std::shared_ptr<AddressBook> contact = contactAt(*indexPath);
  if (!contact) return;
  if (numberOf(*contact) == DemoGlobalClass::sharedInstance().userName().value_or("")) {
    std::make_shared<UIAlertView>("提示", "不能邀请自己", std::weak_ptr<UIAlertViewDelegate>(),
                                  "取消")
        ->show();
    return;
  }
  ContactTicks::toggle(selectedArray, contact, tap, indexPath->row, *countLabel);
  // Keeps the title in step with what inviteBtnClicked will do: in a group the first tick changes
  // "下一步" to "邀请", and removing the last tick changes it back.
  inviteBtn->setTitle(!selectedArray.empty() || isDiscuss ? "邀请" : "下一步",
                      UIControlStateNormal);
}

// With nothing ticked, a discussion group gets an alert, while a group goes straight to its chat.
// Otherwise the ticked contacts become numbers, and the group is created first if there is none
// yet.
void InviteJoinViewController::inviteBtnClicked() {
  if (selectedArray.empty()) {
    if (isDiscuss) {
      std::make_shared<UIAlertView>("提示", "讨论组没有邀请成员",
                                    std::weak_ptr<UIAlertViewDelegate>(), "取消")
          ->show();
    } else {
      GroupScreenTools::openChatOverFirstScreen(*this, groupId);
    }
    return;
  }
  std::vector<std::string> members;
  for (const auto& contact : selectedArray) {
    std::string number = numberOf(*contact);
    // Contacts without a number are dropped here, so members can be shorter than selectedArray,
    // although discussName still uses the whole selection.
    if (!number.empty()) members.push_back(std::move(number));
  }
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  auto self = std::weak_ptr<InviteJoinViewController>(sharedAs<InviteJoinViewController>());

  if (isDiscuss && groupId.empty()) {
    auto group = std::make_shared<ECGroup>();
    group->name = discussName(selectedArray);
    group->isDiscuss = true;
    std::shared_ptr<ProgressHUD> hud = GroupScreenTools::showWaiting(*view(), "正在邀请");
    // The answer may arrive after this method has returned, so the closure owns its copy of
    // members and a reference to the HUD.
    device->messageManager->createGroup(
        group, [self, hud, members](const ECError& error, const std::shared_ptr<ECGroup>& created) {
          auto screen = self.lock();
          if (error.errorCode != 200 || !created) {
            // The HUD is hidden even if the screen is gone; only the toast needs the screen's
            // view.
            hud->hide(true);
            if (screen) GroupScreenTools::showErrorToast(*screen->view(), error, false);
            return;
          }
          // The group is stored before the screen is checked, so it is recorded locally even if
          // the user has left in the meantime. In that case no invitation is sent.
          created->isNotice = true;
          IMMsgDBAccess::sharedInstance().addGroupIDs({created});
          // Passing true keeps invite from adding a second HUD; the one shown for the creation
          // stays up until invite's answer clears all overlays.
          if (screen) screen->invite(created->groupId.value_or(""), members, kConfirmAtOnce, true);
        });
    return;
  }
  // A discussion group gives 1 whatever the other flag says; a group gives 2 when
  // isGroupCreateSuccess is set and 1 when it is not.
  const int64_t confirm = isDiscuss ? kConfirmAtOnce
                                    : (isGroupCreateSuccess ? kConfirmAsked : kConfirmAtOnce);
  invite(groupId, members, confirm, false);
}

// Sends the invitation and, on code 200, opens the chat. The caller's id is captured as a fallback
// for an answer that carries an empty one.
void InviteJoinViewController::invite(const std::string& id,
                                      const std::vector<std::string>& members, int64_t confirm,
                                      bool hudAlreadyShown) {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  if (!hudAlreadyShown) GroupScreenTools::showWaiting(*view(), "正在邀请好友");
  auto self = std::weak_ptr<InviteJoinViewController>(sharedAs<InviteJoinViewController>());
  device->messageManager->inviteJoinGroup(
      id, std::string(), members, confirm,
      [self, id](const ECError& error, const std::string& answeredId,
                 const std::vector<std::string>&) {
        auto screen = self.lock();
        if (!screen) return;
        // Overlays are cleared before the branch, so the HUD goes away on success and failure
        // alike, and before the error toast is added, which would otherwise be cleared with it.
        GroupScreenTools::hideAllOverlays(*screen->view(), true);
        if (error.errorCode == 200) {
          GroupScreenTools::openChatOverFirstScreen(*screen, answeredId.empty() ? id : answeredId);
        } else {
          GroupScreenTools::showErrorToast(*screen->view(), error, false);
        }
      });
}

void InviteJoinViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void InviteJoinViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                             int64_t buttonIndex) {
  // The text must stay identical to the message in judgeArrayCount, since the alert is recognised
  // by it. Index 0 is that alert's only button.
  if (isOpen && alertView.message == "创建成功" && buttonIndex == 0) returnClicked();
}

void InviteJoinViewController::showToast(const std::string& text) {
  GroupScreenTools::showToast(*view(), text, false);
}
