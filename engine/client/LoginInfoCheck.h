#pragma once

#include <optional>

#include "engine/client/ECError.h"

struct ECLoginInfo;

// The checks of the login data before anything is sent, in the order the device applies them:
// the values the authentication type needs, then the user name (no leading "g", at most 64
// UTF-16 code units, letters, digits, "_" and "@" only). The refusal as the completion gets it,
// or std::nullopt when the data passes. Pure; any thread.
namespace LoginInfoCheck {

std::optional<ECError> refusalOf(const ECLoginInfo& info);

// The mode sent to the core: 2 stays 2, anything else becomes 1.
uint64_t modeToSend(uint64_t mode);

inline constexpr size_t kMaxUserNameLength = 64;

}  // namespace LoginInfoCheck
