#pragma once

#include <cstdint>
#include <string>

// The chat module's record of one chat session, in the session cache of DeviceDBHelper and as a
// row of the store's session table: its id (a peer's account, a group id beginning with "g", or
// "系统通知" for the group-notice entry), the time of its latest entry (milliseconds since 1970),
// the body kind of its latest message (100 for the notice entry), the preview text and the
// unread count. A plain value.
class ECSession {
 public:
  std::string sessionId;
  int64_t dateTime = 0;
  int32_t type = 0;
  std::string text;
  int64_t unreadCount = 0;
  int32_t sumCount = 0;  // read back from the store; never set

  bool operator==(const ECSession&) const = default;
};
