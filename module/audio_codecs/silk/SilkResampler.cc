/*
 * Converts 16-bit audio between sample rates in fixed point. Setup picks one main path for the
 * rate pair and derives block sizes and the read step; a run then passes the input through an
 * optional decimator, the main path and an optional up-sampler. The FIR paths move a Q16 read
 * position through a delay line, restart it at zero for each block and carry the line's last words
 * over to the next. Filter memory lives in the caller's state, so setup must succeed before the
 * first run and input must arrive in stream order. The pitch decimators need only a cleared word
 * array.
 */
#include "module/audio_codecs/silk/SilkResampler.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

// Two recursive coefficients (Q14), then 6 FIR taps per phase.
constexpr int16_t kDown3to4[20] = {-18249, -12532, -97, 284,  -495, 309,  10268,
                                   20317,  -94,    156, -48,  -720, 5984, 18278,
                                   -45,    -4,     237, -847, 2540, 14662};
constexpr int16_t kDown2to3[14] = {-11891, -12486, 20,  211,  -657, 688,  8423,
                                   15911,  -44,    197, -152, -653, 3855, 13015};
constexpr int16_t kDown1to2[8] = {2415, -13101, 158, -295, -400, 1265, 4832, 7968};
constexpr int16_t kDown3to8[20] = {13270, -13738, -294, -123, 747, 2043, 3339, 3995, -151, -311,
                                   414,   1583,   2947, 3877, -33, -389, 143,  1141, 2503, 3653};
constexpr int16_t kDown1to3[8] = {16643, -14000, -331, 19, 581, 1421, 2290, 2845};
// Pole-zero filters of the 44.1 kHz family.
constexpr int16_t kArma320to441[7] = {31454, 24746, -9706, -3386, -17911, -13243, 24797};
// In each of these tables six filter coefficients are followed by the output gain in Q16; here
// 11562 / 65536 is about 0.18.
constexpr int16_t kArma240to441[7] = {28721, 11254, 3189, -2546, -1495, -12618, 11562};
constexpr int16_t kArma160to441[7] = {23492, -6457, 14358, -4856, 14654, -13008, 4456};
constexpr int16_t kArma120to441[7] = {19311, -15569, 19489, -6950, 21441, -13559, 2370};
constexpr int16_t kArma80to441[7] = {13248, -23849, 24126, -9486, 26806, -14286, 1065};

constexpr int16_t kDecimate2of3Ar[2] = {-2797, -6507};
constexpr int16_t kDecimate1of3Ar[2] = {16777, -9792};

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
// Equals 10 ms at 48 kHz, the highest rate the main path sees, and sizes the stack buffers below;
// a larger block would overrun them.
constexpr int32_t kMaxBatch = 480;
constexpr int32_t kFracPhases = 144;
// Both line lengths must match the state's fir and firSamples arrays, because whole arrays are
// copied to and from the front of the lines.
constexpr int kDownFirLine = 12;
constexpr int kIirFirLine = 6;

