/*
 * Holds the process's current clock and lets it be replaced while other threads read it. Readers
 * load one atomic pointer without locking, and null stands for the system clock. Installing,
 * uninstalling and registering a listener share one lock, so a listener cannot end up on a clock
 * that was replaced in the middle of the call. A counter records each replacement for threads that
 * hold on to a clock.
 */
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/foundation/ClockInstalls.h"

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  SystemTimePoint date() const override { return std::chrono::system_clock::now(); }
  // This clock's time points are already steady_clock times, so a waiter can sleep until the
  // deadline itself.
  std::optional<TimePoint> realWakeTime(TimePoint deadline) const override { return deadline; }
};

std::atomic<Clock*>& installedClock() {
  static std::atomic<Clock*> clock{nullptr};
  return clock;
}

std::atomic<uint64_t>& installCount() {
  static std::atomic<uint64_t> count{0};
  return count;
}

// Orders installing against registering a listener on the installed clock.
std::mutex& installLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Does nothing by default, which suits a clock whose time does not jump, such as the system clock.
void Clock::addListener(Listener&) {}
void Clock::removeListener(Listener&) {}

Clock& Clock::system() {
  // Never destroyed: threads such as a camera's may read it until the process ends.
  static SystemClock* const clock = new SystemClock();
  return *clock;
}

Clock& Clock::current() {
  // Pairs with the exchange in `install`, so a reader that gets the new pointer also sees the
  // finished clock object.
  Clock* clock = installedClock().load(std::memory_order_acquire);
  return clock ? *clock : system();
}

Clock& Clock::addListenerToCurrent(Listener& listener) {
  std::lock_guard<std::mutex> hold(installLock());
  Clock& clock = current();
  // Runs with the install lock held, so an addListener override must not call `install` or
  // `uninstallClock`: the lock is not recursive.
  clock.addListener(listener);
  return clock;
}

Clock* Clock::install(Clock* clock) {
  std::lock_guard<std::mutex> hold(installLock());
  Clock* previous = installedClock().exchange(clock, std::memory_order_acq_rel);
  // Counted after the exchange, so a thread that sees the new count also sees the new clock.
  // Installing the same clock again changes nothing and is not counted.
  if (previous != clock) installCount().fetch_add(1, std::memory_order_acq_rel);
  return previous;
}

void uninstallClock(Clock* clock) {
  std::lock_guard<std::mutex> hold(installLock());
  // Clears the pointer only if `clock` is still the installed one; a clock installed after it
  // stays in place.
  if (installedClock().compare_exchange_strong(clock, nullptr, std::memory_order_acq_rel)) {
    installCount().fetch_add(1, std::memory_order_acq_rel);
  }
}

uint64_t clockInstalls() { return installCount().load(std::memory_order_acquire); }

Clock::Duration durationFromSeconds(double seconds) {
  // Written as a negated comparison because comparisons with not-a-number are false, so that value
  // ends up here too.
  if (!(seconds > 0)) return Clock::Duration::zero();
  // Beyond this the platform's "never" is meant; keep clear of overflow.
  constexpr double kLongestSeconds = 1e9;
  // Infinity is cut to the limit as well. In nanoseconds the limit is 1e18, which fits a signed
  // 64-bit count with room to add it to a time point.
  return std::chrono::duration_cast<Clock::Duration>(
      std::chrono::duration<double>(std::min(seconds, kLongestSeconds)));
}

}  // namespace platform
