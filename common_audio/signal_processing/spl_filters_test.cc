/*
 * Exercises the vector routines on short inputs whose results can be worked out by hand. The FIR
 * and all-pole filters are also run one after the other to show that they undo each other, which
 * needs a sample of zero history in front of each one's buffer. Other cases pin down saturation,
 * read bounds and the direction of rounding.
 */
#include "common_audio/signal_processing/spl_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaromedia {
namespace {

TEST(SplFilters, CrossCorrelationForwardAndBackward) {
  const int16_t a[] = {1, 2, 3};
  const int16_t b[] = {1, 1, 1, 10, 100};
  int32_t forward[3];
  TessaroSpl_CrossCorrelation(forward, a, b, 3, 3, 0, 1);
  EXPECT_EQ(forward[0], 6);
  EXPECT_EQ(forward[1], 1 + 2 + 30);
  EXPECT_EQ(forward[2], 1 + 20 + 300);
  // Backward: seq2 starts at b[2] and moves back one sample per lag.
  int32_t backward[3];
  // Starting at b + 2 leaves two samples before the pointer, just enough for lags 1 and 2 to step
  // back to b[0].
  TessaroSpl_CrossCorrelation(backward, a, b + 2, 3, 3, 1, -1);
  EXPECT_EQ(backward[0], (1 + 20 + 300) / 2);
  EXPECT_EQ(backward[1], 0 + 1 + 15);  // each product shifted: 1>>1, 2>>1, 30>>1
  // Shifting after summing would give 6 >> 1 = 3 here instead of 2.
  EXPECT_EQ(backward[2], 0 + 1 + 1);
}

TEST(SplFilters, FirAndAllPoleAreInverses) {
  // A(z) = 1 − 0.5 z^-1 in Q12; filtering by A and then 1/A gives the input back.
  const int16_t a[] = {4096, -2048};
  // Even samples make every half exact, so no rounding is lost in the residual and equality can be
  // demanded.
  std::vector<int16_t> input = {0, 1000, -2000, 3000, 500, -700, 0, 0};
  std::vector<int16_t> residual(input.size());
  std::vector<int16_t> padded = {0};
  padded.insert(padded.end(), input.begin(), input.end());
  TessaroSpl_FilterMAFastQ12(padded.data() + 1, residual.data(), a, 2,
                             static_cast<int>(input.size()));
  EXPECT_EQ(residual[1], 1000);
  EXPECT_EQ(residual[2], -2500);
  std::vector<int16_t> restored(input.size() + 1, 0);  // one sample of state first
  TessaroSpl_FilterARFastQ12(residual.data(), restored.data() + 1, a, 2,
                             static_cast<int>(input.size()));
  EXPECT_EQ(std::vector<int16_t>(restored.begin() + 1, restored.end()), input);
}

TEST(SplFilters, AllPoleSaturatesInsteadOfWrapping) {
  const int16_t a[] = {4096, -4095};  // almost an integrator
  std::vector<int16_t> in(200, 30000);
  std::vector<int16_t> out(201, 0);
  // The second output would be about 59993, so the limit is reached at once; a wrapped value would
  // turn negative and fail the check below.
  TessaroSpl_FilterARFastQ12(in.data(), out.data() + 1, a, 2, 200);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i], 0) << i;
  EXPECT_GT(out.back(), 32000);
}

TEST(SplFilters, DownsampleReadsOnlyInsideItsInput) {
  const int16_t taps[] = {2048, 2048};  // the mean of two samples
  const int16_t in[] = {100, 200, 300, 400, 500, 600};
  int16_t out[3];
  ASSERT_EQ(TessaroSpl_DownsampleFast(in, 6, out, 3, taps, 2, 2, 1), 0);
  EXPECT_EQ(out[0], 150);
  EXPECT_EQ(out[1], 350);
  EXPECT_EQ(out[2], 550);
  // A fourth output would need in[3 × 2 + 1] = in[7], past the six samples; in the next call delay
  // 0 would need in[-1].
  EXPECT_EQ(TessaroSpl_DownsampleFast(in, 6, out, 4, taps, 2, 2, 1), -1);
  EXPECT_EQ(TessaroSpl_DownsampleFast(in, 6, out, 3, taps, 2, 2, 0), -1);
}

TEST(SplFilters, WeightedSumsRound) {
  const int16_t x[] = {3, -3, 32767};
  const int16_t y[] = {1, 1, 32767};
  int16_t out[3];
  // The weights 3 and 1 add up to 2², so two full-scale samples still fit: (131068 + 2) >> 2 =
  // 32767.
  ASSERT_EQ(TessaroSpl_ScaleAndAddVectorsWithRound(x, 3, y, 1, 2, out, 3), 0);
  EXPECT_EQ(out[0], (9 + 1 + 2) >> 2);
  EXPECT_EQ(out[1], (-9 + 1 + 2) >> 2);
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(TessaroSpl_ScaleAndAddVectorsWithRound(x, 1, y, 1, -1, out, 3), -1);
  TessaroSpl_ScaleVectorWithRound(x, 16384, 15, out, 3);
  EXPECT_EQ(out[0], 2);   // 1.5 rounds up
  EXPECT_EQ(out[1], -1);  // −1.5 rounds toward +∞
}

}  // namespace
}  // namespace tessaromedia
