#pragma once

#include <string>

// The own caller information that outgoing calls carry. A plain value; one thread at a time.
class VoIPCallUserInfo {
 public:
  std::string phoneNum;  // sent as the caller data's "tel"
  std::string nickName;  // sent as its "nickname"
};
