#include "platform/media/ClockWaiter.h"

#include "platform/foundation/ClockInstalls.h"

namespace platform::media {

void ClockWaiter::start() {
  std::lock_guard<std::mutex> hold(lock_);
  stop_ = false;
  woken_ = false;
  installs_ = clockInstalls();
}

void ClockWaiter::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stop_ = true;
  wake_.notify_all();
}

void ClockWaiter::clockAdvanced() {
  std::lock_guard<std::mutex> hold(lock_);
  woken_ = true;
  wake_.notify_all();
}

bool ClockWaiter::waitUntil(Clock::TimePoint due, Clock::TimePoint& now, bool stopWhenClockReplaced,
                            const std::function<void(Clock::TimePoint now)>& beforeSleep) {
  for (;;) {
    Clock& clock = Clock::addListenerToCurrent(*this);
    // Read before taking lock_: an advance holds the clock's lock while it tells the listener,
    // which takes lock_. An advance after this reading sets woken_, so it is not missed.
    now = clock.now();
    const bool reached = now >= due;
    const uint64_t installs = clockInstalls();
    if (!reached && beforeSleep) beforeSleep(now);
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (stop_ || (stopWhenClockReplaced && installs != installs_)) {
        hold.unlock();
        clock.removeListener(*this);
        return false;
      }
      if (!reached && !woken_) {
        if (auto real = clock.realWakeTime(due)) {
          wake_.wait_until(hold, *real);
        } else {
          wake_.wait(hold, [this] { return woken_ || stop_; });
        }
      }
      woken_ = false;
    }
    clock.removeListener(*this);
    if (reached) return true;
  }
}

}  // namespace platform::media
