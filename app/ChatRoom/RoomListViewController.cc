/*
 * Shows the list of voice rooms and leads from a tapped row into a room. A listing request
 * replaces chatroomsArray, and viewRefresh then shows either the table or the empty panel. A tap
 * stores the room in curSelectRoom; the action sheet and the password alert answer later through
 * delegate callbacks that carry no room, so they read it from there. The paths into a room meet in
 * joinChatroomInRoomWithSelectRoom, which pushes the room screen and joins if asked to.
 */
#include "app/ChatRoom/RoomListViewController.h"

#include <any>

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/MeetingRoomList.h"
#include "app/ChatRoom/RoomNameViewController.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr int64_t kVoiceRoomType = 1;
constexpr int64_t kSuccess = 200;
constexpr size_t kPasswordUnits = 8;

// The values are the positions of the button titles passed to the action sheet in
// tableViewDidSelectRowAtIndexPath, so both must be reordered together.
enum CreatorChoice : int64_t { kEnter = 0, kDismiss = 1, kManage = 2 };

}  // namespace

// The observer is registered under the raw this pointer, so it has to be gone before the object
// is. This covers the ways out that do not pass through returnClicked.
RoomListViewController::~RoomListViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void RoomListViewController::viewDidLoad() {
  setTitle("语音群聊列表");
  view()->backgroundColor = UIColor(0.93, 0.93, 0.93, 1);
  edgesForExtendedLayout = UIRectEdgeNone;
  // The callbacks below are held by objects this screen owns or by the notification centre. A weak
  // pointer keeps them from holding the screen alive in a cycle.
  auto self = std::weak_ptr<RoomListViewController>(sharedAs<RoomListViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  auto create = std::make_shared<UIBarButtonItem>("创建房间", UIBarButtonItemStyleDone,
                                                  [self](UIBarButtonItem&) {
                                                    if (auto screen = self.lock())
                                                      screen->startCharRoom();
                                                  });
  create->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(create);

  RoomScreenTools::addListHeader(*view(), "点击即可加入语音群聊");
  buildNoneView();

  MeetingRoomList::Table table = MeetingRoomList::addTable(
      *this, sharedAs<RoomListViewController>(), sharedAs<RoomListViewController>(),
      sharedAs<RoomListViewController>());
  roomListView = table.table;
  refreshView = table.refresh;

  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onReceiveChatroomMsg(notification);
      },
      DeviceDelegateHelper::kReceiveMultiVoiceMeetingMsg);
}

void RoomListViewController::buildNoneView() {
  auto self = std::weak_ptr<RoomListViewController>(sharedAs<RoomListViewController>());
  noneView =
      RoomScreenTools::makeEmptyPanel("还没有群聊房间，请先创建一个", "创建语音房间", [self] {
        if (auto screen = self.lock()) screen->startCharRoom();
      });
  view()->addSubview(noneView);
}

// Listing here rather than in viewDidLoad means that a room created or dismissed on a pushed
// screen is picked up on return.
void RoomListViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  getMultiVoiceMeetingRoomFromService();
}

void RoomListViewController::getMultiVoiceMeetingRoomFromService() {
  listRooms(Listing::kWithOverlay);
}

// Fetches the rooms and swaps them in when the answer arrives. The listing mode travels with the
// callback, so the overlay is hidden only by a request that showed it. A silent request that fails
// shows nothing and leaves the previous rows in place.
void RoomListViewController::listRooms(Listing listing) {
  if (listing == Listing::kWithOverlay) RoomScreenTools::showBusy(*view());
  auto self = std::weak_ptr<RoomListViewController>(sharedAs<RoomListViewController>());
  MeetingRoomList::list(kVoiceRoomType, [self, listing](const ECError& error,
                                                        MeetingRoomList::Rooms rooms) {
    // The answer can come after the screen has been released; it is then dropped.
    auto screen = self.lock();
    if (!screen) return;
    if (listing == Listing::kWithOverlay) RoomScreenTools::hideBusy(screen->view());
    if (error.errorCode != kSuccess) {
      if (listing == Listing::kWithOverlay) RoomScreenTools::showErrorToast(*screen->view(), error);
      return;
    }
    // The array is replaced before the reload, because the table callbacks read their row count
    // and cells from it. A room held in curSelectRoom survives the swap through its own
    // shared_ptr.
    screen->chatroomsArray = std::move(rooms);
    screen->viewRefresh();
  });
}

