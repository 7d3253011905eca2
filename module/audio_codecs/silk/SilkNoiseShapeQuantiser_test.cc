/*
 * Runs SILK's noise-shaping quantisers on synthetic frames and checks their pulses, output and
 * decision delay. The main test derives a frame control from a periodic signal, quantises the
 * frame, then gives the pulses and the same parameters to the decoder core, whose samples must
 * equal the quantiser's own output bit for bit. Quantiser and decoder state live across the eight
 * frames of a case, so an error in a carried history shows in a later frame. Two smaller tests pin
 * the delayed quantiser's delay for given lags and the pulse chosen at the decision thresholds and
 * gain limits.
 */
#include "module/audio_codecs/silk/SilkNoiseShapeQuantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkLpcEstimation.h"
#include "module/audio_codecs/silk/SilkNlsf.h"
#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

// How one quantiser run is set up.
struct SilkNsqCase {
  const char* what;
  int rateKhz;
  int states;  // 0: the plain quantiser
  int32_t warpQ16;
  int32_t signalType;  // for every frame; 2 alternates voiced and unvoiced
  // Below 4, the frame's first filter set is three quarters of the second, so the two differ.
  int interpolation;   // 4: none
  int32_t lag;
  // When false, the shaping fields stay as constructed and the case is also held to a
  // signal-to-noise ratio.
  bool shaping;  // noise-shaping filters and harmonic shaping on
};

// A periodic, speech-like input of `frames` frames with `lag` samples per period.
std::vector<int16_t> SilkNsqInput(int rateKhz, int frames, int lag) {
  // The 64 extra samples come before the first frame, because the prediction reads up to 16
  // samples ahead of a frame's start.
  const int n = frames * 20 * rateKhz + 64;
  std::vector<int16_t> x(n);
  // A lag of 100 at 16 kHz gives 160 Hz and 18 harmonics below 3000 Hz; a lag of 20 gives 800 Hz
  // and just three.
  const double f0 = 1000.0 * rateKhz / lag;
  for (int i = 0; i < n; ++i) {
    double v = 0;
    for (int h = 1; h * f0 < 3000; ++h)
      v += std::sin(2 * M_PI * h * f0 * i / (1000.0 * rateKhz)) / h;
    // Harmonics falling as 1/h sum to less than 1.9, so the scaled value stays below 6000 and the
    // cast cannot overflow.
    x[i] = static_cast<int16_t>(3000 * v);
  }
  const auto noise = test::WhiteNoise(n, -40, 4);
  return test::Mixed(x, noise);
}

// The frame's parameters from the input: LPC estimated on it, gains from its prediction error.
SilkEncoderFrameControl SilkNsqControl(const SilkNsqCase& c, const SilkEncoderState& encoder,
                                       const int16_t* frame, int frameNumber) {
  SilkEncoderFrameControl control;
  const int order = encoder.predictionOrder;
  const int sub = encoder.subframeLength;
  control.indices.signalType = c.signalType == 2 ? frameNumber % 2 : c.signalType;
  control.indices.offsetType = frameNumber % 2;
  control.indices.seed = frameNumber & 3;
  control.indices.nlsfInterpolation = c.interpolation;
  std::vector<int16_t> blocks;
  // Each subframe is stored with the `order` samples before it, which is why the estimator is
  // given blocks of sub + order samples.
  for (int k = 0; k < 4; ++k)
    blocks.insert(blocks.end(), frame + k * sub - order, frame + (k + 1) * sub);
  int32_t nlsf[16], index;
  SilkFindLpc(nlsf, &index, nlsf, 0, order, blocks.data(), sub + order);
  SilkNlsfToLpcStable(control.lpcQ12[1], nlsf, order);
  for (int i = 0; i < order; ++i) {
    control.lpcQ12[0][i] = c.interpolation < 4 ? static_cast<int16_t>(control.lpcQ12[1][i] * 3 / 4)
                                               : control.lpcQ12[1][i];
  }
  for (int k = 0; k < 4; ++k) {
    double energy = 0;
    for (int i = 0; i < sub; ++i) {
      // The prediction error is worked out in floating point from the Q12 coefficients, hence the
      // division by 4096.
      double e = frame[k * sub + i];
      for (int j = 0; j < order; ++j)
        e -= control.lpcQ12[1][j] / 4096.0 * frame[k * sub + i - j - 1];
      energy += e * e;
    }
    // About four quantiser steps per residual standard deviation.
    control.gainsQ16[k] = static_cast<int32_t>(std::max(std::sqrt(energy / sub) / 4, 1.0) * 65536);
    // The last subframe's lag is one longer, so the lag changes inside a frame.
    control.pitchLags[k] = c.lag + (k == 3 ? 1 : 0);
    for (int j = 0; j < 5; ++j) control.ltpTapsQ14[k * 5 + j] = kSilkLtpCodebook[2][5 * 3 + j];
    if (c.shaping) {
      for (int j = 0; j < encoder.shapingOrder; ++j) {
        // A Q12 coefficient stored as Q13 counts half, so the shaping filter is really three
        // eighths of the predictor: 1.0 (4096) becomes 3072, which is 0.375 in Q13.
        control.shapingSynthesisQ13[k][j] = static_cast<int16_t>(control.lpcQ12[1][j] * 3 / 4);
      }
      control.harmonicShapingGainQ14[k] = 4000;
      control.tiltQ14[k] = -3000;
      // Two signed 16-bit values share one word, 12000 in the high half and -14000 in the low.
      // Without the uint16_t cast the negative value would sign-extend and overwrite the high
      // half.
      control.lowFrequencyShaping[k] = static_cast<int32_t>((static_cast<uint32_t>(12000) << 16) |
                                                            static_cast<uint16_t>(-14000));
    }
  }
  control.ltpScaleQ14 = 15565;
  control.lambdaQ10 = 1024;
  return control;
}

