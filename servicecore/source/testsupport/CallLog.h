#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

// The calls a test stand-in received, one line each ("name(arguments)") in call order. Any thread.
class CallLog {
 public:
  void add(std::string line);
  // Adds the printf-formatted line (at most 511 characters).
  void addFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void addFormattedV(const char* format, va_list args);
  std::vector<std::string> calls();
  // The lines that begin with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix);
  // Waits until `count` lines beginning with `prefix` have been added; false after `timeout`.
  bool awaitCalls(const std::string& prefix, size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  size_t countLocked(const std::string& prefix) const;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;  // Guarded by lock_.
};
