// The creator's menu of the voice room screen: invitations, the member list and the dismissal.

#include <string>
#include <vector>

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/RoomMemberViewController.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"

namespace {

// Turns the creator's taps into requests to the meeting manager. `management()` shows a drop-down
// whose entry tags `menuListBtnClicked()` maps to an action, and the menu is discarded after each
// choice. Invitations and the dismissal first put up an alert with this screen as delegate, and
// `inviteAnswered()` and `dismissRoom()` send the request. Answers come back through callbacks: an
// invitation's failure is a toast, while a dismissal's code decides in `dismissAnswered()` what
// becomes of the screen.
constexpr int64_t kVoiceRoomType = 1;
constexpr int64_t kSuccess = 200;
constexpr int64_t kRoomNotFound = 101020;
constexpr int64_t kRoomClosed = 110183;
constexpr int64_t kNotCreator = 110095;
constexpr int64_t kNotInMeeting = 170005;

// The values are the positions, from 0, of the titles listed in `management()`, so both must be
// reordered together.
enum MenuEntry : int64_t {
  kInvitePhone = 0,
  kInviteVoip = 1,
  kManageMembers = 2,
  kDismiss = 3,
  kLoudspeaker = 4,
};

// Null without a device or without its manager, so callers test the result before sending.
std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

}  // namespace

void ChatRoomViewController::management() {
  if (!menuView) {
    // The screen owns `menuView`, so handlers that held the screen strongly would keep both alive
    // in a cycle.
    auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
    // The last title names the output a tap would switch to: the earpiece while `isLoud` is set,
    // else the loudspeaker.
    menuView = RoomScreenTools::makeDropDownMenu(
        {"邀请用户(电话)", "邀请用户(VoIP)", "管理成员", "解散房间", isLoud ? "听筒" : "扬声器"},
        [self](UIButton& entry) {
          if (auto screen = self.lock()) screen->menuListBtnClicked(entry);
        },
        [self] {
          if (auto screen = self.lock()) screen->ClearView();
        });
  }
  RoomScreenTools::showDropDownMenu(*this, menuView);
}

void ChatRoomViewController::menuListBtnClicked(UIButton& button) {
  switch (button.tag) {
    case kInvitePhone:
      addMember(/*isPhone=*/true);
      break;
    case kInviteVoip:
      addMember(/*isPhone=*/false);
      break;
    case kManageMembers:
      kickOff();
      break;
    case kDismiss:
      dissolve();
      break;
    case kLoudspeaker:
      loudSperker(nullptr);
      break;
    default:
      break;
  }
  // Comes last because `button` belongs to the menu. Dropping the menu also makes the next
  // `management()` build the loudspeaker title from the current `isLoud`.
  ClearView();
}

void ChatRoomViewController::ClearView() {
  if (menuView) menuView->removeFromSuperview();
  menuView.reset();
}

void ChatRoomViewController::addMember(bool isPhone) {
  auto alert = std::make_shared<UIAlertView>(
      isPhone ? "接听电话加入群聊" : "VoIP加入群聊",
      isPhone ? "请输入要邀请加入聊天室的号码（固号需加区号），对方接听免费电话后即可加入聊天。"
              : "请输入要邀请加入聊天室的VoIP账号，对方接听后即可加入聊天。",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<ChatRoomViewController>()), "取消",
      std::vector<std::string>{"确定"});
  // Has to precede `textFieldAtIndex(0)`, since an alert in the default style has no text field.
  alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  std::shared_ptr<UITextField> entry = alert->textFieldAtIndex(0);
  entry->keyboardType = isPhone ? UIKeyboardTypePhonePad : UIKeyboardTypeDefault;
  entry->placeholder = isPhone ? "请输入号码，固话需加拨区号" : "请输入VoIP号";
  // `inviteAnswered()` has only this tag to tell a phone invitation from a VoIP one.
  alert->tag = isPhone ? kAlertInvitePhone : kAlertInviteVoip;
  alert->show();
}