int32_t Gcd(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// One all-pass section of the 2x filters: returns the section's output for input a and
// updates its state.
inline int32_t AllPass(int32_t* s, int32_t a, int32_t coefficient, bool plusInput) {
  const int32_t y = SilkSub32(a, *s);
  // A factor above one half does not fit a signed 16-bit Q16 value, so it is stored less 1 and the
  // whole y is added back: -25727 stands for 39809 / 65536, about 0.607.
  const int32_t t =
      plusInput ? SilkAdd32(y, SilkMulW16(y, coefficient)) : SilkMulW16(y, coefficient);
  const int32_t out = SilkAdd32(*s, t);
  *s = SilkAdd32(a, t);
  return out;
}

// The two all-pass branches of the 2x decimators for one pair of Q10 inputs.
inline int16_t Down2Pair(int32_t* s, int32_t a, int32_t b) {
  int32_t out = AllPass(&s[0], a, -25727, true);
  out = SilkAdd32(out, AllPass(&s[1], b, 9872, false));
  // Dropping 10 fraction bits and one more bit takes the mean of the two branches, which keeps a
  // constant input at its level.
  return static_cast<int16_t>(SilkSat16(SilkRoundShift(out, 11)));
}

// The scale is 28508 / 65536 × 2, about 0.87, for a Q10 input. It offsets the notch's gain of
// about 1.14 for a constant signal, leaving roughly 0.99 overall.
inline int16_t Up2FineOutput(int32_t w) {
  return static_cast<int16_t>(SilkSat16((SilkMulW16(w, 28508) + 256) >> 9));
}

int32_t RunMain(SilkResamplerState* state, int16_t* out, const int16_t* in, int32_t count) {
  switch (state->path) {
    case SilkResamplerPath::kCopy:
      return SilkResampleCopy(state, out, in, count);
    case SilkResamplerPath::kUp2Fine:
      return SilkResampleUp2Fine(state->iir, out, in, count);
    case SilkResamplerPath::kIirFir:
      return SilkResampleIirFir(state, out, in, count);
    case SilkResamplerPath::kDownFir:
      return SilkResampleDownFir(state, out, in, count);
    case SilkResamplerPath::kNone:
      break;
  }
  return 0;
}

// The main path for the inner rates: routine, FIR phases, coefficients and the 2x flags.
void ChoosePath(SilkResamplerState* state, int32_t in, int32_t out, int32_t* up2, int32_t* down2) {
  struct DownRatio {
    int32_t outFactor;
    int32_t inFactor;
    int32_t phases;
    const int16_t* table;
    int32_t down2;
  };
  // A row matches when outFactor × out equals inFactor × in, which avoids division: for 16000 to
  // 12000 Hz, 4 × 12000 equals 3 × 16000. The last two rows halve the input first, so 48000 to
  // 12000 Hz uses the 1:2 table at 24000 Hz.
  static constexpr DownRatio kDownRatios[] = {
      {4, 3, 3, kDown3to4, 0}, {3, 2, 2, kDown2to3, 0}, {2, 1, 1, kDown1to2, 0},
      {8, 3, 3, kDown3to8, 0}, {3, 1, 1, kDown1to3, 0}, {4, 1, 1, kDown1to2, 1},
      {6, 1, 1, kDown1to3, 1},
  };
  struct ArmaRatio {
    int32_t inFactor;
    const int16_t* table;
  };
  // Keyed by the output's share of 441: for 44100 to 16000 Hz, 441 × 16000 equals 160 × 44100.
  // These ratios filter at the input rate, so up2 stays kNone and both flags stay 0.
  static constexpr ArmaRatio kArmaRatios[] = {
      {80, kArma80to441},   {120, kArma120to441}, {160, kArma160to441},
      {240, kArma240to441}, {320, kArma320to441},
  };
  *up2 = 0;
  *down2 = 0;
  const SilkResamplerUp2 up2Kind =
      in <= 24000 ? SilkResamplerUp2::kFine : SilkResamplerUp2::kCoarse;
  // Has to come before the general up-sampling test, which would also accept an exact doubling and
  // send it through the interpolator.
  if (out == 2 * in) {
    state->path = SilkResamplerPath::kUp2Fine;
    return;
  }
  if (out > in) {
    state->path = SilkResamplerPath::kIirFir;
    state->up2 = up2Kind;
    *up2 = 1;
    return;
  }
  if (out == in) {
    state->path = SilkResamplerPath::kCopy;
    return;
  }
  for (const DownRatio& ratio : kDownRatios) {
    if (ratio.outFactor * out == ratio.inFactor * in) {
      state->path = SilkResamplerPath::kDownFir;
      state->firPhases = ratio.phases;
      state->coefficients = ratio.table;
      *down2 = ratio.down2;
      return;
    }
  }
  for (const ArmaRatio& ratio : kArmaRatios) {
    if (441 * out == ratio.inFactor * in) {
      state->path = SilkResamplerPath::kIirFir;
      state->coefficients = ratio.table;
      return;
    }
  }
  // Any other reduction, such as 48000 to 44100 Hz, shares the interpolator with the general
  // up-sampling case.
  state->path = SilkResamplerPath::kIirFir;
  state->up2 = up2Kind;
  *up2 = 1;
}

}  // namespace

