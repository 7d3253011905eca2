#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::test {

// A thread of the test's process that wakes every `period` from its construction until `stop`
// (or its destruction) and keeps how far behind its due time it woke at worst: how long the
// machine held an ordinary thread of this process back meanwhile. It waits on nothing of the code
// under test, so its lateness is the machine's, never a lock's.
class LatenessProbe {
 public:
  explicit LatenessProbe(std::chrono::milliseconds period = std::chrono::milliseconds(10))
      : thread_([this, period] { run(period); }) {}
  ~LatenessProbe() { stop(); }
  LatenessProbe(const LatenessProbe&) = delete;
  LatenessProbe& operator=(const LatenessProbe&) = delete;

  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // The longest the thread woke behind its due time so far.
  std::chrono::microseconds longest() const {
    std::lock_guard<std::mutex> hold(lock_);
    return longest_;
  }
  // The longest the thread woke behind its due time since the last call (or its construction).
  std::chrono::microseconds takeLongest() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(longest_, std::chrono::microseconds{0});
  }

 private:
  void run(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> hold(lock_);
    for (auto due = std::chrono::steady_clock::now() + period;; due += period) {
      if (wake_.wait_until(hold, due, [this] { return stopped_; })) return;
      const auto now = std::chrono::steady_clock::now();
      longest_ =
          std::max(longest_, std::chrono::duration_cast<std::chrono::microseconds>(now - due));
      // A wake that came more than a period late starts the next period from now.
      if (now - due > period) due = now;
    }
  }

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;                  // Guarded by lock_.
  std::chrono::microseconds longest_{0};  // Guarded by lock_.
  std::thread thread_;
};

}  // namespace platform::test
