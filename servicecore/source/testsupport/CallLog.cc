/*
 * Keeps a locked list of recorded lines for tests: the formatted adders end in add, which wakes
 * the waiters, and the readers return copies, so a test can go through them while other threads
 * still add.
 */
#include "servicecore/source/testsupport/CallLog.h"

#include <cstdio>

void CallLog::add(std::string line) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(line));
  changed_.notify_all();
}

void CallLog::addFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  addFormattedV(format, args);
  va_end(args);
}

void CallLog::addFormattedV(const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  add(line);
}

std::vector<std::string> CallLog::calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<std::string> CallLog::callsStartingWith(const std::string& prefix) {
  std::vector<std::string> matching;
  for (const std::string& call : calls()) {
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  }
  return matching;
}

bool CallLog::awaitCalls(const std::string& prefix, size_t count,
                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition is tested before the first wait, so lines added earlier count too.
  return changed_.wait_for(hold, timeout, [&] { return countLocked(prefix) >= count; });
}

// The caller must hold lock_, which the wait above holds whenever it runs its condition.
size_t CallLog::countLocked(const std::string& prefix) const {
  size_t seen = 0;
  for (const std::string& call : calls_) seen += call.rfind(prefix, 0) == 0 ? 1 : 0;
  return seen;
}