TEST(SilkNoiseShapeQuantiser, TheDecoderRebuildsTheQuantisersOutputExactly) {
  const SilkNsqCase cases[] = {
      {"plain, unvoiced, 16 kHz", 16, 0, 0, 1, 4, 100, false},
      {"plain, voiced, 16 kHz, interpolated", 16, 0, 0, 0, 2, 100, true},
      {"plain, alternating, 8 kHz", 8, 0, 0, 2, 4, 60, true},
      {"delayed 1 path, warped, 16 kHz", 16, 1, 983 * 16, 0, 4, 100, true},
      {"delayed 2 paths, 12 kHz", 12, 2, 983 * 12, 2, 1, 90, true},
      {"delayed 4 paths, voiced, lag 20", 16, 4, 983 * 16, 0, 4, 20, true},
      {"delayed 4 paths, alternating, 24 kHz", 24, 4, 983 * 24, 2, 3, 200, true},
  };
  for (const SilkNsqCase& c : cases) {
    SCOPED_TRACE(c.what);
    SilkEncoderState encoder;
    encoder.rateKhz = c.rateKhz;
    encoder.frameLength = 20 * c.rateKhz;
    encoder.subframeLength = 5 * c.rateKhz;
    encoder.predictionOrder = c.rateKhz == 8 ? 10 : 16;
    encoder.shapingOrder = 16;
    encoder.warpingQ16 = c.warpQ16;
    encoder.delayedDecisionStates = c.states;
    // Declared outside the frame loop, since both sides must carry their histories from one frame
    // to the next.
    SilkNsqState nsq;
    SilkDecoderState decoder;
    SilkResetDecoder(&decoder);
    SilkSetDecoderRate(&decoder, c.rateKhz);
    const int frames = 8;
    const int length = encoder.frameLength;
    const auto x = SilkNsqInput(c.rateKhz, frames, c.lag);
    double signal = 0, noise = 0;
    for (int f = 0; f < frames; ++f) {
      const int16_t* frame = x.data() + 64 + f * length;
      auto control = SilkNsqControl(c, encoder, frame, f);
      // The fill of 99 is above the limit of 64, so a sample the quantiser leaves unwritten fails
      // the range check below.
      std::vector<int8_t> pulses(length, 99);
      if (c.states == 0) {
        SilkNoiseShapeQuantise(encoder, &control, &nsq, frame, pulses.data());
      } else {
        SilkNoiseShapeQuantiseDelayed(encoder, &control, &nsq, frame, pulses.data());
      }
      for (int8_t p : pulses) ASSERT_LE(std::abs(p), 64);
      SilkDecoderFrameParams params;
      std::copy(control.pitchLags, control.pitchLags + 4, params.pitchLags);
      std::copy(control.gainsQ16, control.gainsQ16 + 4, params.gainsQ16);
      // Read after quantising: the delayed quantiser replaces the seed with the winning path's,
      // and the decoder must dither with that one.
      params.seed = control.indices.seed;
      std::copy(&control.lpcQ12[0][0], &control.lpcQ12[0][0] + 32, &params.lpcQ12[0][0]);
      if (c.interpolation == 4)
        std::copy(control.lpcQ12[1], control.lpcQ12[1] + 16, params.lpcQ12[0]);
      std::copy(control.ltpTapsQ14, control.ltpTapsQ14 + 20, params.ltpTapsQ14);
      params.ltpScaleQ14 = control.ltpScaleQ14;
      params.signalType = control.indices.signalType;
      params.offsetType = control.indices.offsetType;
      params.nlsfInterpolation = c.interpolation;
      std::vector<int32_t> wide(pulses.begin(), pulses.end());
      std::vector<int16_t> decoded(length);
      SilkDecodeCore(&decoder, &params, decoded.data(), wide.data());
      // The core decoder is called directly, so the test itself stores the frame as the history
      // that the next frame's long-term prediction reads.
      std::copy(decoded.begin(), decoded.end(), decoder.outputHistory);
      // Equality is exact, and the assertion ends the test at the first bad frame, because later
      // frames would inherit the difference.
      ASSERT_EQ(decoded, std::vector<int16_t>(nsq.output, nsq.output + length)) << "frame " << f;
      if (!c.shaping) {
        for (int i = 0; i < length; ++i) {
          signal += double(frame[i]) * frame[i];
          noise += double(frame[i] - decoded[i]) * (frame[i] - decoded[i]);
        }
      }
    }
    // Without shaping the output follows the input within the quantiser's noise.
    if (!c.shaping) {
      // 15 dB means signal energy of about 32 times the error energy, summed over the eight
      // frames.
      EXPECT_GT(10 * std::log10(signal / noise), 15);
    }
  }
}

