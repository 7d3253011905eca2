#include "video_engine/test/WallClockShift.h"

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

std::atomic<int64_t> gShiftMicroseconds{0};

}  // namespace

// The program's own definition wins over the C library's when the program is linked, so every
// caller of gettimeofday in this program, the engines' libraries included, reads the shifted time.
extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t microseconds = static_cast<int64_t>(now.tv_sec) * kMicrosecondsPerSecond +
                               now.tv_nsec / 1000 + gShiftMicroseconds.load();
  tv->tv_sec = static_cast<time_t>(microseconds / kMicrosecondsPerSecond);
  tv->tv_usec = static_cast<suseconds_t>(microseconds % kMicrosecondsPerSecond);
  return 0;
}

namespace vietest {

void StepWallClock(std::chrono::milliseconds step) {
  gShiftMicroseconds.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(step).count());
}

}  // namespace vietest
