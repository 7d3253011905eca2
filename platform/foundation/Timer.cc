/*
 * Creates timers, runs their blocks and plans their next dates, while the waiting is left to a run
 * loop. The factories build through two constructors, and the scheduled one also hands the timer
 * to the calling thread's loop. Manual and due firings share runBlock; after a due one,
 * fireScheduled gives the next date, or nothing once the timer is over.
 */
#include "platform/foundation/Timer.h"

#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// The platform's floor for repeating timers; it keeps a zero interval from spinning the loop.
constexpr Timer::Duration kMinimumRepeatInterval = std::chrono::microseconds(100);

Timer::Duration effectiveInterval(Timer::Duration interval, bool repeats) {
  if (repeats) return std::max(interval, kMinimumRepeatInterval);
  return std::max(interval, Timer::Duration::zero());
}

}  // namespace

// The raw interval is passed on and clamped again below, so a one-shot interval of -5 s gives a
// first date of now and a stored interval of zero.
Timer::Timer(Key key, Duration interval, Block block, bool repeats, std::any userInfo)
    : Timer(key, Clock::current().now() + effectiveInterval(interval, repeats), interval,
            std::move(block), repeats, std::move(userInfo)) {}

Timer::Timer(Key, TimePoint date, Duration interval, Block block, bool repeats, std::any userInfo)
    : interval_(effectiveInterval(interval, repeats)),
      repeats_(repeats),
      userInfo_(std::move(userInfo)),
      fireDate_(date),
      block_(block ? std::make_shared<const Block>(std::move(block)) : nullptr) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timerWithTimeInterval(Duration interval, Block block, bool repeats,
                                                    std::any userInfo) {
  return std::make_shared<Timer>(Key{}, interval, std::move(block), repeats, std::move(userInfo));
}

std::shared_ptr<Timer> Timer::timerWithFireDate(TimePoint date, Duration interval, Block block,
                                                bool repeats, std::any userInfo) {
  return std::make_shared<Timer>(Key{}, date, interval, std::move(block), repeats,
                                 std::move(userInfo));
}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(Duration interval, Block block,
                                                             bool repeats, std::any userInfo) {
  auto timer = timerWithTimeInterval(interval, std::move(block), repeats, std::move(userInfo));
  RunLoop::current().addTimer(timer);
  return timer;
}

// The block may call invalidate or fireDate on this timer and lock_ is not recursive, so the lock
// is released before the block runs. A one-shot timer still reads as valid inside its block.
bool Timer::runBlock() {
  std::shared_ptr<const Block> block;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!valid_) return false;
    block = block_;
  }
  // The local reference keeps the block alive when it invalidates its own timer.
  if (block && *block) (*block)(*this);
  if (!repeats_) invalidate();
  return true;
}

void Timer::fire() { runBlock(); }

std::optional<Timer::TimePoint> Timer::fireScheduled() {
  if (!runBlock()) return std::nullopt;
  const TimePoint now = Clock::current().now();
  std::lock_guard<std::mutex> hold(lock_);
  if (!valid_ || !repeats_) return std::nullopt;
  TimePoint next = fireDate_ + interval_;
  if (next <= now) {
    // Missed planned dates are skipped, not fired in a burst.
    const auto missed = (now - next) / interval_ + 1;
    // With a fire date of 1 s, an interval of 1 s and the clock at 5 s, next starts at 2 s, missed
    // is 3 + 1 = 4, and the new date is 6 s. The + 1 keeps it strictly after now.
    next += missed * interval_;
  }
  fireDate_ = next;
  return next;
}

// Check and set share one hold of the lock, so when two loops add the same timer only one gets
// true.
bool Timer::markScheduled() {
  std::lock_guard<std::mutex> hold(lock_);
  if (scheduled_ || !valid_) return false;
  scheduled_ = true;
  return true;
}

void Timer::invalidate() {
  std::shared_ptr<const Block> dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    valid_ = false;
    dropped = std::move(block_);
  }
  // `dropped` releases the block's captures here, outside the lock.
}

bool Timer::isValid() const {
  std::lock_guard<std::mutex> hold(lock_);
  return valid_;
}

Timer::TimePoint Timer::fireDate() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fireDate_;
}

Timer::Duration Timer::timeInterval() const { return interval_; }

}  // namespace platform
