#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/client/ECMessageBody.h"

// One chat message the application sends, receives, downloads or deletes through the engine. Its
// id is the send time in milliseconds until the core accepts the send, then "<link id>|<client
// number>"; a received message's id is "<creation time>|<version>". States: 1 sending, 0 sent,
// -1 failed, 2 received.
//
// A plain value shared by the application and the client library (no locks); the library changes
// the id and the state on the thread that sends and again on the main thread when the answer is
// finished, so the application uses it from the main thread.
class ECMessage {
 public:
  ECMessage() = default;
  // `to` and `sessionId` are the receiver; `isGroup` whether it begins with "g"; `isRead` true.
  ECMessage(std::string receiver, std::shared_ptr<ECMessageBody> body);

  // The kind of the body; 0 without one.
  int64_t bodyType() const { return messageBody ? messageBody->messageBodyType() : 0; }

  std::string from;
  std::string to;
  std::string messageId;
  std::shared_ptr<ECMessageBody> messageBody;
  std::string timestamp;
  std::string userData;
  std::string sessionId;
  bool isGroup = false;
  int64_t messageState = 0;
  bool isRead = false;
  std::string groupSenderName;  // never filled by the library
  // A sent text's id for the server: drawn by its first send and sent again by every resend,
  // so that a server that already has the text can answer a resend without passing the text on
  // twice. Empty until the text is first sent; the application keeps it with the stored text.
  std::string wireId;
};

inline constexpr int64_t kECMessageStateSendSuccess = 0;
inline constexpr int64_t kECMessageStateSending = 1;
inline constexpr int64_t kECMessageStateSendFail = -1;
inline constexpr int64_t kECMessageStateReceived = 2;

// Group ids begin with this letter (case-sensitive).
inline bool ECIsGroupId(const std::string& id) { return !id.empty() && id.front() == 'g'; }