void ChatRoomViewController::inviteAnswered(UIAlertView& alertView) {
  std::shared_ptr<UITextField> entry = alertView.textFieldAtIndex(0);
  // A missing field counts as an empty number and gets the same alert.
  const std::string number = entry ? entry->text() : "";
  if (number.empty()) {
    RoomScreenTools::showAlert("提示", "邀请的号码不能为空", sharedAs<ChatRoomViewController>(),
                               "确定", {}, kAlertInviteEmpty);
    return;
  }
  auto manager = meetingManager();
  if (!manager) return;
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  manager->inviteMembersJoinToVoiceMeeting(
      curChatroomId.value_or(""), alertView.tag == kAlertInvitePhone, {number},
      [self](const ECError& error, const std::optional<std::string>&) {
        // A screen closed meanwhile ignores the answer, and a successful invitation shows nothing.
        auto screen = self.lock();
        if (screen && error.errorCode != kSuccess) screen->showToast(ErrorCodeText::of(error));
      });
}

void ChatRoomViewController::kickOff() {
  // Works on a copy, so that leaving out the own entry does not change the room's `membersArray`.
  std::vector<std::shared_ptr<ECMultiVoiceMeetingMember>> others = membersArray;
  const std::string own = ownAccount();
  for (auto it = others.begin(); it != others.end(); ++it) {
    if ((*it)->account && (*it)->account->account == own) {
      // `erase` invalidates the iterator, so the loop must end here. With own account 1001, {1001,
      // 2001} becomes {2001}, and {1001} alone leads to the alert below.
      others.erase(it);
      break;
    }
  }
  if (others.empty()) {
    RoomScreenTools::showAlert("提示", "没有可以管理的成员", std::weak_ptr<UIAlertViewDelegate>(),
                               "取消", {"确定"});
    return;
  }
  auto list = std::make_shared<RoomMemberViewController>(curChatroomId.value_or(""), others);
  if (auto navigation = navigationController()) navigation->pushViewController(list, true);
}

void ChatRoomViewController::dissolve() {
  // Only asks; nothing is sent to the meeting manager here.
  RoomScreenTools::showAlert("解散确认", "你确定要解散房间吗？解散后不可恢复。",
                             sharedAs<ChatRoomViewController>(), "取消", {"解散"}, kAlertDismiss);
}

void ChatRoomViewController::dismissRoom() {
  RoomScreenTools::showBusy(*view());
  auto manager = meetingManager();
  if (!manager) return;
  // The answer holds the screen, so that it also ends a screen that was left meanwhile.
  auto self = sharedAs<ChatRoomViewController>();
  manager->deleteMultMeetingByMeetingType(
      kVoiceRoomType, curChatroomId.value_or(""),
      [self](const ECError& error, const std::optional<std::string>&) {
        self->dismissAnswered(error);
      });
}

void ChatRoomViewController::dismissAnswered(const ECError& error) {
  RoomScreenTools::hideBusy(view());
  switch (error.errorCode) {
    case kSuccess:
      // The screen stays open on success; only the flag records that the creator ended the room.
      isCreatorExit = true;
      break;
    case kRoomNotFound:
    case kRoomClosed:
      // The room no longer exists under either code, so there is nothing left to manage and the
      // screen goes back.
      backToView();
      break;
    case kNotCreator:
      RoomScreenTools::showAlert("提示", "解散会议失败，权限验证失败，只有创建者才能解散",
                                 std::weak_ptr<UIAlertViewDelegate>(), "确定");
      break;
    case kNotInMeeting:
      // The engine says the user is not in the meeting, so the flag follows it. The screen itself
      // stays open.
      inRoom_ = false;
      if (auto manager = meetingManager()) (void)manager->exitMeeting();
      break;
    default:
      showToast(ErrorCodeText::of(error));
      break;
  }
}
