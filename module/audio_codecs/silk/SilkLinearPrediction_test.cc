/*
 * Checks the fixed-point prediction routines against closed-form values worked out in double
 * precision, and against each other where two of them compute the same thing. A seeded
 * second-order resonance is the shared input: its autocorrelation feeds the Schur recursions,
 * which must lead back to the coefficients that generated it, and its residual feeds the synthesis
 * filter, which must rebuild it. Tolerances reflect the Q format under test, while pairs that
 * should agree bit for bit are compared exactly.
 */
#include "module/audio_codecs/silk/SilkLinearPrediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// A second-order resonance x[n] = 1.6 x[n-1] − 0.8 x[n-2] + noise.
std::vector<int16_t> Resonance(int n, uint32_t seed) {
  // The fixed seed makes each run see the same signal, so the tolerances below cannot fail by
  // chance.
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 300);
  std::vector<int16_t> x(n);
  double y1 = 0, y2 = 0;
  for (int i = 0; i < n; ++i) {
    // The poles are complex with magnitude √0.8 ≈ 0.894, so the recursion is stable. It runs on
    // unrounded doubles; rounding and clamping touch just the stored sample and never feed back.
    const double y = 1.6 * y1 - 0.8 * y2 + noise(random);
    x[i] = static_cast<int16_t>(std::lround(std::clamp(y, -32768.0, 32767.0)));
    y2 = y1;
    y1 = y;
  }
  return x;
}

TEST(SilkLinearPrediction, AutocorrelationOfSilenceTakesTheEnergyAsOne) {
  const std::vector<int16_t> zeros(240, 0);
  int32_t r[5];
  int32_t scale;
  SilkAutocorrelation(r, &scale, zeros.data(), 240, 5);
  // An energy of one shifted left by 28 gives r[0] = 2^28 with scale −28, so r[0] is positive even
  // for silence.
  EXPECT_EQ(r[0], 1 << 28);
  EXPECT_EQ(scale, -28);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(r[k], 0);
}

TEST(SilkLinearPrediction, SchurAndConversionFindAKnownResonance) {
  const std::vector<int16_t> x = Resonance(4000, 3);
  int32_t r[3];
  int32_t scale;
  SilkAutocorrelation(r, &scale, x.data(), 4000, 3);
  int32_t rcQ16[2];
  EXPECT_GT(SilkSchurPrecise(rcQ16, r, 2), 0);
  int16_t rcQ15[2];
  SilkSchurQ15(rcQ15, r, 2);
  // Both recursions see the same r, so their results may differ just by precision once each is
  // divided by its own Q.
  EXPECT_NEAR(rcQ16[0] / 65536.0, rcQ15[0] / 32768.0, 0.002);
  int32_t aQ24[2];
  SilkReflectionToPredictionQ16(aQ24, rcQ16, 2);
  EXPECT_NEAR(aQ24[0] / 16777216.0, 1.6, 0.05);
  EXPECT_NEAR(aQ24[1] / 16777216.0, -0.8, 0.05);
  SilkReflectionToPrediction(aQ24, rcQ15, 2);
  EXPECT_NEAR(aQ24[0] / 16777216.0, 1.6, 0.05);

  // A zero r[0] with nonzero later lags must take the early exit. The outputs start at 9 so that
  // the zeros prove they were written.
  const int32_t silent[3] = {0, 5, 5};
  int32_t zeroRc[2] = {9, 9};
  EXPECT_EQ(SilkSchurPrecise(zeroRc, silent, 2), 0);
  EXPECT_EQ(zeroRc[0], 0);
  EXPECT_EQ(zeroRc[1], 0);
}