void RoomListViewController::viewRefresh() {
  RoomScreenTools::showListOrPanel(*roomListView, *noneView, !chatroomsArray.empty());
  roomListView->reloadData();
}

void RoomListViewController::scrollViewDidScroll(UIScrollView&) {
  // The refresh view watches the table through these two forwarded scroll events. The null test
  // covers a callback that arrives before viewDidLoad has stored refreshView.
  if (refreshView) refreshView->scrollViewDidScroll();
}

void RoomListViewController::scrollViewDidEndDragging(UIScrollView&, bool) {
  if (refreshView) refreshView->scrollViewDidEndDraging();
}

void RoomListViewController::slimeRefreshStartRefresh(SRRefreshView&) {
  getMultiVoiceMeetingRoomFromService();
  // The pull indicator ends at once, without waiting for the answer; from here on the busy overlay
  // shows that the request is running.
  refreshView->endRefresh();
}

// --- Rows.

std::string RoomListViewController::titleOf(const ECMeetingRoom& room) {
  return MeetingRoomList::titleOf(room);
}

std::string RoomListViewController::detailOf(const ECMeetingRoom& room) {
  return MeetingRoomList::detailOf(room);
}

int64_t RoomListViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return int64_t(chatroomsArray.size());
}

CGFloat RoomListViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return 44;
}

std::shared_ptr<UITableViewCell> RoomListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  // Relies on the row being below the count reported above and on the array holding no null
  // entries.
  return MeetingRoomList::row(tableView, kCellId, *chatroomsArray[size_t(indexPath.row)]);
}

// --- Choosing a room.

bool RoomListViewController::isOwn(const ECMeetingRoom& room) const {
  return room.creator == DemoGlobalClass::sharedInstance().userName().value_or("");
}

void RoomListViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                              const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // The list may have been replaced by a shorter one since the row was drawn, so the index is
  // checked against the current array.
  if (indexPath.row < 0 || indexPath.row >= int64_t(chatroomsArray.size())) return;
  curSelectRoom = chatroomsArray[size_t(indexPath.row)];
  const ECMeetingRoom& room = *curSelectRoom;
  // A room without a number cannot be addressed, and one without a free place is ignored: with
  // square 8 and joinNum 8 the tap ends here, with joinNum 7 it goes on.
  if (room.roomNo.empty() || room.square <= room.joinNum) return;
  // The creator gets a choice first; other users go straight on to entering.
  if (isOwn(room)) {
    auto sheet = std::make_shared<UIActionSheet>(
        "选择", std::weak_ptr<UIActionSheetDelegate>(sharedAs<RoomListViewController>()), "取消",
        std::nullopt, std::vector<std::string>{"IP加入会议", "解散会议", "管理会议"});
    sheet->tag = kCreatorSheetTag;
    sheet->showInView(view().get());
    return;
  }
  enterOrAskPassword(curSelectRoom);
}

// A room with isValidate set opens the password alert, and the join then happens in
// alertViewClickedButtonAtIndex. Other rooms are joined at once with no password. The creator's
// enter choice takes this path too, so a creator is also asked for the password.
void RoomListViewController::enterOrAskPassword(const std::shared_ptr<ECMeetingRoom>& room) {
  if (room->isValidate) {
    showIpuntPassWord();
  } else {
    joinChatroomInRoomWithSelectRoom(room, std::nullopt, /*isJoin=*/true);
  }
}

void RoomListViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet,
                                                             int64_t buttonIndex) {
  // Sheets are told apart by tag, and a choice has no meaning without a selected room.
  if (actionSheet.tag != kCreatorSheetTag || !curSelectRoom) return;
  switch (buttonIndex) {
    case kEnter:
      enterOrAskPassword(curSelectRoom);
      break;
    case kDismiss:
      dismissRoom(curSelectRoom);
      break;
    case kManage:
      // Managing opens the room screen with isJoin false, so no join request is sent from here.
      joinChatroomInRoomWithSelectRoom(curSelectRoom, std::nullopt, /*isJoin=*/false);
      break;
    default:
      break;
  }
}

