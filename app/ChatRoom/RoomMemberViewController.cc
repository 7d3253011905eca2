/*
 * Lists the members of a voice room and removes them on request. A touch on a row's button leads
 * to kickOff, which works out the row, stores it in curIndex and sends the removal;
 * removalAnswered then uses curIndex to update chatMemberArray and reload the table. If the
 * removed entry is the creator's own, the room itself is deleted and the navigation stack is
 * unwound. The list comes from the constructor and is not fetched again here.
 */
#include "app/ChatRoom/RoomMemberViewController.h"

#include <utility>

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECVoIPAccount.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr int64_t kVoiceRoomType = 1;
constexpr int64_t kSuccess = 200;
constexpr int64_t kCreatorRole = 1;

// Gives null when there is no device instance, so callers test the result before sending anything.
std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

}  // namespace

RoomMemberViewController::RoomMemberViewController(
    std::string roomNo, std::vector<std::shared_ptr<ECMultiVoiceMeetingMember>> members)
    : chatMemberArray(std::move(members)), curRoomNo(std::move(roomNo)) {}

void RoomMemberViewController::loadView() {
  setTitle("成员管理");
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  root->backgroundColor = UIColor(0.93, 0.93, 0.93, 1);
  setView(root);
  edgesForExtendedLayout = UIRectEdgeNone;
  // The bar item belongs to this screen, so a strong capture would form a cycle and keep both
  // alive.
  auto self = std::weak_ptr<RoomMemberViewController>(sharedAs<RoomMemberViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  auto hint = std::make_shared<UILabel>(CGRectMake(20, 35, 200, 20));
  hint->setText("可将指定成员踢出房间");
  hint->textColor = UIColor::grayColor();
  root->addSubview(hint);
  memberTable = std::make_shared<UITableView>(root->bounds(), UITableViewStylePlain);
  memberTable->autoresizingMask =
      UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  // An empty footer keeps a plain table from drawing separator lines for rows that do not exist.
  memberTable->setTableFooterView(std::make_shared<UIView>());
  memberTable->setDataSource(sharedAs<RoomMemberViewController>());
  memberTable->setDelegate(sharedAs<RoomMemberViewController>());
  root->addSubview(memberTable);
}

int64_t RoomMemberViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return int64_t(chatMemberArray.size());
}

CGFloat RoomMemberViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                   const NSIndexPath&) {
  return 44;
}

std::shared_ptr<UITableViewCell> RoomMemberViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  std::shared_ptr<UITableViewCell> cell = tableView.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell) {
    cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, kCellId);
    cell->accessoryType = UITableViewCellAccessoryNone;
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
  }
  // A reused cell still carries the button from its earlier row, and adding another would stack
  // them. The subviews are copied first because removal changes the cell's own list during the
  // loop.
  const std::vector<std::shared_ptr<UIView>> old = cell->contentView()->subviews();
  for (const auto& subview : old) {
    if (subview->tag == kKickButtonTag) subview->removeFromSuperview();
  }
  const auto& member = chatMemberArray[size_t(indexPath.row)];
  // A member without an account, or an account without a name, gets an empty title.
  cell->textLabel()->setText(member->account ? member->account->account.value_or("") : "");
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(CGRectMake(240, 8, 60, 28));
  button->setTitle(std::string("踢出"), UIControlStateNormal);
  button->tag = kKickButtonTag;
  auto self = std::weak_ptr<RoomMemberViewController>(sharedAs<RoomMemberViewController>());
  // The handler captures no row number, since rows shift after a removal; kickOff finds the row
  // from the button when it is touched.
  button->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->kickOff(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchDown);
  cell->contentView()->addSubview(button);
  return cell;
}

