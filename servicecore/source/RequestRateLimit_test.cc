#include "servicecore/source/RequestRateLimit.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kOpening = 1700000000;

// Whatever the clock reads at the first request: a monotonic clock may start at 0.
TEST(RequestRateLimit, PassesThreeHundredAndOneInAWindowOpenedByTheFirst) {
  for (const int64_t opening : {int64_t{0}, int64_t{59}, kOpening}) {
    SCOPED_TRACE(opening);
    RequestRateLimit limit;
    for (int i = 1; i <= RequestRateLimit::kRequestsPerWindow; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(limit.admit(opening + (i * 60) / RequestRateLimit::kRequestsPerWindow));
    }
    EXPECT_FALSE(limit.admit(opening + 60));  // the 302nd, still inside the window
    EXPECT_TRUE(limit.admit(opening + 61));   // more than 60 s after the opening
  }
}

TEST(RequestRateLimit, RefusesUntilANewWindowThenCountsAfresh) {
  RequestRateLimit limit;
  for (int i = 0; i < RequestRateLimit::kRequestsPerWindow; ++i) ASSERT_TRUE(limit.admit(kOpening));
  EXPECT_FALSE(limit.admit(kOpening + 30));
  EXPECT_FALSE(limit.admit(kOpening + 30));

  const int64_t second = kOpening + 100;
  for (int i = 0; i < RequestRateLimit::kRequestsPerWindow; ++i) ASSERT_TRUE(limit.admit(second));
  EXPECT_FALSE(limit.admit(second));
}

}  // namespace
