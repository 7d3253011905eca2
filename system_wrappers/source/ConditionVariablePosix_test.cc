/*
 * Exercises the condition variable with real threads, and the deadline arithmetic its timed waits
 * rest on with fixed times. The threaded tests keep their shared state under the fixture's section
 * and wait in loops on that state, so neither a spurious wake nor a wake sent before the wait
 * began can change the outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "system_wrappers/interface/ConditionVariableWrapper.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/source/Deadline.h"

namespace tessaromedia {
namespace {

class ConditionVariableTest : public ::testing::Test {
 protected:
  std::unique_ptr<CriticalSectionWrapper> section{CriticalSectionWrapper::CreateCriticalSection()};
  std::unique_ptr<ConditionVariableWrapper> condition{
      ConditionVariableWrapper::CreateConditionVariable()};
};

TEST_F(ConditionVariableTest, ZeroLimitTimesOutAtOnce) {
  CriticalSectionScoped hold(section.get());
  // With 0 ms the deadline is the present moment, so the wait ends as a timeout although nobody
  // wakes it.
  EXPECT_FALSE(condition->SleepCS(*section, 0));
}

TEST_F(ConditionVariableTest, WaitWithoutLimitEndsAtWake) {
  bool ready = false;  // guarded by section
  std::thread waker([&] {
    CriticalSectionScoped hold(section.get());
    ready = true;
    condition->Wake();
  });
  bool answer = true;
  {
    // The waker may run first, and a condition does not remember its wake; the ready flag does,
    // and the loop then does not sleep at all.
    CriticalSectionScoped hold(section.get());
    while (!ready) answer = answer && condition->SleepCS(*section, kWaitForever);
  }
  waker.join();
  EXPECT_TRUE(answer);
}

TEST_F(ConditionVariableTest, WakeAllReleasesEveryWaiter) {
  int waiting = 0;   // guarded by section
  bool go = false;   // guarded by section
  int released = 0;  // guarded by section
  auto waiter = [&] {
    CriticalSectionScoped hold(section.get());
    ++waiting;
    // Tells the main thread that the count changed. It may also wake the other waiter, which finds
    // go still false and sleeps again.
    condition->WakeAll();
    while (!go) condition->SleepCS(*section);
    ++released;
  };
  std::thread first(waiter);
  std::thread second(waiter);
  {
    CriticalSectionScoped hold(section.get());
    while (waiting < 2) ASSERT_TRUE(condition->SleepCS(*section, 10000));
    // A waiter keeps the section from counting itself until its wait releases it, so a count of 2
    // seen here means that both have reached the wait.
    go = true;
    condition->WakeAll();
  }
  first.join();
  second.join();
  EXPECT_EQ(released, 2);
}

TEST(Deadline, AddsMillisecondsWithCarry) {
  struct Case {
    const char* what;
    timespec start;
    uint64_t ms;
    timespec expected;
  };
  // The nanoseconds must stay below one second. In the first case 700 ms + 500 ms makes 1200 ms:
  // 200 ms stay, one second carries, and 100 + 1 + 1 gives 102.
  const Case cases[] = {
      {"1500 ms from 700 ms past a second", {100, 700000000}, 1500, {102, 200000000}},
      {"carry at exactly one second", {100, 500000000}, 500, {101, 0}},
      {"carry from the last nanosecond", {100, 999999999}, 1, {101, 999999}},
      {"zero", {100, 123}, 0, {100, 123}},
      {"tenth period of a 10 ms timer", {5, 995000000}, 10 * 10, {6, 95000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const timespec deadline = AddMilliseconds(c.start, c.ms);
    EXPECT_EQ(deadline.tv_sec, c.expected.tv_sec);
    EXPECT_EQ(deadline.tv_nsec, c.expected.tv_nsec);
  }
}

}  // namespace
}  // namespace tessaromedia
