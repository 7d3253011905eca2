#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform {

class Timer;

// A thread's run loop. Blocks posted to it and timers scheduled on it run on that thread, one at
// a time, while the thread pumps the loop with `run`, `runUntil` or `runOnce`; nothing runs while
// it is not pumped. A pass runs the blocks posted before it began (in posting order), then the
// timers that were due when it began (in fire-date order, then scheduling order); work added
// during a pass waits for the next one.
//
// The main run loop belongs to the process's first thread: the program's main thread, or in a
// test the test's own thread, which pumps it with `runUntil`. Other threads get a run loop of
// their own from `current()`; it runs only if that thread pumps it.
//
// `post`, `performAfter`, `addTimer`, `stop` and `resetForTest`: any thread (a post wakes a thread
// waiting in the loop). Pumping and `limitDate`: the loop's own thread only.
class RunLoop {
 public:
  using Duration = Clock::Duration;
  using TimePoint = Clock::TimePoint;

  static RunLoop& main();
  // The calling thread's run loop (the main run loop on the main thread). Valid while that
  // thread lives.
  static RunLoop& current();
  static bool isMainThread();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  // Runs `block` on the loop's thread on its next pass.
  void post(std::function<void()> block);
  // Runs `block` once, `delay` from now (on the current clock), on the loop's thread. The
  // returned timer cancels it with `invalidate`.
  std::shared_ptr<Timer> performAfter(Duration delay, std::function<void()> block);
  // Schedules a timer created with `Timer::timerWithTimeInterval`. A timer is scheduled on one
  // loop only; adding it again, or adding an invalid timer, does nothing.
  void addTimer(const std::shared_ptr<Timer>& timer);

  // Pumps until `stop` (a `stop` that came before `run` makes it return at once).
  void run();
  void stop();
  // Pumps until `predicate` holds or `timeout` of real time has passed; returns the predicate's
  // last value. The predicate is checked between passes and at least every few milliseconds,
  // so it may also watch work done on other threads. The timeout is a failure guard: with a
  // manual clock, time moves only when the test advances it.
  bool runUntil(const std::function<bool()>& predicate, Duration timeout);
  // One pass without waiting; true when it ran a block or a timer.
  bool runOnce();

  // The fire date of the earliest valid timer, if any.
  std::optional<TimePoint> limitDate();

  // Drops every posted block and scheduled timer, and a pending stop. For test fixtures.
  void resetForTest();

 private:
  struct State;
  class Waker;

  RunLoop();
  // Waits until work may be there: a post, a timer's date, a clock advance, `realLimit` when
  // given, and a `stop` when `stopWakes`.
  void waitForWork(std::optional<TimePoint> realLimit, bool stopWakes);
  bool runPostedBlocks();
  bool runDueTimers();

  std::unique_ptr<State> state_;
  std::unique_ptr<Waker> waker_;
};

}  // namespace platform
