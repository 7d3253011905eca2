/*
 * Checks the generator statistically over one long run with a fixed seed, then checks how the seed
 * carries the stream from call to call. The fixed seed makes each run see the same values.
 */
#include "common_audio/signal_processing/spl_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tessaromedia {
namespace {

TEST(SplRandom, GaussianValuesHaveTheStatedDeviation) {
  std::vector<int16_t> values(200000);
  uint32_t seed = 7777;
  TessaroSpl_RandN(values.data(), static_cast<int>(values.size()), &seed);
  double sum = 0, squares = 0, fourth = 0;
  for (int16_t v : values) {
    sum += v;
    squares += double(v) * v;
    fourth += std::pow(v / double(kTessaroSplRandNDeviation), 4);
  }
  const double n = static_cast<double>(values.size());
  // The mean of 200000 values has a standard error of about 9770 / 447 ≈ 22.
  EXPECT_NEAR(sum / n, 0, 60);
  EXPECT_NEAR(std::sqrt(squares / n), kTessaroSplRandNDeviation, kTessaroSplRandNDeviation * 0.01);
  // Twelve summed uniforms have a kurtosis of 3 − 1.2 / 12 = 2.9, which the tolerance must admit.
  EXPECT_NEAR(fourth / n, 3.0, 0.15);  // a Gaussian's kurtosis
}

TEST(SplRandom, TheSameSeedGivesTheSameValuesAndTheSeedMovesOn) {
  std::vector<int16_t> first(100), second(100), third(100);
  uint32_t a = 7777, b = 7777;
  TessaroSpl_RandN(first.data(), 100, &a);
  TessaroSpl_RandN(second.data(), 50, &b);
  // Continues from the seed the first half left behind.
  TessaroSpl_RandN(second.data() + 50, 50, &b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, 7777u);
  uint32_t zero = 0;
  TessaroSpl_RandN(third.data(), 100, &zero);
  EXPECT_NE(zero, 0u);
  EXPECT_NE(third, std::vector<int16_t>(100, 0));
}

}  // namespace
}  // namespace tessaromedia
