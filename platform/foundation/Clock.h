#pragma once

#include <chrono>
#include <optional>

namespace platform {

// The time source of run loops, timers, delayed dispatch and dates. The process runs on the system
// clock until a test installs another one (a `ManualClock`) with `install`; every reader then asks
// `Clock::current()`, so timers, delays and `Date::now()` follow the test's clock together.
//
// Install a clock before anything is scheduled with it: time points of two clocks do not mix.
// Any thread.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  using SystemTimePoint = std::chrono::system_clock::time_point;

  // Told when the clock's time jumps (a manual clock's advance), so that a thread waiting for a
  // time of this clock looks at it again. Called on the advancing thread, with the clock's own
  // lock held: it must only wake its owner (take its own leaf lock, notify) and return.
  class Listener {
   public:
    virtual void clockAdvanced() = 0;

   protected:
    ~Listener() = default;
  };

  virtual ~Clock() = default;

  // Monotonic time, for timers and delays.
  virtual TimePoint now() const = 0;
  // Wall-clock time, for dates.
  virtual SystemTimePoint date() const = 0;

  // The real (std::chrono::steady_clock) time at which a thread waiting for `deadline` of this
  // clock must wake up, or std::nullopt when only an advance of this clock can bring the deadline
  // (then the waiter is a registered listener and is told). Waiters ask with their own lock held,
  // so this must not take a lock.
  virtual std::optional<TimePoint> realWakeTime(TimePoint deadline) const = 0;

  // A waiting thread registers while it waits; see Listener.
  virtual void addListener(Listener& listener);
  virtual void removeListener(Listener& listener);

  // The installed clock, else the system clock.
  static Clock& current();
  // The current clock with `listener` registered on it, in one step against `install`: a clock
  // that is being uninstalled is either not returned or sees the listener (and so waits for its
  // removal before it dies). The caller removes the listener from the returned clock.
  static Clock& addListenerToCurrent(Listener& listener);
  // Installs `clock` (nullptr: the system clock again). Returns the clock installed before, or
  // nullptr when that was the system clock. The caller keeps `clock` alive while installed.
  static Clock* install(Clock* clock);
  // The real clock: steady time and the system's wall-clock time.
  static Clock& system();
};

// A platform time interval in seconds (as timers and delays are given) as a Duration; negative
// and not-a-number intervals give zero.
Clock::Duration durationFromSeconds(double seconds);

}  // namespace platform
