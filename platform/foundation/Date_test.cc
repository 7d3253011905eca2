#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include "platform/foundation/testing/ScopedManualClock.h"

namespace platform {
namespace {

TEST(Date, NowFollowsTheInstalledClock) {
  const Date start = Date::dateWithTimeIntervalSince1970(1457179629.5);
  test::ScopedManualClock clock(start.timePoint());
  EXPECT_EQ(Date::now(), start);
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(Date::now().timeIntervalSinceDate(start), 1.5);
  EXPECT_EQ(Date::now(), start.dateByAddingTimeInterval(1.5));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1457179631.0);
}

}  // namespace
}  // namespace platform
