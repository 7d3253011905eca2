/*
 * Checks the vector routines of the signal-processing library against values worked out by hand.
 * The three tests are independent: energy with its reported shift, scaling and windowing with
 * saturation, and the shape of the Hann ramp. The first two demand exact integers, while the
 * window may differ slightly from the floating-point formula.
 */
#include "common_audio/signal_processing/spl_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tessaromedia {
namespace {

TEST(SplVectors, EnergyShiftsOnlyAsFarAsTheSumNeeds) {
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    int32_t energy;
    int shift;
  };
  const Case cases[] = {
      {"small values, no shift", {3, -4, 0}, 25, 0},
      {"empty", {}, 0, 0},
      {"two full-scale samples, just below 2^31", {32767, -32768}, 2147418113, 0},
      {"three full-scale samples", {-32768, -32768, -32768}, 3 * (1 << 29), 1},
      {"160 full-scale samples", std::vector<int16_t>(160, -32768), 160 * (1 << 23), 7},
  };
  // Three samples of -32768 sum to 3 × 2^30, which overflows int32_t, so a shift of 1 gives 3 ×
  // 2^29. For 160 of them a shift of 6 would still give 2684354560, so 7 is the smallest that
  // fits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int shift = -1;
    EXPECT_EQ(TessaroSpl_Energy(c.samples.data(), static_cast<int>(c.samples.size()), &shift),
              c.energy);
    EXPECT_EQ(shift, c.shift);
  }
}

TEST(SplVectors, ScalingAndWindowingSaturate) {
  const int16_t in[] = {1000, -1000, 32767, -32768};
  int16_t out[4];
  // Multiplies by 3 and shifts right by 1, a gain of 1.5: 1000 becomes 1500, while 32767 would
  // become about 49150 and has to stop at 32767.
  TessaroSpl_ScaleVector(in, out, 3, 4, 1);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1500, -1500, 32767, -32768}));
  const int16_t window[] = {16384, 8192, 16384, 16384};
  TessaroSpl_ElementwiseVectorMult(out, in, window, 4, 14);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1000, -500, 32767, -32768}));
}

TEST(SplVectors, HannWindowRisesAlongSineSquaredInQ14) {
  for (int size : {4, 40, 80, 320}) {
    SCOPED_TRACE(size);
    std::vector<int16_t> window(size);
    TessaroSpl_GetHanningWindow(window.data(), size);
    for (int i = 0; i < size; ++i) {
      // Half a Hann window, sampled at half steps so neither 0 nor 16384 is reached: for size 4
      // the values run from about 624 to 15760.
      const double expected = 16384 * std::pow(std::sin(M_PI * (i + 0.5) / (2 * size)), 2);
      EXPECT_NEAR(window[i], expected, 2.0) << i;
      if (i > 0) {
        EXPECT_GE(window[i], window[i - 1]);
      }
    }
  }
}

}  // namespace
}  // namespace tessaromedia
