/*
 * Supplies the production clock: wall time from the common helper, monotonic time from the
 * standard steady clock, behind one process-wide object.
 */
#include "servicecore/source/CoreClock.h"

#include <chrono>

#include "servicecore/source/common.h"

namespace {

constexpr int kMicrosecondsPerSecond = 1000000;

class SystemCoreClock final : public CoreClock {
 public:
  int64_t nowMilliseconds() override { return GetCurrentMilliseconds(); }
  int64_t monotonicMilliseconds() override {
    // The cast drops fractions of a millisecond: 1999 microseconds read as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepSeconds(int seconds) override {
    if (seconds > 0) SleepMicroseconds(seconds * kMicrosecondsPerSecond);
  }
};

}  // namespace

CoreClock& CoreClock::system() {
  // Built once, on first use, even when several threads arrive together.
  static SystemCoreClock clock;
  return clock;
}
