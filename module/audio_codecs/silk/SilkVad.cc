/*
 * Judges how much a frame stands out from the background by comparing band energies with slowly
 * tracked noise floors. SilkVadMeasure splits the frame three times, the second and third time on
 * the preceding low half, sums band energies, lets VadTrackNoise update the floors and derives its
 * outputs from the energy above them. Filter memories, floors and smoothed ratios live in
 * SilkVadState, so frames must come in order and after SilkVadReset: a merely zero-initialised
 * state has zero biases, and silence would divide by zero in the tracker.
 */
#include "module/audio_codecs/silk/SilkVad.h"

#include <algorithm>

#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

constexpr int32_t kVadTiltWeights[kSilkVadBands] = {30000, 6000, -12000, -12000};
constexpr int32_t kVadMaxFrameLength = 480;

// Moves each band's noise floor towards its energy: fast while the energy is below the floor,
// slowly above it, and not at all from a jump of more than 9 dB.
void VadTrackNoise(SilkVadState* state, const int32_t* energy) {
  // Drops from 32767 at counter 15 to 16383 at 16 and 520 at 999, then to 0, so new floors settle
  // quickly. While it is the larger one, it overrides the rate chosen per band below.
  const int32_t floorCoefficient = state->counter < 1000 ? 32767 / ((state->counter >> 4) + 1) : 0;
  for (int b = 0; b < kSilkVadBands; ++b) {
    const int32_t e = SilkAddSat32(energy[b], state->noiseBias[b]);
    const int32_t inverse = INT32_MAX / e;
    const int32_t level = state->noiseLevel[b];
    int32_t coefficient;
    if (e > (level << 3)) {
      coefficient = 128;
    } else if (e < level) {
      coefficient = 1024;
    } else {
      // Level over energy scales the rate, which meets its neighbours at both ends: about 1023
      // when e equals the level, about 127 when e is eight times the level.
      coefficient = SilkMulW16(SilkMulW32(inverse, level), 2048);
    }
    coefficient = std::max(coefficient, floorCoefficient);
    state->inverseNoiseLevel[b] = SilkMulAddW16(
        state->inverseNoiseLevel[b], SilkSub32(inverse, state->inverseNoiseLevel[b]), coefficient);
    state->noiseLevel[b] = std::min(INT32_MAX / state->inverseNoiseLevel[b], 0xFFFFFF);
  }
  ++state->counter;
}

}  // namespace

int SilkVadReset(SilkVadState* state) {
  *state = SilkVadState{};
  for (int b = 0; b < kSilkVadBands; ++b) {
    state->noiseBias[b] = std::max(50 / (b + 1), 1);
    state->noiseLevel[b] = 100 * state->noiseBias[b];
    state->inverseNoiseLevel[b] = INT32_MAX / state->noiseLevel[b];
    state->smoothedRatioQ8[b] = 100 * 256;
  }
  state->counter = 15;
  return 0;
}

// Even samples pass through one first-order all-pass section and odd samples through another; half
// their sum is the low band, half their difference the high one. `low` may be the same array as
// `in`, as in the second split, because entry k is written after samples 2k and 2k + 1 are read.
void SilkVadFilterBank(const int16_t* in, int32_t* state, int16_t* low, int16_t* high, int n) {
  for (int k = 0; k < n / 2; ++k) {
    const int32_t a = SilkLsh32(in[2 * k], 10);
    int32_t y = SilkSub32(a, state[0]);
    int32_t t = SilkMulAddW16(y, y, -24290);
    const int32_t u1 = SilkAdd32(state[0], t);
    state[0] = SilkAdd32(a, t);
    const int32_t b = SilkLsh32(in[2 * k + 1], 10);
    y = SilkSub32(b, state[1]);
    t = SilkMulW16(y, 10788);
    const int32_t u2 = SilkAdd32(state[1], t);
    state[1] = SilkAdd32(b, t);
    low[k] = static_cast<int16_t>(SilkSat16(SilkRoundShift(SilkAdd32(u2, u1), 11)));
    high[k] = static_cast<int16_t>(SilkSat16(SilkRoundShift(SilkSub32(u2, u1), 11)));
  }
}

