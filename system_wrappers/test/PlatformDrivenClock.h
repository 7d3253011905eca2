#pragma once

#include <chrono>
#include <cstdint>

#include "platform/foundation/Clock.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia::test {

// A media clock that reads the platform's installed clock (platform::Clock::current()), so that
// a test's platform::ManualClock moves the media modules, the virtual devices and the run loops
// together. Its monotonic time starts at kOffsetMs, away from the 0 that several modules read as
// "never". Any thread.
class PlatformDrivenClock : public Clock {
 public:
  static constexpr int64_t kOffsetMs = 1000000;

  int64_t MillisecondTimestamp() override { return MicrosecondTimestamp() / 1000; }
  int64_t MicrosecondTimestamp() override {
    const auto since = platform::Clock::current().now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count() + kOffsetMs * 1000;
  }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    const int64_t ms = NtpTimeInMilliseconds();
    seconds = static_cast<uint32_t>(ms / 1000);
    fractions = static_cast<uint32_t>((ms % 1000) * 4294967.296);
  }
  int64_t NtpTimeInMilliseconds() override {
    const auto since = platform::Clock::current().date().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() +
           2208988800LL * 1000;  // 1900 to 1970
  }
};

}  // namespace tessaromedia::test
