/*
 * Checks the analysis stages one at a time on synthetic signals: silence, noise, clicks and an
 * exactly periodic signal. Each encoder test starts from a 16 kHz encoder built by one helper,
 * fills a fresh frame control by hand in place of the earlier stages, runs a single stage and
 * inspects what it left in the control and the encoder. The two tests of plain functions pass
 * arrays directly. Buffers hold more than a frame, and the stage gets a pointer to sample 320, so
 * the history it reads lies inside the buffer.
 */
#include "module/audio_codecs/silk/SilkEncoderAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkEncoderControl.h"
#include "module/audio_codecs/silk/SilkNlsf.h"

namespace tessaromedia {
namespace {

// The reset must come first: it clears the whole state and applies complexity 2, which the next
// call then replaces. The rate setup reads the internal rate to pick its table row. At 16 kHz,
// 20000 bps lies three quarters of the way from 17000 to 21000, which gives an SNR target of 2688
// in Q7, or 21.
std::unique_ptr<SilkEncoderState> SilkAnalysisEncoder(int complexity) {
  auto state = std::make_unique<SilkEncoderState>();
  SilkResetEncoder(state.get(), 16);
  SilkSetupComplexity(state.get(), complexity);
  SilkSetupRate(state.get(), 20000);
  state->speechActivityQ8 = 200;
  return state;
}

// Isolated clicks every 100 samples over white noise 40 dB down.
std::vector<int16_t> SilkAnalysisClicks(int n) {
  auto x = test::WhiteNoise(n, -60, 2);
  // In the frame that starts at sample 320 the clicks fall at 350, 450 and 550, so nearly all the
  // energy sits in a few short stretches.
  for (int i = 50; i < n; i += 100) x[i] = 20000;
  return x;
}

// Runs the shaping analysis over signal type, complexity and input together. Type 0 is voiced and
// 1 unvoiced; complexity 0 turns warping off and 2 turns it on, so silence goes through both
// forms.
TEST(SilkEncoderAnalysis, NoiseShapingOffsetTypeAndGains) {
  struct Case {
    const char* what;
    int32_t signalType;
    int complexity;
    int input;  // 0 silence, 1 noise, 2 clicks
    int32_t wantOffset;
  };
  const Case cases[] = {
      {"voiced: offset 0 whatever the residual", 0, 2, 2, 0},
      {"unvoiced steady noise: offset 1", 1, 2, 1, 1},
      {"unvoiced clicks: sparse, offset 0", 1, 2, 2, 0},
      {"silence, unwarped", 1, 0, 0, 1},
      {"silence, warped", 1, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto encoder = SilkAnalysisEncoder(c.complexity);
    // Three 20 ms frames at 16 kHz; the middle one is analysed, which leaves room on both sides
    // for the shaping look-ahead.
    const int n = 3 * 320;
    std::vector<int16_t> x = c.input == 0   ? std::vector<int16_t>(n, 0)
                             : c.input == 1 ? test::WhiteNoise(n, -20, 3)
                                            : SilkAnalysisClicks(n);
    SilkEncoderFrameControl control;
    control.indices.signalType = c.signalType;
    control.predictionGainQ16 = 2 << 16;
    for (int32_t& lag : control.pitchLags) lag = 100;
    control.inputQualityBandsQ15[0] = control.inputQualityBandsQ15[1] = 20000;
    // The same samples serve as residual and as input, so the sparseness seen by the stage is that
    // of the test signal itself.
    SilkNoiseShapeAnalysis(encoder.get(), &control, x.data() + 320, x.data() + 320);
    EXPECT_EQ(control.indices.offsetType, c.wantOffset);
    if (c.signalType == 0) {
      EXPECT_EQ(control.sparsenessQ8, 0);
    } else if (c.input == 2) {
      // 192 is 0.75 in Q8.
      EXPECT_GT(control.sparsenessQ8, 192);
    }
    for (int k = 0; k < 4; ++k) {
      EXPECT_GT(control.gainsQ16[k], 0) << k;  // a floor even for silence
      EXPECT_GT(control.preGainQ14[k], 0) << k;
      EXPECT_LT(control.preGainQ14[k], 2 * 16384) << k;
    }
    // Harmonic shaping only for voiced frames; the tilt starts from 0 and moves 40 % a subframe.
    if (c.signalType == 1) {
      EXPECT_EQ(control.harmonicShapingGainQ14[3], 0);
    }
    EXPECT_LT(control.tiltQ14[0], 0);
    EXPECT_LT(control.tiltQ14[3], control.tiltQ14[0]);
  }
}

TEST(SilkEncoderAnalysis, WarpedCoefficientLimits) {
  // Small coefficients without warping come back after the first check, only rounded by the
  // monic conversion's gain.
  int32_t syn[16], ana[16];
  // The values are 0.25 in Q24 with alternating signs, far below the limit 67092087, which is
  // about 3.999. The tolerance of 128 used below is under 0.00001 in the same format.
  for (int i = 0; i < 16; ++i) syn[i] = ana[i] = (i % 2 ? -1 : 1) * (1 << 22);
  int32_t synCopy[16], anaCopy[16];
  // The limiter works in place, so the inputs are kept for the comparison.
  std::copy(syn, syn + 16, synCopy);
  std::copy(ana, ana + 16, anaCopy);
  SilkLimitWarpedCoefs(syn, ana, 0, 67092087, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(syn[i], synCopy[i], 128) << i;
    EXPECT_NEAR(ana[i], anaCopy[i], 128) << i;
  }
  // Large ones are expanded until they fit (or ten rounds pass), warped or not.
  for (int32_t warp : {0, 983 * 16}) {
    // The first four coefficients are 6.0, above the limit of about 3.999, and 6 << 24 still fits
    // in 32 bits. The warp 983 * 16 is the value the complexity presets give at 16 kHz, about 0.24
    // in Q16.
    for (int i = 0; i < 16; ++i) syn[i] = ana[i] = (i < 4 ? 6 : 1) << 24;
    SilkLimitWarpedCoefs(syn, ana, warp, 67092087, 16);
    int32_t largest = 0;
    for (int i = 0; i < 16; ++i) largest = std::max({largest, std::abs(syn[i]), std::abs(ana[i])});
    // Only a drop below the starting 6.0 is required, because the rounds may run out before the
    // limit is met.
    EXPECT_LT(largest, 6 << 24) << warp;
  }
}

TEST(SilkEncoderAnalysis, LtpEstimate) {
  const int sub = 80;
  // Silence: zero correlations, zero taps; only the regularisation is left on the diagonal.
  {
    // The frame is four subframes of 80 samples from index 320; the 320 samples before it cover
    // the lag of 100 plus the two extra samples that the five taps reach back.
    const std::vector<int16_t> silence(640, 0);
    const int32_t lags[4] = {100, 100, 100, 100};
    const int32_t weights[4] = {2048, 2048, 2048, 2048};
    int16_t taps[20];
    int32_t matrices[100], shifts[4], gain = -1;
    SilkFindLtp(taps, matrices, &gain, silence.data() + 320, lags, weights, sub, shifts);
    for (int16_t t : taps) EXPECT_EQ(t, 0);
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 25; ++i) {
        // In a 5 by 5 matrix stored as 25 values the diagonal sits at 0, 6, 12, 18 and 24, the
        // multiples of 6.
        if (i % 6 != 0) {
          EXPECT_EQ(matrices[k * 25 + i], 0) << k << " " << i;
        }
      }
      EXPECT_GT(matrices[k * 25 + 12], 0);
    }
  }
  // A signal that repeats every 100 samples is predicted by about one period back.
  {
    auto period = test::WhiteNoise(100, -20, 5);
    std::vector<int16_t> x;
    // Seven periods make 700 samples, enough for the history and the whole frame, and each sample
    // equals the one 100 earlier.
    for (int r = 0; r < 7; ++r) x.insert(x.end(), period.begin(), period.end());
    const int32_t lags[4] = {100, 100, 100, 100};
    const int32_t weights[4] = {2048, 2048, 2048, 2048};
    int16_t taps[20];
    int32_t matrices[100], shifts[4], gain = 0;
    SilkFindLtp(taps, matrices, &gain, x.data() + 320, lags, weights, sub, shifts);
    for (int k = 0; k < 4; ++k) {
      // Tap 2 is the middle one and sits at the lag itself, so a perfect repeat wants 1.0 there,
      // which is 16384 in Q14. The margin of 2000 is about 0.12.
      EXPECT_NEAR(taps[k * 5 + 2], 16384, 2000) << k;
      for (int j = 0; j < 5; ++j) {
        EXPECT_GE(taps[k * 5 + j], -16000);
        EXPECT_LE(taps[k * 5 + j], 28000);
      }
    }
    EXPECT_GT(gain, 10 * 128);  // over 10 dB
  }
}

// Gains are in Q7, so 200 is about 1.6 dB and 3000 about 23 dB. In the last case 60 ms packets
// hold three frames and one is already in the packet, which overrides both the loss and the strong
// prediction.
TEST(SilkEncoderAnalysis, LtpScaleFollowsLossAndPacketPosition) {
  struct Case {
    const char* what;
    int32_t lossPercent, packetMs, framesInPacket, gainQ7, wantIndex;
  };
  const Case cases[] = {
      {"no loss, weak prediction", 0, 20, 0, 200, 0},
      {"no loss, strong prediction", 0, 20, 0, 3000, 2},
      {"10 % loss: any gain gives index 2", 10, 20, 0, 10, 2},
      {"later frames of a packet use index 0", 10, 60, 1, 3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto encoder = SilkAnalysisEncoder(2);
    encoder->lossPercent = c.lossPercent;
    encoder->packetMs = c.packetMs;
    encoder->framesInPacket = c.framesInPacket;
    SilkEncoderFrameControl control;
    control.ltpPredictionGainQ7 = c.gainQ7;
    SilkLtpScaleControl(encoder.get(), &control);
    EXPECT_EQ(control.indices.ltpScaleIndex, c.wantIndex);
    EXPECT_EQ(control.ltpScaleQ14, kSilkLtpScaleQ14[c.wantIndex]);
    // The gain is remembered in every case, including the one where the packet position alone
    // decides the index.
    EXPECT_EQ(encoder->previousLtpGainQ7, c.gainQ7);
  }
}

TEST(SilkEncoderAnalysis, PredictionStageOfAnUnvoicedFrame) {
  auto encoder = SilkAnalysisEncoder(2);
  // Replaces the state a reset leaves, a raised first-frame flag and an all-zero NLSF vector, with
  // that of a running encoder. The vector is evenly spaced and strictly rising, from 1927 to 30840
  // in Q15.
  encoder->firstFrameAfterReset = 0;
  for (int i = 0; i < 16; ++i) encoder->previousNlsfQ15[i] = (i + 1) * 32768 / 17;
  const auto x = test::LowPassedNoise(640, -20, 0.8, 6);
  SilkEncoderFrameControl control;
  control.indices.signalType = 1;
  for (int32_t& g : control.gainsQ16) g = 100 << 16;
  // Leftovers as if from a voiced frame: the stage has to clear the taps and the gain itself,
  // since nothing else does so for an unvoiced frame here.
  control.ltpTapsQ14[3] = 1234;
  control.ltpPredictionGainQ7 = 77;
  const int32_t highPass = encoder->ltpGainHighPassQ7;
  SilkPredictionStage(encoder.get(), &control, x.data() + 320, x.data() + 320);
  for (int16_t t : control.ltpTapsQ14) EXPECT_EQ(t, 0);
  EXPECT_EQ(control.ltpPredictionGainQ7, 0);
  // The running average of the LTP gain must not move on an unvoiced frame.
  EXPECT_EQ(encoder->ltpGainHighPassQ7, highPass);
  // The remembered NLSF vector is the one the decoder rebuilds from the indices.
  int32_t decoded[16];
  // Encoder and decoder must hold the same vector, or later frames that build on it would drift
  // apart.
  SilkNlsfDecode(decoded, kSilkNlsfUnvoiced16, control.indices.nlsfIndices, 16);
  EXPECT_EQ(std::vector<int32_t>(decoded, decoded + 16),
            std::vector<int32_t>(encoder->previousNlsfQ15, encoder->previousNlsfQ15 + 16));
  for (int k = 0; k < 4; ++k) EXPECT_GT(control.residualEnergy[k], 0) << k;
  // Low-passed noise is predictable: the first LPC coefficient is clearly positive.
  EXPECT_GT(control.lpcQ12[1][0], 1000);
}

}  // namespace
}  // namespace tessaromedia
