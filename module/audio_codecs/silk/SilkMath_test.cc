/*
 * Checks the fixed-point helpers in two ways: by exact values where wrapping, saturation or
 * rounding settles the result, and by tolerances against floating-point math where a helper
 * approximates. The vector functions get short inputs that can be worked by hand, and full-scale
 * samples that push sums to 2^32 and beyond. Each test builds its own data, so the order in which
 * they run does not matter.
 */
#include "module/audio_codecs/silk/SilkMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tessaromedia {
namespace {

TEST(SilkMath, PrimitivesAndHelpersGiveTheirExactValues) {
  // Both values are 64 bits wide so that 32-bit and 64-bit results share one table without
  // narrowing.
  struct Case {
    const char* what;
    int64_t actual;
    int64_t expected;
  };
  const Case cases[] = {
      {"leading zeros of 16-bit 0", SilkLeadingZeros16(0), 16},
      {"leading zeros of 16-bit 1", SilkLeadingZeros16(1), 15},
      {"leading zeros of 0", SilkLeadingZeros32(0), 32},
      {"leading zeros of 1", SilkLeadingZeros32(1), 31},
      {"leading zeros of 2^31", SilkLeadingZeros32(INT32_MIN), 0},
      {"leading zeros of 64-bit 0", SilkLeadingZeros64(0), 64},
      {"leading zeros of 2^32", SilkLeadingZeros64(INT64_C(1) << 32), 31},
      {"round shift of -3 by 1", SilkRoundShift(-3, 1), -1},
      {"round shift of 3 by 1", SilkRoundShift(3, 1), 2},
      {"round shift of 6 by 2", SilkRoundShift(6, 2), 2},
      {"round shift of -6 by 2", SilkRoundShift(-6, 2), -1},
      {"round shift of 2^31 - 1 by 1", SilkRoundShift(INT32_MAX, 1), 1 << 30},
      {"MulW16 uses b's signed low half", SilkMulW16(65536, 0x18000), -32768},
      {"MulW16 floors", SilkMulW16(-1, 1), -1},
      {"MulW16 of extremes", SilkMulW16(INT32_MIN, -32768), 1 << 30},
      {"MulW32 of extremes wraps", SilkMulW32(INT32_MIN, INT32_MIN), 0},
      {"MulW32 of 3 x 2^16", SilkMulW32(3, 65536), 3},
      {"MulWHigh16", SilkMulWHigh16(65536, 3 << 16), 3},
      {"MulHigh32", SilkMulHigh32(INT32_MIN, INT32_MIN), 1 << 30},
      {"wrapping add", SilkAdd32(INT32_MAX, 1), INT32_MIN},
      {"saturating add", SilkAddSat32(INT32_MAX, 1), INT32_MAX},
      {"saturating subtract", SilkSubSat32(INT32_MIN, 1), INT32_MIN},
      {"saturating left shift up", SilkShiftLeftSat32(1 << 20, 12), INT32_MAX & ~0xFFF},
      {"saturating left shift down", SilkShiftLeftSat32(-(1 << 20), 12), INT32_MIN},
      {"saturating left shift by 40", SilkShiftLeftSat32(5, 40), INT32_MAX},
      {"clamp, limits reversed", SilkClamp(50, 10, -10), 10},
      {"clamp, limits in order", SilkClamp(-50, -10, 10), -10},
      {"square root of 0", SilkApproxRoot(0), 0},
      {"square root of a negative", SilkApproxRoot(-4), 0},
      {"square root of 1", SilkApproxRoot(1), 1},
      {"log of 1", SilkLinToLogQ7(1), 0},
      {"exp of 0", SilkLogQ7ToLin(0), 1},
      {"exp of -1", SilkLogQ7ToLin(-1), 0},
      {"exp of 3968, outside the domain", SilkLogQ7ToLin(3968), INT32_MAX},
      {"exp of 1 << 30", SilkLogQ7ToLin(1 << 30), INT32_MAX},
      {"logistic of 0", SilkLogisticQ15(0), 16384},
      {"logistic of 192", SilkLogisticQ15(192), 32767},
      {"logistic of -192", SilkLogisticQ15(-192), 0},
      {"logistic of 31", SilkLogisticQ15(31), 16384 + 237 * 31},
      {"divide by zero", SilkDivideQ(5, 0, 16), INT32_MAX},
      {"divide a negative by zero", SilkDivideQ(-5, 0, 16), INT32_MIN},
      {"divide -2^31 by 1", SilkDivideQ(INT32_MIN, 1, 0), INT32_MIN + 2},
      {"inverse of zero", SilkInverseQ(0, 16), INT32_MAX},
      {"inverse of 1 in Q32 nearly saturates", SilkInverseQ(1, 32), INT32_MAX - 1},
  };
  for (const Case& c : cases) {
    // The expectation is the same line for each row, so the trace is what tells a failing row
    // apart.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
  // This helper writes two outputs and so stays outside the table. With 8 leading zeros the value
  // is shifted right by 16 to 0xC8, and dropping the leading one leaves 0x48.
  int32_t lz, frac;
  SilkLeadingZerosFraction(0x00C80000, &lz, &frac);  // 1.1001b × 2^23
  EXPECT_EQ(lz, 8);
  EXPECT_EQ(frac, 0x48);
}

TEST(SilkMath, ApproximationsStayCloseToTheirFunctions) {
  for (int32_t x : {2, 100, 4096, 65535, 1 << 20, 123456789, INT32_MAX}) {
    SCOPED_TRACE(x);
    // The relative part covers the linear fit between powers of two, and the added 1 covers
    // truncation, which matters for small roots: x = 100 gives 9 instead of 10.
    EXPECT_NEAR(SilkApproxRoot(x), std::sqrt(static_cast<double>(x)), 0.02 * std::sqrt(x) + 1);
    EXPECT_NEAR(SilkLinToLogQ7(x), 128 * std::log2(x), 2.0);
  }
  // 97 is odd, so each step lands on a different fraction of 128, and the range crosses 2048,
  // where the function swaps its order of multiplying and dividing.
  for (int32_t q7 = 0; q7 < 3968; q7 += 97) {
    SCOPED_TRACE(q7);
    const double expected = std::pow(2.0, q7 / 128.0);
    EXPECT_NEAR(SilkLogQ7ToLin(q7), expected, 0.01 * expected + 1);
  }
  // The range passes 192 on both sides, so the flat ends at 0 and 32767 are compared as well as
  // the sloped segments.
  for (int32_t t = -200; t <= 200; t += 7) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(SilkLogisticQ15(t), 32768 / (1 + std::exp(-t / 32.0)), 500);
  }
  // Rows hold the dividend, the divisor and the Q format of the result. The signs and magnitudes
  // vary so that the normalising shifts differ; for {1, 65536, 30} the exact answer is 2^14 =
  // 16384.
  const int32_t divisions[][3] = {
      {1000, 3, 16}, {-7000000, 123456, 14}, {1, 65536, 30}, {INT32_MAX, 2, 0}, {-5, -7, 20}};
  for (const auto& d : divisions) {
    SCOPED_TRACE(std::to_string(d[0]) + " / " + std::to_string(d[1]));
    const double expected = static_cast<double>(d[0]) / d[1] * std::pow(2.0, d[2]);
    EXPECT_NEAR(SilkDivideQ(d[0], d[1], d[2]), expected, 1e-4 * std::abs(expected) + 2);
  }
  const int32_t inverses[][2] = {{3, 30}, {1000, 36}, {-77, 36}, {1 << 20, 46}};
  for (const auto& v : inverses) {
    SCOPED_TRACE(v[0]);
    const double expected = std::pow(2.0, v[1]) / v[0];
    EXPECT_NEAR(SilkInverseQ(v[0], v[1]), expected, 1e-4 * std::abs(expected) + 2);
  }
}

TEST(SilkMath, PeakAndDotProducts) {
  const int16_t x[] = {100, -32768, 5, 32767};
  // Both full-scale samples count as 32767 here, because the peak of -32768 is capped.
  EXPECT_EQ(SilkPeakAbs16(x, 4), 32767);
  const int16_t y[] = {3, -4, 2};
  EXPECT_EQ(SilkPeakAbs16(y, 3), 4);
  EXPECT_EQ(SilkPeakAbs16(y, 0), 0);
  const std::vector<int16_t> loud(4, -32768);
  EXPECT_EQ(SilkDot16(loud.data(), loud.data(), 4), 0);  // 2^32 wraps to 0
  EXPECT_EQ(SilkDot64(loud.data(), loud.data(), 4), INT64_C(1) << 32);
}

TEST(SilkMath, EnergyStaysBelowTwoToTheThirtyAndFollowsTheSampleOffset) {
  // 482 samples leave room for 481 from offset 1, and the alignment makes offset 0 start on a
  // 4-byte boundary and offset 1 between two.
  alignas(4) int16_t fullScale[482];
  for (int i = 0; i < 482; ++i) fullScale[i] = i % 2 ? 32767 : -32768;
  for (int offset : {0, 1}) {
    for (int n : {0, 1, 2, 3, 160, 481}) {
      SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(n));
      int32_t energy, shift;
      SilkEnergyShifted(fullScale + offset, n, &energy, &shift);
      EXPECT_LT(energy, 1 << 30);
      EXPECT_EQ(shift % 2, 0);
      // Two neighbouring samples average almost exactly 32767.5 squared, and ldexp undoes the
      // down-scaling. The tolerance grows with 1 << shift because scaling drops low bits.
      EXPECT_NEAR(std::ldexp(static_cast<double>(energy), shift), n * 32767.5 * 32767.5,
                  0.001 * n * 32767.5 * 32767.5 + 4.0 * (1 << shift));
    }
  }
  // Odd-offset sums pair differently; the result depends on the offset, not on the buffer.
  alignas(4) int16_t a[9];
  alignas(8) int16_t b[9];
  const int16_t pattern[9] = {30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000};
  std::memcpy(a, pattern, sizeof(a));
  std::memcpy(b, pattern, sizeof(b));
  int32_t ea, sa, eb, sb;
  // The first sample is added alone, giving 900000000. The next pair brings 2700000000, which is
  // scaled to 675000000 with shift 2; two more pairs and the last sample reach 1800000000, and the
  // final scaling leaves 450000000 with shift 4.
  SilkEnergyShifted(a + 1, 8, &ea, &sa);
  SilkEnergyShifted(b + 1, 8, &eb, &sb);
  EXPECT_EQ(ea, eb);
  EXPECT_EQ(sa, sb);
}

