#pragma once

#include <optional>
#include <string>

// An engine account or a phone number, as meeting requests, listings and notices carry members.
// A plain value; one thread at a time.
class ECVoIPAccount {
 public:
  std::optional<std::string> account;
  bool isVoIP = false;  // an engine account; otherwise a phone number
};
