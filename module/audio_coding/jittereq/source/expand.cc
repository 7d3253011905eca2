/*
 * Conceals missing audio by repeating the last pitch period of the history, mixed with filtered
 * noise, and adds background noise modelled from quiet passages. The first TessaroJitterEQ_Expand
 * of a loss analyses the history; following calls reuse that analysis, vary the lag and fade the
 * result. consecutiveExpands separates the two cases and also steers how fast the fade runs.
 * TessaroJitterEQ_BgnUpdate maintains the noise model that the concealment later plays.
 * JitterEq_ExpandInit has to run before either, once fsMult is set.
 */
#include <cstring>

#include "common_audio/signal_processing/spl_arithmetic.h"
#include "common_audio/signal_processing/spl_filters.h"
#include "common_audio/signal_processing/spl_lpc.h"
#include "common_audio/signal_processing/spl_min_max.h"
#include "common_audio/signal_processing/spl_vectors.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/signal_helpers.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

namespace tessaromedia {

namespace {

constexpr int16_t kUnity = 16384;  // 1.0 in Q14
// Sizes with the suffix 8k count samples at 8 kHz and are multiplied by fsMult before use; 20
// samples are 2.5 ms.
constexpr int kMinLag8k = 20;
constexpr int kDistortionSpread8k = 4;
constexpr int kArSamples8k = 160;
constexpr int kArGainSamples = 128;
constexpr int kRandomExtra = 30;
constexpr int16_t kMuteForOverlap = 820;  // 0.05 in Q14
constexpr int16_t kVoicedForOverlap = 8192;
constexpr int16_t kVoicingThreshold = 7875;
constexpr int kLongLossExpands = 200;
constexpr int16_t kBgnStartEnergy = 2500;
constexpr int32_t kBgnStartMinEnergy = 500000;
constexpr int16_t kBgnStartScale = 20000;
constexpr int16_t kBgnStartScaleShift = 24;
constexpr int kBgnSamples = 256;
constexpr int kBgnResidualSamples = 64;
constexpr int32_t kMinEnergyGrowth = 229;  // 1 + 229 / 65536 per update
constexpr int kMaxEnergyDecayShift = 10;

// Minimum mute slopes (Q20 per sample) by fsMult 1, 2, 4.
constexpr int16_t kSlopeAfterThird[3] = {1049, 524, 262};
// 2097 in Q20 is a drop of 0.002 per sample, or 16 % over 10 ms at 8 kHz. The entries halve as the
// rate doubles, so the fade takes the same time at each rate.
constexpr int16_t kSlopeAfterSeventh[3] = {2097, 1048, 524};
constexpr int16_t kSlopeNoisy[3] = {5243, 2621, 1310};
// Fade-out of the background noise after a long loss in mode 1.
constexpr int16_t kNoiseFadeSlope[3] = {-32, -16, -8};

// Maps the multipliers 1, 2 and 4 to the table indices 0, 1 and 2.
int FsIndex(int fsMult) { return fsMult == 4 ? 2 : fsMult - 1; }

int16_t ClampW16(int32_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}

// Cross-fade weights of the overlap (Q15) at 8, 16, 32 kHz: start and step per sample.
void OverlapWeights(int rate, int32_t& start, int32_t& step) {
  // For N overlap samples the history's weight starts at N / (N + 1) and falls by 1 / (N + 1). At
  // 8 kHz 27307 is 5/6 of 32768 and 5461 is 1/6.
  if (rate == 32000) {
    start = 31208;
    step = 1560;
  } else if (rate == 16000) {
    start = 29789;
    step = 2979;
  } else {
    start = 27307;
    step = 5461;
  }
}

// Both lags must be positive; otherwise role 2 falls back to a search of its own.
bool SlaveHasLags(const JitterEqMasterSlaveInfo& info) {
  return info.role == 2 && info.expandDistortionLag > 0 && info.expandCorrelationLag > 0;
}

// Three pitch candidates from the 4 kHz correlation, each refined by the least waveform
// distortion; the best ratio of correlation to distortion wins.
void FindLags(JitterEqSignalState& s, int& distortionLag, int& correlationLag) {
  const int fs = s.fsMult;
  int16_t correlation[kCorrelationLags4k];
  const int lags = JitterEq_Correlation4k(s, correlation);
  int16_t positions[3];
  int16_t values[3];
  JitterEq_PeakSearch(correlation, lags, 3, fs, positions, values);

  const int16_t* end = s.history + s.endIndex;
  int candidates[3];
  int bestLags[3];
  int32_t distortions[3];
  for (int i = 0; i < 3; ++i) {
    // Peak positions count from the shortest lag, so that lag is added back before the range
    // around the candidate is limited.
    candidates[i] = positions[i] + kMinLag8k * fs;
    int lo = candidates[i] - kDistortionSpread8k * fs;
    if (lo < kMinLag8k * fs) lo = kMinLag8k * fs;
    int hi = candidates[i] + kDistortionSpread8k * fs;
    if (hi > kExpandMaxLag8k * fs - 1) hi = kExpandMaxLag8k * fs - 1;
    // A candidate near the upper limit could leave an empty range, so it shrinks to the single lag
    // lo.
    if (hi < lo) hi = lo;
    JitterEq_MinDistortion(end, lo, hi, kMinLag8k * fs, bestLags[i], distortions[i]);
  }
  const int32_t largest = TessaroSpl_MaxAbsValueW32(distortions, 3);
  // Brings the largest distortion below 2^15. Using one shift for all three keeps their ratios
  // comparable.
  int shift = 16 - TessaroSpl_NormW32(largest);
  if (shift < 0) shift = 0;
  int32_t scaled[3];
  for (int i = 0; i < 3; ++i) scaled[i] = distortions[i] >> shift;
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    // The ratios are compared by cross-multiplying, so a distortion of 0 needs no special case. A
    // peak of 8000 with distortion 2 beats 9000 with 3, because 8000 × 3 > 9000 × 2. Ties keep the
    // earlier peak.
    if (static_cast<int64_t>(values[i]) * scaled[best] >
        static_cast<int64_t>(values[best]) * scaled[i]) {
      best = i;
    }
  }
  // Both lags come from the same winner: the first is refined by distortion, the second is the
  // plain correlation peak.
  distortionLag = bestLags[best];
  correlationLag = candidates[best];
}

// The voicing of the last period: the best normalised correlation between the lags.
int16_t VoicingCorrelation(const JitterEqSignalState& s, int e, int d) {
  const int fs = s.fsMult;
  int length = e + 10;
  if (length > kExpandMaxLag8k * fs) length = kExpandMaxLag8k * fs;
  // The window is at least 60 × fsMult samples even for short lags: a lag of 40 at 8 kHz would
  // give 50 and is raised to 60.
  if (length < 60 * fs) length = 60 * fs;
  const int16_t* segment = s.history + s.endIndex - length;
  const int lo = e < d ? e : d;
  const int hi = e < d ? d : e;
  int bestLag = lo;
  int64_t bestCorrelation = INT64_MIN;
  // Raw correlations suffice to choose the lag; the normalisation happens once, for the winner.
  // With equal lags the loop runs a single time.
  for (int lag = lo; lag <= hi; ++lag) {
    int64_t correlation = 0;
    for (int j = 0; j < length; ++j) {
      correlation += static_cast<int32_t>(segment[j]) * segment[j - lag];
    }
    if (correlation > bestCorrelation) {
      bestCorrelation = correlation;
      bestLag = lag;
    }
  }
  int64_t correlation = 0;
  int64_t energyNow = 0;
  int64_t energyLagged = 0;
  JitterEq_CorrelationAndEnergies(segment, segment - bestLag, length, correlation, energyNow,
                                  energyLagged);
  return JitterEq_CorrelationCoefficientQ14(correlation, energyNow, energyLagged);
}

// The last period and the one before it, the older scaled to the newer's level. Returns the
// amplitude ratio newer / older in Q13.
int16_t BuildExpandVectors(JitterEqSignalState& s, int e) {
  JitterEqExpandState& x = s.expand;
  // The overlap is included because playback also needs the samples that are blended into the end
  // of the history. maxLag must therefore be set before this call.
  const int k = x.maxLag + x.overlapLength;
  const int16_t* newest = s.history + s.endIndex - k;
  const int16_t* older = newest - e;
  int64_t a = JitterEq_Energy64(newest, k);
  int64_t b = JitterEq_Energy64(older, k);
  std::memcpy(x.expandVector0, newest, sizeof(int16_t) * k);
  // If the energies differ by a factor of 4 or more, an amplitude factor of 2, the older period is
  // not used and both vectors hold the newest. The result is then pinned to 2.0 or 0.5 in Q13.
  // Passing this test also means b > a / 4, so b is not zero in the division below.
  if (a / 4 >= b || b / 4 >= a) {
    std::memcpy(x.expandVector1, newest, sizeof(int16_t) * k);
    return (a / 4 >= b && b != 0) ? 16384 : 4096;
  }
  // With both energies at most 2^36, a << 26 stays within 2^62 and fits int64_t.
  while (a > (int64_t{1} << 36) || b > (int64_t{1} << 36)) {
    a >>= 1;
    b >>= 1;
  }
  // The quotient is in Q26, so its root is in Q13: equal energies give 8192.
  const int32_t ratio = static_cast<int32_t>(JitterEq_Sqrt64(static_cast<uint64_t>((a << 26) / b)));
  for (int i = 0; i < k; ++i) {
    x.expandVector1[i] = ClampW16((older[i] * ratio + 4096) >> 13);
  }
  return static_cast<int16_t>(ratio);
}

// Spreads three lags from e toward d. With e = 40 and d = 45 they are 40, 42 and 43. None exceeds
// the larger of the two, which keeps start in TessaroJitterEQ_Expand from going negative.
void SetLags(JitterEqExpandState& x, int e, int d) {
  x.lags[0] = static_cast<int16_t>(e);
  if (e == d) {
    x.lags[1] = x.lags[2] = static_cast<int16_t>(e);
    return;
  }
  x.lags[1] = static_cast<int16_t>((e + d) >> 1);
  x.lags[2] = static_cast<int16_t>(e < d + 1 ? (e + d + 1) >> 1 : (e + d - 1) >> 1);
}

// Order-6 predictor of the last 160 × fsMult samples; all-pass when unstable.
void BuildArModel(JitterEqSignalState& s) {
  JitterEqExpandState& x = s.expand;
  const int n = kArSamples8k * s.fsMult;
  int32_t r[kArOrder + 1];
  int scale = 0;
  int16_t reflection[kArOrder];
  // The recursion runs only if the autocorrelation succeeded. On failure the filter becomes 4096,
  // which is 1.0 in Q12, followed by zeros.
  const bool stable =
      TessaroSpl_AutoCorrelation(s.history + s.endIndex - n, n, kArOrder, r, &scale) > 0 &&
      TessaroSpl_LevinsonDurbin(r, x.arFilter, reflection, kArOrder) == 1;
  if (!stable) {
    std::memset(x.arFilter, 0, sizeof(x.arFilter));
    x.arFilter[0] = 4096;
  }
}

// Level of the prediction residual of the last 128 samples: the unvoiced part's gain.
void BuildArGain(JitterEqSignalState& s) {
  JitterEqExpandState& x = s.expand;
  const int16_t* last = s.history + s.endIndex - kArGainSamples;
  std::memcpy(x.arState, last - kArOrder, sizeof(x.arState));
  int16_t residual[kArGainSamples];
  TessaroSpl_FilterMAFastQ12(last, residual, x.arFilter, kArOrder + 1, kArGainSamples);
  int productShift = 0;
  const int32_t energy = TessaroSpl_Energy(residual, kArGainSamples, &productShift);
  // An odd total shift keeps the square root's shift whole.
  int s2 = TessaroSpl_NormW32(energy) - 3;
  if (((s2 - productShift + 7) & 1) != 0) s2 += 1;
  const int32_t normalised = s2 >= 0 ? energy << s2 : energy >> -s2;
  x.arGain = ClampW16(TessaroSpl_Sqrt(normalised));
  // The 7 stands for the 128 = 2^7 samples, and 13 for the scale of the random vector. A residual
  // of constant size 100 has energy 1280000; with productShift 0 that gives s2 = 7, a gain of
  // 12800 and a shift of 20, so a random value of 8192 comes out as 100.
  x.arGainShift = static_cast<int16_t>(13 + ((s2 - productShift + 7) >> 1));
  // The synthesis filter has to continue from the last samples of the history, so its state is
  // loaded from there.
  std::memcpy(x.arState, s.history + s.endIndex - kArOrder, sizeof(x.arState));
}

int16_t VoiceMixFactor(int16_t j) {
  // At or below about 0.48 in Q14 the target is pure noise. Just above it the cubic starts near
  // 4993, about 0.3; full correlation gives 16424, which is limited to 16384.
  if (j <= kVoicingThreshold) return 0;
  const int32_t j2 = (static_cast<int32_t>(j) * j) >> 14;
  const int32_t j3 = (static_cast<int32_t>(j) * j2) >> 14;
  int32_t mix = (5776 * j3 - 16422 * j2 + 19931 * j - 5179 * 16384) >> 12;
  if (mix < 0) mix = 0;
  if (mix > kUnity) mix = kUnity;
  return static_cast<int16_t>(mix);
}

void SetMuteSlope(JitterEqSignalState& s, int16_t ratio, int e) {
  JitterEqExpandState& x = s.expand;
  const int32_t r = ratio;
  if (r > 12288) {
    // The last period is over 1.5 times stronger than the one before: an onset.
    x.onset = 1;
    // Approximates (1 − 8192 / r) / e in Q20, the rise spread over one period. With r = 16384 and
    // e = 80 it is 6553; as r is above 1.8 in Q13, half of that, 3277, becomes the slope.
    int32_t slope = ((r - 8192) * 4096) / ((e * r) >> 8);
    slope = r > 14746 ? (slope + 1) >> 1 : (slope + 4) >> 3;
    x.muteSlope = ClampW16(slope);
    return;
  }
  x.onset = 0;
  // How far the newest period lies below the older one, in Q20. With r = 4096 and e = 80, fall / e
  // is 6553, which halves the level over one period.
  const int32_t fall = (1 << 20) - 128 * r;
  // Up to a voicing share of 0.8 a minimum slope applies, so noisy sounds fade even if their level
  // was steady.
  if (x.voiceMixFactor <= 13107) {
    int32_t slope = (fall > 0 ? fall : 0) / e;
    const int16_t minimum = kSlopeNoisy[FsIndex(s.fsMult)];
    x.muteSlope = ClampW16(slope < minimum ? minimum : slope);
  } else if (r <= 8028) {
    x.muteSlope = ClampW16(fall / e);
  } else {
    // Strongly voiced sound with a ratio above 0.98 starts without a fade; the minimum slopes in
    // TessaroJitterEQ_Expand take effect from the third expansion.
    x.muteSlope = 0;
  }
}

// The first expansion of an episode analyses the history; later ones reuse it.
int Analyse(JitterEqSignalState& s, int16_t* randomVector, int& randomLength) {
  JitterEqExpandState& x = s.expand;
  x.lagsDirection = 1;
  // Starting at −1 makes the first NextLag land on position 0, which is the lag e.
  x.lagsPosition = -1;
  x.expandMuteFactor = kUnity;
  s.bgn.muteFactor = 0;
  s.randomIncrement = 1;
  if (s.msInfo == nullptr) return -MASTER_SLAVE_ERROR;
  JitterEqMasterSlaveInfo& info = *s.msInfo;

  int e = 0;
  int d = 0;
  if (SlaveHasLags(info)) {
    e = info.expandDistortionLag;
    d = info.expandCorrelationLag;
  } else {
    FindLags(s, e, d);
    // Role 1 publishes its lags for role 2 to pick up, so role 1 has to expand first if both are
    // to repeat the same period.
    if (info.role == 1) {
      info.expandDistortionLag = static_cast<int16_t>(e);
      info.expandCorrelationLag = static_cast<int16_t>(d);
    }
  }
  x.maxLag = static_cast<int16_t>(e > d ? e : d);
  const int16_t voicing = VoicingCorrelation(s, e, d);
  const int16_t ratio = BuildExpandVectors(s, e);
  SetLags(x, e, d);
  BuildArModel(s);
  // Covers at least the e samples played by the first expansion; short lags are doubled, so e = 30
  // gives 90.
  randomLength = (e >= 40 ? e : 2 * e) + kRandomExtra;
  JitterEq_RandomVectorAnalysis(s, randomVector, randomLength);
  // Needs the filter from BuildArModel, as the gain is that of its residual.
  BuildArGain(s);
  x.voiceMixFactor = VoiceMixFactor(voicing);
  // Comes after the voicing factor, which decides between the slope rules.
  SetMuteSlope(s, ratio, e);
  return 0;
}

// The position runs 0, 1, 2, 1, 0, 1 and so on, so successive expansions differ in length and in
// mixture instead of repeating one period exactly.
void NextLag(JitterEqExpandState& x) {
  x.lagsPosition = static_cast<int16_t>(x.lagsPosition + x.lagsDirection);
  if (x.lagsPosition <= 0) {
    x.lagsPosition = 0;
    x.lagsDirection = 1;
  }
  if (x.lagsPosition >= 2) {
    x.lagsPosition = 2;
    x.lagsDirection = -1;
  }
}

void VoicedPart(const JitterEqExpandState& x, int start, int n, int16_t* voiced) {
  const int16_t* v0 = x.expandVector0 + start;
  const int16_t* v1 = x.expandVector1 + start;
  if (x.lagsPosition == 0) {
    // Position 0 uses the newest period alone, position 1 weights newest to older as 3 to 1, and
    // position 2 takes both equally.
    std::memcpy(voiced, v0, sizeof(int16_t) * n);
  } else if (x.lagsPosition == 1) {
    TessaroSpl_ScaleAndAddVectorsWithRound(v0, 3, v1, 1, 2, voiced, n);
  } else {
    TessaroSpl_ScaleAndAddVectorsWithRound(v0, 1, v1, 1, 1, voiced, n);
  }
}

// Blends the unplayed end of the history into the voiced part so that the concealment starts
// without a step.
void OverlapIntoHistory(JitterEqSignalState& s, const int16_t* voiced) {
  int32_t u = 0;
  int32_t step = 0;
  OverlapWeights(s.rate, u, step);
  // u and v add up to 32768 throughout, so two equal signals pass through the blend at unchanged
  // level.
  int32_t v = 32768 - u;
  int16_t* overlap = s.history + s.endIndex - s.overlap;
  const int32_t mute = s.expand.expandMuteFactor;
  for (int i = 0; i < s.overlap; ++i) {
    overlap[i] =
        static_cast<int16_t>((overlap[i] * u + ((mute * voiced[i]) >> 14) * v + 16384) >> 15);
    u -= step;
    v += step;
  }
}

void AllPole(const int16_t* in, int16_t* out, const int16_t* filter, int order, int16_t* state,
             int n) {
  // The filter finds its past outputs directly in front of the new ones. The last order outputs
  // are then saved, so the next call continues without a break. n may not exceed kExpandMaxOutput.
  int16_t buffer[kExpandMaxOutput + kBgnOrder];
  std::memcpy(buffer, state, sizeof(int16_t) * order);
  TessaroSpl_FilterARFastQ12(in, buffer + order, filter, order + 1, n);
  std::memcpy(out, buffer + order, sizeof(int16_t) * n);
  std::memcpy(state, buffer + n, sizeof(int16_t) * order);
}

void UnvoicedPart(JitterEqSignalState& s, const int16_t* randomVector, int n, int16_t* unvoiced) {
  JitterEqExpandState& x = s.expand;
  int16_t scaled[kExpandMaxOutput];
  int shift = x.arGainShift;
  // A 32-bit value must not be shifted by 32 or more.
  if (shift > 31) shift = 31;
  TessaroSpl_ScaleVectorWithRound(randomVector, x.arGain, shift, scaled, n);
  AllPole(scaled, unvoiced, x.arFilter, kArOrder, x.arState, n);
}

// Voiced and unvoiced parts mixed with a voicing share that moves toward its target.
void Mix(JitterEqExpandState& x, const int16_t* voiced, const int16_t* unvoiced, int n,
         int16_t* out) {
  // Longer lags get a smaller step per sample. A maxLag of 80 has 7 bits, so bits is 2 and the
  // step 64; falling from 16384 to 8192 then takes 128 samples, over several calls if n is
  // shorter.
  int bits = TessaroSpl_GetSizeInBits(static_cast<uint32_t>(x.maxLag)) - 5;
  if (bits < 0) bits = 0;
  if (bits > 8) bits = 8;
  const int32_t step = x.stopMuting ? 0 : (256 >> bits);
  int32_t current = x.currentVoiceMixFactor;
  int count = 0;
  if (step > 0 && current > x.voiceMixFactor) {
    count = (current - x.voiceMixFactor) >> (8 - bits);
    if (count > n) count = n;
  }
  for (int i = 0; i < count; ++i) {
    out[i] =
        static_cast<int16_t>((current * voiced[i] + (kUnity - current) * unvoiced[i] + 8192) >> 14);
    current -= step;
  }
  // Once the ramp ends within this call the share is set exactly to its target, which absorbs the
  // remainder of the shift. A share below the target jumps up at once. With stopMuting the step is
  // 0 and the share stays put.
  if (count < n && step != 0) current = x.voiceMixFactor;
  for (int i = count; i < n; ++i) {
    out[i] =
        static_cast<int16_t>((current * voiced[i] + (kUnity - current) * unvoiced[i] + 8192) >> 14);
  }
  x.currentVoiceMixFactor = static_cast<int16_t>(current);
}

void Mute(JitterEqSignalState& s, int16_t* out, int n) {
  JitterEqExpandState& x = s.expand;
  for (int i = 0; i < n; ++i) {
    // Applies the level reached by earlier expansions; the slope below then fades within this one.
    out[i] = static_cast<int16_t>((static_cast<int32_t>(out[i]) * x.expandMuteFactor + 8192) >> 14);
  }
  if (x.stopMuting) return;
  JitterEq_FadeOutWithSlope(out, x.muteSlope, n);
  // The level left at the end of these n samples, carried to the next call. With n = 80 and a
  // slope of 3277 it is 12160 of 16384, about 0.74.
  int32_t fall = kUnity - ((n * static_cast<int32_t>(x.muteSlope) + 8192) >> 6);
  int32_t mute = (x.expandMuteFactor * fall + 8192) >> 14;
  if (mute < 0) mute = 0;
  // From the fifth expansion on the level has to fall. If rounding or a zero slope would hold it,
  // it drops to silence.
  if (x.consecutiveExpands > 3 && mute >= x.expandMuteFactor) mute = 0;
  x.expandMuteFactor = static_cast<int16_t>(mute);
}

void BackgroundNoise(JitterEqSignalState& s, const int16_t* randomVector, int n, bool noiseOnly,
                     int16_t* noise) {
  JitterEqBgnState& bgn = s.bgn;
  // Until TessaroJitterEQ_BgnUpdate has accepted a model, the background is silence.
  if (!bgn.initialised) {
    std::memset(noise, 0, sizeof(int16_t) * n);
    return;
  }
  int16_t scaled[kExpandMaxOutput];
  int shift = bgn.scaleShift;
  if (shift > 31) shift = 31;
  if (shift < 2) {
    for (int i = 0; i < n; ++i) {
      scaled[i] =
          static_cast<int16_t>((static_cast<int32_t>(randomVector[i]) * bgn.scale) >> shift);
    }
  } else {
    TessaroSpl_ScaleVectorWithRound(randomVector, bgn.scale, shift, scaled, n);
  }
  AllPole(scaled, noise, bgn.filter, kBgnOrder, bgn.filterState, n);

  const JitterEqExpandState& x = s.expand;
  // Mode 1 gives up the noise after 200 expansions: it fades by a negative slope, and once the
  // factor is 0 the noise mixed with speech stays muted.
  const bool longLoss = s.bgnMode == 1 && x.consecutiveExpands >= kLongLossExpands;
  if (longLoss && bgn.muteFactor >= 1) {
    JitterEq_FadeWithFactorAndSlope(noise, bgn.muteFactor, noise,
                                    kNoiseFadeSlope[FsIndex(s.fsMult)], n);
  } else if (bgn.muteFactor < kUnity && !noiseOnly) {
    if (x.stopMuting || s.bgnMode == 2 || longLoss) {
      JitterEq_FadeWithFactorAndSlope(noise, bgn.muteFactor, noise, 0, n);
    } else {
      // The noise rises as the speech fades.
      JitterEq_FadeWithFactorAndSlope(noise, bgn.muteFactor, noise, x.muteSlope, n);
    }
  }
}

}  // namespace

