#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The application's log: one line per call, "<level> <subject>: <text>", written to standard
// error unless a sink is installed (the program's own file, or a test that reads the lines).
// Callers never pass secrets (passwords, SMS codes, tokens, push registration ids) and mask phone
// numbers with `maskedPhone`. Any thread; the sink runs on the caller's thread, outside any lock.
class Log {
 public:
  enum class Level { kError, kWarning, kInfo, kDebug };
  using Sink = std::function<void(Level level, const std::string& line)>;

  static void write(Level level, std::string_view subject, std::string_view text);
  static void error(std::string_view subject, std::string_view text) {
    write(Level::kError, subject, text);
  }
  static void warning(std::string_view subject, std::string_view text) {
    write(Level::kWarning, subject, text);
  }
  static void info(std::string_view subject, std::string_view text) {
    write(Level::kInfo, subject, text);
  }
  static void debug(std::string_view subject, std::string_view text) {
    write(Level::kDebug, subject, text);
  }

  // Replaces the sink; an empty one writes to standard error again. Returns the previous one.
  static Sink setSink(Sink sink);

  // The text with every character but the last four replaced by '*' ("*******5678"); texts of
  // four characters or fewer are masked whole.
  static std::string maskedPhone(std::string_view phone);
};

}  // namespace platform
