/*
 * Drives the main run loop from the test's own thread with runOnce, runUntil or run, while other
 * threads post blocks, schedule timers, advance the clock or ask for a stop. Most tests put a
 * manual clock in place first, so their timers come due only through an explicit advance, and real
 * time matters only to timeouts and sleeps. Blocks write to plain locals without a lock because
 * they run on the pumping thread. Helper threads are joined before the locals they capture go out
 * of scope.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/foundation/testing/ScopedManualClock.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An upper bound in real time, not a delay: a wait that succeeds returns as soon as its predicate
// holds.
constexpr auto kRunLoopGuard = seconds(20);

TEST(RunLoop, PostedBlocksRunInOrderOnlyWhenPumped) {
  test::ScopedManualClock clock;
  std::vector<int> ran;
  RunLoop::main().post([&] { ran.push_back(1); });
  RunLoop::main().post([&] {
    ran.push_back(2);
    RunLoop::main().post([&] { ran.push_back(4); });  // a later pass
  });
  RunLoop::main().post([&] { ran.push_back(3); });
  EXPECT_TRUE(ran.empty());

  // The pass takes its count of 3 before it runs anything, so the block posted by the second one
  // is left for the next runOnce.
  EXPECT_TRUE(RunLoop::main().runOnce());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(RunLoop::main().runOnce());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(RunLoop::main().runOnce());
}

TEST(RunLoop, BlocksPostedFromOtherThreadsRunOnTheMainThread) {
  test::ScopedManualClock clock;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::vector<int>> seen(kThreads);
  int total = 0;
  bool allOnMain = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Copies t and i, since the block may run after the loops that own them have moved on.
        RunLoop::main().post([&, t, i] {
          allOnMain = allOnMain && RunLoop::isMainThread();
          seen[t].push_back(i);
          ++total;
        });
      }
    });
  }
  EXPECT_TRUE(
      RunLoop::main().runUntil([&] { return total == kThreads * kPerThread; }, kRunLoopGuard));
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(allOnMain);
  // Posts from different threads may interleave, but those of one thread must keep their order, 0
  // to 49.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(RunLoop, RunUntilWakesForAPostFromAnotherThreadOnTheSystemClock) {
  RunLoop::main().resetForTest();
  std::atomic<bool> waiting{false};
  bool delivered = false;
  std::thread completer([&] {
    while (!waiting.load()) std::this_thread::yield();
    RunLoop::main().post([&] { delivered = true; });
  });
  EXPECT_TRUE(RunLoop::main().runUntil(
      [&] {
        // Set from inside the predicate, so the post comes only once runUntil has begun. It may
        // still land before the loop waits, in which case the loop finds the block without being
        // woken.
        waiting = true;
        return delivered;
      },
      kRunLoopGuard));
  completer.join();
}

TEST(RunLoop, RunUntilGivesUpAtItsRealTimeGuardWithAManualClock) {
  test::ScopedManualClock clock;
  int ticks = 0;
  Timer::scheduledTimerWithTimeInterval(
      seconds(1), [&](Timer&) { ++ticks; }, true);
  // The timer is due after one second of manual time, which does not pass here, so 30 ms of real
  // time end the wait.
  EXPECT_FALSE(RunLoop::main().runUntil([&] { return ticks > 0; }, milliseconds(30)));
  EXPECT_EQ(ticks, 0) << "time moves only when the test advances it";

  clock.advance(seconds(1));
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ticks == 1; }, kRunLoopGuard));
}

TEST(RunLoop, AdvanceFromAnotherThreadWakesTheWaitingLoop) {
  test::ScopedManualClock clock;
  int ticks = 0;
  Timer::scheduledTimerWithTimeInterval(
      seconds(30), [&](Timer&) { ++ticks; }, false);
  // The advance may come before the loop waits or during the wait. In the first case the timer is
  // found due; in the second the clock's listener wakes the thread.
  std::thread advancer([&] { clock.advance(seconds(30)); });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ticks == 1; }, kRunLoopGuard));
  advancer.join();
}

TEST(RunLoop, PerformAfterRunsOnceAtItsDelayAndCanBeCancelled) {
  test::ScopedManualClock clock;
  std::vector<int> ran;
  std::thread other(
      [&] { RunLoop::main().performAfter(milliseconds(500), [&] { ran.push_back(500); }); });
  other.join();
  auto cancelled = RunLoop::main().performAfter(milliseconds(500), [&] { ran.push_back(-1); });
  RunLoop::main().performAfter(milliseconds(0), [&] { ran.push_back(0); });
  cancelled->invalidate();

  RunLoop::main().runOnce();
  EXPECT_EQ(ran, std::vector<int>{0}) << "a zero delay runs on the next pass";
  // 499 ms falls one short of the fire date. The next millisecond reaches it, and a date equal to
  // the current time counts as due.
  clock.advanceAndRun(milliseconds(499));
  EXPECT_EQ(ran, std::vector<int>{0});
  clock.advanceAndRun(milliseconds(1));
  EXPECT_EQ(ran, (std::vector<int>{0, 500}));
  clock.advanceAndRun(seconds(5));
  EXPECT_EQ(ran, (std::vector<int>{0, 500}));
}

TEST(RunLoop, RunReturnsAfterStop) {
  test::ScopedManualClock clock;
  int ran = 0;
  RunLoop::main().post([&] { ++ran; });
  // The counting block is queued before this thread starts, so it runs ahead of the one that stops
  // the loop.
  std::thread stopper([&] { RunLoop::main().post([&] { RunLoop::main().stop(); }); });
  RunLoop::main().run();
  stopper.join();
  EXPECT_EQ(ran, 1);
}

// `run` waits with no time limit: only the post itself can wake it.
TEST(RunLoop, RunWakesForEachPostFromAnotherThread) {
  test::ScopedManualClock clock;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> delivered{false};
    std::thread poster([&] {
      // Some rounds post before the loop waits, most while it waits.
      if (round % 4 != 0) std::this_thread::sleep_for(milliseconds(2));
      RunLoop::main().post([&] {
        delivered = true;
        RunLoop::main().stop();
      });
    });
    // Ends a run the post failed to wake.
    std::thread guard([&] {
      // Measured on the steady clock, because nothing advances the manual clock in this test.
      const auto giveUp = std::chrono::steady_clock::now() + kRunLoopGuard;
      while (!delivered && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      if (!delivered) RunLoop::main().stop();
    });
    RunLoop::main().run();
    poster.join();
    guard.join();
    EXPECT_TRUE(delivered);
    // One missed wake is enough to fail; further rounds could each take the full 20 seconds.
    if (!delivered) break;
  }
}

TEST(RunLoop, OtherThreadsHaveTheirOwnLoop) {
  std::atomic<bool> isMain{true};
  std::atomic<bool> sameAsMain{true};
  std::atomic<int> ran{0};
  std::thread worker([&] {
    isMain = RunLoop::isMainThread();
    RunLoop& loop = RunLoop::current();
    // Compared while the worker still lives: its loop is thread-local and is destroyed when the
    // thread ends.
    sameAsMain = &loop == &RunLoop::main();
    loop.post([&] { ++ran; });
    loop.runOnce();
  });
  worker.join();
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
  EXPECT_FALSE(isMain);
  EXPECT_FALSE(sameAsMain);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace platform
