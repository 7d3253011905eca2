#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform {

class RunLoop;

// A timer that runs its block on a run loop's thread once its fire date has come, once or
// repeatedly. A scheduled timer is held by its run loop until it is invalidated (a one-shot timer
// invalidates itself after firing); invalidating it drops its block, and with it everything the
// block captured. Blocks that belong to a screen should capture it weakly.
//
// A repeating timer is rescheduled from its planned fire date, not from when it actually fired;
// when the loop was not pumped for several intervals it fires once and resumes at the next
// planned date still in the future. A repeating interval of zero or less is taken as 0.1 ms; a
// one-shot timer of zero fires on the next pass of its run loop.
//
// Its block runs on the thread of the run loop it was scheduled on. `fire`, `invalidate` and the
// getters may be called from any thread.
class Timer {
 public:
  using Duration = Clock::Duration;
  using TimePoint = Clock::TimePoint;
  using Block = std::function<void(Timer&)>;

  // A timer scheduled on the calling thread's run loop (`RunLoop::current()`), first firing
  // `interval` from now.
  static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(Duration interval, Block block,
                                                               bool repeats,
                                                               std::any userInfo = {});
  // A timer not scheduled yet: `RunLoop::addTimer` schedules it. Its first fire date is
  // `interval` from its creation.
  static std::shared_ptr<Timer> timerWithTimeInterval(Duration interval, Block block, bool repeats,
                                                      std::any userInfo = {});
  // A timer not scheduled yet whose first fire date is `date`; a repeating one fires `interval`
  // apart from there.
  static std::shared_ptr<Timer> timerWithFireDate(TimePoint date, Duration interval, Block block,
                                                  bool repeats, std::any userInfo = {});

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Runs the block now, on the calling thread. A one-shot timer is invalidated afterwards; a
  // repeating one keeps its schedule. Nothing happens on an invalid timer.
  void fire();
  // Stops the timer for good; its run loop drops it. Safe from inside its own block.
  void invalidate();
  bool isValid() const;

  TimePoint fireDate() const;
  Duration timeInterval() const;
  bool repeats() const { return repeats_; }
  const std::any& userInfo() const { return userInfo_; }

  // For make_shared only: callers use the two factories above.
  struct Key {
   private:
    friend class Timer;
    Key() = default;
  };
  Timer(Key, Duration interval, Block block, bool repeats, std::any userInfo);
  Timer(Key, TimePoint date, Duration interval, Block block, bool repeats, std::any userInfo);

 private:
  friend class RunLoop;

  // For RunLoop: fires a scheduled timer that came due; returns the next fire date when it stays
  // scheduled.
  std::optional<TimePoint> fireScheduled();
  // For RunLoop: claims the timer for one run loop; false when it was scheduled already.
  bool markScheduled();
  // Runs the block and invalidates a one-shot timer; false when the timer was invalid.
  bool runBlock();

  const Duration interval_;
  const bool repeats_;
  const std::any userInfo_;

  mutable std::mutex lock_;
  bool valid_ = true;                   // Guarded by lock_.
  bool scheduled_ = false;              // Guarded by lock_.
  TimePoint fireDate_;                  // Guarded by lock_.
  std::shared_ptr<const Block> block_;  // Guarded by lock_; empty once invalid.
};

}  // namespace platform
