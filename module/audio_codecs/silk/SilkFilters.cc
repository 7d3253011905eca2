/*
 * Runs the second-order sections over 16-bit samples and works out the coefficients for the two
 * encoder filters. The variable high-pass turns recent pitch into a smoothed cut-off and designs
 * its section anew for each frame, while the transition low-pass slides through a table as its
 * frame counter advances; both then run the Q28 section. Estimates, counter and filter memory live
 * in the caller's state, so the frames of a stream must be passed in order, one call per frame.
 */
#include "module/audio_codecs/silk/SilkFilters.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// Transition low-pass rows (b0, b1, b2, a1, a2), Q28, from the widest pass band to the narrowest.
constexpr int32_t kTransitionRows = 5;
// In every row b1 is close to 2 * b0, which puts a double zero near half the sampling rate, and
// the gain at 0 Hz is about 0.989. That gain survives linear interpolation between rows, so the
// level of low frequencies holds steady during a transition.
constexpr int32_t kTransitionTable[kTransitionRows][5] = {
    {250767114, 501534038, 250767114, 506393414, 239854379},
    {209867381, 419732057, 209867381, 411067935, 169683996},
    {170987846, 341967853, 170987846, 306733530, 116694253},
    {131531482, 263046905, 131531482, 185807084, 77959395},
    {89306658, 178584282, 89306658, 35497197, 57401098},
};

constexpr int32_t kLog2Of80HzQ7 = 809;
constexpr int32_t kMinCutoffHz = 80;
constexpr int32_t kMaxCutoffHz = 150;
constexpr int32_t kMaxDeltaQ7 = 51;  // 0.4 in Q7

}  // namespace

void SilkBiquad(const int16_t* in, const int16_t* bQ13, const int16_t* aQ13, int32_t* memory,
                int16_t* out, int count) {
  const int32_t minusA1 = -aQ13[0];
  const int32_t minusA2 = -aQ13[1];
  int32_t s0 = memory[0];
  int32_t s1 = memory[1];
  for (int i = 0; i < count; ++i) {
    const int32_t x = in[i];
    const int32_t y = SilkAdd32(s0, x * bQ13[0]);
    // A Q13 output times a Q13 coefficient, less the 16 bits the multiply drops, is Q10; the shift
    // by 3 restores Q13. s0 must take the old s1 before the next line replaces it.
    s0 = SilkAdd32(SilkAdd32(s1, x * bQ13[1]), SilkLsh32(SilkMulW16(y, minusA1), 3));
    s1 = SilkAdd32(SilkLsh32(SilkMulW16(y, minusA2), 3), x * bQ13[2]);
    out[i] = static_cast<int16_t>(SilkSat16(SilkAdd32(SilkRoundShift(y, 13), 1)));
  }
  memory[0] = s0;
  memory[1] = s1;
}

void SilkBiquadQ28(const int16_t* in, const int32_t* bQ28, const int32_t* aQ28, int32_t* memory,
                   int16_t* out, int count) {
  const int32_t minusA1 = SilkSub32(0, aQ28[0]);
  const int32_t minusA2 = SilkSub32(0, aQ28[1]);
  // Splits each Q28 coefficient into 14 low bits and a signed upper part so that both fit the
  // 16-bit multiplier; this needs magnitudes below 2.0. For example, 1.5 is 402653184, giving 0
  // and 24576.
  const int32_t lower1 = minusA1 & 0x3FFF, upper1 = minusA1 >> 14;
  const int32_t lower2 = minusA2 & 0x3FFF, upper2 = minusA2 >> 14;
  int32_t s0 = memory[0];
  int32_t s1 = memory[1];
  for (int i = 0; i < count; ++i) {
    const int32_t x = in[i];
    const int32_t y = SilkLsh32(SilkAdd32(s0, SilkMulW16(bQ28[0], x)), 2);
    s0 = SilkAdd32(s1, SilkRoundShift(SilkMulW16(y, lower1), 14));
    s0 = SilkAdd32(s0, SilkMulW16(y, upper1));
    s0 = SilkAdd32(s0, SilkMulW16(bQ28[1], x));
    s1 = SilkRoundShift(SilkMulW16(y, lower2), 14);
    s1 = SilkAdd32(s1, SilkMulW16(y, upper2));
    s1 = SilkAdd32(s1, SilkMulW16(bQ28[2], x));
    // Adding 16383 before the shift rounds up: a Q14 value of 1 gives 1, and -1 gives 0.
    out[i] = static_cast<int16_t>(SilkSat16(SilkAdd32(y, 16383) >> 14));
  }
  memory[0] = s0;
  memory[1] = s1;
}