int32_t SilkResamplerSetup(SilkResamplerState* state, int32_t rateIn, int32_t rateOut) {
  std::memset(state, 0, sizeof(*state));
  if (rateIn < kMinRate || rateIn > kMaxRate || rateOut < kMinRate || rateOut > kMaxRate) {
    return -1;
  }
  // After these shifts both inner rates are at most 48000 Hz: 192000 is divided by 4 and 96000 by
  // 2.
  state->preCount = rateIn > 96000 ? 2 : (rateIn > 48000 ? 1 : 0);
  state->postCount = rateOut > 96000 ? 2 : (rateOut > 48000 ? 1 : 0);
  if (state->preCount > 0 || state->postCount > 0) {
    // 192000 << 13 still fits 32 bits while a shift by 16 would not, so the last 3 bits are added
    // after the division and the loop makes up the loss. For 96000 to 16000 Hz this gives 10920,
    // raised to 10923, and a 960-sample block then yields 160 outputs rather than 159.
    int32_t ratio = ((rateOut << 13) / rateIn) << 3;
    while (SilkMulW32(ratio, rateIn) < rateOut) ++ratio;
    state->ratioQ16 = ratio;
    state->outerBatchSize = rateIn / 100;
    rateIn >>= state->preCount;
    rateOut >>= state->postCount;
  }
  state->batchSize = rateIn / 100;
  if (rateIn % 100 != 0) {
    // The read position restarts with each block, so a block should hold whole cycles of the rate
    // ratio. For 11025 to 16000 Hz the divisor is 25 and the cycle 441 samples, of which one fits
    // in 480; a cycle longer than 480 falls back to the maximum.
    const int32_t cycle = rateIn / Gcd(rateIn, rateOut);
    const int32_t cycles = kMaxBatch / cycle;
    state->batchSize = cycles > 0 ? cycles * cycle : kMaxBatch;
  }
  int32_t up2, down2;
  ChoosePath(state, rateIn, rateOut, &up2, &down2);
  state->input2x = up2 | down2;
  // The step is measured in samples of the line, hence the 2x flags. For 16000 to 24000 Hz it
  // starts at 87380 and is raised to 87382. Then 240 steps just pass the 320 doubled samples of a
  // 10 ms block, giving 240 outputs; with 87381 a 241st would be written beyond the caller's room.
  int32_t inverse = ((rateIn << (14 + up2 - down2)) / rateOut) << 2;
  while (SilkMulW32(inverse, rateOut << down2) < (rateIn << up2)) ++inverse;
  state->inverseRatioQ16 = inverse;
  // Set last, so that a state refused above keeps the zero from the clearing and is turned away by
  // the run call.
  state->valid = kSilkResamplerValid;
  return 0;
}

int32_t SilkResamplerRun(SilkResamplerState* state, int16_t* out, const int16_t* in,
                         int32_t count) {
  if (state->valid != kSilkResamplerValid) return -1;
  if (state->preCount == 0 && state->postCount == 0) {
    RunMain(state, out, in, count);
    return 0;
  }
  alignas(4) int16_t decimated[kMaxBatch];
  alignas(4) int16_t inner[kMaxBatch];
  while (count > 0) {
    const int32_t n = std::min(count, state->outerBatchSize);
    // m counts final outputs, after the post-stage. From 16000 to 96000 Hz a block has n = 160 and
    // m = 960, and the main path delivers 480 samples for the 2x stage to double.
    const int32_t m = SilkMulW16(state->ratioQ16, n);
    const int16_t* mainIn = in;
    if (state->preCount == 1) {
      SilkResampleDown2(state->preState, decimated, in, n);
      mainIn = decimated;
    } else if (state->preCount == 2) {
      SilkResampleDown4(state->preState, decimated, in, n);
      mainIn = decimated;
    }
    // Without a post-stage the main path writes straight to the caller's buffer.
    int16_t* mainOut = state->postCount > 0 ? inner : out;
    RunMain(state, mainOut, mainIn, n >> state->preCount);
    if (state->postCount == 1) {
      SilkResampleUp2Coarse(state->postState, out, inner, m >> 1);
    } else if (state->postCount == 2) {
      SilkResampleUp4(state->postState, out, inner, m >> 2);
    }
    in += n;
    out += m;
    count -= n;
  }
  return 0;
}

int32_t SilkResampleCopy(SilkResamplerState*, int16_t* out, const int16_t* in, int32_t count) {
  // memmove allows overlapping buffers, and a negative count copies nothing and returns 0.
  if (count > 0 && out != in) std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(count));
  return std::max(count, 0);
}

int32_t SilkResampleDown2(int32_t* s, int16_t* out, const int16_t* in, int32_t count) {
  // Inputs are used in pairs: 5 samples give 2 outputs, and the fifth neither reaches the output
  // nor enters the filter state.
  const int32_t outputs = count >> 1;
  for (int32_t k = 0; k < outputs; ++k) {
    out[k] = Down2Pair(s, SilkLsh32(in[2 * k], 10), SilkLsh32(in[2 * k + 1], 10));
  }
  return outputs;
}

