/*
 * Checks division and square root against tables of hand-picked inputs, with the failing input
 * named by a trace.
 */
#include "common_audio/signal_processing/spl_arithmetic.h"

#include <gtest/gtest.h>

namespace tessaromedia {
namespace {

TEST(SplArithmetic, DivisionRoundsTowardZeroAndAnswersLargestForZero) {
  struct Case {
    int32_t num;
    int16_t den;
    int32_t quotient;
  };
  // The rows with den 0 expect the same positive limit whatever the sign of num, even for 0 / 0.
  const Case cases[] = {{100, 7, 14},
                        {-100, 7, -14},
                        {100, -7, -14},
                        {0x7FFFFFFF, 1, 0x7FFFFFFF},
                        {INT32_MIN, -1 + 2, INT32_MIN},
                        {5, 0, 0x7FFFFFFF},
                        {-5, 0, 0x7FFFFFFF},
                        {0, 0, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << " / " << c.den);
    EXPECT_EQ(TessaroSpl_DivW32W16(c.num, c.den), c.quotient);
  }
}

TEST(SplArithmetic, SquareRootRoundsToTheNearestInteger) {
  // The pair 20 and 21 straddles the rounding border: 4² + 4 = 20 still gives 4, and 21 gives 5.
  // The largest input has a root just under 46341, so it rounds up.
  const int32_t cases[][2] = {{0, 0},  {-4, 0},    {1, 1},           {2, 1},
                              {3, 2},  {15, 4},    {16, 4},          {20, 4},
                              {21, 5}, {8192, 91}, {1 << 30, 32768}, {0x7FFFFFFF, 46341}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(TessaroSpl_Sqrt(c[0]), c[1]);
  }
}

}  // namespace
}  // namespace tessaromedia
