#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ECGroupMember;

// One group or discussion group as the application and the group manager exchange it. A text
// that is not set is an empty optional (requests then send no text for it). The group manager
// writes back into the object it is given: the shortened name and announcement, the defaults of
// a creation, the new group's id. A plain value; one thread at a time.
class ECGroup {
 public:
  ECGroup() = default;
  // initWithID:
  explicit ECGroup(std::string groupId) : groupId(std::move(groupId)) {}

  std::optional<std::string> groupId;
  std::optional<std::string> owner;
  std::optional<std::string> createdTime;
  std::optional<std::string> name;  // requests send at most its first 50 characters
  // Kept for the application; the engine neither reads nor writes it.
  std::shared_ptr<std::vector<std::shared_ptr<ECGroupMember>>> members;
  std::optional<std::string> declared;  // the announcement; at most 200 characters are sent
  std::optional<std::string> remark;    // carried as the group's domain text
  uint64_t mode = 0;         // the join permission: 1 public, 2 by approval; 0 not set
  uint64_t scope = 0;        // 0 not set
  int64_t memberCount = 0;
  int64_t type = 0;          // the application's category; 0 not set
  std::optional<std::string> province;
  std::optional<std::string> city;
  bool isDismiss = false;    // read by a creation only: the mode field 2 when set, else 1
  bool isDiscuss = false;
  bool isNotice = false;
  bool isPushAPNS = false;
};