int SilkVadMeasure(SilkVadState* state, int32_t* activityQ8, int32_t* snrQ7, int32_t* qualityQ15,
                   int32_t* tiltQ15, const int16_t* frame, int frameLength) {
  const int n = std::min(frameLength, kVadMaxFrameLength);
  // Bands one after another: band 0 (n/8), band 1 (n/8), band 2 (n/4), band 3 (n/2).
  int16_t bands[kVadMaxFrameLength];
  int16_t lowHalf[kVadMaxFrameLength / 2];
  const int offsets[kSilkVadBands] = {0, n / 8, n / 4, n / 2};
  SilkVadFilterBank(frame, state->filterState1, lowHalf, bands + offsets[3], n);
  SilkVadFilterBank(lowHalf, state->filterState2, lowHalf, bands + offsets[2], n / 2);
  SilkVadFilterBank(lowHalf, state->filterState3, bands + offsets[0], bands + offsets[1], n / 4);

  // Halved first difference of the lowest band, which removes its DC.
  int16_t* lowest = bands;
  const int m = n / 8;
  if (m > 0) {
    const int16_t oldState = state->differentiatorState;
    lowest[m - 1] = static_cast<int16_t>(lowest[m - 1] >> 1);
    state->differentiatorState = lowest[m - 1];
    // Runs backwards because each difference needs its left neighbour halved but not yet
    // differenced. Halving first keeps the difference of two samples within 16 bits.
    for (int i = m - 1; i > 0; --i) {
      lowest[i - 1] = static_cast<int16_t>(lowest[i - 1] >> 1);
      lowest[i] = static_cast<int16_t>(lowest[i] - lowest[i - 1]);
    }
    lowest[0] = static_cast<int16_t>(lowest[0] - oldState);
  }

  // Band energies over three subframes of this frame, the previous frame's look-ahead subframe
  // and half of this frame's.
  int32_t energy[kSilkVadBands];
  for (int b = 0; b < kSilkVadBands; ++b) {
    const int length = n >> std::min(kSilkVadBands - b, 3);
    const int sub = length >> 2;
    const int16_t* x = bands + offsets[b];
    int32_t total = state->lastSubframeEnergy[b];
    for (int s = 0; s < 4; ++s) {
      int32_t sum = 0;
      for (int i = 0; i < sub; ++i) {
        // The shift bounds a square by 2^24, so even a 60-sample subframe of the top band fits in
        // 32 bits; the totals are what can saturate.
        const int32_t v = x[s * sub + i] >> 3;
        sum = SilkAddSat32(sum, v * v);
      }
      if (s < 3) {
        total = SilkAddSat32(total, sum);
      } else {
        total = SilkAddSat32(total, sum >> 1);
        state->lastSubframeEnergy[b] = sum;
      }
    }
    energy[b] = total;
  }

  VadTrackNoise(state, energy);

  int32_t ratioQ8[kSilkVadBands];
  int32_t sumSquared = 0;
  int32_t tilt = 0;
  for (int b = 0; b < kSilkVadBands; ++b) {
    const int32_t speech = energy[b] - state->noiseLevel[b];
    if (speech > 0) {
      // Shifting the energy left by 8 would overflow from 2^23 on, so louder bands divide by a
      // reduced floor instead.
      ratioQ8[b] = energy[b] < (1 << 23) ? (energy[b] << 8) / (state->noiseLevel[b] + 1)
                                         : energy[b] / ((state->noiseLevel[b] >> 8) + 1);
      int32_t snr = SilkLinToLogQ7(ratioQ8[b]) - 1024;
      sumSquared += SilkMul16(snr, snr);
      // Fades the tilt share of weak bands: at 2^18 the root is about 512, which halves the SNR,
      // and near 2^20 the factor approaches one.
      if (speech < (1 << 20)) {
        snr = SilkMulW16(SilkApproxRoot(speech) << 6, snr);
      }
      tilt = SilkMulAddW16(tilt, kVadTiltWeights[b], snr);
    } else {
      ratioQ8[b] = 256;
    }
  }
  *snrQ7 = static_cast<int16_t>(3 * SilkApproxRoot(sumSquared / kSilkVadBands));

  int32_t activity = SilkLogisticQ15(SilkMulW16(45000, *snrQ7) - 128);
  *tiltQ15 = (SilkLogisticQ15(tilt) - 16384) << 1;

  // Weighted by the energy above the noise floors, higher bands counting more. The sum is kept
  // in 64 bits: a loud frame must not wrap to a negative power.
  int64_t power = 0;
  for (int b = 0; b < kSilkVadBands; ++b) {
    power += static_cast<int64_t>(b + 1) *
             ((static_cast<int64_t>(energy[b]) - state->noiseLevel[b]) >> 4);
  }
  if (power <= 0) {
    activity >>= 1;
  } else if (power < 32768) {
    // The factor climbs from a half to one as power nears 32768, so it joins both neighbouring
    // cases without a step: power 8192 gives 0.75.
    activity = SilkMulW16(32768 + SilkApproxRoot(static_cast<int32_t>(power) << 15), activity);
  }
  *activityQ8 = std::min(activity >> 7, 255);

  // Quadratic in activity, so the smoothed ratios barely move in inactive frames and the quality
  // holds through pauses.
  const int32_t smoothing = SilkMulW16(4096, SilkMulW16(activity, activity));
  for (int b = 0; b < kSilkVadBands; ++b) {
    state->smoothedRatioQ8[b] =
        SilkMulAddW16(state->smoothedRatioQ8[b], ratioQ8[b] - state->smoothedRatioQ8[b], smoothing);
    const int32_t q = 3 * (SilkLinToLogQ7(state->smoothedRatioQ8[b]) - 1024);
    qualityQ15[b] = SilkLogisticQ15((q - 2048) >> 4);
  }
  return 0;
}

}  // namespace tessaromedia
