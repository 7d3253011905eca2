/*
 * Runs the parameter stages on synthetic frames and compares them with independent models. The
 * gain and NLSF tests decode the indices with the decoder's own functions and demand bit-exact
 * agreement with what the encoder kept, since any difference would let the two sides drift apart.
 * The warped analysis and the prefilter are compared with direct formulas, and the LTP search with
 * vectors taken from its codebooks. Tests that split a signal over two calls pass the same state
 * to both, so they also cover the history carried between calls.
 */
#include "module/audio_codecs/silk/SilkEncoderStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkGainQuantiser.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkNlsf.h"

namespace tessaromedia {
namespace {

// Four diagonal 5 × 5 weight matrices of `w` (Q18).
std::vector<int32_t> SilkStagesDiagonalWeights(int32_t w) {
  std::vector<int32_t> weights(4 * 25, 0);
  for (int k = 0; k < 4; ++k) {
    // Entry (i, i) of matrix k is at 25k + 6i, so matrix 1 has its diagonal at 25, 31, 37, 43 and
    // 49. Without cross terms the distortion is a plain weighted sum of squared tap errors.
    for (int i = 0; i < 5; ++i) weights[k * 25 + i * 5 + i] = w;
  }
  return weights;
}

TEST(SilkEncoderStages, LtpGainQuantizerChoices) {
  struct Case {
    const char* what;
    int codebook;  // whose vectors the taps are
    int32_t weight;
    int lowComplexity;
    int32_t wantPeriodicity;
    int32_t wantIndex;  // every subframe's
  };
  // An index of -1 means the row does not fix one. In the last row both the weight and mu are
  // zero, so all candidates cost the same, and the result shows the tie rule even though the taps
  // are an exact vector of codebook 1.
  const Case cases[] = {
      {"exact vectors of codebook 1 win", 1, 1 << 18, 0, 1, 7},
      {"exact vectors of codebook 2 win", 2, 1 << 16, 0, 2, 0},
      {"low complexity stops at a cheap codebook 0", 2, 1 << 16, 1, 0, -1},
      {"equal costs go to the first codebook and vector", 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int vector = c.codebook == 1 ? 7 : 0;
    int16_t taps[20];
    for (int k = 0; k < 4; ++k) {
      std::copy(kSilkLtpCodebook[c.codebook] + vector * 5,
                kSilkLtpCodebook[c.codebook] + vector * 5 + 5, taps + 5 * k);
    }
    const auto weights = SilkStagesDiagonalWeights(c.weight);
    int32_t indices[4], periodicity = -1;
    // With mu at 0 the code lengths drop out and distortion alone decides, so an exact vector
    // costs nothing. The call overwrites taps, which is why they are rebuilt for each case.
    SilkLtpGainQuantizer(taps, indices, &periodicity, weights.data(), 0, c.lowComplexity);
    EXPECT_EQ(periodicity, c.wantPeriodicity);
    for (int k = 0; k < 4; ++k) {
      if (c.wantIndex >= 0) {
        EXPECT_EQ(indices[k], c.wantIndex);
      }
      // The taps become the chosen vectors.
      for (int i = 0; i < 5; ++i) {
        // Looks up the codebook and indices that were returned, not the expected ones, so the
        // low-complexity row is checked too.
        EXPECT_EQ(taps[5 * k + i], kSilkLtpCodebook[periodicity][indices[k] * 5 + i]);
      }
    }
  }
}

TEST(SilkEncoderStages, LtpRateTermPrefersShortCodes) {
  // Halfway between two vectors of codebook 0, a rate weight decides for the shorter code.
  const int16_t* cb = kSilkLtpCodebook[0];
  int16_t taps[20];
  for (int k = 0; k < 4; ++k) {
    // The division truncates towards zero, so a tap can lie half a unit off the true midpoint.
    for (int i = 0; i < 5; ++i) taps[5 * k + i] = static_cast<int16_t>((cb[i] + cb[5 + i]) / 2);
  }
  // 1 << 12 is 1/64 in Q18, small enough that this half unit of imbalance does not outweigh the
  // rate term.
  const auto weights = SilkStagesDiagonalWeights(1 << 12);
  int32_t index = -1, cost = 0;
  SilkLtpCodebookSearch(&index, &cost, taps, weights.data(), cb, kSilkLtpBitsQ6[0], 8, 10);
  EXPECT_EQ(index, kSilkLtpBitsQ6[0][0] < kSilkLtpBitsQ6[0][1] ? 0 : 1);
  // The weighted distortion is never negative, so the cost cannot fall below mu times the length
  // of the chosen code, and the shorter of the two bounds that from below.
  EXPECT_GE(cost, 8 * std::min(kSilkLtpBitsQ6[0][0], kSilkLtpBitsQ6[0][1]));
}

SilkEncoderFrameControl SilkStagesGainControl(int32_t signalType, int32_t ltpGainQ7,
                                              int32_t offsetType) {
  SilkEncoderFrameControl control;
  control.indices.signalType = signalType;
  control.indices.offsetType = offsetType;
  control.ltpPredictionGainQ7 = ltpGainQ7;
  control.currentSnrQ7 = 25 * 128;
  for (int k = 0; k < 4; ++k) {
    // The gains are 1000, 1300, 1600 and 1900 in Q16; the largest, about 124.5 million, still fits
    // 32 bits. Zero residual energy keeps the SNR floor from raising them, so a test sees only the
    // adjustment and the quantiser.
    control.gainsQ16[k] = (1000 + 300 * k) << 16;
    control.residualEnergy[k] = 0;
  }
  return control;
}

TEST(SilkEncoderStages, GainStage) {
  struct Case {
    const char* what;
    int32_t signalType, ltpGainQ7, offsetIn, offsetOut;
    double gainScale;  // of the unquantised gains
  };
  // In Q7 a prediction gain of 3000 is about 23.4 and one of 100 about 0.78, well to either side
  // of the switch in offset type. The offset passed in for voiced rows is the opposite of the one
  // expected, so a stage that left it alone would fail.
  const Case cases[] = {
      {"unvoiced keeps gains and offset type 1", 1, 3000, 1, 1, 1.0},
      {"unvoiced keeps offset type 0", 1, 3000, 0, 0, 1.0},
      {"voiced, strong prediction: halved, offset 0", 0, 3000, 1, 0, 0.5},
      {"voiced, weak prediction: offset 1", 0, 100, 0, 1, 0.97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilkEncoderState encoder;
    auto control = SilkStagesGainControl(c.signalType, c.ltpGainQ7, c.offsetIn);
    const auto before = control;
    // Must be read before the call: the stage advances previousGainIndex, and the decoder has to
    // start from the value the encoder started from.
    const int32_t previous = encoder.previousGainIndex;
    SilkGainStage(&encoder, &control);
    EXPECT_EQ(control.indices.offsetType, c.offsetOut);
    // The decoder rebuilds exactly the gains the encoder keeps.
    int32_t decoded[4], decoderPrevious = previous;
    SilkGainDequantise(decoded, control.indices.gainIndices, &decoderPrevious, 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(decoded[k], control.gainsQ16[k]);
      // The quantiser rounds down by less than one step of 80/63 dB (with a little hysteresis).
      const double db = 20 * std::log10(control.gainsQ16[k] / (before.gainsQ16[k] * c.gainScale));
      // One step is 80/63, about 1.27 dB, so 1.4 leaves some 0.13 dB for the hysteresis and for
      // the rounded gain scales in the table.
      EXPECT_LT(std::abs(db), 1.4) << k;
    }
    // Both sides must end on the same index, or the next frame's gains would be decoded from a
    // different starting point.
    EXPECT_EQ(decoderPrevious, encoder.previousGainIndex);
  }
}

TEST(SilkEncoderStages, GainStageFloorsAndLambda) {
  // Zero residual energy and zero gains: level 0 (a gain of 2.0), then the largest steps down.
  SilkEncoderState encoder;
  auto control = SilkStagesGainControl(1, 0, 0);
  for (auto& g : control.gainsQ16) g = 0;
  SilkGainStage(&encoder, &control);
  EXPECT_EQ(control.indices.gainIndices[0], 0);
  EXPECT_EQ(control.gainsQ16[0], 2 << 16);
  for (int k = 1; k < 4; ++k) {
    // Index 0 is a level in the first subframe but a change from the previous gain in later ones,
    // so equal indices still give falling gains.
    EXPECT_EQ(control.indices.gainIndices[k], 0);
    EXPECT_LT(control.gainsQ16[k], control.gainsQ16[k - 1]);
  }
  const int32_t lowest[1] = {2 << 16};
  // A residual energy raises the gain towards its floor for the SNR target.
  auto noisy = SilkStagesGainControl(1, 0, 0);
  for (int k = 0; k < 4; ++k) {
    noisy.gainsQ16[k] = 0;
    noisy.residualEnergy[k] = 1 << 24;
    noisy.residualEnergyQ[k] = 0;
  }
  SilkEncoderState other;
  SilkGainStage(&other, &noisy);
  // The input gains are zero here as well, so anything above 20.0, ten times the lowest level,
  // comes from the residual energy.
  EXPECT_GT(noisy.gainsQ16[0], 10 * lowest[0]);
  // Lambda falls with activity and quality and rises with the offset.
  SilkEncoderState quiet, active;
  active.speechActivityQ8 = 255;
  // a and b are identical, so only speech activity separates them; c differs from a in offset type
  // alone. All are unvoiced because a voiced frame would have its offset type replaced. Each runs
  // on a fresh encoder, as the stage changes the gain history.
  auto a = SilkStagesGainControl(1, 0, 0), b = a, c = SilkStagesGainControl(1, 0, 1);
  SilkGainStage(&quiet, &a);
  SilkGainStage(&active, &b);
  SilkEncoderState quiet2;
  SilkGainStage(&quiet2, &c);
  EXPECT_GT(a.lambdaQ10, b.lambdaQ10);
  EXPECT_GT(c.lambdaQ10, a.lambdaQ10);
}

TEST(SilkEncoderStages, NlsfStageMatchesTheDecodersFilters) {
  // A smooth NLSF vector and a previous one shifted from it.
  int32_t nlsf[16], previous[16];
  for (int i = 0; i < 16; ++i) {
    // The ripple of -300, 0 and 300 leaves the vector ascending, as NLSFs must be: it starts 1627,
    // 3855, 6082, 7410, and the closest neighbours are about 1328 apart.
    nlsf[i] = (i + 1) * 32768 / 17 + 300 * ((i % 3) - 1);
    previous[i] = (i + 1) * 32768 / 17 - 200;
  }
  struct Case {
    const char* what;
    int32_t signalType, interpolation, allowed;
  };
  // An interpolation factor of 4 means none. The last row asks for 1 while the encoder forbids it,
  // so both halves must get the same filter.
  const Case cases[] = {{"voiced, no interpolation", 0, 4, 1},
                        {"unvoiced, interpolated by 2", 1, 2, 1},
                        {"interpolation asked but not allowed", 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilkEncoderState encoder;
    encoder.nlsfCodebooks[0] = &kSilkNlsfVoiced16;
    encoder.nlsfCodebooks[1] = &kSilkNlsfUnvoiced16;
    encoder.nlsfInterpolationAllowed = c.allowed;
    encoder.firstFrameAfterReset = 0;
    encoder.speechActivityQ8 = 200;
    std::copy(previous, previous + 16, encoder.previousNlsfQ15);
    SilkEncoderFrameControl control;
    control.indices.signalType = c.signalType;
    control.indices.nlsfInterpolation = c.interpolation;
    int32_t quantised[16];
    std::copy(nlsf, nlsf + 16, quantised);
    SilkNlsfStage(&encoder, &control, quantised);
    int32_t decoded[16];
    // Rebuilds the vector from the indices alone, as a decoder would; the stage has to leave
    // exactly this in quantised, or its filters would not match the decoder's.
    SilkNlsfDecode(decoded, *encoder.nlsfCodebooks[c.signalType], control.indices.nlsfIndices, 16);
    EXPECT_EQ(std::vector<int32_t>(decoded, decoded + 16),
              std::vector<int32_t>(quantised, quantised + 16));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(quantised[i], nlsf[i], 1200) << i;
    int16_t second[16], first[16];
    SilkNlsfToLpcStable(second, decoded, 16);
    if (c.allowed && c.interpolation < 4) {
      int32_t blended[16];
      // The blend takes the quantised vector, not the input, because only that is available to a
      // decoder.
      SilkBlendVectors(blended, previous, decoded, c.interpolation, 16);
      SilkNlsfToLpcStable(first, blended, 16);
    } else {
      std::copy(second, second + 16, first);
    }
    EXPECT_EQ(std::vector<int16_t>(control.lpcQ12[1], control.lpcQ12[1] + 16),
              std::vector<int16_t>(second, second + 16));
    EXPECT_EQ(std::vector<int16_t>(control.lpcQ12[0], control.lpcQ12[0] + 16),
              std::vector<int16_t>(first, first + 16));
  }
}

TEST(SilkEncoderStages, WarpedResidualWithoutWarpingIsThePlainPredictionError) {
  const auto x = test::WhiteNoise(400, -12, 8);
  int16_t a[16];
  // Coefficients alternate in sign and shrink from 3000 to -750, or 0.37 to -0.09 in Q13.
  for (int i = 0; i < 16; ++i) a[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * (3000 - 150 * i));
  int32_t state[17] = {};
  std::vector<int16_t> out(400);
  SilkWarpedResidual(state, out.data(), a, x.data(), 0, 200, 16);
  // Continues from the state the first call left; a lost history would show in the samples from
  // 200 on.
  SilkWarpedResidual(state, out.data() + 200, a, x.data() + 200, 0, 200, 16);
  for (int n = 0; n < 400; ++n) {
    double prediction = 0;
    // Samples before the start count as zero, matching the zeroed state.
    for (int i = 0; i < 16 && n - i - 1 >= 0; ++i) prediction += a[i] / 8192.0 * x[n - i - 1];
    ASSERT_NEAR(out[n], std::clamp(x[n] - prediction, -32768.0, 32767.0), 1.01) << n;
  }
}

SilkEncoderFrameControl SilkStagesNeutralShaping(int32_t signalType, int32_t lag) {
  SilkEncoderFrameControl control;
  control.indices.signalType = signalType;
  for (int k = 0; k < 4; ++k) {
    control.pitchLags[k] = lag;
    // 16384 is 1.0 in Q14; the shaping fields stay at their zero defaults.
    control.preGainQ14[k] = 16384;
  }
  return control;
}

TEST(SilkEncoderStages, PrefilterShaping) {
  const auto x = test::Sine(200, 16000, 640, 8000);  // period 80
  // Without lag, shaping filters or boost, the prefilter is the gain less 0.05 of the previous
  // sample, carried across frames.
  {
    SilkEncoderState encoder;
    const auto control = SilkStagesNeutralShaping(1, 0);
    std::vector<int16_t> w(640);
    SilkPrefilterFrame(&encoder, control, w.data(), x.data());
    SilkPrefilterFrame(&encoder, control, w.data() + 320, x.data() + 320);
    for (int n = 0; n < 640; ++n) {
      // 205 is 0.05 in Q12, rounded. Two successive samples of 1000 give 4096000 - 205000 =
      // 3891000, which rounds to 950.
      const int32_t q12 = 4096 * x[n] - 205 * (n > 0 ? x[n - 1] : 0);
      ASSERT_EQ(w[n], SilkSat16(SilkRoundShift(q12, 12))) << n;
    }
  }
  // Harmonic shaping acts on voiced frames only, and the last lag is kept for the next frame
  // whatever the type.
  // (An unvoiced frame uses the previous frame's last lag, 0 after a reset.)
  std::vector<int16_t> outputs[2];
  for (int32_t type : {0, 1}) {
    SilkEncoderState encoder;
    auto control = SilkStagesNeutralShaping(type, 80);
    // A last lag unlike the other three shows that the state keeps this one and not an earlier
    // one.
    control.pitchLags[3] = 81;
    for (auto& g : control.harmonicShapingGainQ14) g = 8000;
    outputs[type].resize(320);
    SilkPrefilterFrame(&encoder, control, outputs[type].data(), x.data());
    EXPECT_EQ(encoder.prefilter.previousLag, 81);
  }
  // On a signal of period 80, shaping at lag 80 takes a share of the previous period away
  // (subframes 1 and 2, once the history holds a period).
  const double voicedDb = test::LevelDb(outputs[0].data() + 80, 160);
  const double unvoicedDb = test::LevelDb(outputs[1].data() + 80, 160);
  EXPECT_LT(voicedDb, unvoicedDb - 3) << voicedDb << " " << unvoicedDb;
}

}  // namespace
}  // namespace tessaromedia