int32_t SilkResampleDown4(int32_t* s, int16_t* out, const int16_t* in, int32_t count) {
  const int32_t outputs = count >> 2;
  for (int32_t k = 0; k < outputs; ++k) {
    // A sum shifted by 9 is the mean of two samples in Q10, so four inputs become two averages,
    // which the 2:1 filter reduces to one output.
    const int32_t a = SilkLsh32(in[4 * k] + in[4 * k + 1], 9);
    const int32_t b = SilkLsh32(in[4 * k + 2] + in[4 * k + 3], 9);
    out[k] = Down2Pair(s, a, b);
  }
  return outputs;
}

int32_t SilkResampleUp2Coarse(int32_t* s, int16_t* out, const int16_t* in, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t a = SilkLsh32(in[k], 10);
    // Both branches see the same input and differ only in their all-pass factor; their outputs
    // interleave to form the doubled rate.
    const int32_t even = AllPass(&s[0], a, 8102, false);
    const int32_t odd = AllPass(&s[1], a, -28753, true);
    out[2 * k] = static_cast<int16_t>(SilkSat16(SilkRoundShift(even, 10)));
    out[2 * k + 1] = static_cast<int16_t>(SilkSat16(SilkRoundShift(odd, 10)));
  }
  return 2 * std::max(count, 0);
}

int32_t SilkResampleUp4(int32_t* s, int16_t* out, const int16_t* in, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t a = SilkLsh32(in[k], 10);
    const int16_t even =
        static_cast<int16_t>(SilkSat16(SilkRoundShift(AllPass(&s[0], a, 8102, false), 10)));
    const int16_t odd =
        static_cast<int16_t>(SilkSat16(SilkRoundShift(AllPass(&s[1], a, -28753, true), 10)));
    // Each branch output is simply written twice, so only the first doubling is filtered.
    out[4 * k] = out[4 * k + 1] = even;
    out[4 * k + 2] = out[4 * k + 3] = odd;
  }
  return 4 * std::max(count, 0);
}

int32_t SilkResampleUp2Fine(int32_t* s, int16_t* out, const int16_t* in, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t a = SilkLsh32(in[k], 10);
    // Even output: two all-pass sections, then the notch on s4 and s5.
    int32_t u = AllPass(&s[0], a, 4280, false);
    int32_t v = AllPass(&s[1], u, -31809, true);
    // The notch runs at the output rate, with s4 and s5 swapping roles between even and odd
    // outputs. This half must therefore use s4 as the previous odd output left it, and update s5
    // only after v and w have read it.
    v = SilkAdd32(v, SilkAdd32(SilkMulW16(s[5], 13107), SilkMulW16(s[4], -3604)));
    int32_t w = SilkAdd32(v, SilkMulW16(s[4], 7864));
    s[5] = SilkSub32(v, s[5]);
    out[2 * k] = Up2FineOutput(w);
    // Odd output: the other branch, the notch's states exchanged.
    u = AllPass(&s[2], a, 16295, false);
    v = AllPass(&s[3], u, -11521, true);
    v = SilkAdd32(v, SilkAdd32(SilkMulW16(s[4], 13107), SilkMulW16(s[5], -3604)));
    w = SilkAdd32(v, SilkMulW16(s[5], 7864));
    s[4] = SilkSub32(v, s[4]);
    out[2 * k + 1] = Up2FineOutput(w);
  }
  return 2 * std::max(count, 0);
}

void SilkResamplerAr2(int32_t* s, int32_t* outQ8, const int16_t* in, const int16_t* a,
                      int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t out = SilkAdd32(s[0], SilkLsh32(in[k], 8));
    outQ8[k] = out;
    // The product drops 16 bits, so the extra shift by 2 makes the Q14 coefficients come out at
    // the right scale.
    const int32_t z = SilkLsh32(out, 2);
    s[0] = SilkAdd32(s[1], SilkMulW16(z, a[0]));
    s[1] = SilkMulW16(z, a[1]);
  }
}

