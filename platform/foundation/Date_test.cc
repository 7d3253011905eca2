/*
 * Checks that dates follow the installed clock, that seconds beyond the range stop at its ends,
 * and that the floor remainder helper holds at the extremes of a 64-bit integer.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/CivilDate.h"
#include "platform/foundation/testing/ScopedManualClock.h"

namespace platform {
namespace {

// Halves of a second are exact in binary, so the doubles can be compared for equality.
TEST(Date, NowFollowsTheInstalledClock) {
  const Date start = Date::dateWithTimeIntervalSince1970(1457179629.5);
  test::ScopedManualClock clock(start.timePoint());
  EXPECT_EQ(Date::now(), start);
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(Date::now().timeIntervalSinceDate(start), 1.5);
  EXPECT_EQ(Date::now(), start.dateByAddingTimeInterval(1.5));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1457179631.0);
}

TEST(Date, SecondsPastTheRangeStopAtItsEnds) {
  using Ticks = Date::TimePoint::duration;
  const Date latest{Date::TimePoint(Ticks::max())};
  const Date earliest{Date::TimePoint(Ticks::min())};
  // With nanosecond ticks the range ends near 9.223e9 seconds, so 9.3e9 is just past it and 9.2e9
  // just inside.
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(2.7e19), latest);
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(9.3e9), latest);
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(-9.3e9), earliest);
  // NaN has no place in the range and gives 1970.
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(std::nan("")), Date());
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(9.2e9).timeIntervalSince1970(), 9.2e9);
  // Both values fit by themselves; only their sum, 1.02e10, passes the end.
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(9.2e9).dateByAddingTimeInterval(1e9), latest);
  EXPECT_EQ(Date::dateWithTimeIntervalSince1970(-9.2e9).dateByAddingTimeInterval(-1e9), earliest);
}

TEST(Date, FloorRemaindersAtTheEndsOfTheRange) {
  using foundation_internal::floorMod;
  // The plain remainder is -854775808, and adding 1000000000 gives 145224192. Negating the
  // smallest value would overflow.
  EXPECT_EQ(floorMod(std::numeric_limits<long long>::min(), 1000000000), 145224192);
  EXPECT_EQ(floorMod(std::numeric_limits<long long>::max(), 1000000000), 854775807);
  EXPECT_EQ(floorMod(-1, 7), 6);
  // An exact multiple must give 0, not 7.
  EXPECT_EQ(floorMod(-7, 7), 0);
}

}  // namespace
}  // namespace platform
