#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class ECError;
class ECMultiVoiceMeetingMember;
class UIButton;

// "成员管理": the voice room creator's list of the other members, each row with a "踢出" button
// that asks the meeting manager to remove that member (on touch down); a removed row goes. Removing
// the creator's own entry dismisses the room instead and returns to the second screen of the
// stack, ending the room screen it passes over. Main thread only.
class RoomMemberViewController : public UIViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate {
 public:
  static constexpr int64_t kKickButtonTag = 2001;
  static constexpr const char* kCellId = "chatroom_cellid";

  RoomMemberViewController(std::string roomNo,
                           std::vector<std::shared_ptr<ECMultiVoiceMeetingMember>> members);

  void loadView() override;

  void kickOff(UIButton& sender);
  void reloadTable();
  void dismissChatroom();
  void returnClicked();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;

  std::vector<std::shared_ptr<ECMultiVoiceMeetingMember>> chatMemberArray;
  std::shared_ptr<UITableView> memberTable;
  int64_t curIndex = 0;
  std::string curRoomNo;

 private:
  void removalAnswered(const ECError& error,
                       const std::shared_ptr<ECMultiVoiceMeetingMember>& sent);
};
