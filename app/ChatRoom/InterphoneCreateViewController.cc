/*
 * Drives the contact picker that starts an intercom. On load it fetches the grouped address book,
 * drops the contacts of members already present, and only then derives the sorted section keys
 * that the table methods read. Taps on rows change selectedArray through ContactTicks, and the
 * create button turns those contacts into numbers and sends them to the meeting manager. A
 * successful answer writes the intercom id into DemoGlobalClass and pushes the intercom screen; a
 * failed one leaves this screen and its ticks in place for another try.
 */
#include "app/ChatRoom/InterphoneCreateViewController.h"

#include <algorithm>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/ContactListViewController.h"
#include "app/ChatRoom/ContactTicks.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IntercomingViewController.h"
#include "app/ChatRoom/InterphoneCreateCell.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECMeetingManager.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The errorCode that counts as success; the creation callback also demands a non-empty id.
constexpr int64_t kSuccess = 200;
constexpr CGFloat kRowHeight = 65;
constexpr CGFloat kHeaderHeight = 20;

// Keys in ascending order of their first UTF-16 unit.
bool firstUnitPrecedes(const std::string& a, const std::string& b) {
  // Converting to UTF-16 makes the first unit a whole character for the usual scripts, where the
  // first UTF-8 byte would be just a fragment. "#" is 0x23 and "A" is 0x41, so "#" sorts ahead of
  // the letters. An empty key counts as unit 0 and comes first.
  const std::u16string ua = platform::Text::utf16(a);
  const std::u16string ub = platform::Text::utf16(b);
  const char16_t fa = ua.empty() ? 0 : ua[0];
  const char16_t fb = ub.empty() ? 0 : ub[0];
  // Keys sharing a first unit fall back to comparing the full strings, which keeps the order
  // strict, as std::sort requires, and the result the same on each run.
  return fa != fb ? fa < fb : a < b;
}

}  // namespace

void InterphoneCreateViewController::viewDidLoad() {
  view()->backgroundColor = UIColor::whiteColor();
  prepareUI();
}

void InterphoneCreateViewController::prepareUI() {
  // The closures below end up in controls that belong to this screen, so they hold it weakly; a
  // strong pointer would form a cycle and keep the screen alive.
  auto self =
      std::weak_ptr<InterphoneCreateViewController>(sharedAs<InterphoneCreateViewController>());
  selectedArray.clear();
  setTitle("创建实时对讲");
  edgesForExtendedLayout = UIRectEdgeNone;
  automaticallyAdjustsScrollViewInsets = false;

  localAddressBook = AddressBookManager::sharedInstance().NewallContactsBySorted();
  // An empty grouping replaces a null one, so later code can dereference localAddressBook without
  // a check. It also leads judgeArrayCount to show its alert.
  if (!localAddressBook) localAddressBook = std::make_shared<AddressBookManager::Grouping>();
  // Filtering has to precede the collection of keys: a group erased here must not leave a key
  // behind, since each key becomes a section.
  judgeArrayCount();
  allAddressKeys.clear();
  for (const auto& [key, contacts] : *localAddressBook) allAddressKeys.push_back(key);
  // The sorted position is the section number, so allAddressKeys must not be reordered apart from
  // the table. With groups "B", "#" and "A" the sections become 0 "#", 1 "A" and 2 "B".
  std::sort(allAddressKeys.begin(), allAddressKeys.end(), firstUnitPrecedes);

  ContactTicks::Controls controls = ContactTicks::build(*this, "  请勾选要邀请加入实时对讲的联系人",
                                                        self.lock(), self.lock(), [self] {
                                                          if (auto screen = self.lock())
                                                            screen->createBtnClicked();
                                                        });
  tableView = controls.table;
  countLabel = controls.countLabel;
  createBtn = controls.button;
  createBtn->setTitle(std::string("创建"), UIControlStateNormal);

  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
}

// Removes the contacts of those in showTableView, skipping null members and members without an id.
// An alert follows when no group remains, which also happens if the address book was empty from
// the start. This screen is the alert's delegate, so answering it leads back through
// returnClicked.
void InterphoneCreateViewController::judgeArrayCount() {
  for (const auto& member : showTableView) {
    if (member && member->memberId) checkAddressBook(*member->memberId);
  }
  if (localAddressBook->empty()) {
    RoomScreenTools::showAlert(
        "", "所有联系人已经在聊天列表中",
        std::weak_ptr<UIAlertViewDelegate>(sharedAs<InterphoneCreateViewController>()), "确定");
  }
}

void InterphoneCreateViewController::checkAddressBook(const std::string& number) {
  ContactTicks::removeContactWithNumber(*localAddressBook, number);
}

std::shared_ptr<AddressBook> InterphoneCreateViewController::contactAt(
    const NSIndexPath& indexPath) const {
  // Goes from section to key to contact list to row. The callers treat a null result as "no such
  // contact" and stop there.
  return ContactListViewController::contactIn(localAddressBook.get(), allAddressKeys, indexPath);
}

int64_t InterphoneCreateViewController::numberOfSectionsInTableView(UITableView&) {
  return int64_t(allAddressKeys.size());
}

int64_t InterphoneCreateViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                       int64_t section) {
  const AddressBookManager::Contacts* contacts =
      ContactListViewController::contactsIn(localAddressBook.get(), allAddressKeys, section);
  return contacts ? int64_t(contacts->size()) : 0;
}