// Asks the server to delete the room. On success the row is not removed locally; the whole list is
// fetched again, which brings up an overlay of its own once this one is hidden. On failure the
// list stays as it was and the error is shown.
void RoomListViewController::dismissRoom(const std::shared_ptr<ECMeetingRoom>& room) {
  RoomScreenTools::showBusy(*view());
  auto self = std::weak_ptr<RoomListViewController>(sharedAs<RoomListViewController>());
  MeetingRoomList::dismiss(kVoiceRoomType, room->roomNo, [self](const ECError& error) {
    auto screen = self.lock();
    if (!screen) return;
    RoomScreenTools::hideBusy(screen->view());
    if (error.errorCode == kSuccess) {
      screen->getMultiVoiceMeetingRoomFromService();
    } else {
      RoomScreenTools::showErrorToast(*screen->view(), error);
    }
  });
}

void RoomListViewController::showIpuntPassWord() {
  auto alert = std::make_shared<UIAlertView>(
      "输入密码", "该聊天室设置了身份验证, 请输入密码",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<RoomListViewController>()), "取消",
      std::vector<std::string>{"确定"});
  // A room password is a secret: masked while typed.
  alert->setAlertViewStyle(UIAlertViewStyleSecureTextInput);
  std::shared_ptr<UITextField> entry = alert->textFieldAtIndex(0);
  entry->secureTextEntry = true;
  entry->tag = kPasswordTag;
  entry->placeholder = "请输入密码";
  // With this screen as the field's delegate, each edit passes through
  // textFieldShouldChangeCharactersInRange, which applies the length limit.
  entry->setDelegate(sharedAs<RoomListViewController>());
  alert->show();
}

bool RoomListViewController::textFieldShouldChangeCharactersInRange(
    UITextField& textField, NSRange range, const std::string& replacement) {
  // The edit is judged before it is applied, from the current text, the range to be replaced and
  // the replacement, against a limit of kPasswordUnits.
  return RoomScreenTools::acceptsEdit(textField.text(), range.location, range.length, replacement,
                                      kPasswordUnits);
}

void RoomListViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                           int64_t buttonIndex) {
  if (buttonIndex == alertView.cancelButtonIndex()) return;
  std::shared_ptr<UITextField> entry = alertView.textFieldAtIndex(0);
  if (!entry || !curSelectRoom) return;
  // An empty entry stops here with a prompt, so a join sent from this alert carries a non-empty
  // password.
  if (entry->text().empty()) {
    RoomScreenTools::showAlert("提示", "请输入密码", sharedAs<RoomListViewController>(), "确定");
    return;
  }
  joinChatroomInRoomWithSelectRoom(curSelectRoom, entry->text(), /*isJoin=*/true);
}

// Prepares the room screen, pushes it and, if isJoin is set, starts the join. The fields are
// filled in before the push, so they are in place by the time its view loads. A pwd of nullopt
// means that no password was asked for, which differs from an empty string.
void RoomListViewController::joinChatroomInRoomWithSelectRoom(
    const std::shared_ptr<ECMeetingRoom>& room, const std::optional<std::string>& pwd,
    bool isJoin) {
  auto screen = std::make_shared<ChatRoomViewController>();
  screen->navigationItem()->hidesBackButton = true;
  screen->roomname = room->roomName;
  screen->backView = sharedAs<UIViewController>();
  screen->isCreator = isOwn(*room);
  screen->curChatroomId = room->roomNo;
  screen->isJoin = isJoin;
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
  // Forces the view to exist before the join begins, even when there is no navigation controller
  // to push onto.
  screen->loadViewIfNeeded();
  if (isJoin) screen->joinChatroomInRoom(room->roomNo, pwd);
}

void RoomListViewController::startCharRoom() {
  auto form = std::make_shared<RoomNameViewController>();
  form->backView = sharedAs<UIViewController>();
  if (auto navigation = navigationController()) navigation->pushViewController(form, true);
}

void RoomListViewController::showToast(const std::string& text) {
  RoomScreenTools::showToast(*view(), text);
}

void RoomListViewController::onReceiveChatroomMsg(const platform::Notification& notification) {
  // The pointer form of any_cast yields null for a different type instead of throwing, so notices
  // that carry something else are ignored. The message content is not read; its arrival alone
  // triggers a silent listing.
  if (!std::any_cast<std::shared_ptr<ECMultiVoiceMeetingMsg>>(&notification.object)) return;
  listRooms(Listing::kSilent);
}

void RoomListViewController::returnClicked() {
  // Stops the notices at once, rather than when the last reference to the screen goes away.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}
