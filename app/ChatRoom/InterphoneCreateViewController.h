/*
 * Declares the contact picker behind a new intercom, which acts as data source and delegate of its
 * own table and as delegate of its alert. The opener sets backView, and showTableView if needed,
 * before the view loads, because viewDidLoad runs prepareUI and that filters the contacts once.
 * From then on localAddressBook and allAddressKeys together describe the table, while
 * selectedArray carries the ticks from the row taps to createBtnClicked.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/AddressBookManager.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class AddressBook;
class ECGroupMember;
class UIButton;
class UIGestureRecognizer;
class UILabel;

// "创建实时对讲": ticks address-book contacts, grouped by first letter ("#" first), and starts an
// intercom with their numbers; on success it records the intercom and opens the intercom screen.
// Main thread only.
class InterphoneCreateViewController : public UIViewController,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate,
                                       public UIAlertViewDelegate {
 public:
  static constexpr const char* kCellId = "InterphoneCreateCellidentifier";
  static constexpr int64_t kTickTagBase = 1000;

  void viewDidLoad() override;

  // Empties the selection and rebuilds the contacts, keys and controls, so it belongs to loading
  // and not to a refresh.
  void prepareUI();
  void judgeArrayCount();
  void checkAddressBook(const std::string& number);
  void cellSelectBtnClicked(UIGestureRecognizer& tap);
  void createBtnClicked();
  void showToast(const std::string& text);
  void returnClicked();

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
  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;

  std::shared_ptr<UILabel> countLabel;
  std::shared_ptr<UIButton> createBtn;
  // The ticked contacts, shared with localAddressBook and matched by pointer.
  std::vector<std::shared_ptr<AddressBook>> selectedArray;
  // Members already present (their contacts are left out); none by default.
  std::vector<std::shared_ptr<ECGroupMember>> showTableView;
  // Passed to the intercom screen as its own backView; weak, so this screen does not keep its
  // opener alive.
  std::weak_ptr<UIViewController> backView;
  std::shared_ptr<UITableView> tableView;
  // Contacts by group key; null until prepareUI has run and non-null afterwards.
  std::shared_ptr<AddressBookManager::Grouping> localAddressBook;
  // The keys of localAddressBook in section order. It is a copy, so a change to the grouping after
  // prepareUI would not show here.
  std::vector<std::string> allAddressKeys;

 private:
  // Null when the path leads to no contact; callers must check.
  std::shared_ptr<AddressBook> contactAt(const NSIndexPath& indexPath) const;
};
