/*
 * Checks the codec's biquads, its variable high-pass and its transition low-pass on synthetic
 * signals. The biquads are checked first with simple coefficients, and the Q28 one then serves as
 * the reference for the transition filter. The adaptive filters keep their state between calls, so
 * their tests feed many frames through one state object and watch where it ends up.
 */
#include "module/audio_codecs/silk/SilkFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// The check covers every sample, so the offset of one must be there from the first output on.
// Input and output are the same buffer, which also exercises filtering in place.
TEST(SilkFilters, TheOutputHighPassOfSilenceSettlesAtPlusOne) {
  const int16_t b[3] = {8000, -16000, 8000};
  const int16_t a[2] = {-16127, 7940};
  int32_t memory[2] = {};
  std::vector<int16_t> x(400, 0);
  SilkBiquad(x.data(), b, a, memory, x.data(), 400);
  for (int16_t y : x) EXPECT_EQ(y, 1);
}

TEST(SilkFilters, Q28BiquadWithAUnitNumeratorPassesTheInput) {
  // 1 << 28 is 1.0 in Q28. With the other taps and the memory at zero, each output must equal its
  // input exactly, with no rounding error.
  const int32_t b[3] = {1 << 28, 0, 0};
  const int32_t a[2] = {0, 0};
  int32_t memory[2] = {};
  const auto in = test::WhiteNoise(500, -10, 4);
  std::vector<int16_t> out(500);
  SilkBiquadQ28(in.data(), b, a, memory, out.data(), 500);
  EXPECT_EQ(out, in);
}

TEST(SilkFilters, VariableHighPassKeepsItsCutOffBetween80And150Hz) {
  struct Case {
    const char* what;
    int32_t signalType;
    int32_t lag;
    int32_t qualityQ15;
    int32_t settlesAt;  // 0: anywhere in the range
  };
  // At 16 kHz a lag of 288 samples is a pitch of about 56 Hz, below the range, so the cut-off must
  // end at 80. A lag of 32 is 500 Hz, above it.
  const Case cases[] = {{"low voice", 0, 288, 30000, 80},
                        {"high voice, poor low band", 0, 32, 0, 150},
                        {"high voice, clean low band", 0, 32, 30000, 0},
                        {"unvoiced", 1, 0, 30000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilkVariableHighPassState state;
    const SilkVariableHighPassInput input{c.signalType, c.lag, 16, 255, c.qualityQ15};
    const auto in = test::WhiteNoise(320, -20, 2);
    std::vector<int16_t> out(320);
    int32_t cutoff = 0;
    // The cut-off is smoothed over frames, so only the value after many of them is compared with
    // settlesAt. The bounds must hold in each frame on the way.
    for (int frame = 0; frame < 300; ++frame) {
      // Taken before the call, to show that an unvoiced frame leaves the first smoother alone.
      const int32_t smoothed = state.smoothedQ15[0];
      cutoff = SilkVariableHighPass(&state, input, out.data(), in.data(), 320);
      ASSERT_GE(cutoff, 80);
      ASSERT_LE(cutoff, 150);
      if (c.signalType == 1) {
        ASSERT_EQ(state.smoothedQ15[0], smoothed);
      }
    }
    if (c.settlesAt != 0) {
      EXPECT_EQ(cutoff, c.settlesAt);
    }
  }
  // An unvoiced frame still moves the second value 1.5 % of the way to the first.
  SilkVariableHighPassState state;
  // The gap to the second value's start is 300000 - 200844 = 99156, and 983 / 65536 of that is
  // about 1487.
  state.smoothedQ15[0] = 300000;
  std::vector<int16_t> frame(160, 0);
  SilkVariableHighPass(&state, {1, 0, 8, 0, 0}, frame.data(), frame.data(), 160);
  EXPECT_EQ(state.smoothedQ15[1], 200844 + SilkMulW16(300000 - 200844, 983));
}

TEST(SilkFilters, TransitionLowPassCopiesWhenIdleAndNarrowsRowByRow) {
  SilkTransitionState idle;
  const auto in = test::WhiteNoise(320, -15, 8);
  std::vector<int16_t> out(320);
  SilkTransitionLowPass(&idle, out.data(), in.data(), 320);
  EXPECT_EQ(out, in);

  int32_t b[3], a[2];
  // Row 0 with 2048 is what a counter of 1 must select; the same taps run through the plain biquad
  // give the expected output.
  SilkTransitionTaps(b, a, 0, 2048);
  SilkTransitionState first;
  first.counter = 1;
  int32_t memory[2] = {};
  std::vector<int16_t> expected(320);
  SilkBiquadQ28(in.data(), b, a, memory, expected.data(), 320);
  SilkTransitionLowPass(&first, out.data(), in.data(), 320);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(first.counter, 2);

  // Narrowing over 128 frames lowers the band step by step: a 6.5 kHz tone fades.
  SilkTransitionState narrowing;
  narrowing.counter = 1;
  const auto tone = test::Sine(6500, 16000, 320, 10000);  // whole periods: frames join
  std::vector<int16_t> filtered(320);
  double previous = 1e9;
  // Runs past 128 frames on purpose: the counter starts at 1 and must stop at 128.
  for (int frame = 1; frame <= 140; ++frame) {
    SilkTransitionLowPass(&narrowing, filtered.data(), tone.data(), 320);
    if (frame % 16 == 0) {
      const double level = test::LevelDb(filtered);
      EXPECT_LT(level, previous + 0.5) << frame;
      previous = level;
    }
  }
  EXPECT_LT(previous, test::LevelDb(tone) - 10);
  EXPECT_EQ(narrowing.counter, 128);
}

}  // namespace
}  // namespace tessaromedia
