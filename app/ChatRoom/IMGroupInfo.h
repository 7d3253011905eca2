#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A group's stored information as a plain record: data only. Texts are absent until set, except
// the announcement, which starts empty.
class IMGroupInfo {
 public:
  std::optional<std::string> groupId;
  std::optional<std::string> name;
  std::optional<std::string> owner;
  int64_t type = 0;
  std::optional<std::string> declared = std::string();
  std::optional<std::string> created;
  int64_t count = 0;  // its number of members
  int64_t permission = 0;
};
