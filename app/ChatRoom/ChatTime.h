#pragma once

#include <cstdint>
#include <string>

// The phone's current time in milliseconds since 1970 (platform::Date, so a test's clock sets it),
// as the chat module stamps messages and notices.
namespace ChatTime {

int64_t nowMilliseconds();
std::string nowText();

}  // namespace ChatTime
