#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One member of one group with the member's card there. A text that is not set is an empty
// optional. A plain value; one thread at a time.
class ECGroupMember {
 public:
  std::optional<std::string> memberId;
  std::optional<std::string> display;  // the nick name in lists, the card's display name
  std::optional<std::string> tel;
  std::optional<std::string> mail;
  std::optional<std::string> remark;
  std::optional<std::string> groupId;
  int64_t speakStatus = 0;
  int64_t role = 0;  // 1 owner, 2 administrator, 3 member
  int64_t sex = 0;   // 1 male, 2 female
};