// Climbs from the button through its superviews to the enclosing cell, however many views lie
// between, and asks the table for that cell's current row. It gives up if there is no cell, if the
// table no longer shows it, or if the row is past the end of the array.
void RoomMemberViewController::kickOff(UIButton& sender) {
  std::shared_ptr<UIView> up = sender.superview();
  while (up && !std::dynamic_pointer_cast<UITableViewCell>(up)) up = up->superview();
  auto cell = std::dynamic_pointer_cast<UITableViewCell>(up);
  if (!cell) return;
  std::optional<NSIndexPath> indexPath = memberTable->indexPathForCell(cell.get());
  if (!indexPath || indexPath->row >= int64_t(chatMemberArray.size())) return;
  curIndex = indexPath->row;
  RoomScreenTools::showBusy(*view());
  auto manager = meetingManager();
  if (!manager) return;
  // Keeps the member that was sent along with the request, so its account can still be compared
  // when the answer arrives.
  std::shared_ptr<ECMultiVoiceMeetingMember> sent = chatMemberArray[size_t(curIndex)];
  // Held strongly, unlike in the button handler: the screen stays alive until the answer, even if
  // the user has gone back. The reference goes when the callback is released.
  auto self = sharedAs<RoomMemberViewController>();
  manager->removeMemberFromMultMeetingByMeetingType(
      kVoiceRoomType, curRoomNo, sent->account,
      [self, sent](const ECError& error, const std::shared_ptr<ECVoIPAccount>&) {
        self->removalAnswered(error, sent);
      });
}

void RoomMemberViewController::removalAnswered(
    const ECError& error, const std::shared_ptr<ECMultiVoiceMeetingMember>& sent) {
  if (error.errorCode != kSuccess) {
    RoomScreenTools::hideBusy(view());
    RoomScreenTools::showErrorToast(*view(), error);
    return;
  }
  // The array can have shrunk between the touch and the answer, so the index is checked again
  // before it is used to read or erase.
  if (curIndex >= int64_t(chatMemberArray.size())) {
    RoomScreenTools::hideBusy(view());
    return;
  }
  const std::string own = DemoGlobalClass::sharedInstance().userName().value_or("");
  // Both tests must hold: the entry has the creator role, and the account sent is the signed-in
  // user's. A creator who removes someone else goes on to the plain erase below.
  if (chatMemberArray[size_t(curIndex)]->role == kCreatorRole && sent->account &&
      sent->account->account == own) {
    // The overlay is left up on this branch; the answer to the deletion takes it down.
    dismissChatroom();
    return;
  }
  RoomScreenTools::hideBusy(view());
  // Erase before reloading, so that the row count and the cells come from the shortened array.
  chatMemberArray.erase(chatMemberArray.begin() + curIndex);
  reloadTable();
}

void RoomMemberViewController::reloadTable() { memberTable->reloadData(); }

// Deletes the room on the server and, once that succeeds, unwinds the stack to its second screen.
// On an error the user stays here and sees the message.
void RoomMemberViewController::dismissChatroom() {
  auto manager = meetingManager();
  if (!manager) return;
  auto self = sharedAs<RoomMemberViewController>();
  manager->deleteMultMeetingByMeetingType(
      kVoiceRoomType, curRoomNo, [self](const ECError& error, const std::optional<std::string>&) {
        RoomScreenTools::hideBusy(self->view());
        if (error.errorCode != kSuccess) {
          RoomScreenTools::showErrorToast(*self->view(), error);
          return;
        }
        auto navigation = self->navigationController();
        // Index 1 is read next, so a stack with fewer than two screens is left alone.
        if (!navigation || navigation->viewControllers().size() < 2) return;
        std::shared_ptr<UIViewController> second = navigation->viewControllers()[1];
        // The pop returns the screens it removed. With a stack of root, list, room and members, it
        // goes back to the list and returns the last two; the room screen among them is told that
        // it was passed over.
        for (const auto& passed : navigation->popToViewController(second.get(), true)) {
          if (auto room = std::dynamic_pointer_cast<ChatRoomViewController>(passed)) {
            room->endPassedOver();
          }
        }
      });
}

void RoomMemberViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
