/*
 * Shows the address book as a sectioned table, with an extra row for typing an account by hand.
 * loadContacts fills two members that belong together: the grouping by key, and the sorted key
 * list that turns section numbers into keys. The table callbacks reach contacts through contactsIn
 * and contactIn, where a null contact marks the typing row. A tap or a confirmed account ends in
 * openDetail, and pulling down reloads both members before the table is refreshed.
 */
#include "app/ChatRoom/ContactListViewController.h"

#include <algorithm>
#include <chrono>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/ContactDetailViewController.h"
#include "app/ChatRoom/ContactListViewCell.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr CGFloat kRefreshHeight = 44;
constexpr CGFloat kRowHeight = 65;
constexpr CGFloat kFirstHeaderHeight = 1;
constexpr CGFloat kHeaderHeight = 20;
constexpr CGFloat kHeaderWidth = 320;
constexpr CGFloat kHeaderInset = 15;
constexpr const char* kDefaultHead = "chatui_head_bg";
constexpr auto kOpenTypedAccountDelay = std::chrono::milliseconds(1);

}  // namespace

// Builds new views on each call, at a fixed width of 320. The half-point line sits at y = 19,
// inside the 20-point header.
std::shared_ptr<UIView> ContactListViewController::sectionHeader(const std::string& key) {
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, kHeaderWidth, kHeaderHeight));
  header->backgroundColor = UIColor::whiteColor();
  auto label = std::make_shared<UILabel>(
      CGRectMake(kHeaderInset, 0, kHeaderWidth - kHeaderInset, kHeaderHeight));
  label->setText(key);
  label->font = UIFont::systemFontOfSize(12);
  label->textColor = UIColor::darkGrayColor();
  header->addSubview(label);
  auto line = std::make_shared<UIView>(
      CGRectMake(kHeaderInset, kHeaderHeight - 1, kHeaderWidth - kHeaderInset, 0.5));
  line->backgroundColor = UIColor::lightGrayColor();
  header->addSubview(line);
  return header;
}

namespace {

// The typing row shows the same text each time, so a reused cell goes back untouched. The label is
// added just when a cell is created; adding it on reuse would pile up labels.
std::shared_ptr<UITableViewCell> entryCell(UITableView& tableView) {
  std::shared_ptr<UITableViewCell> cell =
      tableView.dequeueReusableCellWithIdentifier(ContactListViewController::kEntryCellId);
  if (cell) return cell;
  cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault,
                                           ContactListViewController::kEntryCellId);
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  auto label = std::make_shared<UILabel>(CGRectMake(0, 25, cell->frame().size.width, 20));
  label->backgroundColor = UIColor::clearColor();
  label->textAlignment = NSTextAlignmentCenter;
  label->font = UIFont::systemFontOfSize(17);
  label->setText("输入联系人账号");
  label->userInteractionEnabled = false;
  cell->contentView()->addSubview(label);
  return cell;
}

}  // namespace

void ContactListViewController::viewDidLoad() {
  edgesForExtendedLayout = UIRectEdgeNone;
  const CGRect bounds = view()->bounds();
  auto self = sharedAs<ContactListViewController>();
  // The table starts 44 points above the view and is 44 taller to make up for it. With a view 568
  // high and a bar ending at 64 it is 548 high and ends at 504.
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, -kRefreshHeight, bounds.size.width,
                 bounds.size.height - ChatHomeLayout::navigationBarBottom() + kRefreshHeight),
      UITableViewStylePlain);
  // An empty footer stops a plain table from drawing separator lines for blank rows below the last
  // contact.
  tableView->setTableFooterView(std::make_shared<UIView>());
  tableView->autoresizingMask = UIViewAutoresizingFlexibleHeight;
  tableView->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  tableView->sectionIndexColor = UIColor::redColor();
  view()->addSubview(tableView);

  // Lies in the table's own coordinates, just above the first row, and scrolls with it. Its
  // height, its inset and the table's upward shift use the same constant and must change together.
  refreshView = std::make_shared<SRRefreshView>(
      CGRectMake(0, -kRefreshHeight, bounds.size.width, kRefreshHeight));
  refreshView->delegate = std::weak_ptr<SRRefreshDelegate>(self);
  refreshView->setUpInset(kRefreshHeight);
  tableView->addSubview(refreshView);

  loadContacts();
}

