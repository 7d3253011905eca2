#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

// A clock that moves only when told: `advance` moves its steady time and its date together. A
// timer that becomes due fires on the next pass of its run loop (`RunLoop::runOnce`,
// `runUntil`); a thread waiting for one of its times is woken by `advance`. Tests install it
// with `Clock::install` (or `test::ScopedManualClock`), so that one-second clocks, half-hour
// count-downs and minute-long resend timers run in microseconds, the same way every time.
// Any thread.
class ManualClock final : public Clock {
 public:
  // Starts at steady time zero and at `startDate` (default: 2016-03-01 00:00:00 UTC).
  ManualClock();
  explicit ManualClock(SystemTimePoint startDate);
  // Uninstalls itself when installed, wakes every waiting thread and waits until each has stopped
  // listening.
  ~ManualClock() override;

  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void advance(Duration step);
  // Sets the date only; the steady time does not move (the user changed the phone's clock).
  void setDate(SystemTimePoint date);

  // Clock
  TimePoint now() const override;
  SystemTimePoint date() const override;
  std::optional<TimePoint> realWakeTime(TimePoint deadline) const override;
  void addListener(Listener& listener) override;
  void removeListener(Listener& listener) override;

 private:
  mutable std::mutex lock_;
  std::condition_variable listenersGone_;
  TimePoint now_;                     // Guarded by lock_.
  SystemTimePoint date_;              // Guarded by lock_.
  std::vector<Listener*> listeners_;  // Guarded by lock_.
};

}  // namespace platform
