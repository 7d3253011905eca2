/*
 * Keeps a steady time and a date under one mutex, together with the listeners to be told when time
 * is advanced. Listeners are called with that mutex held, so they must not call back into the
 * clock. Destruction depends on them: it tells each one, then blocks until removeListener has
 * emptied the list.
 */
#include "platform/foundation/ManualClock.h"

#include <algorithm>

#include "platform/foundation/ClockInstalls.h"

namespace platform {
namespace {

// 2016-03-01 00:00:00 UTC.
constexpr std::chrono::seconds kDefaultStartDate{1456790400};

}  // namespace

ManualClock::ManualClock() : ManualClock(SystemTimePoint(kDefaultStartDate)) {}

ManualClock::ManualClock(SystemTimePoint startDate) : now_(), date_(startDate) {}

ManualClock::~ManualClock() {
  uninstallClock(this);

  std::unique_lock<std::mutex> hold(lock_);
  for (Listener* listener : listeners_) listener->clockAdvanced();
  // The wait releases the mutex, which lets other threads get into removeListener.
  listenersGone_.wait(hold, [this] { return listeners_.empty(); });
}

void ManualClock::advance(Duration step) {
  std::lock_guard<std::mutex> hold(lock_);
  // A zero or negative step moves neither time, yet the listeners are still called.
  if (step > Duration::zero()) {
    now_ += step;
    date_ += std::chrono::duration_cast<SystemTimePoint::duration>(step);
  }
  // Listeners only wake their owners (leaf locks), so calling them under lock_ is safe, and it
  // keeps a listener from going away while it is told.
  for (Listener* listener : listeners_) listener->clockAdvanced();
}

void ManualClock::setDate(SystemTimePoint date) {
  std::lock_guard<std::mutex> hold(lock_);
  date_ = date;
}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard<std::mutex> hold(lock_);
  return now_;
}

Clock::SystemTimePoint ManualClock::date() const {
  std::lock_guard<std::mutex> hold(lock_);
  return date_;
}

std::optional<Clock::TimePoint> ManualClock::realWakeTime(TimePoint) const { return std::nullopt; }

void ManualClock::addListener(Listener& listener) {
  std::lock_guard<std::mutex> hold(lock_);
  listeners_.push_back(&listener);
}

void ManualClock::removeListener(Listener& listener) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), &listener);
  if (it != listeners_.end()) listeners_.erase(it);
  // Notified with the mutex held: the destructor cannot finish its wait, and destroy the condition
  // variable, before this call is over.
  if (listeners_.empty()) listenersGone_.notify_all();
}

}  // namespace platform
