#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/MeetingRoomList.h"
#include "platform/uikit/SRRefreshView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
struct Notification;
}  // namespace platform
class ECMeetingRoom;

// "语音群聊列表": the voice rooms on the server. A tap enters a room (asking for its password, in a
// masked entry, when it has one); the creator of a room chooses to enter it, dismiss it or manage
// it; full rooms cannot be entered. Lists again at each appearance, on a pull and, silently, on
// every voice room notice. Main thread only.
class RoomListViewController : public UIViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate,
                               public UIActionSheetDelegate,
                               public UIAlertViewDelegate,
                               public UITextFieldDelegate,
                               public SRRefreshDelegate {
 public:
  static constexpr const char* kCellId = "chatroom_cellid";
  static constexpr int64_t kNameTag = MeetingRoomList::kNameTag;
  static constexpr int64_t kDetailTag = MeetingRoomList::kDetailTag;
  static constexpr int64_t kLockTag = MeetingRoomList::kLockTag;
  static constexpr int64_t kCreatorSheetTag = 1000;
  static constexpr int64_t kPasswordTag = 9999;

  ~RoomListViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void getMultiVoiceMeetingRoomFromService();
  void viewRefresh();
  void showIpuntPassWord();
  void joinChatroomInRoomWithSelectRoom(const std::shared_ptr<ECMeetingRoom>& room,
                                        const std::optional<std::string>& pwd, bool isJoin);
  void startCharRoom();
  void showToast(const std::string& text);
  void onReceiveChatroomMsg(const platform::Notification& notification);
  void returnClicked();

  // The title and detail lines of a room's row.
  static std::string titleOf(const ECMeetingRoom& room);
  static std::string detailOf(const ECMeetingRoom& room);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;
  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;
  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;
  // UITextFieldDelegate
  bool textFieldShouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                              const std::string& replacement) override;
  // SRRefreshDelegate
  void slimeRefreshStartRefresh(SRRefreshView& refreshView) override;

  std::vector<std::shared_ptr<ECMeetingRoom>> chatroomsArray;
  std::shared_ptr<ECMeetingRoom> curSelectRoom;
  std::shared_ptr<UITableView> roomListView;
  std::shared_ptr<UIView> noneView;
  std::shared_ptr<SRRefreshView> refreshView;

 private:
  enum class Listing { kWithOverlay, kSilent };
  void listRooms(Listing listing);
  void dismissRoom(const std::shared_ptr<ECMeetingRoom>& room);
  void enterOrAskPassword(const std::shared_ptr<ECMeetingRoom>& room);
  bool isOwn(const ECMeetingRoom& room) const;
  void buildNoneView();
};
