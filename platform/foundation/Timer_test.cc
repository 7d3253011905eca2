/*
 * Exercises timers on a manual clock, so that dates come due only when a test moves time. Timers
 * are scheduled on the calling thread's loop and several tests pump RunLoop::main(), which works
 * because both are the same loop here. Advancing the clock alone runs nothing until runOnce makes
 * a pass, whereas advanceAndRun also fires what comes due on the way. Blocks leave their traces in
 * captured locals, which the expectations read.
 */
#include "platform/foundation/Timer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Timer, TimersFireInDateOrderOnTheManualClock) {
  test::ScopedManualClock clock;
  std::vector<std::string> fired;
  auto record = [&](std::string name) { return [&fired, name](Timer&) { fired.push_back(name); }; };
  Timer::scheduledTimerWithTimeInterval(seconds(3), record("A 3s"), /*repeats=*/false);
  Timer::scheduledTimerWithTimeInterval(seconds(1), record("B 1s"), /*repeats=*/false);
  Timer::scheduledTimerWithTimeInterval(seconds(2), record("C 2s"), /*repeats=*/false);
  auto repeating = Timer::scheduledTimerWithTimeInterval(milliseconds(1500), record("D every 1.5s"),
                                                         /*repeats=*/true);

  clock.advanceAndRun(seconds(4));

  // At 3 s, A was scheduled before D's rescheduling, so A goes first.
  EXPECT_EQ(fired,
            (std::vector<std::string>{"B 1s", "D every 1.5s", "C 2s", "A 3s", "D every 1.5s"}));
  EXPECT_TRUE(repeating->isValid());
  // Subtracting the 4 s just advanced gives the start time. D was planned at 1.5 s, then 3 s, and
  // its next date of 4.5 s lies beyond the advance.
  EXPECT_EQ(repeating->fireDate(), clock.now() - seconds(4) + milliseconds(4500));
}

// Stops 1 ns short of the date, then adds that nanosecond: a timer is due when the clock equals
// its fire date, not only once it has passed it.
TEST(Timer, FiresAtItsDateNotOneTickBefore) {
  test::ScopedManualClock clock;
  int ticks = 0;
  auto timer = Timer::scheduledTimerWithTimeInterval(
      seconds(60), [&](Timer&) { ++ticks; }, /*repeats=*/false);

  clock.advance(seconds(60) - std::chrono::nanoseconds(1));
  RunLoop::main().runOnce();
  EXPECT_EQ(ticks, 0);

  clock.advance(std::chrono::nanoseconds(1));
  RunLoop::main().runOnce();
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer->isValid()) << "a one-shot timer ends after firing";

  // Two more minutes would show a second firing if the loop still held the timer.
  clock.advanceAndRun(seconds(120));
  EXPECT_EQ(ticks, 1);
}

TEST(Timer, NothingFiresWhileTheLoopIsNotPumped) {
  test::ScopedManualClock clock;
  int ticks = 0;
  Timer::scheduledTimerWithTimeInterval(
      seconds(1), [&](Timer&) { ++ticks; }, /*repeats=*/true);
  clock.advance(seconds(5));
  EXPECT_EQ(ticks, 0);
  RunLoop::main().runOnce();
  EXPECT_EQ(ticks, 1) << "missed repeats are not fired in a burst";
  // The single firing at 5 s replaces those planned for 1 to 5 s, so the loop next has to wake at
  // 6 s.
  EXPECT_EQ(RunLoop::main().limitDate(), clock.now() + seconds(1));
}

// The SMS-code resend countdown: "60", lowered once a second down to 0, stopped on the 61st tick.
TEST(Timer, RepeatingCountdownStopsItselfFromItsOwnBlock) {
  test::ScopedManualClock clock;
  int label = 60;
  int ticks = 0;
  auto timer = Timer::scheduledTimerWithTimeInterval(
      seconds(1),
      [&](Timer& self) {
        ++ticks;
        // Testing before lowering is what makes 61 ticks: the first 60 take the label from 60 to
        // 0, and the next one finds 0 and stops the timer.
        if (label == 0) {
          self.invalidate();
          return;
        }
        --label;
      },
      /*repeats=*/true);

  clock.advanceAndRun(seconds(59));
  EXPECT_EQ(label, 1);
  clock.advanceAndRun(seconds(2));
  EXPECT_EQ(label, 0);
  EXPECT_EQ(ticks, 61);
  EXPECT_FALSE(timer->isValid());

  clock.advanceAndRun(seconds(10));
  EXPECT_EQ(ticks, 61);
  // No limit date means that the loop has nothing left to wait for, so the invalidated timer no
  // longer counts.
  EXPECT_FALSE(RunLoop::main().limitDate().has_value());
}

// The booked-chat clock: one tick a second through a half-hour count-down, run in one go.
TEST(Timer, HalfHourCountdownOfOneSecondTicks) {
  test::ScopedManualClock clock;
  int secondsToStart = 1800;
  std::vector<int> noticesAt;
  Timer::scheduledTimerWithTimeInterval(
      seconds(1),
      [&](Timer& self) {
        --secondsToStart;
        // These values are reached on ticks 600, 1200 and 1500, each passed once as the count
        // falls by one a tick.
        if (secondsToStart == 1200 || secondsToStart == 600 || secondsToStart == 300) {
          noticesAt.push_back(secondsToStart);
        }
        if (secondsToStart == 0) self.invalidate();
      },
      /*repeats=*/true);
  // Ten minutes longer than the count-down needs: a timer that outlived tick 1800 would leave
  // secondsToStart below zero.
  clock.advanceAndRun(std::chrono::minutes(40));
  EXPECT_EQ(secondsToStart, 0);
  EXPECT_EQ(noticesAt, (std::vector<int>{1200, 600, 300}));
}

