/*
 * Checks that 32-bit readings unwrap to continuous 64-bit times in both directions.
 */
#include "module/rtp_rtcp/source/RtpClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tessaromedia {
namespace {

TEST(RtpTimeUnwrapper, FollowsTheClockAcrossItsWrapEitherWay) {
  constexpr int64_t kBase = int64_t{1} << 32;
  struct Case {
    const char* what;
    std::vector<uint32_t> readings;
    std::vector<int64_t> expected;
  };
  // In the second case 0xFFFFFFFE minus 5 is -7 as a signed 32-bit step, so the time falls from
  // kBase + 5 to kBase - 2. The last case takes the largest forward step that still reads as
  // positive.
  const Case cases[] = {
      {"forward across the wrap", {0xFFFFFFF0u, 0xFFFFFFFFu, 0, 10},
       {kBase + 0xFFFFFFF0, kBase + 0xFFFFFFFF, 2 * kBase, 2 * kBase + 10}},
      {"a reading from just before the wrap, after it", {5, 0xFFFFFFFEu, 7},
       {kBase + 5, kBase - 2, kBase + 7}},
      {"back before the first reading stays positive", {0, 0xFFFFFFF6u}, {kBase, kBase - 10}},
      {"24.8 days on at once", {100, 100 + 0x7FFFFFFFu}, {kBase + 100, kBase + 100 + 0x7FFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh unwrapper per case, because the first reading sets the base.
    RtpTimeUnwrapper clock;
    std::vector<int64_t> unwrapped;
    for (uint32_t reading : c.readings) unwrapped.push_back(clock.Unwrap(reading));
    EXPECT_EQ(unwrapped, c.expected);
  }
}

}  // namespace
}  // namespace tessaromedia
