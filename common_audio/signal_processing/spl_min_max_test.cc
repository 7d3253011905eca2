/*
 * Checks the scans and shift counts against hand-worked values, chiefly at the edges: empty input,
 * ties, the most negative value, 0 and −1. One array serves several expectations, with the length
 * argument choosing how much of it is seen.
 */
#include "common_audio/signal_processing/spl_min_max.h"

#include <gtest/gtest.h>

#include <climits>

namespace tessaromedia {
namespace {

TEST(SplMinMax, ExtremesAndTheirIndices) {
  const int16_t values[] = {3, -7, 7, 2, -32768};
  // A length of 4 stops before −32768, so ±7 decide the result.
  EXPECT_EQ(TessaroSpl_MaxAbsValueW16(values, 4), 7);
  EXPECT_EQ(TessaroSpl_MaxAbsValueW16(values, 5), 32767);  // |−32768| saturates
  EXPECT_EQ(TessaroSpl_MaxAbsValueW16(values, 0), 0);
  EXPECT_EQ(TessaroSpl_MaxIndexW16(values, 5), 2);
  const int16_t ties[] = {5, 9, 9, 1};
  EXPECT_EQ(TessaroSpl_MaxIndexW16(ties, 4), 1);  // the first of equal maxima
  const int32_t wide[] = {INT_MIN, 4, -9, 100000};
  EXPECT_EQ(TessaroSpl_MaxAbsValueW32(wide, 4), INT_MAX);
  // The index scan compares signed values, so 100000 wins although INT_MIN has the larger
  // magnitude.
  EXPECT_EQ(TessaroSpl_MaxIndexW32(wide, 4), 3);
  EXPECT_EQ(TessaroSpl_MinIndexW32(wide, 4), 0);
}

TEST(SplMinMax, NormalisationShifts) {
  struct Case {
    int32_t value;
    int16_t norm32;
  };
  // For example 1000 needs 10 bits, which leaves 22 leading zeros and 21 shifts.
  const Case cases[] = {{0, 0},          {1, 30},      {-1, 31}, {0x3FFFFFFF, 1},
                        {0x40000000, 0}, {INT_MIN, 0}, {-2, 30}, {1000, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TessaroSpl_NormW32(c.value), c.norm32);
  }
  EXPECT_EQ(TessaroSpl_NormW16(0), 0);
  EXPECT_EQ(TessaroSpl_NormW16(1), 14);
  EXPECT_EQ(TessaroSpl_NormW16(-1), 15);
  EXPECT_EQ(TessaroSpl_NormW16(16384), 0);
  EXPECT_EQ(TessaroSpl_NormU32(0), 0);
  EXPECT_EQ(TessaroSpl_NormU32(1), 31);
  EXPECT_EQ(TessaroSpl_NormU32(0x80000000u), 0);
  EXPECT_EQ(TessaroSpl_GetSizeInBits(0), 0);
  EXPECT_EQ(TessaroSpl_GetSizeInBits(40), 6);
  EXPECT_EQ(TessaroSpl_GetSizeInBits(0xFFFFFFFFu), 32);
}

}  // namespace
}  // namespace tessaromedia
