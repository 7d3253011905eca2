#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreWaits.h"

// A clock and thread waits that a test drives: time stands still until `advance`, and a wait
// ends when its pipe is woken or when `advance` carries the clock past its deadline. Sleeping
// moves the clock forward by the sleep. The wall clock can be set apart from the passing of time
// (`stepWallClock`), as its owner may set it; the monotonic clock starts at 0. Any thread.
class ManualCoreClock final : public CoreClock, public CoreWaits {
 public:
  // Mid-November 2023: far from 0, so that "more than 60 s since 0" holds at the start.
  static constexpr int64_t kDefaultStartMilliseconds = 1700000000000;

  explicit ManualCoreClock(int64_t startMilliseconds = kDefaultStartMilliseconds);

  // CoreClock
  int64_t nowMilliseconds() override;
  int64_t monotonicMilliseconds() override;
  void sleepSeconds(int seconds) override;

  // CoreWaits
  int wait(WakeupPipe which, long seconds) override;
  int waitMilliseconds(WakeupPipe which, int64_t milliseconds) override;
  int wake(WakeupPipe which) override;

  // Time passes: both clocks move on by `by`.
  void advance(std::chrono::milliseconds by);
  // The wall clock is set forward (or back, `by` below 0); no time passes.
  void stepWallClock(std::chrono::milliseconds by);

  // Waits begun on `which` so far. A test wakes a thread and waits for this count to grow to
  // know that the thread finished the cycle the wake started.
  int waitsBegun(WakeupPipe which);
  // Blocks until at least `count` waits have begun on `which`; false after `timeout` (a failure
  // guard, never what makes a test pass).
  bool awaitWaitsBegun(WakeupPipe which, int count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Blocks until a thread sleeps on `which` with no wake pending, so that an `advance` that
  // follows reaches that sleep; false after `timeout`.
  bool awaitSleeping(WakeupPipe which,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  static constexpr int kPipes = 4;

  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  int64_t nowMilliseconds_;
  int64_t monotonicMilliseconds_ = 0;
  std::array<bool, kPipes> woken_{};
  std::array<int, kPipes> waitsBegun_{};
  std::array<int, kPipes> sleeping_{};
};
