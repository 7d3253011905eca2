#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/TickTime.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kEventPosixGenerousWaitMs = 10000;

std::unique_ptr<EventWrapper> NewEvent() {
  return std::unique_ptr<EventWrapper>(EventWrapper::Create());
}

TEST(EventWrapper, ASetSatisfiesOneWait) {
  auto event = NewEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Wait(0), kWaitTimeout);
  EXPECT_TRUE(event->Set());
  EXPECT_EQ(event->Wait(0), kWaitSignaled);
  EXPECT_EQ(event->Wait(0), kWaitTimeout);
  EXPECT_TRUE(event->Set());
  EXPECT_TRUE(event->Reset());
  EXPECT_EQ(event->Wait(0), kWaitTimeout);
}

TEST(EventWrapper, WaitWithoutLimitEndsAtAnotherThreadsSet) {
  auto event = NewEvent();
  std::thread setter([&] { event->Set(); });
  EXPECT_EQ(event->Wait(kWaitForever), kWaitSignaled);
  setter.join();
}

// A periodic timer's n-th set comes no earlier than n periods after it started, because every
// deadline is a multiple of the period from the start; without drift the mean period stays near
// the period over many of them.
TEST(EventWrapper, PeriodicTimerKeepsItsPeriodWithoutDrift) {
  auto event = NewEvent();
  constexpr uint32_t kPeriodMs = 10;
  constexpr int kPeriods = 100;
  const TickTime before = TickTime::Now();
  ASSERT_TRUE(event->StartTimer(/*periodic=*/true, kPeriodMs));
  std::vector<int64_t> elapsedMs;
  for (int n = 1; n <= kPeriods; ++n) {
    ASSERT_EQ(event->Wait(kEventPosixGenerousWaitMs), kWaitSignaled) << "set " << n;
    elapsedMs.push_back((TickTime::Now() - before).Milliseconds());
  }
  EXPECT_TRUE(event->StopTimer());
  for (int n = 1; n <= kPeriods; ++n) {
    // A set the waiter missed only makes later ones later; none comes early.
    EXPECT_GE(elapsedMs[n - 1], static_cast<int64_t>(n * kPeriodMs)) << "set " << n;
  }
  const double meanPeriodMs = static_cast<double>(elapsedMs.back()) / kPeriods;
  EXPECT_LT(meanPeriodMs, 2.0 * kPeriodMs);
}

TEST(EventWrapper, OneShotTimerSetsOnceAndRestartsWithANewTime) {
  auto event = NewEvent();
  ASSERT_TRUE(event->StartTimer(/*periodic=*/false, 50));
  EXPECT_EQ(event->Wait(kEventPosixGenerousWaitMs), kWaitSignaled);
  EXPECT_EQ(event->Wait(200), kWaitTimeout);  // fired once only
  EXPECT_TRUE(event->StartTimer(/*periodic=*/false, 20));
  EXPECT_EQ(event->Wait(kEventPosixGenerousWaitMs), kWaitSignaled);
  EXPECT_TRUE(event->StopTimer());
}

TEST(EventWrapper, PeriodicTimerCannotBeRestartedUntilStopped) {
  auto event = NewEvent();
  EXPECT_TRUE(event->StopTimer());  // without a timer
  EXPECT_FALSE(event->StartTimer(/*periodic=*/true, 0));
  ASSERT_TRUE(event->StartTimer(/*periodic=*/true, 10));
  EXPECT_FALSE(event->StartTimer(/*periodic=*/true, 10));
  EXPECT_FALSE(event->StartTimer(/*periodic=*/false, 10));
  EXPECT_TRUE(event->StopTimer());
  EXPECT_TRUE(event->StartTimer(/*periodic=*/true, 10));
  EXPECT_EQ(event->Wait(kEventPosixGenerousWaitMs), kWaitSignaled);
}

TEST(EventWrapper, DeletingAnEventEndsItsTimerThreadFirst) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope early(trace);
  auto event = NewEvent();
  ASSERT_TRUE(event->StartTimer(/*periodic=*/true, 10));
  ASSERT_EQ(event->Wait(kEventPosixGenerousWaitMs), kWaitSignaled);
  event.reset();
  EXPECT_EQ(trace.CountEndingWith("Thread with name:Tessaro_event_timer_thread stopped"), 1);
}

TEST(EventWrapper, KeyStateIsNotAvailable) { EXPECT_EQ(EventWrapper::KeyPressed(), -1); }

}  // namespace
}  // namespace tessaromedia
