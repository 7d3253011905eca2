#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/AddressBookManager.h"
#include "app/ChatRoom/SlideSwitchSubviewDelegate.h"
#include "platform/uikit/SRRefreshView.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"

class AddressBook;
class UIImage;

// The contacts page of the chat home: the phone's address-book contacts in sections by index
// letter with a section index, a first row for typing any account, and pull-to-refresh that
// reads the address book again. A contact (or a typed account) opens its detail screen through
// the home. The first load waits for the user's address-book access answer. Main thread only.
class ContactListViewController : public ChatHomePage,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public SRRefreshDelegate,
                                  public UIAlertViewDelegate {
 public:
  static constexpr const char* kEntryKey = " ";
  static constexpr const char* kEntryCellId = "ContactListViewnullCellidentifier";
  static constexpr const char* kContactCellId = "ContactListViewCellidentifier";
  static constexpr int64_t kAccountAlertTag = 100;
  static constexpr int64_t kNoNumberAlertTag = 50;

  void viewDidLoad() override;
  void prepareDisplay() override {}

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(
      UITableView& tableView) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;
  // SRRefreshDelegate
  void slimeRefreshStartRefresh(SRRefreshView& refreshView) override;
  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;

  // The reader's grouping plus the entry row (a null contact under " ").
  std::shared_ptr<AddressBookManager::Grouping> localAddressBook;
  // The keys in display order: " ", then "#", then the letters.
  std::vector<std::string> allAddressKeys;
  std::shared_ptr<SRRefreshView> refreshView;

  // The key order: by the first character's code; a missing or empty key first.
  static bool keyPrecedes(const std::string& a, const std::string& b);
  // The contact at `indexPath` of a grouping shown one key a section in `keys` order; null
  // outside it. The contacts of a section; null outside it.
  static std::shared_ptr<AddressBook> contactIn(const AddressBookManager::Grouping* grouping,
                                                const std::vector<std::string>& keys,
                                                const NSIndexPath& indexPath);
  static const AddressBookManager::Contacts* contactsIn(
      const AddressBookManager::Grouping* grouping, const std::vector<std::string>& keys,
      int64_t section);
  // A section's header: the key in small dark grey over a light line.
  static std::shared_ptr<UIView> sectionHeader(const std::string& key);
  // The number a contact row shows and opens: the first among the contact's numbers.
  static std::optional<std::string> firstNumber(const AddressBook& contact);

 private:
  void loadContacts();
  void openDetail(const std::string& name, const std::string& phone,
                  std::shared_ptr<UIImage> image);
  std::shared_ptr<AddressBook> contactAt(const NSIndexPath& indexPath) const;
};
