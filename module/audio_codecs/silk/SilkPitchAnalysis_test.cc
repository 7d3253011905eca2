/*
 * Feeds the pitch search synthetic voiced sounds, silence and noise, and checks the voicing
 * decision, the lags and the scaling shift. Found lags must match the known period and also be
 * rebuilt exactly from the two indices, since those are what a decoder works from. The last test
 * covers the stage around the search: its voicing threshold, the whitening of its input and the
 * values it leaves in the control and the encoder.
 */
#include "module/audio_codecs/silk/SilkPitchAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkFrameCoding.h"
#include "module/audio_codecs/silk/SilkPitchLagStage.h"

namespace tessaromedia {
namespace {

// A pulse train through a resonance: a voiced sound with `period` samples per cycle.
std::vector<int16_t> SilkPitchVoiced(int samples, double period, uint32_t seed) {
  const auto noise = test::WhiteNoise(samples, -50, seed);
  std::vector<int16_t> x(samples);
  double y1 = 0, y2 = 0, phase = 0;
  for (int i = 0; i < samples; ++i) {
    phase += 1.0 / period;
    double e = 0;
    if (phase >= 1.0) {
      // Keeping the remainder instead of clearing it holds the average period exact when it is not
      // a whole number.
      phase -= 1.0;
      e = 8000;
    }
    // The poles have a radius of about 0.84, the root of 0.7, so each pulse rings and dies away.
    const double y = e + 1.3 * y1 - 0.7 * y2;
    y2 = y1;
    y1 = y;
    x[i] = static_cast<int16_t>(std::clamp(y + noise[i], -32768.0, 32767.0));
  }
  return x;
}

TEST(SilkPitchAnalysis, VoicedFramesFindTheirPeriodAtEveryRate) {
  struct Case {
    int rateKhz;
    double periodMs;
    int complexity;
  };
  const Case cases[] = {{8, 5.0, 0},  {8, 9.0, 2},  {12, 4.0, 1}, {16, 6.25, 2},
                        {16, 2.5, 0}, {24, 7.0, 2}, {24, 3.0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rateKhz << " kHz, " << c.periodMs << " ms, complexity " << c.complexity);
    const double period = c.periodMs * c.rateKhz;
    const auto x = SilkPitchVoiced(40 * c.rateKhz, period, 3);
    // A correlation of 0 and a previous lag of 0 are the state after an unvoiced frame, so nothing
    // pulls the search towards an old lag.
    int32_t lags[4], lagIndex, contour, correlation = 0;
    ASSERT_EQ(SilkPitchSearch(x.data(), lags, &lagIndex, &contour, &correlation, 0, 45875, 9000,
                              c.rateKhz, c.complexity, 0),
              0);
    // The tolerance is 3 percent plus one sample, for example 4 samples at a period of 100, as
    // contours may bend the lag between subframes.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(lags[k], period, 0.03 * period + 1) << k;
    EXPECT_GT(correlation, 16000);
    // A decoder rebuilds the same lags from the indices.
    int32_t decoded[4];
    SilkPitchLagsFromIndices(lagIndex, contour, decoded, c.rateKhz);
    EXPECT_EQ(std::vector<int32_t>(decoded, decoded + 4), std::vector<int32_t>(lags, lags + 4));
    if (c.rateKhz == 8 && c.complexity == 0) {
      EXPECT_LT(contour, 3);  // only the first three contours
    }
  }
}

TEST(SilkPitchAnalysis, SilenceAndNoiseAreUnvoiced) {
  const std::vector<int16_t> silence(640, 0);
  const auto noise = test::WhiteNoise(640, -10, 9);
  for (const auto* x : {&silence, &noise}) {
    // The nonzero starting values show that the unvoiced path really writes zeros, also when the
    // previous frame was voiced with a lag of 100.
    int32_t lags[4] = {7, 7, 7, 7}, lagIndex = 7, contour = 7, correlation = 5000;
    EXPECT_EQ(SilkPitchSearch(x->data(), lags, &lagIndex, &contour, &correlation, 100, 45875, 14746,
                              16, 2, 0),
              1);
    EXPECT_EQ(lagIndex, 0);
    EXPECT_EQ(contour, 0);
    EXPECT_EQ(correlation, 0);
    for (int32_t lag : lags) EXPECT_EQ(lag, 0);
  }
}

TEST(SilkPitchAnalysis, ScaleShiftKeepsCorrelationsIn32Bits) {
  const std::vector<int16_t> loud(320, -32768), quiet(320, 100);
  // A full-scale signal needs a shift; at a peak of 100 the sum is at most 1.2 million and needs
  // none.
  EXPECT_GT(SilkPitchScaleShift(loud.data(), 320, 120), 0);
  EXPECT_EQ(SilkPitchScaleShift(quiet.data(), 320, 120), 0);
  // 120 products of the largest square fit after the shift.
  const int shift = SilkPitchScaleShift(loud.data(), 320, 120);
  EXPECT_LT(120.0 * std::pow(32768.0 / (1 << shift), 2), 2147483648.0);
}

TEST(SilkPitchLagStage, ThresholdAndWhitening) {
  // Complexity 0 (order 6) starts 780 lower; full activity lowers by 3060; after an unvoiced
  // frame the threshold rises by 4915.
  EXPECT_EQ(SilkPitchVoicingThreshold(6, 0, 0, 0), 14746 - 780);
  // The order takes off 130 per coefficient, 2080 for 16, and full activity takes off another
  // 3060.
  EXPECT_EQ(SilkPitchVoicingThreshold(16, 255, 0, 0), 14746 - 2080 - 3060);
  // Taking the difference cancels the other terms and leaves just the rise after an unvoiced
  // frame.
  EXPECT_EQ(SilkPitchVoicingThreshold(16, 0, 1, 0) - SilkPitchVoicingThreshold(16, 0, 0, 0), 4915);

  SilkEncoderState encoder;  // 16 kHz, order 16
  const int length = 320;
  const auto x = SilkPitchVoiced(2 * length + 32 + 64, 100, 5);
  SilkEncoderFrameControl control;
  std::vector<int16_t> residual(2 * length + 32, 99);
  // The frame starts one frame length into the signal, so the samples before it serve as pitch
  // history.
  SilkFindPitchLags(&encoder, &control, residual.data(), x.data() + length);
  // The first 16 outputs, one per prediction coefficient, must be set to zero and not left at the
  // fill of 99.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(residual[i], 0);
  EXPECT_EQ(control.indices.signalType, 0);
  EXPECT_NEAR(control.pitchLags[0], 100, 4);
  // 3 << 15 is 1.5 in Q16.
  EXPECT_GT(control.predictionGainQ16, 3 << 15);  // the resonance is predictable
  EXPECT_GT(encoder.pitchCorrelationQ15, 0);
}

}  // namespace
}  // namespace tessaromedia
