#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class ECError;
class ECGroupNoticeMessage;

// The "系统通知" screen: the newest 100 stored group notices, one sentence each. An invitation or
// a join request that waits for the user is answered from a sheet ("同意", "拒绝"); a successful
// answer marks the notices of that group and account handled. "清空" deletes every notice.
// Main thread only.
class GroupNoticeViewController : public UIViewController,
                                  public UIActionSheetDelegate,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate {
 public:
  static constexpr const char* kCellId = "GroupNoticeViewCellidentifier";
  static constexpr double kRowHeight = 65;
  static constexpr int64_t kAgree = 2;
  static constexpr int64_t kRefuse = 1;

  ~GroupNoticeViewController() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void refreshTableView();
  void clearBtnClicked();
  void returnClicked();
  void showToast(const std::string& text);
  void popConfirmSheet(const std::shared_ptr<ECGroupNoticeMessage>& notice);
  void replyInviteGroup(const std::string& groupId, const std::string& invitor, int64_t ackType);
  void replyJoinGroup(const std::string& groupId, const std::string& member, int64_t ackType);

  std::string getGroupName(const std::string& groupId, const std::string& groupName);
  std::string getMemberName(const std::string& member, const std::string& nickName);
  // The row's sentence of a notice; empty for an unknown kind.
  std::string sentenceOf(const ECGroupNoticeMessage& notice);
  // A change notice's fields as one line: the pretty JSON without its blanks and line breaks.
  static std::string changeText(const ECGroupNoticeMessage& notice);

  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;
  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::shared_ptr<UITableView> tableView;
  std::vector<std::shared_ptr<ECGroupNoticeMessage>> messageArray;

 private:
  void prepareUI();
  void answered(const ECError& error, const std::function<void()>& markHandled);
  // The notice each open sheet asks about.
  std::vector<std::pair<const UIActionSheet*, std::shared_ptr<ECGroupNoticeMessage>>> sheets_;
};