int32_t SilkVariableHighPass(SilkVariableHighPassState* state,
                             const SilkVariableHighPassInput& input, int16_t* out,
                             const int16_t* in, int count) {
  int32_t* smoothed = state->smoothedQ15;
  // Unvoiced frames leave the first estimate alone, and the lag test also prevents a division by
  // zero.
  if (input.previousSignalType == 0 && input.previousLag > 0) {
    const int32_t pitchHzQ16 = (input.rateKhz * 1000 << 16) / input.previousLag;
    // Subtracting 2048, 16 in Q7, removes the Q16 scale from the logarithm: lag 100 at 16 kHz is
    // 160 Hz, about 937.
    int32_t p = SilkLinToLogQ7(pitchHzQ16) - 2048;
    const int32_t q = input.lowBandQualityQ15;
    // The squared quality pulls the target towards 80 Hz, almost fully at q near 32767; the last
    // term adds up to 38 when quality is low.
    p = p - SilkMulW16(SilkMulW16(q << 2, q), p - kLog2Of80HzQ7) + ((19661 - q) >> 9);
    int32_t delta = p - (smoothed[0] >> 8);
    // Downward moves count triple, so the estimate settles near the lowest pitch. The limit
    // applies afterwards: -20 becomes -60, then -51.
    if (delta < 0) delta *= 3;
    delta = std::clamp(delta, -kMaxDeltaQ7, kMaxDeltaQ7);
    smoothed[0] += SilkMulW16(delta * (input.speechActivityQ8 << 1), 6554);
  }
  // The second smoother moves 1.5% of the gap on every frame, voiced or not.
  smoothed[1] += SilkMulW16(smoothed[0] - smoothed[1], 983);
  const int32_t cutoffHz = std::clamp(SilkLogQ7ToLin(smoothed[1] >> 8), kMinCutoffHz, kMaxCutoffHz);
  const int32_t fcQ19 = (1482 * cutoffHz) / input.rateKhz;
  const int32_t r = (1 << 28) - 471 * fcQ19;
  // The numerator r(1 - 2z^-1 + z^-2) has a double zero at 0 Hz, so a constant input is removed.
  const int32_t b[3] = {r, -2 * r, r};
  const int32_t r22 = r >> 6;
  const int32_t a[2] = {SilkMulW32(r22, SilkMulW32(fcQ19, fcQ19) - (1 << 23)),
                        SilkMulW32(r22, r22)};
  SilkBiquadQ28(in, b, a, state->memory, out, count);
  return cutoffHz;
}

void SilkTransitionTaps(int32_t* bQ28, int32_t* aQ28, int32_t row, int32_t fractionQ16) {
  int32_t v[5];
  if (row >= kTransitionRows - 1) {
    std::memcpy(v, kTransitionTable[kTransitionRows - 1], sizeof(v));
  } else if (fractionQ16 <= 0) {
    std::memcpy(v, kTransitionTable[row], sizeof(v));
  } else {
    const int32_t* low = kTransitionTable[row];
    const int32_t* high = kTransitionTable[row + 1];
    for (int i = 0; i < 5; ++i) {
      // The multiplier takes a signed 16-bit factor, so fractions from 32768 up do not fit. Above
      // one half the step is taken back from the upper row: 49152 gives high + (low - high) / 4.
      if (fractionQ16 < 32768) {
        v[i] = low[i] + SilkMulW16(high[i] - low[i], fractionQ16);
      } else if (fractionQ16 == 32768) {
        v[i] = (low[i] + high[i]) >> 1;
      } else {
        v[i] = high[i] + SilkMulW16(low[i] - high[i], 65536 - fractionQ16);
      }
    }
  }
  std::memcpy(bQ28, v, 3 * sizeof(int32_t));
  std::memcpy(aQ28, v + 3, 2 * sizeof(int32_t));
}

void SilkTransitionLowPass(SilkTransitionState* state, int16_t* out, const int16_t* in, int count) {
  int32_t b[3], a[2];
  int32_t& n = state->counter;
  if (n > 0) {
    if (state->direction == 0) {
      if (n < kSilkTransitionNarrowingFrames) {
        // Each row lasts 32 frames: n = 40 gives t = 81920, row 1 and fraction 16384, a quarter of
        // the way to row 2.
        const int32_t t = n << 11;
        const int32_t row = t >> 16;
        SilkTransitionTaps(b, a, row, t - (row << 16));
        ++n;
      } else {
        SilkTransitionTaps(b, a, kTransitionRows - 1, 0);
      }
    } else {
      if (n < kSilkTransitionWideningFrames) {
        // Walks the table backwards at 64 frames a row: n = 100 gives t = 159744, row 2 and
        // fraction 28672.
        const int32_t t = (kSilkTransitionWideningFrames - n) << 10;
        const int32_t row = t >> 16;
        SilkTransitionTaps(b, a, row, t - (row << 16));
        ++n;
      } else {
        // Once widening is complete the widest filter stays in use until the caller resets the
        // counter.
        SilkTransitionTaps(b, a, 0, 0);
      }
    }
  }
  // b and a are set only when the counter is positive, so a zero counter has to take the copy
  // path, which leaves the filter memory as it was.
  if (n > 0) {
    SilkBiquadQ28(in, b, a, state->memory, out, count);
  } else if (out != in) {
    std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(count));
  }
}

}  // namespace tessaromedia