void ContactListViewController::loadContacts() {
  localAddressBook = AddressBookManager::sharedInstance().NewallContactsBySorted();
  (*localAddressBook)[kEntryKey] = {nullptr};
  // The keys are rebuilt from scratch, since a refresh runs this again and would otherwise list
  // each section twice. The group stored just above holds a single null contact, which gives that
  // section one row for typing an account.
  allAddressKeys.clear();
  for (const auto& [key, contacts] : *localAddressBook) allAddressKeys.push_back(key);
  // Section numbers are positions in this sorted list, so it must be rebuilt whenever the grouping
  // changes.
  std::stable_sort(allAddressKeys.begin(), allAddressKeys.end(), keyPrecedes);
}

// Sorts an empty key first and the rest by their first UTF-16 unit: "#" (35) comes before "A"
// (65). Testing b first makes two empty keys equal, as the sort requires, and both tests together
// keep [0] away from empty text. Keys with the same first unit keep their order through the stable
// sort.
bool ContactListViewController::keyPrecedes(const std::string& a, const std::string& b) {
  if (b.empty()) return false;
  if (a.empty()) return true;
  return platform::Text::utf16(a)[0] < platform::Text::utf16(b)[0];
}

// Takes the first entry in the container's order. No entry gives nullopt, but a stored empty
// number comes back as empty text, so callers that need a usable number must test for both.
std::optional<std::string> ContactListViewController::firstNumber(const AddressBook& contact) {
  if (contact.phones.empty()) return std::nullopt;
  return contact.phones.begin()->second;
}

// Returns a pointer into the grouping, valid until that group is changed or the grouping is
// replaced, so callers use it at once. The range is tested before the cast, because a negative
// section would turn into a huge index.
const AddressBookManager::Contacts* ContactListViewController::contactsIn(
    const AddressBookManager::Grouping* grouping, const std::vector<std::string>& keys,
    int64_t section) {
  if (!grouping || section < 0 || section >= static_cast<int64_t>(keys.size())) return nullptr;
  auto group = grouping->find(keys[static_cast<size_t>(section)]);
  return group == grouping->end() ? nullptr : &group->second;
}

// Null has two meanings here: the index lies outside the data, or the slot itself holds null, as
// the typing row does. The callers treat both as the typing row.
std::shared_ptr<AddressBook> ContactListViewController::contactIn(
    const AddressBookManager::Grouping* grouping, const std::vector<std::string>& keys,
    const NSIndexPath& indexPath) {
  const AddressBookManager::Contacts* contacts = contactsIn(grouping, keys, indexPath.section);
  if (!contacts || indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(contacts->size())) {
    return nullptr;
  }
  return (*contacts)[static_cast<size_t>(indexPath.row)];
}

std::shared_ptr<AddressBook> ContactListViewController::contactAt(
    const NSIndexPath& indexPath) const {
  return contactIn(localAddressBook.get(), allAddressKeys, indexPath);
}

int64_t ContactListViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<int64_t>(allAddressKeys.size());
}

int64_t ContactListViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t section) {
  const AddressBookManager::Contacts* contacts =
      contactsIn(localAddressBook.get(), allAddressKeys, section);
  return contacts ? static_cast<int64_t>(contacts->size()) : 0;
}

// The two kinds of row use separate reuse identifiers, so a typing cell is not handed out for a
// contact.
std::shared_ptr<UITableViewCell> ContactListViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  std::shared_ptr<AddressBook> contact = contactAt(indexPath);
  if (!contact) return entryCell(table);
  auto cell = std::dynamic_pointer_cast<ContactListViewCell>(
      table.dequeueReusableCellWithIdentifier(kContactCellId));
  if (!cell) {
    cell = std::make_shared<ContactListViewCell>(UITableViewCellStyleDefault, kContactCellId);
  }
  // All three fields are set each time, with fallbacks for a missing name or number, because a
  // reused cell still shows its previous contact.
  cell->portraitImg->image = contact->head;
  cell->nameLabel->setText(contact->name().value_or(""));
  cell->numberLabel->setText(firstNumber(*contact).value_or("无号码"));
  return cell;
}

// Returns the same list that numbers the sections, so the title at position i stands for section
// i.
std::optional<std::vector<std::string>> ContactListViewController::sectionIndexTitlesForTableView(
    UITableView&) {
  return allAddressKeys;
}