TEST(SilkLinearPrediction, StabilityTestAndInversePredictionGain) {
  struct Case {
    const char* what;
    std::vector<int16_t> aQ12;
    int unstable;
    double invGain;  // when stable
  };
  // Coefficients are Q12: 2048 is 0.5, giving 1 − 0.5² = 0.75. The last case is 2.5 and −1, whose
  // polynomial z² − 2.5z + 1 has roots 2 and 0.5.
  const Case cases[] = {
      {"no prediction", {0, 0}, 0, 1.0},         {"one reflection of 0.5", {2048, 0}, 0, 0.75},
      {"the resonance", {6554, -3277}, 0, 0.0},  {"a gain of 1.5", {6144}, 1, 0},
      {"a root at z = 2", {10240, -4096}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t invGain = -1;
    ASSERT_EQ(SilkPredictionGainInverse(&invGain, c.aQ12.data(), static_cast<int>(c.aQ12.size())),
              c.unstable);
    // An expected gain of 0.0 on a stable case means that stability alone is checked here; the
    // resonance's gain is computed after the loop.
    if (c.unstable || c.invGain == 0.0) continue;
    EXPECT_NEAR(invGain / 1073741824.0, c.invGain, 0.001);
  }
  // The resonance's inverse gain is (1 − k1²)(1 − k2²) with k2 = −0.8, k1 = 1.6 / 1.8.
  int32_t invGain;
  const int16_t resonance[2] = {6554, -3277};
  SilkPredictionGainInverse(&invGain, resonance, 2);
  const double k1 = 1.6 / 1.8;
  EXPECT_NEAR(invGain / 1073741824.0, (1 - k1 * k1) * (1 - 0.64), 0.002);
}

TEST(SilkLinearPrediction, ChirpScalesByPowersOfTheFactor) {
  int16_t a16[4] = {4096, 4096, -4096, 4096};
  int32_t a32[4] = {1 << 24, 1 << 24, -(1 << 24), 1 << 24};
  SilkChirp16(a16, 4, 58982);  // 0.9
  SilkChirp32(a32, 4, 58982);
  for (int i = 0; i < 4; ++i) {
    // The first coefficient is already scaled once, hence i + 1: about 0.9, 0.81, −0.729 and
    // 0.656.
    const double expected = (i == 2 ? -1 : 1) * std::pow(58982 / 65536.0, i + 1);
    EXPECT_NEAR(a16[i] / 4096.0, expected, 0.001);
    EXPECT_NEAR(a32[i] / 16777216.0, expected, 1e-4);
  }
}

TEST(SilkLinearPrediction, AnalysisAndSynthesisFiltersInvertEachOther) {
  const std::vector<int16_t> x = Resonance(800, 9);
  // The last tap is nonzero so that the order 16 run depends on it; the order 10 run reads just
  // the first ten.
  const int16_t b[16] = {6554, -3277, 200, -100, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30};
  for (int order : {10, 16}) {
    SCOPED_TRACE(order);
    int16_t state16[16] = {};
    int32_t ma[16] = {};
    std::vector<int16_t> residual(800), filtered(800), rebuilt(800);
    SilkLpcResidual(x.data(), b, state16, residual.data(), 800, order);
    SilkMaFilter(x.data(), b, ma, filtered.data(), 800, order);
    // The two filters keep different state, past samples against partial sums, yet from zeroed
    // state they must agree exactly.
    EXPECT_EQ(residual, filtered);
    int32_t synthesis[16] = {};
    // 1 << 26 is a gain of 1.0 in Q26, so the output is comparable with x directly.
    SilkLpcSynthesis(residual.data(), b, 1 << 26, synthesis, rebuilt.data(), 800, order);
    double signal = 0, error = 0;
    for (int i = 0; i < 800; ++i) {
      signal += static_cast<double>(x[i]) * x[i];
      error += static_cast<double>(rebuilt[i] - x[i]) * (rebuilt[i] - x[i]);
    }
    // The residual is rounded to 16 bits, so the rebuilt signal is close but not exact: 40 dB
    // allows an error energy of 1/10000 of the signal's. The floor of 1 avoids dividing by zero on
    // a perfect rebuild.
    EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 40.0);
    if (order == 16) {
      int32_t synthesis16[16] = {};
      std::vector<int16_t> rebuilt16(800);
      SilkLpcSynthesis16(residual.data(), b, 1 << 26, synthesis16, rebuilt16.data(), 800);
      EXPECT_EQ(rebuilt16, rebuilt);
    }
  }
}

TEST(SilkLinearPrediction, SolverFindsTheSolutionAndEndsOnASingularMatrix) {
  // [4 1; 1 3] x = [1; 2] in Q16 right-hand sides: x = (1/11, 7/11).
  int32_t a[4] = {4 << 16, 1 << 16, 1 << 16, 3 << 16};
  // Matrix and right-hand side share the Q16 scale, which cancels. The determinant is 11, so x =
  // ((3 − 2) / 11, (8 − 1) / 11).
  const int32_t b[2] = {1 << 16, 2 << 16};
  int32_t x[2];
  SilkSolveSymmetric(a, 2, b, x);
  EXPECT_NEAR(x[0] / 65536.0, 1.0 / 11, 0.002);
  EXPECT_NEAR(x[1] / 65536.0, 7.0 / 11, 0.002);
  int32_t singular[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t rhs[3] = {1000, -1000, 5};
  int32_t y[3];
  SilkSolveSymmetric(singular, 3, rhs, y);  // terminates; the diagonal grew each pass
  EXPECT_GT(singular[0], 0);
}

TEST(SilkLinearPrediction, QuadraticResidualEnergyIsAtLeastOne) {
  // e = wxx − 2 b'wXx + b'wXX b with wXX = I × 2^20, wXx = b × 2^20: e = wxx − |b|² 2^20.
  int32_t wXX[25] = {};
  // In a row-major 5 × 5 matrix the diagonal sits at index 5i + i = 6i.
  for (int i = 0; i < 5; ++i) wXX[i * 6] = 1 << 20;
  const int16_t bQ14[5] = {1000, 2000, 8000, 2000, 1000};
  int32_t wXx[5];
  double squared = 0;
  for (int i = 0; i < 5; ++i) {
    wXx[i] = static_cast<int32_t>(bQ14[i] / 16384.0 * (1 << 20));
    squared += (bQ14[i] / 16384.0) * (bQ14[i] / 16384.0);
  }
  const int32_t wxx = 1 << 24;
  // |b|² is about 0.2757, so roughly 289,000 is taken off 2^24.
  const double expected = wxx - squared * (1 << 20);
  EXPECT_NEAR(SilkQuadraticResidualEnergy(bQ14, wXX, wXx, wxx, 5, 14), expected, 0.01 * expected);
  // With wxx = 0 the same b makes the expression negative, which shows the lower limit of 1.
  EXPECT_EQ(SilkQuadraticResidualEnergy(bQ14, wXX, wXx, 0, 5, 14), 1);
}

TEST(SilkLinearPrediction, SineWindowsRiseAndFall) {
  // A constant input makes the output trace the window itself, with 16384 as the full-scale value.
  const std::vector<int16_t> ones(80, 16384);
  std::vector<int16_t> rising(80), falling(80);
  SilkSineWindow(rising.data(), ones.data(), 1, 80);
  SilkSineWindow(falling.data(), ones.data(), 2, 80);
  EXPECT_LT(rising.front(), 1000);
  EXPECT_GT(rising.back(), 16000);
  EXPECT_GT(falling.front(), 16000);
  EXPECT_LT(falling.back(), 1000);
  for (int i = 1; i < 80; ++i) {
    // Equal neighbours are accepted because rounding can flatten the curve near its peak.
    EXPECT_GE(rising[i], rising[i - 1]);
    EXPECT_LE(falling[i], falling[i - 1]);
  }
}

}  // namespace
}  // namespace tessaromedia
