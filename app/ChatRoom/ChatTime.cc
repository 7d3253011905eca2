/*
 * Reads the platform clock anew on each call and rounds fractional seconds to whole milliseconds.
 */
#include "app/ChatRoom/ChatTime.h"

#include <cmath>

#include "platform/foundation/Date.h"

namespace ChatTime {

int64_t nowMilliseconds() {
  return static_cast<int64_t>(std::llround(platform::Date::now().timeIntervalSince1970() * 1000));
}

std::string nowText() { return std::to_string(nowMilliseconds()); }

}  // namespace ChatTime
