#include "servicecore/source/CoreClock.h"

#include "servicecore/source/common.h"

namespace {

constexpr int kMicrosecondsPerSecond = 1000000;

class SystemCoreClock final : public CoreClock {
 public:
  int64_t nowMilliseconds() override { return GetCurrentMilliseconds(); }
  void sleepSeconds(int seconds) override {
    if (seconds > 0) SleepMicroseconds(seconds * kMicrosecondsPerSecond);
  }
};

}  // namespace

CoreClock& CoreClock::system() {
  static SystemCoreClock clock;
  return clock;
}
