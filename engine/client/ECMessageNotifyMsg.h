#pragma once

#include <cstdint>
#include <string>

// A notice about a message, handed to the delegate's onReceiveMessageNotify on the main thread.
// Plain values.
class ECMessageNotifyMsg {
 public:
  virtual ~ECMessageNotifyMsg() = default;
  uint64_t messageType = 0;
};

// The sender deleted a message it had sent: `messageId` names it.
class ECMessageDeleteNotifyMsg : public ECMessageNotifyMsg {
 public:
  std::string sender;
  std::string dateCreated;
  std::string messageId;
};
