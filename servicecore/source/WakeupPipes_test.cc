/*
 * Exercises the wake and wait functions against real pipes: return codes while closed, wakes that
 * precede the wait, coalescing, and waking or closing from another thread. The pipes are
 * process-wide, so each test leaves them closed for the next.
 */
#include "servicecore/source/WakeupPipes.h"

#include <gtest/gtest.h>

#include <future>

namespace {

class WakeupPipesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WakeupPipes::open(), 0); }
  void TearDown() override { WakeupPipes::close(); }
};

// Uses no fixture because it has to begin with the pipes closed.
TEST(WakeupPipes, WakesAndWaitsReturnMinusTwoWhileClosed) {
  EXPECT_EQ(tool_wakeup(), -2);
  EXPECT_EQ(_ectcp_wakeup(), -2);
  EXPECT_EQ(tool_select(0, 0), -2);
  EXPECT_EQ(tool_call_select(0, 0), -2);
  ASSERT_EQ(WakeupPipes::open(), 0);
  WakeupPipes::close();
  EXPECT_EQ(tool_1_wakeup(), -2);
  EXPECT_EQ(tool_1_select(0, 0), -2);
}

TEST_F(WakeupPipesTest, WakeWrittenBeforeTheWaitEndsItAtOnce) {
  EXPECT_EQ(tool_select(0, 0), 0);
  EXPECT_EQ(tool_wakeup(), 4);
  EXPECT_EQ(tool_1_select(0, 0), 0) << "another thread's pipe";
  // The wait has no limit, so it can return only because the earlier wake is still in the pipe.
  EXPECT_EQ(tool_select(-1, 0), 1);
  EXPECT_EQ(tool_select(0, 0), 0);
}

TEST_F(WakeupPipesTest, OneWaitDrainsManyWakes) {
  // Ten wakes of 6 bytes make 60, well within one drain, so the second wait times out.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(tool_1_wakeup(), 6);
  EXPECT_EQ(tool_1_select(0, 0), 1);
  EXPECT_EQ(tool_1_select(0, 1000), 0);
}

TEST_F(WakeupPipesTest, WaitWithoutLimitEndsAtAWakeFromAnotherThread) {
  auto waiter = std::async(std::launch::async, [] { return tool_call_select(-1, -1); });
  // May run before or after the waiter starts polling; the bytes stay in the pipe, so both orders
  // end the wait.
  EXPECT_EQ(tool_call_wakeup(), 9);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 1);
}

TEST_F(WakeupPipesTest, SleeperKeepsItsPipeWhenThePipesAreClosed) {
  // This reference keeps the pipe writable after close, when tool_wakeup can no longer reach it.
  JpipePtr held = WakeupPipes::get(WakeupPipe::kRequest);
  ASSERT_TRUE(held);
  auto waiter = std::async(std::launch::async, [] { return tool_select(-1, -1); });
  WakeupPipes::close();
  EXPECT_EQ(tool_wakeup(), -2);
  // Whether the sleeper began before or after the close, its descriptors were never closed
  // under it: it either got -2 or still waits on the very pipe held here.
  EXPECT_EQ(wakeup_pipe_write(held.get(), "x", 1), 1);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const int result = waiter.get();
  EXPECT_TRUE(result == 1 || result == -2) << result;
}

}  // namespace
