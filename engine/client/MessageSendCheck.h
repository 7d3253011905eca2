#pragma once

#include <optional>

#include "engine/client/ECError.h"

class ECMessage;

// The checks a message passes before it is sent (to a peer or to the desk), in order: logged in
// (170003), a receiver (170002), at most 64 UTF-16 units of receiver (170002), a kind that can be
// sent, 1 to 6 (170012), at most 2048 UTF-16 units of text (170001), a local path for a file
// kind (170002). Pure; any thread.
namespace MessageSendCheck {

struct Refusal {
  ECError error;
  // The missing-path refusal reaches the completion without the message.
  bool withMessage = true;
};

std::optional<Refusal> refusalOf(const ECMessage& message, bool loggedIn);

// The kind of a file body as the core's upload and download take it: a file that is not to be
// compressed goes as kind 7.
int uploadKindOf(const ECMessage& message);

inline constexpr size_t kMaxReceiverLength = 64;
inline constexpr size_t kMaxTextLength = 2048;

}  // namespace MessageSendCheck