void JitterEq_ExpandInit(JitterEqSignalState& s) {
  JitterEqExpandState& x = s.expand;
  // Clearing also resets consecutiveExpands and bgn.initialised, so the next expansion analyses
  // the history and no background noise plays before a model exists.
  std::memset(&x, 0, sizeof(x));
  x.overlapLength = static_cast<int16_t>(kOverlapSamples8k * s.fsMult);
  x.arFilter[0] = 4096;
  x.expandMuteFactor = kUnity;
  x.lagsDirection = 1;
  x.lagsPosition = -1;
  JitterEqBgnState& bgn = s.bgn;
  std::memset(&bgn, 0, sizeof(bgn));
  bgn.energy = kBgnStartEnergy;
  bgn.minEnergy = kBgnStartMinEnergy;
  bgn.filter[0] = 4096;
  bgn.scale = kBgnStartScale;
  bgn.scaleShift = kBgnStartScaleShift;
}

int TessaroJitterEQ_Expand(JitterEqSignalState& s, int16_t* out, int16_t& length, bool noiseOnly) {
  JitterEqExpandState& x = s.expand;
  const int fs = s.fsMult;
  int16_t randomVector[kMaxRandomLength];
  int n = 0;
  if (noiseOnly) {
    // With noiseOnly the incoming length is the request, and a value below 1 means the longest
    // lag. Otherwise it is ignored and the chosen lag decides. On success it returns the samples
    // written.
    n = length >= 1 ? length : kExpandMaxLag8k * fs;
    if (n > kExpandMaxOutput) n = kExpandMaxOutput;
    JitterEq_RandomVector(s, randomVector, n);
  } else {
    const bool firstOfEpisode = x.consecutiveExpands == 0;
    int randomLength = 0;
    if (firstOfEpisode) {
      const int result = Analyse(s, randomVector, randomLength);
      if (result < 0) return result;
      // The mixture starts fully voiced, like the overlap, and Mix moves it toward the target.
      x.currentVoiceMixFactor = kUnity;
    } else {
      if (s.msInfo == nullptr) return -MASTER_SLAVE_ERROR;
      JitterEq_RandomVector(s, randomVector, x.maxLag);
    }
    NextLag(x);
    n = x.lags[x.lagsPosition];
    // Aligns the copied stretch with the end of the vectors, so shorter lags also end on the
    // latest samples of the history.
    const int start = x.maxLag - n;

    int16_t voiced[kExpandVectorLength];
    VoicedPart(x, start, n + x.overlapLength, voiced);
    // The history is blended only while the voiced part is still audible and dominates the
    // mixture.
    if (x.expandMuteFactor >= kMuteForOverlap && x.currentVoiceMixFactor > kVoicedForOverlap) {
      OverlapIntoHistory(s, voiced);
    } else if (x.expandMuteFactor == 0 && s.msInfo->role == 0) {
      // Silent already: later calls play the longest lag.
      x.maxLag = x.lags[0] = x.lags[1] = x.lags[2] = static_cast<int16_t>(kExpandMaxLag8k * fs);
    }
    int16_t unvoiced[kExpandMaxOutput];
    UnvoicedPart(s, randomVector, n, unvoiced);
    // The first overlapLength voiced samples belong to the blend with the history, so the output
    // starts after them.
    Mix(x, voiced + x.overlapLength, unvoiced, n, out);

    const int fsIndex = FsIndex(fs);
    // The counter is raised at the end of a call, so 2 means the third expansion and 6 the
    // seventh.
    if (x.consecutiveExpands >= 2 && x.muteSlope < kSlopeAfterThird[fsIndex]) {
      x.muteSlope = kSlopeAfterThird[fsIndex];
    }
    if (x.consecutiveExpands >= 6 && x.muteSlope < kSlopeAfterSeventh[fsIndex]) {
      x.muteSlope = kSlopeAfterSeventh[fsIndex];
    }
    // After an onset the first expansion plays at full level, and its slope takes effect from the
    // second.
    if (!(firstOfEpisode && x.onset)) Mute(s, out, n);
  }

  int16_t noise[kExpandMaxOutput];
  BackgroundNoise(s, randomVector, n, noiseOnly, noise);
  if (noiseOnly) {
    std::memcpy(out, noise, sizeof(int16_t) * n);
  } else {
    for (int i = 0; i < n; ++i) out[i] = ClampW16(out[i] + noise[i]);
    x.consecutiveExpands = static_cast<int16_t>(x.consecutiveExpands + 1);
    // When the int16_t counter wraps it restarts at 200, so the slope and long-loss conditions
    // stay true.
    if (x.consecutiveExpands < 0) x.consecutiveExpands = kLongLossExpands;
  }
  s.mode = kModeExpand;
  length = static_cast<int16_t>(n);
  if (!x.stopMuting || noiseOnly) s.statExpanded += n;
  return 0;
}

