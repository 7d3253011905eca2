/*
 * Checks the monotonic tick arithmetic and the conversion from wall-clock time to NTP time.
 * Readings of the running clock are bracketed between two others, while the NTP cases use fixed
 * times so that exact results can be expected.
 */
#include "system_wrappers/interface/TickTime.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>

#include "system_wrappers/interface/RealTimeClock.h"

namespace tessaromedia {
namespace {

// Reads the system clock directly, so that TickTime is not measured against itself.
int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TEST(TickTime, NowReadsTheMonotonicClockInNanoseconds) {
  const int64_t before = MonotonicNanoseconds();
  const TickTime now = TickTime::Now();
  const int64_t after = MonotonicNanoseconds();
  EXPECT_GE(now.Ticks(), before);
  EXPECT_LE(now.Ticks(), after);
  EXPECT_LE(TickTime::MillisecondTimestamp(), MonotonicNanoseconds() / 1000000);
}

TEST(TickTime, IntervalsAndConversions) {
  EXPECT_EQ(TickTime::MillisecondsToTicks(5), 5000000);
  TickTime start(10000000);
  TickTime later = start;
  later += 20999999;
  // The interval is 20.999999 ms. Division cuts toward zero, so the reversed interval gives -20
  // and not -21.
  EXPECT_EQ((later - start).Milliseconds(), 20);  // truncated
  EXPECT_EQ((start - later).Milliseconds(), -20);
  EXPECT_EQ(TickTime().Ticks(), 0);
}

// Replaces only the wall clock, so the real NTP conversion runs on a known time.
class FixedWallClock : public RealTimeClock {
 public:
  FixedWallClock(time_t seconds, suseconds_t microseconds)
      : seconds_(seconds), microseconds_(microseconds) {}
  void WallClockTime(timeval& now) const override {
    now.tv_sec = seconds_;
    now.tv_usec = microseconds_;
  }

 private:
  time_t seconds_;
  suseconds_t microseconds_;
};

TEST(RealTimeClock, AdjustConvertsToNtpSecondsAndFraction) {
  struct Case {
    const char* what;
    timeval clock;
    uint32_t seconds;
    double fraction;
  };
  // The first case adds 2208988800 to 1000000000, which gives 3208988800.
  const Case cases[] = {
      {"half a second past 1e9", {1000000000, 500000}, 3208988800u, 0.5},
      {"a whole second of microseconds carries", {1000000000, 1000000}, 3208988801u, 0.0},
      {"the Unix epoch", {0, 0}, 2208988800u, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t seconds = 0;
    // Starts at a value that none of the cases expects, so a fraction left unwritten would show.
    double fraction = -1;
    RealTimeClock::Adjust(c.clock, seconds, fraction);
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_DOUBLE_EQ(fraction, c.fraction);
  }
}

TEST(RealTimeClock, NtpTimeFromTheWallClock) {
  FixedWallClock clock(1000000000, 500000);
  uint32_t seconds = 0;
  uint32_t fractions = 0;
  clock.NtpTime(seconds, fractions);
  EXPECT_EQ(seconds, 3208988800u);
  // Half of 2^32, for half a second.
  EXPECT_EQ(fractions, 2147483648u);
  // The same instant in milliseconds: 3208988800 * 1000 + 500.
  EXPECT_EQ(clock.NtpTimeInMilliseconds(), 3208988800500);
}

TEST(RealTimeClock, ProcessWideClockTellsMonotonicMilliseconds) {
  Clock* clock = Clock::GetRealTimeClock();
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock, Clock::GetRealTimeClock());
  const int64_t before = TickTime::MillisecondTimestamp();
  const int64_t now = clock->MillisecondTimestamp();
  // Lying between two TickTime readings shows that the shared clock uses the monotonic source and
  // not the wall clock.
  EXPECT_GE(now, before);
  EXPECT_LE(now, TickTime::MillisecondTimestamp());
}

}  // namespace
}  // namespace tessaromedia
