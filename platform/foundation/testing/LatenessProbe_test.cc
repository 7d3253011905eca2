#include "platform/foundation/testing/LatenessProbe.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::test {
namespace {

using namespace std::chrono_literals;

// A thread of real-time priority that spins on one CPU holds back every ordinary thread that
// waits to run there, as a host that holds back one CPU of a virtual machine does: the probe
// sees it, whichever CPU it is.
TEST(LatenessProbe, SeesOneCpuHeldBack) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "a single CPU";
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    SCOPED_TRACE(cpu);
    LatenessProbe probe;
    std::this_thread::sleep_for(50ms);
    probe.takeLongest();
    std::atomic<bool> held{false};
    std::thread holder([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_param parameters{};
      parameters.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
      if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) != 0 ||
          pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) {
        return;
      }
      held = true;
      const auto until = std::chrono::steady_clock::now() + 200ms;
      while (std::chrono::steady_clock::now() < until) {
      }
    });
    holder.join();
    if (!held) GTEST_SKIP() << "no real-time priority here";
    std::this_thread::sleep_for(30ms);
    EXPECT_GE(probe.takeLongest(), 150ms);
  }
}

}  // namespace
}  // namespace platform::test