TEST(SilkNoiseShapeQuantiser, DecisionDelayFollowsTheShortestLag) {
  SilkEncoderState encoder;  // 16 kHz: subframes of 80
  SilkNsqState nsq;
  SilkEncoderFrameControl voiced;
  voiced.indices.signalType = 0;
  for (int32_t& lag : voiced.pitchLags) lag = 100;
  EXPECT_EQ(SilkDelayedDecisionDelay(encoder, voiced, nsq), 32);
  // One short lag sets the delay for the whole frame: 20 - 3 = 17.
  voiced.pitchLags[2] = 20;
  EXPECT_EQ(SilkDelayedDecisionDelay(encoder, voiced, nsq), 17);
  SilkEncoderFrameControl unvoiced;
  unvoiced.indices.signalType = 1;
  // An unvoiced frame takes its limit from the lag kept in the state: 30 - 3 = 27.
  nsq.previousLag = 30;
  EXPECT_EQ(SilkDelayedDecisionDelay(encoder, unvoiced, nsq), 27);
  // A lag of 0 means there is none, so it sets no limit and the full 32 applies.
  nsq.previousLag = 0;
  EXPECT_EQ(SilkDelayedDecisionDelay(encoder, unvoiced, nsq), 32);
}

TEST(SilkNoiseShapeQuantiser, PlainThresholdsAndGainEdges) {
  // A constant input on zero filters: the first sample's scaled residual decides its pulse (the
  // first dither sign of seed 0 is positive). Lambda 1024 and the unvoiced offsets 100 and 256
  // (Q10) put the thresholds at -2048, -924 and 1024.
  struct Case {
    const char* what;
    int32_t inputQ0;
    int32_t gainQ16;
    int32_t offsetType;
    int want;
  };
  // The inverse of a gain of 1.0 would be 65536 in Q16; the cap at 32767 halves the input instead.
  // So -3 becomes about -1536 in Q10, between -2048 and -924, and 3 becomes about 1536, above
  // 1024. An input of 100 lands near 50 steps, and taking off the offset of 256/1024 leaves 49.75,
  // hence 49.
  const Case cases[] = {
      {"between the middle thresholds: 0", 0, 65536, 0, 0},
      {"between the low thresholds: -1", -3, 65536, 0, -1},
      {"above the high threshold: 1", 3, 65536, 0, 1},
      {"a large input saturates at 64", 30000, 65536, 0, 64},
      {"a gain of 1.0: the inverse stops at 32767", 100, 65536, 1, 49},
      {"a zero gain is inverted as the smallest gain", 100, 0, 1, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilkEncoderState encoder;
    encoder.predictionOrder = 16;
    encoder.shapingOrder = 16;
    SilkEncoderFrameControl control;
    control.indices.signalType = 1;
    control.indices.offsetType = c.offsetType;
    control.lambdaQ10 = 1024;
    for (auto& g : control.gainsQ16) g = c.gainQ16;
    SilkNsqState nsq;
    nsq.previousLag = 0;
    std::vector<int16_t> x(320, static_cast<int16_t>(c.inputQ0));
    std::vector<int8_t> pulses(320);
    SilkNoiseShapeQuantise(encoder, &control, &nsq, x.data(), pulses.data());
    // The inverse gain kept for the next frame must respect the cap too, even when the gain was
    // zero.
    EXPECT_LE(nsq.previousInverseGainQ16, 32767);
    EXPECT_EQ(pulses[0], c.want);
  }
}

}  // namespace
}  // namespace tessaromedia
