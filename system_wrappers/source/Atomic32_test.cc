/*
 * Checks that stepping an Atomic32 answers the value after the step, also below zero, and that
 * steps made by several threads at once all count.
 */
#include "system_wrappers/interface/Atomic32.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tessaromedia {
namespace {

TEST(Atomic32, StepsAnswerTheNewValue) {
  Atomic32 counter(0);
  EXPECT_EQ(++counter, 1);
  EXPECT_EQ(--counter, 0);
  EXPECT_EQ(--counter, -1);
  EXPECT_EQ(counter.Value(), -1);
}

TEST(Atomic32, ConcurrentStepsAreNotLost) {
  Atomic32 counter(0);
  constexpr int kThreads = 4;
  constexpr int kSteps = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSteps; ++i) ++counter;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read after the joins, so the 4 * 10000 steps are complete.
  EXPECT_EQ(counter.Value(), kThreads * kSteps);
}

}  // namespace
}  // namespace tessaromedia
