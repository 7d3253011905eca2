#pragma once

#include <functional>
#include <string>
#include <string_view>

// The chat module's log: one line per event worth keeping (a store that did not open, a failed
// statement, a service that is not there). Lines never carry message texts or secrets. They go
// to standard error unless a test installs a sink. Any thread.
class ChatRoomLog {
 public:
  static void log(std::string_view line);
  // Replaces the sink; an empty function restores standard error.
  static void setSinkForTest(std::function<void(const std::string&)> sink);
};
