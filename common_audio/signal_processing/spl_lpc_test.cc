/*
 * Checks the autocorrelation on full-scale and tiny inputs, then the recursion on a signal with
 * known coefficients and on lags it must reject. The known signal is noise passed through a
 * two-pole recursion, so the whole path from samples to filter is run and the estimate is compared
 * within a tolerance. A final exact case uses powers of two.
 */
#include "common_audio/signal_processing/spl_lpc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common_audio/signal_processing/spl_random.h"

namespace tessaromedia {
namespace {

TEST(SplLpc, AutoCorrelationKeepsLagZeroBelowTwoToThe31) {
  std::vector<int16_t> loud(400, 32767);
  int32_t r[3];
  int scale = -1;
  ASSERT_EQ(TessaroSpl_AutoCorrelation(loud.data(), 400, 2, r, &scale), 3);
  EXPECT_EQ(scale, 8);  // 400 × 32767² needs 39 bits
  EXPECT_EQ(r[0], static_cast<int32_t>((400LL * 32767 * 32767) >> 8));
  // Lag 2 has two products fewer than lag 0 and is shifted by the same scale.
  EXPECT_EQ(r[2], static_cast<int32_t>((398LL * 32767 * 32767) >> 8));

  const int16_t small[] = {1, 2, 3};
  ASSERT_EQ(TessaroSpl_AutoCorrelation(small, 3, 2, r, &scale), 3);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(r[0], 14);
  EXPECT_EQ(r[1], 8);
  EXPECT_EQ(r[2], 3);
  // An order equal to the length would leave the last lag without a single product.
  EXPECT_EQ(TessaroSpl_AutoCorrelation(small, 3, 3, r, &scale), -1);
}

TEST(SplLpc, LevinsonDurbinRecoversAnAutoregressiveProcess) {
  // x[n] = e[n] + 1.2 x[n-1] - 0.6 x[n-2]: A(z) = 1 - 1.2 z^-1 + 0.6 z^-2.
  std::vector<int16_t> noise(16000);
  uint32_t seed = 1;
  TessaroSpl_RandN(noise.data(), 16000, &seed);
  std::vector<int16_t> x(16000);
  double x1 = 0, x2 = 0;
  for (int n = 0; n < 16000; ++n) {
    const double v = noise[n] / 8.0 + 1.2 * x1 - 0.6 * x2;
    x[n] = static_cast<int16_t>(std::lround(v));
    // The unrounded value is carried on, so rounding x[n] to 16 bits does not feed back into the
    // process.
    x2 = x1;
    x1 = v;
  }
  int32_t r[3];
  int scale;
  ASSERT_EQ(TessaroSpl_AutoCorrelation(x.data(), 16000, 2, r, &scale), 3);
  int16_t a[3], k[2];
  ASSERT_EQ(TessaroSpl_LevinsonDurbin(r, a, k, 2), 1);
  EXPECT_EQ(a[0], 4096);
  EXPECT_NEAR(a[1], -1.2 * 4096, 60);
  EXPECT_NEAR(a[2], 0.6 * 4096, 60);
  // Rounding a[2] to Q12 can be off by half a unit, which becomes 4 in Q15, so the two agree
  // closely but not exactly.
  EXPECT_NEAR(k[1], a[2] * 8, 8);         // the last stage's coefficient, Q12 → Q15
  EXPECT_NEAR(k[0], -0.75 * 32768, 300);  // -1.2 / (1 + 0.6)
}

TEST(SplLpc, LevinsonDurbinReportsAnUnstableFilter) {
  struct Case {
    const char* what;
    std::vector<int32_t> r;
  };
  // The first two rows give first-stage reflections of -1 and -1.5; the third is refused before
  // the recursion because r[0] is 0.
  const Case cases[] = {
      {"fully correlated", {1000, 1000, 1000}},
      {"lag beyond lag zero", {1000, 1500, 0}},
      {"no energy", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t a[3], k[2];
    EXPECT_EQ(TessaroSpl_LevinsonDurbin(c.r.data(), a, k, 2), 0);
  }
  // The first stage gives -2^19 / 2^20 = -0.5. It already predicts r[2] = 2^18 exactly, so the
  // second stage's numerator is zero and a[2] stays 0.
  const int32_t ar1[] = {1 << 20, 1 << 19, 1 << 18};  // ρ = 0.5: k = (-0.5, 0)
  int16_t a[3], k[2];
  ASSERT_EQ(TessaroSpl_LevinsonDurbin(ar1, a, k, 2), 1);
  EXPECT_EQ(k[0], -16384);
  EXPECT_EQ(k[1], 0);
  EXPECT_EQ(a[1], -2048);
  EXPECT_EQ(a[2], 0);
}

}  // namespace
}  // namespace tessaromedia
