#pragma once

#include <cstdint>
#include <string>

// One account's presence.
class ECUserState {
 public:
  std::string userAcc;
  bool isOnline = false;
  int64_t network = 0;     // the server's code, unchanged
  int64_t deviceType = 0;  // the server's code, unchanged
};