void SilkResamplerArma4(int32_t* s, int16_t* out, const int16_t* in, const int16_t* c,
                        int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t q = SilkLsh32(in[k], 8);
    // The states are held in Q6, two bits below the Q8 signal, because a Q14 coefficient times a
    // Q8 value loses 16 bits.
    const int32_t o1 = SilkAdd32(q, SilkLsh32(s[0], 2));
    const int32_t o2 = SilkAdd32(o1, SilkLsh32(s[2], 2));
    // s[0] and s[2] must take in the old s[1] and s[3] before the two lines below replace them.
    s[0] = SilkAdd32(s[1], SilkAdd32(SilkMulW16(q, c[0]), SilkMulW16(o1, c[2])));
    s[2] = SilkAdd32(s[3], SilkAdd32(SilkMulW16(o1, c[1]), SilkMulW16(o2, c[4])));
    s[1] = SilkAdd32(q >> 2, SilkMulW16(o1, c[3]));
    s[3] = SilkAdd32(o1 >> 2, SilkMulW16(o2, c[5]));
    out[k] = static_cast<int16_t>(SilkSat16(SilkAdd32(SilkMulW16(o2, c[6]), 128) >> 8));
  }
}

int32_t SilkResampleDownFir(SilkResamplerState* state, int16_t* out, const int16_t* in,
                            int32_t count) {
  int32_t line[kDownFirLine + kMaxBatch];
  alignas(4) int16_t halved[kMaxBatch / 2 + 1];
  std::memcpy(line, state->fir, sizeof(state->fir));
  const int16_t* h = state->coefficients;
  const int32_t phases = state->firPhases;
  const int32_t step = state->inverseRatioQ16;
  int32_t written = 0;
  // With the 2x pre-decimator an output needs two inputs, so the loop stops at a single leftover
  // sample; without it the loop runs until nothing is left.
  while (count > state->input2x) {
    int32_t n = std::min(count, state->batchSize);
    const int16_t* block = in;
    if (state->input2x) {
      SilkResampleDown2(state->down2, halved, in, n);
      block = halved;
      in += n;
      count -= n;
      n >>= 1;
    } else {
      in += n;
      count -= n;
    }
    SilkResamplerAr2(state->iir, line + kDownFirLine, block, h, n);
    const int32_t end = n << 16;
    for (int32_t index = 0; index < end; index += step) {
      // The position's whole part picks the window and its fraction the phase. From 16000 to 12000
      // Hz the positions are 0, 1.33, 2.67 and 4. The last window starts at n - 1 at the latest,
      // so its 12 words stay inside the line.
      const int32_t* l = line + (index >> 16);
      int32_t sum = 0;
      // A single phase is symmetric about the window's centre, so words with equal taps are added
      // first and six products cover twelve words.
      if (phases == 1) {
        for (int j = 0; j < 6; ++j)
          sum = SilkAdd32(sum, SilkMulW16(SilkAdd32(l[j], l[11 - j]), h[2 + j]));
      } else {
        // With 3 phases and a step of 87382 the second position has the fraction 21846, and 21846
        // × 3 >> 16 is 1. A step rounded down to 87381 would give 65535 >> 16, which is 0 and the
        // wrong phase.
        const int32_t k = SilkMulW16(index & 0xFFFF, phases);
        const int16_t* first = h + 2 + 6 * k;
        // The right half of a phase is the left half of the opposite phase read backwards: phase 0
        // pairs with phase 2, and phase 1 with itself.
        const int16_t* second = h + 2 + 6 * (phases - 1 - k);
        for (int j = 0; j < 6; ++j) {
          sum = SilkAdd32(sum,
                          SilkAdd32(SilkMulW16(l[j], first[j]), SilkMulW16(l[11 - j], second[j])));
        }
      }
      out[written++] = static_cast<int16_t>(SilkSat16(SilkRoundShift(sum, 6)));
    }
    // Has to wait until the block's outputs are made, as it overwrites the start of the line with
    // the 12 words the next block's windows begin with.
    std::memmove(line, line + n, sizeof(int32_t) * kDownFirLine);
  }
  std::memcpy(state->fir, line, sizeof(state->fir));
  return written;
}