// Returns the samples produced, which may be fewer than wanted. Noise-only calls never write more
// than requested, so out needs room for exactly wanted samples. The length test prevents an
// endless loop.
int TessaroJitterEQ_ExpandRepeated(JitterEqSignalState& s, int16_t* out, int wanted) {
  int produced = 0;
  while (produced < wanted) {
    int remaining = wanted - produced;
    int16_t length =
        static_cast<int16_t>(remaining < kExpandMaxOutput ? remaining : kExpandMaxOutput);
    if (TessaroJitterEQ_Expand(s, out + produced, length, /*noiseOnly=*/true) < 0 || length <= 0) {
      break;
    }
    produced += length;
  }
  return produced;
}

void TessaroJitterEQ_BgnUpdate(JitterEqSignalState& s) {
  // With an enabled detector that reports speech, the noise model stays as it is.
  if (s.vad.enabled && s.vad.active) return;
  JitterEqBgnState& bgn = s.bgn;
  const int16_t* x = s.history + s.endIndex - kBgnSamples;
  int32_t r[kBgnOrder + 1];
  int scale = 0;
  if (TessaroSpl_AutoCorrelation(x, kBgnSamples, kBgnOrder, r, &scale) < 0) return;
  // Mean energy per sample of the 256 samples.
  const int64_t perSample = scale <= 8 ? (r[0] >> (8 - scale)) : (int64_t{r[0]} << (scale - 8));
  const int32_t g = perSample > INT32_MAX ? INT32_MAX : static_cast<int32_t>(perSample);

  if (!s.vad.enabled && g >= bgn.minEnergy) {
    // Speech or louder noise: the floor creeps up slowly, the peak decays.
    int64_t total = (int64_t{bgn.minEnergy} << 16) + bgn.minEnergyFraction;
    // Growth is kept with 16 fraction bits so that small floors rise too. From 500000 one update
    // adds about 1747.
    total += (total * kMinEnergyGrowth) >> 16;
    if (total > (int64_t{INT32_MAX} << 16)) total = int64_t{INT32_MAX} << 16;
    bgn.minEnergy = static_cast<int32_t>(total >> 16);
    bgn.minEnergyFraction = static_cast<int32_t>(total & 0xFFFF);
    bgn.maxEnergy -= bgn.maxEnergy >> kMaxEnergyDecayShift;
    if (g > bgn.maxEnergy) bgn.maxEnergy = g;
    // The floor may not lie more than a factor of 2^20, about 60 dB, below the decaying peak.
    const int32_t floor = static_cast<int32_t>((int64_t{bgn.maxEnergy} + (1 << 19)) >> 20);
    if (bgn.minEnergy < floor) bgn.minEnergy = floor;
    return;
  }
  if (r[0] <= 0) return;
  if (g < bgn.minEnergy) {
    bgn.minEnergy = g > 1 ? g : 1;
    bgn.minEnergyFraction = 0;
  }
  int16_t filter[kBgnOrder + 1];
  int16_t reflection[kBgnOrder];
  if (TessaroSpl_LevinsonDurbin(r, filter, reflection, kBgnOrder) != 1) return;
  int16_t residual[kBgnResidualSamples];
  const int16_t* tail = x + kBgnSamples - kBgnResidualSamples;
  TessaroSpl_FilterMAFastQ12(tail, residual, filter, kBgnOrder + 1, kBgnResidualSamples);
  const int64_t residualEnergy = JitterEq_Energy64(residual, kBgnResidualSamples);
  // A strongly predictable signal (tone, vowel) is not noise: at most 13 dB prediction gain.
  if (20 * residualEnergy < int64_t{64} * g || g <= 0) return;

  // The filter, its state and the scale are replaced together after the tests above, so a rejected
  // block leaves the previous model usable. A gain above 20 is rejected: with g = 10000 the
  // residual energy must reach 32000.
  std::memcpy(bgn.filter, filter, sizeof(bgn.filter));
  std::memcpy(bgn.filterState, x + kBgnSamples - kBgnOrder, sizeof(bgn.filterState));
  bgn.energy = g > 1 ? g : 1;
  bgn.minEnergy = bgn.energy;
  bgn.minEnergyFraction = 0;
  int down = 0;
  int64_t e = residualEnergy;
  // Two bits at a time, so the square root changes by a whole power of two. For the same reason
  // shift is made even below.
  while (e > INT32_MAX) {
    e >>= 2;
    down += 2;
  }
  int shift = TessaroSpl_NormW32(static_cast<int32_t>(e)) - 1;
  shift &= ~1;
  if (shift < 0) shift = 0;
  bgn.scale = ClampW16(TessaroSpl_Sqrt(static_cast<int32_t>(e) << shift));
  // The base of 16 is 13 for the random vector plus 3 for the root of 64 samples. A residual of
  // constant size 100 has energy 640000, which gives shift 10, scale 25600 and scaleShift 21, so a
  // random value of 8192 becomes 100.
  bgn.scaleShift = static_cast<int16_t>(16 + (shift - down) / 2);
  bgn.initialised = 1;
}

}  // namespace tessaromedia