CGFloat ContactListViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                   const NSIndexPath&) {
  return kRowHeight;
}

CGFloat ContactListViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                    int64_t section) {
  return section == 0 ? kFirstHeaderHeight : kHeaderHeight;
}

// The first section gets no header view, just the 1-point gap from the height method above; the
// later ones show their key.
std::shared_ptr<UIView> ContactListViewController::tableViewViewForHeaderInSection(
    UITableView&, int64_t section) {
  if (section <= 0 || section >= static_cast<int64_t>(allAddressKeys.size())) return nullptr;
  return sectionHeader(allAddressKeys[static_cast<size_t>(section)]);
}

void ContactListViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                 const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, /*animated=*/true);
  std::shared_ptr<AddressBook> contact = contactAt(indexPath);
  if (!contact) {
    // A row without a contact asks for an account. The input style is set before the field is
    // fetched, since the style is what gives the alert its text field.
    auto alert = std::make_shared<UIAlertView>(
        "", "输入你想要联系的用户账号",
        std::weak_ptr<UIAlertViewDelegate>(sharedAs<ContactListViewController>()), "取消",
        std::vector<std::string>{"确定"});
    alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
    alert->textFieldAtIndex(0)->keyboardType = UIKeyboardTypeNumbersAndPunctuation;
    // The tag tells the shared click handler which alert is answering.
    alert->tag = kAccountAlertTag;
    alert->show();
    return;
  }
  std::optional<std::string> number = firstNumber(*contact);
  if (number && !number->empty()) {
    openDetail(contact->name().value_or(""), *number, contact->head);
    return;
  }
  // The empty delegate means that closing this notice calls nothing back.
  auto alert = std::make_shared<UIAlertView>("提示", "该联系人无电话号码",
                                             std::weak_ptr<UIAlertViewDelegate>(), "确定");
  alert->tag = kNoNumberAlertTag;
  alert->show();
}

// The contact is set before the push, because the detail screen reads it while its view loads.
void ContactListViewController::openDetail(const std::string& name, const std::string& phone,
                                           std::shared_ptr<UIImage> image) {
  auto detail = std::make_shared<ContactDetailViewController>();
  detail->setDict({std::move(image), name, phone});
  pushThroughHost(detail, /*animated=*/true);
}

// Acts just on the confirmed account alert. The text is trimmed first, so " 1001 " opens 1001 and
// blanks alone open nothing.
void ContactListViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                              int64_t buttonIndex) {
  if (alertView.tag != kAccountAlertTag || buttonIndex == alertView.cancelButtonIndex()) return;
  std::shared_ptr<UITextField> field = alertView.textFieldAtIndex(0);
  if (!field) return;
  const std::string account = platform::Text::trim(
      field->text(), platform::Text::CharacterSet::kWhitespaceAndNewline);
  if (account.empty()) return;
  auto self = std::weak_ptr<ContactListViewController>(sharedAs<ContactListViewController>());
  // Opens the screen in a later turn of the main queue, after this alert callback has returned.
  // The account is captured by value, and the weak pointer drops the request if the list is gone
  // by then.
  platform::DispatchQueue::main().after(kOpenTypedAccountDelay, [self, account] {
    auto screen = self.lock();
    if (!screen) return;
    screen->openDetail(DemoGlobalClass::sharedInstance().getOtherNameWithPhone(account), account,
                       UIImage::imageNamed(kDefaultHead));
  });
}

// The table gets its delegate before refreshView is created in viewDidLoad, so a scroll event may
// arrive while it is still null.
void ContactListViewController::scrollViewDidScroll(UIScrollView&) {
  if (refreshView) refreshView->scrollViewDidScroll();
}

void ContactListViewController::scrollViewDidEndDragging(UIScrollView&, bool) {
  if (refreshView) refreshView->scrollViewDidEndDraging();
}

// The order matters: the manager's data is cleared before loading, and the table reloads once the
// grouping and the keys are both new. The work runs in this one call, so endRefresh comes last and
// closes the indicator when the new rows are in place.
void ContactListViewController::slimeRefreshStartRefresh(SRRefreshView&) {
  AddressBookManager::sharedInstance().clearAllData();
  loadContacts();
  tableView->reloadData();
  refreshView->endRefresh();
}
