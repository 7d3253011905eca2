/*
 * Checks the NLSF routines (stabilising, weighting, decoding, encoding and conversion to LPC)
 * against results worked out independently: hand-made vectors, plain sums of codebook entries, and
 * a prediction filter computed in double. The randomised tests use generators with fixed seeds, so
 * a failure repeats. They mostly decode random codebook indices to get plausible NLSFs and feed
 * those to the routine under test.
 */
#include "module/audio_codecs/silk/SilkNlsf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkLinearPrediction.h"

namespace tessaromedia {
namespace {

std::vector<int32_t> Vector(std::initializer_list<int32_t> v) { return v; }

// The prediction coefficients of NLSFs in double: A = (P + Q) / 2 with P = (1 + z^-1) Π over the
// even NLSFs and Q = (1 − z^-1) Π over the odd ones of (1 − 2 cos ω z^-1 + z^-2).
std::vector<double> ReferenceLpc(const int32_t* nlsf, int d) {
  // Entry k is the coefficient of z^-k, so each quadratic factor multiplied in below lengthens its
  // polynomial by two.
  std::vector<double> p = {1, 1}, q = {1, -1};
  for (int i = 0; i < d; ++i) {
    std::vector<double>& poly = i % 2 == 0 ? p : q;
    const double c = -2 * std::cos(M_PI * nlsf[i] / 32768.0);
    std::vector<double> next(poly.size() + 2, 0);
    for (size_t k = 0; k < poly.size(); ++k) {
      next[k] += poly[k];
      next[k + 1] += c * poly[k];
      next[k + 2] += poly[k];
    }
    poly = next;
  }
  std::vector<double> a(d);
  // Entry 0 averages to the leading 1 and is dropped; entry d + 1 is 1 in p and −1 in q, so it
  // cancels. The sign turns because a holds predictor taps, the filter itself being 1 − Σ a z^-k.
  for (int k = 0; k < d; ++k) a[k] = -(p[k + 1] + q[k + 1]) / 2;
  return a;
}

TEST(SilkNlsf, StabilisationMovesOnlyWhatBreaksASpacing) {
  const int32_t* spacing = kSilkNlsfVoiced10.minSpacingQ15;
  std::vector<int32_t> fine =
      Vector({2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142});
  const std::vector<int32_t> copy = fine;
  SilkNlsfStabilise(fine.data(), spacing, 10);
  EXPECT_EQ(fine, copy);

  std::vector<int32_t> low = copy;
  low[0] = 100;
  SilkNlsfStabilise(low.data(), spacing, 10);
  EXPECT_EQ(low[0], spacing[0]);

  // Equal neighbours at index 6 move apart around their midpoint to exactly spacing[6].
  std::vector<int32_t> equal = copy;
  equal[5] = equal[6] = 17000;
  SilkNlsfStabilise(equal.data(), spacing, 10);
  EXPECT_EQ(equal[6] - equal[5], spacing[6]);
  EXPECT_EQ(equal[5], 17000 - (spacing[6] >> 1));

  // Hopeless input still ends sorted and spaced.
  std::vector<int32_t> wild = Vector({40000, -5, 7, 7, 7, 7, 32767, 0, 99999, 3});
  SilkNlsfStabilise(wild.data(), spacing, 10);
  EXPECT_GE(wild[0], 0);
  for (int i = 1; i < 10; ++i) EXPECT_GE(wild[i] - wild[i - 1], spacing[i]) << i;
  // The spacing table has one entry more than there are NLSFs: the last one keeps the top value
  // away from 32768.
  EXPECT_LE(wild[9], 32768 - spacing[10]);
}

TEST(SilkNlsf, WeightsCountAGapOfZeroAsThreeAndAreCapped) {
  const std::vector<int32_t> x = Vector({1000, 1000, 8000, 12000});
  int32_t w[4];
  SilkNlsfWeights(w, x.data(), 4);
  EXPECT_EQ(w[0], 32767);  // 2097152/1000 + 699050, capped
  // Gaps of 7000 and 4000 give 299 + 524 = 823. The last value has 32768 as its upper neighbour,
  // so its gaps of 4000 and 20768 give 524 + 100 = 624.
  EXPECT_EQ(w[2], 2097152 / 7000 + 2097152 / 4000);
  EXPECT_EQ(w[3], 2097152 / 4000 + 2097152 / 20768);
}

TEST(SilkNlsf, DecodeOfZeroIndicesIsTheStabilisedSumOfFirstVectors) {
  for (const SilkNlsfCodebook* codebook :
       {&kSilkNlsfVoiced10, &kSilkNlsfUnvoiced10, &kSilkNlsfVoiced16, &kSilkNlsfUnvoiced16}) {
    const int d = codebook == &kSilkNlsfVoiced10 || codebook == &kSilkNlsfUnvoiced10 ? 10 : 16;
    std::vector<int32_t> expected(d, 0);
    for (int s = 0; s < codebook->stages; ++s) {
      for (int i = 0; i < d; ++i) expected[i] += codebook->stage[s].vectorQ15[i];
    }
    // Decoding ends with the stabiliser, so the plain sum has to pass through it before the two
    // can match.
    SilkNlsfStabilise(expected.data(), codebook->minSpacingQ15, d);
    const int32_t zeros[10] = {};
    std::vector<int32_t> decoded(d);
    SilkNlsfDecode(decoded.data(), *codebook, zeros, d);
    EXPECT_EQ(decoded, expected);
  }
}

TEST(SilkNlsf, EncoderSearchesSurvivorsAndReturnsTheDecodedVector) {
  std::mt19937 random(21);
  double greedyError = 0, wideError = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // A target near a codebook vector plus noise.
    int32_t indices[10];
    for (int s = 0; s < kSilkNlsfVoiced16.stages; ++s)
      indices[s] = random() % kSilkNlsfVoiced16.stage[s].vectors;
    int32_t target[16];
    SilkNlsfDecode(target, kSilkNlsfVoiced16, indices, 16);
    // Noise from −150 to 150 can break the order or the spacing, hence the stabiliser runs before
    // weights are derived from the gaps.
    for (int32_t& v : target) v += static_cast<int32_t>(random() % 301) - 150;
    SilkNlsfStabilise(target, kSilkNlsfVoiced16.minSpacingQ15, 16);
    int32_t w[16];
    SilkNlsfWeights(w, target, 16);
    for (int survivors : {1, 16}) {
      int32_t x[16], chosen[10];
      // The encoder replaces x by its quantised vector, so each survivor count starts from a fresh
      // copy, while target stays intact for measuring the error.
      std::copy(target, target + 16, x);
      SilkNlsfEncode(chosen, x, kSilkNlsfVoiced16, target, w, 40, 0, survivors, 16, 1);
      int32_t decoded[16];
      SilkNlsfDecode(decoded, kSilkNlsfVoiced16, chosen, 16);
      ASSERT_EQ(std::vector<int32_t>(x, x + 16), std::vector<int32_t>(decoded, decoded + 16));
      double error = 0;
      for (int i = 0; i < 16; ++i) error += w[i] * std::pow(x[i] - target[i], 2.0);
      (survivors == 1 ? greedyError : wideError) += error;
    }
  }
  // Only the sums over 200 trials are compared; the wider search need not win in each single
  // trial.
  EXPECT_LT(wideError, greedyError);
}

TEST(SilkNlsf, ConversionFollowsTheReferenceAndStaysStable) {
  std::mt19937 random(8);
  for (int trial = 0; trial < 300; ++trial) {
    const SilkNlsfCodebook& codebook = trial % 2 ? kSilkNlsfVoiced16 : kSilkNlsfUnvoiced10;
    const int d = trial % 2 ? 16 : 10;
    int32_t indices[10];
    for (int s = 0; s < codebook.stages; ++s) indices[s] = random() % codebook.stage[s].vectors;
    int32_t nlsf[16];
    SilkNlsfDecode(nlsf, codebook, indices, d);
    int16_t a[16];
    SilkNlsfToLpc(a, nlsf, d);
    const std::vector<double> reference = ReferenceLpc(nlsf, d);
    bool chirped = false;
    // A 16-bit Q12 tap ends just below 8.0. When a reference tap exceeds that, the converter
    // cannot return it unchanged, so the comparison is skipped for this trial.
    for (int k = 0; k < d; ++k) chirped |= std::abs(reference[k]) * 4096 > 32767;
    if (!chirped) {
      for (int k = 0; k < d; ++k) {
        // For a tap of 2.0 the tolerance is 0.01 + 0.01 = 0.02, about 82 steps of Q12.
        ASSERT_NEAR(a[k] / 4096.0, reference[k], 0.01 + 0.005 * std::abs(reference[k]))
            << trial << "/" << k;
      }
    }
    int16_t stable[16];
    SilkNlsfToLpcStable(stable, nlsf, d);
    int32_t invGain;
    EXPECT_EQ(SilkPredictionGainInverse(&invGain, stable, d), 0);
  }
  // Unordered values make filters far outside the unit circle: still stable, or all zero.
  int zeroed = 0;
  for (int trial = 0; trial < 200; ++trial) {
    int32_t wild[16];
    for (int32_t& v : wild) v = static_cast<int32_t>(random() % 32768);
    int16_t a[16];
    SilkNlsfToLpcStable(a, wild, 16);
    int32_t invGain;
    bool allZero = true;
    for (int16_t v : a) allZero &= v == 0;
    zeroed += allZero;
    EXPECT_TRUE(allZero || SilkPredictionGainInverse(&invGain, a, 16) == 0);
  }
  // Shows that the all-zero fallback was really reached; otherwise the check above could pass
  // without covering it.
  EXPECT_GT(zeroed, 0);
}

}  // namespace
}  // namespace tessaromedia
