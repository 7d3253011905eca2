#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// A thread that reads the time while the process ends (a camera, say) finds the clock still
// there, even after every object destroyed at the exit is gone.
TEST(ClockDeathTest, TheSystemClockServesThreadsUntilTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<uint64_t> reads{0};
        // Registered before the clock's first use: runs after what that use leaves for the exit
        // and lets the thread read on meanwhile.
        std::atexit([] {
          const uint64_t seen = reads.load();
          while (reads.load() < seen + 1000) std::this_thread::yield();
        });
        std::thread([] {
          for (;;) {
            (void)Clock::system().now();
            reads.fetch_add(1);
          }
        }).detach();
        while (reads.load() == 0) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