TEST(SilkMath, SortsAreStableAndKeepPositions) {
  int32_t up[] = {5, 3, 9, 3, 1, 7, 3};
  int32_t idx[3];
  // The first three values settle as 3, 5, 9; the second 3 pushes out 9, and 1 pushes out 5. The
  // last 3 is not strictly before the kept 3, so positions 1 and 3 stay.
  SilkPartialSortUp(up, idx, 7, 3);
  EXPECT_EQ(std::vector<int32_t>(up, up + 3), (std::vector<int32_t>{1, 3, 3}));
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 3), (std::vector<int32_t>{4, 1, 3}));
  int16_t down[] = {2, 8, 8, -1, 9, 8};
  // The 9 enters at the front and pushes out 2; the final 8 ties with the last kept value and is
  // skipped.
  SilkPartialSortDown16(down, idx, 6, 3);
  EXPECT_EQ(std::vector<int16_t>(down, down + 3), (std::vector<int16_t>{9, 8, 8}));
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 3), (std::vector<int32_t>{4, 1, 2}));
  int32_t all[] = {4, -2, 4, 0};
  SilkSortUpAll(all, 4);
  EXPECT_EQ(std::vector<int32_t>(all, all + 4), (std::vector<int32_t>{-2, 0, 4, 4}));
}

}  // namespace
}  // namespace tessaromedia
