#pragma once

#include "platform/foundation/ManualClock.h"

namespace platform {

class RunLoop;

namespace test {

// Installs a ManualClock for the scope of a test and gives the main run loop a clean start and
// end (timers, posted blocks and delayed dispatches of another clock or test are dropped). Use on
// the test's thread.
class ScopedManualClock {
 public:
  using Duration = Clock::Duration;

  ScopedManualClock();
  explicit ScopedManualClock(Clock::SystemTimePoint startDate);
  ~ScopedManualClock();
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;

  ManualClock& clock() { return clock_; }
  Clock::TimePoint now() const { return clock_.now(); }
  // Moves the clock; due timers fire on the loop's next pass.
  void advance(Duration step) { clock_.advance(step); }

  // Moves the clock forward by `span` in steps, stopping at each timer of `loop` that comes due
  // on the way and running a pass there, so that a repeating timer fires once per interval and
  // timers fire in date order. Ends with a pass at the end of the span.
  void advanceAndRun(Duration span);
  void advanceAndRun(Duration span, RunLoop& loop);

 private:
  ManualClock clock_;
  Clock* previous_;
};

}  // namespace test
}  // namespace platform
