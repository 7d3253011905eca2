#pragma once

#include <optional>
#include <string>

// The message options of one group (setGroupMessageOption). A fresh option asks for notices and
// pushes. A plain value; one thread at a time.
class ECGroupOption {
 public:
  std::optional<std::string> groupId;
  bool isNotice = true;
  bool isPushAPNS = true;
};
