/*
 * Tests the predictor estimate from the Burg analysis up to the choice of interpolation. Synthetic
 * autoregressive signals with known coefficients are cut into overlapping blocks as the encoder
 * lays them out, and the fixed-point analysis is compared with a double-precision recursion on the
 * same blocks. The root search is checked by converting its frequencies back to coefficients and
 * by feeding it filters it cannot resolve. The last test joins two spectra inside one frame to
 * make interpolation worthwhile.
 */
#include "module/audio_codecs/silk/SilkLpcEstimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkNlsf.h"

namespace tessaromedia {
namespace {

// An autoregressive signal x[i] = e[i] + Σ a[k] x[i-k-1] driven by Gaussian noise.
std::vector<int16_t> SilkLpcAutoregressive(const std::vector<double>& a, int samples, double noise,
                                           uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0.0, noise);
  // The first 200 samples are dropped below, so the output does not contain the start-up from zero
  // history.
  std::vector<double> y(samples + 200, 0.0);
  std::vector<int16_t> out;
  for (size_t i = 0; i < y.size(); ++i) {
    double v = gauss(generator);
    for (size_t k = 0; k < a.size(); ++k) {
      // Terms reaching before the first sample are left out, which amounts to a zero history.
      if (i > k) v += a[k] * y[i - k - 1];
    }
    y[i] = v;
    if (i >= 200)
      out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
  }
  return out;
}

// The textbook multi-block Burg recursion in double precision.
std::vector<double> SilkLpcReferenceBurg(const int16_t* x, int n, int blocks, int order) {
  std::vector<std::vector<double>> f(blocks), b(blocks);
  for (int s = 0; s < blocks; ++s) {
    // Both error signals start as the block itself. This version filters the signals at each
    // order, where the fixed-point code updates correlations, so the two share little arithmetic.
    f[s].assign(x + s * n, x + s * n + n);
    b[s] = f[s];
  }
  std::vector<double> a(order + 1, 0.0);
  a[0] = 1;
  for (int m = 1; m <= order; ++m) {
    double num = 0, den = 0;
    for (int s = 0; s < blocks; ++s) {
      // The sum starts at m because earlier samples lack a full history inside their block.
      for (int i = m; i < n; ++i) {
        num += f[s][i] * b[s][i - 1];
        den += f[s][i] * f[s][i] + b[s][i - 1] * b[s][i - 1];
      }
    }
    const double k = -2 * num / den;
    // The mirrored update needs the old a[m − i] after a[i] has been overwritten, hence the copy.
    const std::vector<double> previous = a;
    for (int i = 1; i <= m; ++i) a[i] = previous[i] + k * previous[m - i];
    for (int s = 0; s < blocks; ++s) {
      // Runs backwards because b[i] is overwritten from b[i − 1]; going forwards would read values
      // already updated at this order.
      for (int i = n - 1; i >= m; --i) {
        const double fi = f[s][i], bi = b[s][i - 1];
        f[s][i] = fi + k * bi;
        b[s][i] = bi + k * fi;
      }
    }
  }
  std::vector<double> predictor(order);
  // a describes the error filter 1 + Σ a z⁻ⁱ, so the predictor has the opposite sign.
  for (int i = 0; i < order; ++i) predictor[i] = -a[i + 1];
  return predictor;
}

// Four blocks of order + subLength samples cut from a continuous signal, as the encoder lays
// them out.
std::vector<int16_t> SilkLpcBlocks(const std::vector<int16_t>& x, int start, int subLength,
                                   int order) {
  std::vector<int16_t> blocks;
  for (int k = 0; k < 4; ++k) {
    // Each block begins `order` samples before its subframe, so neighbouring blocks overlap by
    // that many. With start 1000, length 80 and order 16 they begin at 984, 1064, 1144 and 1224.
    // start must be at least `order`.
    const int from = start + k * subLength - order;
    blocks.insert(blocks.end(), x.begin() + from, x.begin() + from + subLength + order);
  }
  return blocks;
}

TEST(SilkLpcEstimation, BurgOnSilenceGivesEnergyOneAndZeroCoefficients) {
  const std::vector<int16_t> silence(4 * 96, 0);
  int32_t energy = -1, q = 0, a[16];
  SilkBurg(&energy, &q, a, silence.data(), 96, 4, 107374, 16);
  // The energy of 1 comes from the constant that SilkBurg adds to the zero lag; the scaled energy
  // itself is 0.
  EXPECT_EQ(energy, 1);
  for (int32_t v : a) EXPECT_EQ(v, 0);
  // Zero coefficients give evenly spaced frequencies, to the grid's resolution.
  int32_t nlsf[16];
  SilkLpcToNlsf(nlsf, a, 16);
  // The ideal spacing is 32768 / 17 ≈ 1927.5. The tolerance of 64 is a quarter of one 256-unit
  // grid interval.
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(nlsf[k], (k + 1) * 32768 / 17, 64) << k;
}

TEST(SilkLpcEstimation, BurgRecoversAnAutoregressiveProcess) {
  struct Case {
    const char* what;
    std::vector<double> a;
    int order;
    double noise;
  };
  // Noise levels from 3 to 6000 exercise the scaling in both directions, for quiet and for strong
  // input.
  const Case cases[] = {{"resonance, order 10", {1.6, -0.8}, 10, 300},
                        {"resonance, order 16", {1.6, -0.8}, 16, 300},
                        {"quiet", {1.6, -0.8}, 16, 3},
                        {"loud", {0.9}, 10, 6000},
                        {"two resonances", {1.0, -0.34, 0.32, -0.4}, 16, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto x = SilkLpcAutoregressive(c.a, 4000, c.noise, 3);
    const auto blocks = SilkLpcBlocks(x, 1000, 80, c.order);
    int32_t energy, q, a[16];
    SilkBurg(&energy, &q, a, blocks.data(), 80 + c.order, 4, 107374, c.order);
    const auto reference = SilkLpcReferenceBurg(blocks.data(), 80 + c.order, 4, c.order);
    for (int k = 0; k < c.order; ++k) {
      EXPECT_NEAR(a[k] / 65536.0, reference[k], 0.005) << k;
      if (k < std::min<int>(2, c.a.size())) {  // the strong ones; the rest carry noise
        // This tolerance is much wider than the one against the reference: a short noisy stretch
        // only estimates the true coefficients, while both analyses see identical samples.
        EXPECT_NEAR(a[k] / 65536.0, c.a[k], 0.15) << k;
      }
    }
    // The residual energy is that of the driving noise over the 4 × 80 predicted samples.
    const double residual = std::ldexp(energy, -q);
    const double expected = 320 * c.noise * c.noise;
    // The band is wide because the energy of a finite stretch of random noise varies and the
    // fitted coefficients absorb some of it.
    EXPECT_GT(residual, expected * 0.6);
    EXPECT_LT(residual, expected * 1.5);
  }
}

TEST(SilkLpcEstimation, NlsfOfAPredictorConvertsBackToIt) {
  for (int order : {10, 16}) {
    SCOPED_TRACE(order);
    const auto x = SilkLpcAutoregressive({1.2, -0.2, -0.5, 0.3}, 3000, 800, 9);
    const auto blocks = SilkLpcBlocks(x, 500, 80, order);
    int32_t energy, q, a[16];
    SilkBurg(&energy, &q, a, blocks.data(), 80 + order, 4, 107374, order);
    // The conversion may expand its input in place, so it works on a copy; an unchanged copy shows
    // that the first attempt succeeded.
    int32_t copy[16];
    std::copy(a, a + order, copy);
    int32_t nlsf[16];
    SilkLpcToNlsf(nlsf, copy, order);
    for (int k = 0; k < order; ++k) EXPECT_EQ(copy[k], a[k]) << "no retry needed";
    for (int k = 1; k < order; ++k) EXPECT_GT(nlsf[k], nlsf[k - 1]);
    int16_t back[16];
    SilkNlsfToLpc(back, nlsf, order);
    // Dividing by 16 takes Q16 to Q12, where 40 is about 0.01.
    for (int k = 0; k < order; ++k) EXPECT_NEAR(back[k], a[k] / 16, 40) << k;
  }
}

TEST(SilkLpcEstimation, UnseparableRootsEndInTheUniformFallback) {
  // Zeros far outside the unit circle stay outside through 30 bandwidth expansions.
  const int32_t cases[][2] = {{0, 4 * 65536}, {-5 * 65536, 0}};
  for (const auto& c : cases) {
    // The remaining eight coefficients are zero. The first case has roots at ±2, the second at −5.
    // Thirty expansions multiply to about 0.805, which leaves them near 1.61 and 4.03, still
    // outside the unit circle.
    int32_t a[10] = {c[0], c[1]};
    int32_t nlsf[10];
    SilkLpcToNlsf(nlsf, a, 10);
    EXPECT_LT(std::abs(a[0]) + std::abs(a[1]), std::abs(c[0]) + std::abs(c[1]));  // expanded
    // The step is truncated once to 2978 and then multiplied, so the comparison can be exact.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(nlsf[k], (k + 1) * (32768 / 11)) << k;
  }
}

TEST(SilkLpcEstimation, InterpolationIsChosenOnlyWhenItLowersTheFirstHalfsEnergy) {
  constexpr int kOrder = 16, kSub = 80, kN = kSub + kOrder;
  // The first half follows one spectrum, the second half another.
  const auto first = SilkLpcAutoregressive({1.6, -0.8}, 2000, 300, 1);
  const auto second = SilkLpcAutoregressive({-1.2, -0.6}, 2000, 300, 2);
  std::vector<int16_t> changing(first.begin(), first.begin() + 1000);
  changing.insert(changing.end(), second.begin(), second.begin() + 1000);
  // Starting two subframes before the joint at sample 1000 puts the change of spectrum exactly at
  // the middle of the frame.
  const auto changingBlocks = SilkLpcBlocks(changing, 1000 - 2 * kSub, kSub, kOrder);
  // The previous frame's vector: the first spectrum's.
  int32_t previous[kOrder];
  {
    const auto blocks = SilkLpcBlocks(first, 600, kSub, kOrder);
    int32_t index;
    // With interpolation not allowed the input vector is not read, so the still unset array can
    // serve as both input and output.
    SilkFindLpc(previous, &index, previous, 0, kOrder, blocks.data(), kN);
    EXPECT_EQ(index, 4);
  }
  struct Case {
    const char* what;
    const std::vector<int16_t>* blocks;
    int allowed;
    bool interpolates;
  };
  // The previous vector belongs to the other spectrum, so blending towards it should raise the
  // energy of a first half that already follows the new one.
  const auto steadyBlocks = SilkLpcBlocks(second, 600, kSub, kOrder);
  const Case cases[] = {{"changing, allowed", &changingBlocks, 1, true},
                        {"changing, not allowed", &changingBlocks, 0, false},
                        {"steady in the new spectrum, allowed", &steadyBlocks, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t nlsf[kOrder], index = -1;
    SilkFindLpc(nlsf, &index, previous, c.allowed, kOrder, c.blocks->data(), kN);
    if (c.interpolates) {
      // Any index below 4 will do: which blend wins depends on the signal, while the fact that one
      // wins is what matters.
      EXPECT_LT(index, 4);
    } else {
      EXPECT_EQ(index, 4);
    }
    // The frequencies must rise strictly whichever path produced them, interpolated or full-frame.
    for (int k = 1; k < kOrder; ++k) EXPECT_GT(nlsf[k], nlsf[k - 1]);
  }
}

}  // namespace
}  // namespace tessaromedia
