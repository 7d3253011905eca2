/*
 * Sends the room requests to the engine's meeting manager and builds the table and rows that show
 * the answers. It keeps no state of its own: the calling screen holds the rooms and passes one at
 * a time to row. A row's subviews are built once and refilled at each use, the changing ones found
 * again by tag.
 */
#include "app/ChatRoom/MeetingRoomList.h"

#include <optional>

#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingRoom.h"
#include "platform/uikit/SRRefreshView.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIViewController.h"

namespace MeetingRoomList {

namespace {

constexpr size_t kShortNumber = 4;
constexpr double kRefreshHeight = 44;

// The label is returned as well as added, so the caller can go on styling it, as row does with the
// grey detail label.
std::shared_ptr<UILabel> addLabel(UIView& parent, CGRect frame, CGFloat size, int64_t tag) {
  auto label = std::make_shared<UILabel>(frame);
  label->font = UIFont::systemFontOfSize(size);
  label->tag = tag;
  parent.addSubview(label);
  return label;
}

}  // namespace

void list(int64_t meetingType, std::function<void(const ECError& error, Rooms rooms)> answered) {
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  manager->listAllMultMeetingsByMeetingType(
      meetingType, std::nullopt,
      [answered = std::move(answered)](const ECError& error, const std::optional<Rooms>& rooms) {
        // A missing list becomes an empty one, so `answered` needs no null case but must still
        // look at the error to tell a failure from no rooms.
        answered(error, rooms.value_or(Rooms{}));
      });
}

void dismiss(int64_t meetingType, const std::string& roomNo,
             std::function<void(const ECError& error)> answered) {
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  manager->deleteMultMeetingByMeetingType(
      meetingType, roomNo,
      [answered = std::move(answered)](const ECError& error, const std::optional<std::string>&) {
        answered(error);
      });
}

std::string titleOf(const ECMeetingRoom& room) {
  if (!room.roomName.empty()) return room.roomName;
  // A nameless room numbered 10023456 is shown as "3456房间".
  return RoomScreenTools::lastCharacters(room.roomNo, kShortNumber) + "房间";
}

std::string detailOf(const ECMeetingRoom& room) {
  // With 5 of 5 members and creator user1234 the result is "5人加入(已满),由1234创建".
  const std::string count =
      std::to_string(room.joinNum) + (room.square == room.joinNum ? "人加入(已满)" : "人加入");
  return count + ",由" + RoomScreenTools::lastCharacters(room.creator, kShortNumber) + "创建";
}

std::shared_ptr<UITableViewCell> row(UITableView& table, const std::string& identifier,
                                     const ECMeetingRoom& room) {
  bool made = false;
  std::shared_ptr<UITableViewCell> cell = RoomScreenTools::rowCell(table, identifier, made);
  UIView& content = *cell->contentView();
  // Subviews are added only to a new cell; adding them to a reused one would stack a second set on
  // the first.
  if (made) {
    addLabel(content, CGRectMake(15, 0, 232, 24), 17, kNameTag);
    addLabel(content, CGRectMake(15, 24, 232, 15), 14, kDetailTag)->textColor =
        UIColor::grayColor();
    RoomScreenTools::addPicture(content, "lock_closed.png", 276, 20, kLockTag);
    RoomScreenTools::addPicture(content, "icon02.png", 298, 22);
  }
  // A reused cell still shows its former room, so title, detail and lock are all set again, the
  // lock in both directions.
  std::static_pointer_cast<UILabel>(content.viewWithTag(kNameTag))->setText(titleOf(room));
  std::static_pointer_cast<UILabel>(content.viewWithTag(kDetailTag))->setText(detailOf(room));
  content.viewWithTag(kLockTag)->setHidden(!room.isValidate);
  return cell;
}

Table addTable(UIViewController& screen, std::weak_ptr<UITableViewDataSource> dataSource,
               std::weak_ptr<UITableViewDelegate> delegate,
               std::weak_ptr<SRRefreshDelegate> refreshDelegate) {
  const CGRect bounds = screen.view()->bounds();
  Table made;
  // In a view 480 high the table starts at -44 and is 524 high, so its bottom edge still meets the
  // view's at 480.
  made.table = std::make_shared<UITableView>(
      CGRectMake(0, -kRefreshHeight, bounds.size.width, bounds.size.height + kRefreshHeight),
      UITableViewStylePlain);
  made.table->backgroundColor = UIColor::whiteColor();
  made.table->setTableFooterView(std::make_shared<UIView>());
  made.table->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  made.table->setDataSource(std::move(dataSource));
  made.table->setDelegate(std::move(delegate));
  screen.view()->addSubview(made.table);
  made.refresh = std::make_shared<SRRefreshView>(
      CGRectMake(0, -kRefreshHeight, bounds.size.width, kRefreshHeight));
  made.refresh->delegate = std::move(refreshDelegate);
  made.refresh->setUpInset(kRefreshHeight);
  made.table->addSubview(made.refresh);
  return made;
}

}  // namespace MeetingRoomList