std::shared_ptr<UITableViewCell> InterphoneCreateViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  // The cast gives null both when the table has no cell to reuse and when the cell is of another
  // type; either way a new one is built.
  auto cell = std::dynamic_pointer_cast<InterphoneCreateCell>(
      table.dequeueReusableCellWithIdentifier(kCellId));
  if (!cell) {
    cell = std::make_shared<InterphoneCreateCell>(UITableViewCellStyleDefault, kCellId);
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
    auto self =
        std::weak_ptr<InterphoneCreateViewController>(sharedAs<InterphoneCreateViewController>());
    // The recognizer is added only when a cell is created, because a reused cell still carries it.
    // Adding one at each fill would toggle a contact several times for a single tap.
    cell->contentView()->addGestureRecognizer(
        std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& tap) {
          if (auto screen = self.lock()) screen->cellSelectBtnClicked(tap);
        }));
    cell->contentView()->userInteractionEnabled = true;
  }
  std::shared_ptr<AddressBook> contact = contactAt(indexPath);
  if (!contact) return cell;
  // Ticks are looked up by shared_ptr identity, not by name or number, so selectedArray has to
  // hold the same AddressBook objects as the grouping. Recomputing the tick on each fill keeps a
  // reused cell from showing the state of its former row.
  const bool ticked =
      std::find(selectedArray.begin(), selectedArray.end(), contact) != selectedArray.end();
  ContactTicks::fill(*cell, *contact, indexPath.row, ticked);
  return cell;
}

std::optional<std::vector<std::string>>
InterphoneCreateViewController::sectionIndexTitlesForTableView(UITableView&) {
  // Uses the same vector as the sections, so index title i belongs to section i.
  return allAddressKeys;
}

CGFloat InterphoneCreateViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                         const NSIndexPath&) {
  return kRowHeight;
}

CGFloat InterphoneCreateViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return kHeaderHeight;
}

std::shared_ptr<UIView> InterphoneCreateViewController::tableViewViewForHeaderInSection(
    UITableView&, int64_t section) {
  if (section < 0 || section >= int64_t(allAddressKeys.size())) return nullptr;
  return ContactListViewController::sectionHeader(allAddressKeys[size_t(section)]);
}

void InterphoneCreateViewController::cellSelectBtnClicked(UIGestureRecognizer& tap) {
  // The row is worked out from the tap's position at the moment of the tap. A path captured when
  // the cell was made would be wrong once the cell is reused for another row.
  std::optional<NSIndexPath> indexPath =
      tableView->indexPathForRowAtPoint(tap.locationInView(tableView.get()));
  if (!indexPath) return;
  std::shared_ptr<AddressBook> contact = contactAt(*indexPath);
  if (!contact) return;
  ContactTicks::toggle(selectedArray, contact, tap, indexPath->row, *countLabel);
  // Follows the selection after each toggle: removing the last tick disables the button, and the
  // next tick enables it again.
  createBtn->setEnabled(!selectedArray.empty());
}

void InterphoneCreateViewController::createBtnClicked() {
  GroupScreenTools::showWaiting(*view(), "正在创建实时对讲");
  std::vector<std::string> members;
  for (const auto& contact : selectedArray) {
    // Contacts for which numberOf yields an empty string are left out of the request, so fewer
    // numbers than ticks may be sent.
    std::string number = InviteJoinViewController::numberOf(*contact);
    if (!number.empty()) members.push_back(std::move(number));
  }
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->meetingManager) return;
  auto self = sharedAs<InterphoneCreateViewController>();
  std::weak_ptr<UIView> shown = view();
  // The callback owns the screen through self, so the screen lives until the answer has been
  // handled, even if it was popped meanwhile.
  device->meetingManager->createInterphoneMeetingWithMembers(
      members, [self, shown](const ECError& error, const std::optional<std::string>& id) {
        RoomScreenTools::hideBusy(shown.lock());
        // A success code without a usable id is treated as a failure too, because the intercom
        // screen cannot work without one.
        if (error.errorCode != kSuccess || !id || id->empty()) {
          self->showToast(ErrorCodeText::of(error));
          return;
        }
        DemoGlobalClass& state = DemoGlobalClass::sharedInstance();
        state.setCurinterphoneid(*id);
        // The invitation notice may have added this id already; the list still ends up with a
        // single entry for it.
        state.addInterphone(*id);
        auto talk = std::make_shared<IntercomingViewController>();
        talk->curInterphoneId = *id;
        talk->navigationItem()->hidesBackButton = true;
        // Hands on the screen that opened this one, not this screen itself, so that the intercom's
        // way back skips the finished contact picker.
        talk->backView = self->backView;
        // Without a navigation controller nothing is pushed, but the intercom has been recorded by
        // then and can be opened from the list.
        if (auto navigation = self->navigationController()) {
          navigation->pushViewController(talk, true);
        }
      });
}

void InterphoneCreateViewController::showToast(const std::string& text) {
  RoomScreenTools::showToast(*view(), text);
}

void InterphoneCreateViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void InterphoneCreateViewController::alertViewClickedButtonAtIndex(UIAlertView&, int64_t) {
  // The button index is ignored, as the one alert raised here has a single button.
  returnClicked();
}
