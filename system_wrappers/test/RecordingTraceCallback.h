#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/TraceCallback.h"

namespace tessaromedia {

// A trace callback for tests: keeps every line it is given, in order, and lets a test wait for
// the lines it expects.
class RecordingTraceCallback : public TraceCallback {
 public:
  struct Line {
    TraceLevel level;
    std::string text;
    int length;
    pid_t thread;  // the kernel thread that printed it
  };
  using Predicate = std::function<bool(const std::vector<Line>&)>;

  void Print(TraceLevel level, const char* message, int length) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back({level, message, length, gettid()});
    changed_.notify_all();
  }

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

  // Waits until `predicate` holds for the lines so far; false when it does not within `limit`.
  bool WaitFor(const Predicate& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return predicate(lines_); });
  }

  // The number of lines whose text ends with `text`.
  static int CountEndingWith(const std::vector<Line>& lines, const std::string& text) {
    int count = 0;
    for (const Line& line : lines) {
      if (line.text.size() >= text.size() &&
          line.text.compare(line.text.size() - text.size(), text.size(), text) == 0) {
        ++count;
      }
    }
    return count;
  }

  int CountEndingWith(const std::string& text) const { return CountEndingWith(Lines(), text); }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Line> lines_;  // Guarded by lock_.
};

// Registers a callback as the early callback (no trace object exists) for a scope. Declare it
// after the callback and before the threads whose lines it records, so that they end first.
class EarlyTraceCallbackScope {
 public:
  explicit EarlyTraceCallbackScope(TraceCallback& callback) { Trace::SetTraceCallback(&callback); }
  ~EarlyTraceCallbackScope() { Trace::SetTraceCallback(nullptr); }

  EarlyTraceCallbackScope(const EarlyTraceCallbackScope&) = delete;
  EarlyTraceCallbackScope& operator=(const EarlyTraceCallbackScope&) = delete;
};

}  // namespace tessaromedia
