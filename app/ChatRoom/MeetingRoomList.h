#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ECError;
class ECMeetingRoom;
class SRRefreshDelegate;
class SRRefreshView;
class UITableView;
class UITableViewCell;
class UITableViewDataSource;
class UITableViewDelegate;
class UIViewController;

// The list logic the voice room and the video conference lists share: the listing and dismissing
// requests, the table with its pull-to-refresh view, and the rows (title, member count, creator
// and lock). Main thread only.
namespace MeetingRoomList {

inline constexpr int64_t kNameTag = 1001;
inline constexpr int64_t kDetailTag = 1002;
inline constexpr int64_t kLockTag = 1003;

using Rooms = std::vector<std::shared_ptr<ECMeetingRoom>>;

// Lists every room of `meetingType` (no keywords); `answered` gets the rooms, none on a failure.
// Nothing when the engine has no meeting manager.
void list(int64_t meetingType, std::function<void(const ECError& error, Rooms rooms)> answered);
// Dismisses room `roomNo` of `meetingType`.
void dismiss(int64_t meetingType, const std::string& roomNo,
             std::function<void(const ECError& error)> answered);

// The row title: the room's name, else "%@房间" with the last 4 characters of its number.
std::string titleOf(const ECMeetingRoom& room);
// "%d人加入" ("%d人加入(已满)" when exactly full) and ",由%@创建" with the creator's last 4
// characters.
std::string detailOf(const ECMeetingRoom& room);
// A row of `identifier` from `table` (made with its labels and pictures when none is free),
// filled for `room`.
std::shared_ptr<UITableViewCell> row(UITableView& table, const std::string& identifier,
                                     const ECMeetingRoom& room);

// The lists' table at (0, -44) over the whole view and 44 points more, white, with an empty
// footer and the pull-to-refresh view above its first row, added to `screen`'s view.
struct Table {
  std::shared_ptr<UITableView> table;
  std::shared_ptr<SRRefreshView> refresh;
};
Table addTable(UIViewController& screen, std::weak_ptr<UITableViewDataSource> dataSource,
               std::weak_ptr<UITableViewDelegate> delegate,
               std::weak_ptr<SRRefreshDelegate> refreshDelegate);

}  // namespace MeetingRoomList
