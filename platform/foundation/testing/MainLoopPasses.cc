#include "platform/foundation/testing/MainLoopPasses.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace platform::test {
namespace {

rusage threadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage;
}

// The calling thread's user CPU time.
std::chrono::nanoseconds threadCpuTime() {
  const rusage usage = threadUsage();
  return std::chrono::seconds(usage.ru_utime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec);
}

}  // namespace

MainLoopPasses pumpMainLoopUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds guard) {
  MainLoopPasses passes;
  const long pagesBefore = threadUsage().ru_minflt;
  // The condition is checked between passes; what the thread spent since the last check is the
  // pass (waiting for work costs it nothing).
  std::chrono::nanoseconds checked = threadCpuTime();
  passes.done = RunLoop::main().runUntil(
      [&] {
        const std::chrono::nanoseconds now = threadCpuTime();
        passes.longest = std::max(passes.longest, now - checked);
        const bool holds = done();
        checked = threadCpuTime();
        return holds;
      },
      guard);
  passes.newPages = threadUsage().ru_minflt - pagesBefore;
  return passes;
}

}  // namespace platform::test
