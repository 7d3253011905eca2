/*
 * Implements the clock on two time sources. The plain timestamps come from the monotonic TickTime,
 * while NTP time starts from WallClockTime and goes through Adjust, so values of the two kinds
 * must not be compared.
 */
#include "system_wrappers/interface/RealTimeClock.h"

#include <sys/time.h>

#include "system_wrappers/interface/TickTime.h"
#include "system_wrappers/source/UnixRealTimeClock.h"

namespace tessaromedia {

namespace {
constexpr uint32_t kNtpJan1970 = 2208988800UL;  // seconds from 1900 to 1970
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr double kNtpFractionsPerSecond = 4294967296.0;
}  // namespace

Clock* Clock::GetRealTimeClock() {
  // Built once, on the first call, even when threads race for it; callers share the object and
  // must not delete it.
  static UnixRealTimeClock clock;
  return &clock;
}

void UnixRealTimeClock::WallClockTime(timeval& now) const { gettimeofday(&now, nullptr); }

int64_t RealTimeClock::MillisecondTimestamp() { return TickTime::MillisecondTimestamp(); }

int64_t RealTimeClock::MicrosecondTimestamp() { return TickTime::MicrosecondTimestamp(); }

void RealTimeClock::NtpTime(uint32_t& seconds, uint32_t& fractions) {
  timeval now{};
  WallClockTime(now);
  double fraction;
  Adjust(now, seconds, fraction);
  // Half a second gives 0.5 * 4294967296 = 2147483648. Adding 0.5 before the cast rounds to the
  // nearest unit.
  fractions = static_cast<uint32_t>(fraction * kNtpFractionsPerSecond + 0.5);
}

int64_t RealTimeClock::NtpTimeInMilliseconds() {
  timeval now{};
  WallClockTime(now);
  uint32_t seconds;
  double fraction;
  Adjust(now, seconds, fraction);
  return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>(1000.0 * fraction + 0.5);
}

void RealTimeClock::Adjust(const timeval& clock, uint32_t& seconds, double& fraction) {
  seconds = static_cast<uint32_t>(clock.tv_sec) + kNtpJan1970;
  fraction = clock.tv_usec / kMicrosecondsPerSecond;
  // Microseconds of 1000000 give a fraction of 1.0, which becomes 0.0 with one second carried.
  if (fraction >= 1.0) {
    fraction -= 1.0;
    seconds += 1;
  } else if (fraction < -1.0) {
    fraction += 1.0;
    seconds -= 1;
  }
}

}  // namespace tessaromedia
