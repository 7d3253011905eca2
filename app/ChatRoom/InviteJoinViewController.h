#pragma once

#include <cstdint>
#include <memory>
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

// Ticks address-book contacts and invites them into a group, or creates a discussion group with
// them first. Success replaces the screen by the group's chat over the first screen. Main thread
// only.
class InviteJoinViewController : public UIViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate,
                                 public UIAlertViewDelegate {
 public:
  static constexpr const char* kCellId = "InviteJoinListViewCellidentifier";
  static constexpr int64_t kTickTagBase = 1000;
  static constexpr size_t kDiscussNameLength = 50;

  // The group to invite into; empty when a discussion group is created first.
  std::string groupId;
  bool isDiscuss = false;
  // For a group: the invitation waits for the invitees' answer (confirm 2).
  bool isGroupCreateSuccess = false;
  // Accounts left out of the list.
  std::vector<std::shared_ptr<ECGroupMember>> showTableView;

  void viewDidLoad() override;

  void cellSelectBtnClicked(UIGestureRecognizer& tap);
  void inviteBtnClicked();
  void returnClicked();
  void judgeArrayCount();
  void checkAddressBook(const std::string& account);
  void showToast(const std::string& text);

  // A contact's number: the first of its phones.
  static std::string numberOf(const AddressBook& contact);
  // The ticked contacts' names joined by "、", cut to 50 UTF-16 units without splitting a pair.
  static std::string discussName(const std::vector<std::shared_ptr<AddressBook>>& contacts);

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

  std::shared_ptr<UITableView> tableView;
  AddressBookManager::Grouping localAddressBook;
  std::vector<std::string> allAddressKeys;
  std::vector<std::shared_ptr<AddressBook>> selectedArray;
  std::shared_ptr<UILabel> countLabel;
  std::shared_ptr<UIButton> inviteBtn;
  bool isOpen = false;

 private:
  void prepareUI();
  std::shared_ptr<AddressBook> contactAt(const NSIndexPath& indexPath) const;
  const char* kindWord() const { return isDiscuss ? "讨论组" : "群组"; }
  void invite(const std::string& id, const std::vector<std::string>& members, int64_t confirm,
              bool hudAlreadyShown);
};
