/*
 * Checks the all-pole filter against a response worked out by hand, against itself when the input
 * is cut into blocks, and on arguments it must refuse. The block test gives each run its own
 * memory and compares outputs and final memories bit for bit. A fraction lost between calls could
 * show up there.
 */
#include "common_audio/signal_processing/spl_ar_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "common_audio/signal_processing/spl_random.h"

namespace tessaromedia {
namespace {

TEST(SplArFilter, ImpulseResponseOfAOnePoleFilter) {
  const int16_t a[] = {4096, -2048};  // 1 / (1 - 0.5 z^-1)
  int16_t high[1] = {}, low[1] = {};
  const int16_t in[] = {1000, 0, 0, 0, 0};
  int16_t out[5];
  ASSERT_EQ(TessaroSpl_FilterAR(a, 2, in, 5, high, low, 1, out), 5);
  // The fifth output is 62.5, which rounds up to 63 in `out` while the memory keeps 62 and
  // 2048/4096.
  EXPECT_EQ(std::vector<int16_t>(out, out + 5), (std::vector<int16_t>{1000, 500, 250, 125, 63}));
  EXPECT_EQ(high[0], 62);  // 62.5: the fraction stays in the low half
  EXPECT_EQ(low[0], 2048);
}

TEST(SplArFilter, BlockByBlockEqualsOneRun) {
  const int16_t a[] = {4096, -5000, 3500, -1200, 300};
  std::vector<int16_t> in(640);
  uint32_t seed = 3;
  TessaroSpl_RandN(in.data(), 640, &seed);
  std::vector<int16_t> whole(640), pieces(640);
  // Twelve slots exceed the four the filter feeds back, so the comparison also covers the older
  // outputs that are merely moved along.
  int16_t high1[12] = {}, low1[12] = {}, high2[12] = {}, low2[12] = {};
  ASSERT_EQ(TessaroSpl_FilterAR(a, 5, in.data(), 640, high1, low1, 12, whole.data()), 640);
  int done = 0;
  // The pieces add up to 640. Those of 1, 3 and 4 samples are shorter than the memory and make it
  // slide; the others replace it whole.
  for (int piece : {1, 3, 80, 160, 4, 392}) {
    ASSERT_EQ(
        TessaroSpl_FilterAR(a, 5, in.data() + done, piece, high2, low2, 12, pieces.data() + done),
        piece);
    done += piece;
  }
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(std::vector<int16_t>(high1, high1 + 12), std::vector<int16_t>(high2, high2 + 12));
  EXPECT_EQ(std::vector<int16_t>(low1, low1 + 12), std::vector<int16_t>(low2, low2 + 12));
}

TEST(SplArFilter, RefusesAShortMemoryOrABadLeadingCoefficient) {
  const int16_t a[] = {4096, 1, 2, 3};
  const int16_t zero[] = {0, 1};
  int16_t high[3] = {}, low[3] = {}, in[2] = {}, out[2];
  // Four coefficients need three past outputs, so a memory of two is refused; the last call passes
  // with three.
  EXPECT_EQ(TessaroSpl_FilterAR(a, 4, in, 2, high, low, 2, out), -1);
  EXPECT_EQ(TessaroSpl_FilterAR(zero, 2, in, 2, high, low, 3, out), -1);
  EXPECT_EQ(TessaroSpl_FilterAR(a, 4, in, 2, high, low, 3, out), 2);
}

}  // namespace
}  // namespace tessaromedia
