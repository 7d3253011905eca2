#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace platform::media {

// Lets a virtual device's thread sleep until a time of the installed clock (platform::Clock), as
// a sound card or a camera waits for its next buffer: woken by the clock's advances (a manual
// clock) or by the real time a system clock names, and at once by `stop`. Any thread.
class ClockWaiter final : private Clock::Listener {
 public:
  // Readies the waiter for a new run on the clock installed now.
  void start();
  // Ends the wait under way and every later one until `start`.
  void stop();

  // Waits until the clock reaches `due` and gives its time then, read while listening to it (a
  // clock lives while it has listeners). False when stopped first, or, with
  // `stopWhenClockReplaced`, when the clock installed at `start` was replaced: its times belong to
  // that clock, which may be gone. `beforeSleep` runs with the time read each time the wait goes
  // to sleep (the waiter's lock not held); an advance after that reading still wakes the wait.
  bool waitUntil(Clock::TimePoint due, Clock::TimePoint& now, bool stopWhenClockReplaced,
                 const std::function<void(Clock::TimePoint now)>& beforeSleep = {});

 private:
  // Clock::Listener
  void clockAdvanced() override;

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;      // Guarded by lock_.
  bool woken_ = false;     // Guarded by lock_.
  uint64_t installs_ = 0;  // clockInstalls() at start; guarded by lock_
};

}  // namespace platform::media
