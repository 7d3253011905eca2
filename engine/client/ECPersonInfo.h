#pragma once

#include <cstdint>
#include <string>

// One user's profile on the engine server. A plain value object, shared between a request and
// its completion. `userAcc` is filled by a profile query with the account asked for; setting a
// profile does not send it, and sends only the texts that are not empty.
class ECPersonInfo {
 public:
  std::string userAcc;
  std::string nickName;
  int64_t sex = 0;  // 1 male, 2 female
  std::string birth;
  std::string sign;
  uint64_t version = 0;  // the profile's data version on the server
};