// The inner zero-interval timer is due the moment it is created, yet the pass that is already
// running must not pick it up. Otherwise a block that keeps adding such timers could hold a pass
// forever.
TEST(Timer, TimerAddedFromInsideATimerFiresOnALaterPass) {
  test::ScopedManualClock clock;
  std::vector<std::string> fired;
  Timer::scheduledTimerWithTimeInterval(
      seconds(1),
      [&](Timer&) {
        fired.push_back("outer");
        Timer::scheduledTimerWithTimeInterval(
            seconds(0), [&](Timer&) { fired.push_back("inner now"); }, /*repeats=*/false);
        Timer::scheduledTimerWithTimeInterval(
            seconds(2), [&](Timer&) { fired.push_back("inner 2s"); }, /*repeats=*/false);
      },
      /*repeats=*/false);

  clock.advance(seconds(1));
  RunLoop::main().runOnce();
  EXPECT_EQ(fired, std::vector<std::string>{"outer"});
  RunLoop::main().runOnce();
  EXPECT_EQ(fired, (std::vector<std::string>{"outer", "inner now"}));

  // The 2 s timer was created when the clock stood at 1 s, so it is due at 3 s, exactly where this
  // advance ends.
  clock.advanceAndRun(seconds(2));
  EXPECT_EQ(fired, (std::vector<std::string>{"outer", "inner now", "inner 2s"}));
}

TEST(Timer, ATimerInvalidatedByAnEarlierOneInTheSamePassDoesNotFire) {
  test::ScopedManualClock clock;
  // Declared ahead of both timers because the first block captures it by reference; it is filled
  // in before the clock moves, so the block finds a timer there.
  std::shared_ptr<Timer> second;
  int secondTicks = 0;
  Timer::scheduledTimerWithTimeInterval(
      seconds(1), [&](Timer&) { second->invalidate(); }, /*repeats=*/false);
  second = Timer::scheduledTimerWithTimeInterval(
      seconds(1), [&](Timer&) { ++secondTicks; }, /*repeats=*/false);
  clock.advanceAndRun(seconds(1));
  EXPECT_EQ(secondTicks, 0);
}

TEST(Timer, InvalidateReleasesWhatTheBlockCaptured) {
  test::ScopedManualClock clock;
  auto screen = std::make_shared<int>(7);
  std::weak_ptr<int> watch = screen;
  auto timer = Timer::scheduledTimerWithTimeInterval(
      seconds(1), [screen](Timer&) {}, /*repeats=*/true);
  // From here the block's capture is the only owner of the value. The test keeps holding `timer`
  // to the end, so the release after invalidate comes from dropping the block, not from destroying
  // the timer.
  screen.reset();
  EXPECT_FALSE(watch.expired()) << "a scheduled timer keeps its block";
  timer->invalidate();
  EXPECT_TRUE(watch.expired());
}

TEST(Timer, FireRunsAtOnceAndKeepsTheRepeatingSchedule) {
  test::ScopedManualClock clock;
  int ticks = 0;
  auto timer = Timer::scheduledTimerWithTimeInterval(
      seconds(1), [&](Timer&) { ++ticks; }, true);
  const auto planned = timer->fireDate();
  // The clock has not moved, so this firing comes a full second early and leaves the planned date
  // alone. The scheduled firing at 1 s still follows and makes two.
  timer->fire();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer->fireDate(), planned);
  clock.advanceAndRun(seconds(1));
  EXPECT_EQ(ticks, 2);

  int once = 0;
  // This one is never added to a loop: fire works without one, and the second call finds the timer
  // already invalid.
  auto oneShot = Timer::timerWithTimeInterval(
      seconds(1), [&](Timer&) { ++once; }, false);
  oneShot->fire();
  oneShot->fire();
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(oneShot->isValid());
}

TEST(Timer, TimerWithTimeIntervalRunsOnlyOnceAdded) {
  test::ScopedManualClock clock;
  int ticks = 0;
  auto timer = Timer::timerWithTimeInterval(
      milliseconds(20), [&](Timer&) { ++ticks; }, /*repeats=*/true, std::string("gauge"));
  clock.advanceAndRun(seconds(1));
  EXPECT_EQ(ticks, 0);

  RunLoop::main().addTimer(timer);
  RunLoop::main().addTimer(timer);  // a second add changes nothing
  // The catch-up firing happens at 1000 ms with the timer planned for 20 ms. The next date, 40 ms,
  // is moved on by 49 intervals to 1020 ms, and from there to 2000 ms there are 50 firings.
  clock.advanceAndRun(seconds(1));
  // Its first date was 20 ms after creation, long past: one catch-up fire, then one per 20 ms.
  EXPECT_EQ(ticks, 51);
  // The pointer form gives null on a type mismatch, so the assertion stops the test before the
  // value form below could throw.
  ASSERT_NE(std::any_cast<std::string>(&timer->userInfo()), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(timer->userInfo()), "gauge");
}

TEST(Timer, ZeroIntervalRepeatingTimerDoesNotSpinTheLoop) {
  test::ScopedManualClock clock;
  int ticks = 0;
  Timer::scheduledTimerWithTimeInterval(
      seconds(0), [&](Timer&) { ++ticks; }, /*repeats=*/true);
  clock.advanceAndRun(milliseconds(1));
  // The zero interval is raised to 0.1 ms, so firings fall at 0.1, 0.2 and so on up to 1.0 ms.
  EXPECT_EQ(ticks, 10);
}

}  // namespace
}  // namespace platform