int32_t SilkResampleIirFir(SilkResamplerState* state, int16_t* out, const int16_t* in,
                           int32_t count) {
  // Room for the 6 carried samples and a full block at twice the rate, 960 samples.
  alignas(4) int16_t line[kIirFirLine + 2 * kMaxBatch];
  std::memcpy(line, state->firSamples, sizeof(state->firSamples));
  const int32_t step = state->inverseRatioQ16;
  const int32_t shift2x = state->input2x;
  int32_t written = 0;
  while (count > 0) {
    const int32_t n = std::min(count, state->batchSize);
    if (shift2x) {
      if (state->up2 == SilkResamplerUp2::kFine) {
        SilkResampleUp2Fine(state->iir, line + kIirFirLine, in, n);
      } else {
        SilkResampleUp2Coarse(state->iir, line + kIirFirLine, in, n);
      }
    } else {
      SilkResamplerArma4(state->iir, line + kIirFirLine, in, state->coefficients, n);
    }
    // The up-samplers fill two line samples per input, so the end of the walk and the carry-over
    // below count doubled samples.
    const int32_t samples = n << shift2x;
    const int32_t end = samples << 16;
    for (int32_t index = 0; index < end; index += step) {
      const int16_t* l = line + (index >> 16);
      // The fraction is cut to one of 144 rows: 21846 × 144 >> 16 is 48, and the right half of the
      // window then uses row 95 in reverse.
      const int32_t k = SilkMulW16(index & 0xFFFF, kFracPhases);
      const int16_t* f = kSilkResamplerFracFir[k];
      const int16_t* g = kSilkResamplerFracFir[kFracPhases - 1 - k];
      const int32_t sum =
          l[0] * f[0] + l[1] * f[1] + l[2] * f[2] + l[3] * g[2] + l[4] * g[1] + l[5] * g[0];
      out[written++] = static_cast<int16_t>(SilkSat16(SilkRoundShift(sum, 15)));
    }
    std::memmove(line, line + samples, sizeof(int16_t) * kIirFirLine);
    in += n;
    count -= n;
  }
  std::memcpy(state->firSamples, line, sizeof(state->firSamples));
  return written;
}

namespace {

// The pitch decimators' frame: batches of at most 480 samples through the recursive section into
// a line after `saved` words kept from the last call; `step` makes the outputs of each `stride`
// line positions.
template <int kSaved, int kStride, typename Step>
int32_t Decimate(int32_t* state, int16_t* out, const int16_t* in, int32_t count, const int16_t* ar,
                 Step step) {
  int32_t line[kSaved + kMaxBatch];
  std::memcpy(line, state, sizeof(int32_t) * kSaved);
  int32_t written = 0;
  while (count > 0) {
    const int32_t n = std::min(count, kMaxBatch);
    // The recursive section's two words sit right behind the saved FIR words in the caller's
    // array, which is why the state needs kSaved + 2 words.
    SilkResamplerAr2(state + kSaved, line + kSaved, in, ar, n);
    const int32_t* l = line;
    // A step needs three new positions, so 1 or 2 left at the end give no output. A full batch of
    // 480 divides evenly into 160 steps, and only a last, shorter batch can leave a remainder.
    for (int32_t left = n; left > 2; left -= kStride, l += kStride) step(l, out, &written);
    std::memmove(line, line + n, sizeof(int32_t) * kSaved);
    in += n;
    count -= n;
  }
  std::memcpy(state, line, sizeof(int32_t) * kSaved);
  return written;
}

inline int16_t Decimated(int32_t sum) {
  return static_cast<int16_t>(SilkSat16(SilkRoundShift(sum, 6)));
}

}  // namespace

int32_t SilkDecimate2of3(int32_t* state, int16_t* out, const int16_t* in, int32_t count) {
  return Decimate<4, 3>(
      state, out, in, count, kDecimate2of3Ar, [](const int32_t* l, int16_t* o, int32_t* written) {
        o[(*written)++] =
            Decimated(SilkAdd32(SilkAdd32(SilkMulW16(l[0], 4697), SilkMulW16(l[1], 10739)),
                                SilkAdd32(SilkMulW16(l[2], 8276), SilkMulW16(l[3], 1567))));
        // The same four taps in reverse, one word later, form the second output, so three inputs
        // give two.
        o[(*written)++] =
            Decimated(SilkAdd32(SilkAdd32(SilkMulW16(l[1], 1567), SilkMulW16(l[2], 8276)),
                                SilkAdd32(SilkMulW16(l[3], 10739), SilkMulW16(l[4], 4697))));
      });
}

int32_t SilkDecimate1of3(int32_t* state, int16_t* out, const int16_t* in, int32_t count) {
  return Decimate<6, 3>(
      state, out, in, count, kDecimate1of3Ar, [](const int32_t* l, int16_t* o, int32_t* written) {
        // The six taps are symmetric, so equal-weight words are added first and three products
        // give one output per three inputs.
        o[(*written)++] = Decimated(SilkAdd32(SilkAdd32(SilkMulW16(SilkAdd32(l[0], l[5]), 890),
                                                        SilkMulW16(SilkAdd32(l[1], l[4]), 1614)),
                                              SilkMulW16(SilkAdd32(l[2], l[3]), 2148)));
      });
}

}  // namespace tessaromedia
