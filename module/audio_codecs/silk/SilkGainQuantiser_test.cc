#include "module/audio_codecs/silk/SilkGainQuantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

TEST(SilkGainQuantiser, DequantisingReproducesTheQuantisedGainsAndIndex) {
  const int32_t gainSets[][4] = {{65536, 70000, 300000, 1 << 20},
                                 {1, 1, 1, 1},
                                 {INT32_MAX, 1, INT32_MAX, 655360},
                                 {200000, 180000, 160000, 140000}};
  for (int conditional = 0; conditional < 2; ++conditional) {
    for (int start : {1, 10, 40}) {
      for (const auto& set : gainSets) {
        int32_t gains[4], indices[4];
        std::copy(set, set + 4, gains);
        int32_t previousQ = start, previousD = start;
        SilkGainQuantise(indices, gains, &previousQ, conditional);
        int32_t dequantised[4];
        SilkGainDequantise(dequantised, indices, &previousD, conditional);
        EXPECT_EQ(std::vector<int32_t>(dequantised, dequantised + 4),
                  std::vector<int32_t>(gains, gains + 4));
        EXPECT_EQ(previousD, previousQ);
        for (int k = 0; k < 4; ++k) {
          EXPECT_GE(indices[k], 0);
          EXPECT_LE(indices[k], k == 0 && conditional == 0 ? 63 : 44);
        }
      }
    }
  }
}

TEST(SilkGainQuantiser, IndexRules) {
  // A level of 0 after a previous index of 10 drops only to 6.
  int32_t gains[4] = {1, 1, 1, 1}, indices[4], previous = 10;
  SilkGainQuantise(indices, gains, &previous, 0);
  EXPECT_EQ(indices[0], 6);
  // Deltas clip at +40 (index 44) and -4 (index 0).
  int32_t jumps[4] = {1, INT32_MAX, 1, 1};
  previous = 1;
  SilkGainQuantise(indices, jumps, &previous, 0);
  EXPECT_EQ(indices[1], 44);
  EXPECT_EQ(indices[2], 0);
  // Index 63 and a running index far above it.
  const int32_t absolute[4] = {63, 4, 4, 4};
  int32_t dequantised[4];
  previous = 0;
  SilkGainDequantise(dequantised, absolute, &previous, 0);
  EXPECT_EQ(dequantised[0], SilkLogQ7ToLin(3881));
  const int32_t climbing[4] = {44, 44, 44, 44};
  SilkGainDequantise(dequantised, climbing, &previous, 1);
  EXPECT_EQ(dequantised[3], SilkLogQ7ToLin(3967));
  // Eight steps are 80 / 63 dB each.
  const int32_t low[4] = {20, 4, 4, 4};
  const int32_t high[4] = {28, 4, 4, 4};
  int32_t g1[4], g2[4];
  SilkGainDequantise(g1, low, &previous, 0);
  SilkGainDequantise(g2, high, &previous, 0);
  EXPECT_NEAR(20 * std::log10(static_cast<double>(g2[0]) / g1[0]), 8 * 80.0 / 63, 0.1);
}

}  // namespace
}  // namespace tessaromedia
