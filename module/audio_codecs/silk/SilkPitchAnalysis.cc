/*
 * Finds a frame's pitch by correlating it with the samples before it, each stage testing just the
 * lags near those the previous one kept. Stage 1 normalises by the root of the delayed segment's
 * energy, stage 2 uses squared correlations per subframe, and stage 3 compares cross-correlation
 * squared over energy. Working copies are shifted down before correlation so that 32-bit sums
 * hold. A frame that fails the energy check of stage 1 or the correlation threshold of stage 2
 * leaves as unvoiced with its outputs cleared.
 */
#include "module/audio_codecs/silk/SilkPitchAnalysis.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkResampler.h"
#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

constexpr int kPitchMaxSignal = 40 * 24;
// The lag limits are 2 ms and 18 ms: 8 and 72 samples at 4 kHz, 16 and 144 at 8 kHz.
constexpr int kPitchMinLag4 = 8;
constexpr int kPitchMaxLag4 = 72;
constexpr int kPitchMinLag8 = 16;
constexpr int kPitchMaxLag8 = 144;
constexpr int kPitchLagRows = 152;  // 8 kHz lags with room for the contour offsets

struct PitchContourRange {
  int size;
  int first;
};
// Indexed by complexity. Each range includes column 17, where stage 3's contour bias is zero.
constexpr PitchContourRange kStage3Contours[3] = {{16, 9}, {24, 5}, {34, 0}};

void PitchShift(int16_t* x, int n, int shift) {
  if (shift <= 0) return;
  for (int i = 0; i < n; ++i) x[i] = static_cast<int16_t>(x[i] >> shift);
}

// Clears the outputs and returns the unvoiced code, so callers can return its result directly. The
// correlation is cleared too, so the caller does not carry an old value into the next frame.
int PitchUnvoiced(int32_t* lags, int32_t* lagIndex, int32_t* contourIndex,
                  int32_t* correlationQ15) {
  std::fill(lags, lags + kSilkSubframes, 0);
  *lagIndex = 0;
  *contourIndex = 0;
  *correlationQ15 = 0;
  return 1;
}

// Stage 1: normalised correlations of one 10 ms half at 4 kHz for lags 8..72.
void PitchStage1Half(int16_t* row, const int16_t* target) {
  const int16_t* basis = target - kPitchMinLag4;
  // The added 40 * 4000 keeps the divisor large for quiet input, so faint noise does not score as
  // strong correlation.
  int32_t norm = SilkAddSat32(SilkDot16(basis, basis, 40), 40 * 4000);
  row[kPitchMinLag4] =
      static_cast<int16_t>(SilkSat16(SilkDot16(target, basis, 40) / (SilkApproxRoot(norm) + 1)));
  for (int d = kPitchMinLag4 + 1; d <= kPitchMaxLag4; ++d) {
    basis = target - d;
    // The window slides back by one sample: basis[0] enters and basis[40], the last sample of the
    // previous window, leaves. This saves summing 40 squares again for each lag.
    norm = SilkAdd32(norm, SilkSub32(basis[0] * basis[0], basis[40] * basis[40]));
    row[d] =
        static_cast<int16_t>(SilkSat16(SilkDot16(target, basis, 40) / (SilkApproxRoot(norm) + 1)));
  }
}

// Stage 2's normalised correlation of two 40-sample vectors, 16 bits.
int16_t PitchStage2Value(const int16_t* target, const int16_t* basis) {
  const int32_t xc = SilkDot16(target, basis, 40);
  // The result is a square, so without this a negative correlation would look like a good match.
  if (xc <= 0) return 0;
  const int32_t et = SilkDot16(target, target, 40);
  const int32_t eb = SilkDot16(basis, basis, 40);
  int s = std::clamp(static_cast<int>(SilkLeadingZeros32(xc)) - 1, 0, 15);
  // Dividing by the larger energy first keeps q at no more than 1.0 in Q15. Multiplying by xc and
  // dividing by the smaller energy then gives xc * xc / (et * eb) in Q15. A basis at half the
  // target's level still scores about 32767, since level cancels out.
  const int32_t q = static_cast<int16_t>(SilkLsh32(xc, s) / ((std::max(et, eb) >> (15 - s)) + 1));
  const int32_t v = SilkAddSat32(SilkMulW16(xc, q), SilkMulW16(xc, q));
  s = std::clamp(static_cast<int>(SilkLeadingZeros32(v)) - 1, 0, 15);
  return static_cast<int16_t>(SilkLsh32(v, s) / ((std::min(et, eb) >> (15 - s)) + 1));
}

}  // namespace

int SilkPitchScaleShift(const int16_t* x, int n, int sumLength) {
  const int32_t m = SilkPeakAbs16(x, n);
  // Adds the bits of the largest square to the bits of the count, plus one for headroom. A
  // full-scale peak over 80 samples gives 30 + 8 = 38 and a shift of 8; a peak of 100 gives 14 + 8
  // = 22 and no shift.
  int bits = m < 32767 ? 32 - SilkLeadingZeros32(m * m) : 30;
  bits += 17 - SilkLeadingZeros16(sumLength);
  return bits >= 31 ? bits - 30 : 0;
}

int SilkPitchSearch(const int16_t* signal, int32_t* lags, int32_t* lagIndex, int32_t* contourIndex,
                    int32_t* correlationQ15, int32_t previousLag, int32_t threshold1Q16,
                    int32_t threshold2Q15, int rateKhz, int complexity, int noBias) {
  complexity = std::clamp(complexity, 0, 2);
  const int fs = rateKhz;
  const int n = 40 * fs;

  // To 8 kHz, then 4 kHz with a gentle low-pass.
  int16_t x8[320], x4[160];
  {
    // The resampler states start at zero on each call, as the whole 40 ms is resampled every time.
    // Each branch yields 320 samples at 8 kHz.
    int32_t state[8] = {};
    if (fs == 8) {
      std::memcpy(x8, signal, sizeof(x8));
    } else if (fs == 16) {
      SilkResampleDown2(state, x8, signal, n);
    } else if (fs == 12) {
      SilkDecimate2of3(state, x8, signal, n);
    } else {
      SilkDecimate1of3(state, x8, signal, n);
    }
    int32_t state4[2] = {};
    SilkResampleDown2(state4, x4, x8, 320);
    // Runs downwards so that x4[i - 1] is still the unfiltered sample when it is added.
    for (int i = 159; i > 0; --i) x4[i] = static_cast<int16_t>(SilkSat16(x4[i] + x4[i - 1]));
    PitchShift(x4, 160, SilkPitchScaleShift(x4, 160, 80));
  }

  // Stage 1.
  int16_t rows[2][kPitchMaxLag4 + 1] = {};
  PitchStage1Half(rows[0], x4 + 80);
  PitchStage1Half(rows[1], x4 + 120);
  for (int d = kPitchMaxLag4; d >= kPitchMinLag4; --d) {
    const int32_t s = (rows[0][d] + rows[1][d]) >> 1;
    // Averages the two halves and lowers the result by d/4096, about 1.8 percent at lag 72, so
    // near ties go to the shorter lag.
    rows[0][d] = static_cast<int16_t>(s + SilkMulW16(s, -(d << 4)));
  }
  const int nc = 4 + 2 * complexity;
  int16_t sorted[kPitchMaxLag4 - kPitchMinLag4 + 1];
  int32_t positions[kPitchMaxLag4 - kPitchMinLag4 + 1];
  std::memcpy(sorted, rows[0] + kPitchMinLag4, sizeof(sorted));
  SilkPartialSortDown16(sorted, positions, kPitchMaxLag4 - kPitchMinLag4 + 1, nc);
  const int32_t energy = SilkAddSat32(SilkDot16(x4 + 80, x4 + 80, 80), 1000);
  // Row values are correlation over root energy, so their square compares with an energy. For
  // silence the sum of 1000 gives 15 on the right and 0 on the left, so the frame is unvoiced.
  if (SilkMul16(sorted[0], sorted[0]) < (energy >> 6)) {
    return PitchUnvoiced(lags, lagIndex, contourIndex, correlationQ15);
  }
  const int32_t threshold = SilkMulW16(threshold1Q16, sorted[0]);
  int32_t marks[kPitchLagRows] = {};
  // Keeps candidates above a fraction of the best one and maps each to 8 kHz by doubling its lag.
  for (int i = 0; i < nc && sorted[i] > threshold; ++i) marks[2 * (positions[i] + 8)] = 1;
  // Runs downwards to read marks not yet widened. A mark at 50 spreads to 50..52, and the i + 1
  // test below turns that into the lags 49, 50 and 51.
  for (int i = 147; i >= kPitchMinLag8; --i) marks[i] += marks[i - 1] + marks[i - 2];
  int refined[kPitchLagRows], refinedCount = 0;
  for (int i = kPitchMinLag8; i <= kPitchMaxLag8; ++i) {
    if (marks[i + 1] > 0) refined[refinedCount++] = i;
  }
  // Widens again, to 50..55 in the same example. Stage 2 subtracts 2, so it has values for lags
  // 48..53, which covers contour offsets from -1 to 2 around the refined lags.
  for (int i = 147; i >= kPitchMinLag8; --i) {
    marks[i] += marks[i - 1] + marks[i - 2] + marks[i - 3];
  }

  // Stage 2.
  PitchShift(x8, 320, SilkPitchScaleShift(x8, 320, 40));
  int16_t r2[kSilkSubframes][kPitchLagRows] = {};
  for (int i = kPitchMinLag8; i <= 147; ++i) {
    if (marks[i] <= 0) continue;
    const int d = i - 2;
    for (int k = 0; k < kSilkSubframes; ++k) {
      const int16_t* target = x8 + 160 + 40 * k;
      r2[k][d] = PitchStage2Value(target, target - d);
    }
  }
  int32_t previousLog = 0;
  if (previousLag > 0) {
    const int32_t lag8 = fs == 12   ? (2 * previousLag) / 3
                         : fs == 16 ? previousLag >> 1
                         : fs == 24 ? previousLag / 3
                                    : previousLag;
    previousLog = SilkLinToLogQ7(lag8);
  }
  // Stage 2 sums four squared Q15 correlations, so the threshold is squared and multiplied by 4,
  // which makes the shift 13 instead of 15. A threshold of 9000 gives 9887.
  const int32_t correlationThreshold = (threshold2Q15 * threshold2Q15) >> 13;
  // The larger contour set is used just where this stage gives the final answer, at 8 kHz; higher
  // rates refine the contour in stage 3.
  const int contours = fs == 8 && complexity > 0 ? 11 : 3;
  int32_t bestBiased = INT32_MIN, best = INT32_MIN;
  int bestLag = -1, bestContour = 0;
  for (int c = 0; c < refinedCount; ++c) {
    const int d = refined[c];
    int32_t sMax = INT32_MIN;
    int jMax = 0;
    for (int j = 0; j < contours; ++j) {
      int32_t sum = 0;
      for (int k = 0; k < kSilkSubframes; ++k) sum += r2[k][d + kSilkContour8[k][j]];
      if (sum > sMax) {
        sMax = sum;
        jMax = j;
      }
    }
    const int32_t lagLog = SilkLinToLogQ7(d);
    int32_t biased = sMax;
    // Doubling the lag costs 26216, or 0.2 per subframe, because multiples of the true period
    // correlate almost as well as the period itself.
    if (!noBias) biased -= (lagLog * 3277) >> 4;
    if (previousLag > 0) {
      const int32_t delta = static_cast<int16_t>(lagLog - previousLog);
      const int32_t q = (delta * delta) >> 7;
      // The correlation still holds the previous frame's value here, so it must not be overwritten
      // earlier. The penalty for leaving the old lag grows towards 0.8 of that value; one octave
      // away gives delta 128, q 128 and two thirds of the limit.
      biased -= (q * ((*correlationQ15 * 3277) >> 12)) / (q + 64);
    }
    // The biased score just ranks the lags; the voicing decision uses the unbiased sum.
    if (biased > bestBiased && sMax > correlationThreshold) {
      bestBiased = biased;
      best = sMax;
      bestLag = d;
      bestContour = jMax;
    }
  }
  if (bestLag < 0) return PitchUnvoiced(lags, lagIndex, contourIndex, correlationQ15);

  // The mean of the four squared correlations is best / 4, so its root in Q15 is the root of best
  // << 13.
  if (fs == 8) {
    *correlationQ15 = SilkApproxRoot(SilkLsh32(std::max(best, 0), 13));
    for (int k = 0; k < kSilkSubframes; ++k) lags[k] = bestLag + kSilkContour8[k][bestContour];
    *lagIndex = bestLag - kPitchMinLag8;
    *contourIndex = bestContour;
    return 0;
  }

  // Stage 3 at the full rate around the refined lag.
  int16_t scaled[kPitchMaxSignal];
  const int16_t* x = signal;
  const int shift = SilkPitchScaleShift(signal, n, 5 * fs);
  // The caller's signal is const, so it is copied when a shift is needed and read in place
  // otherwise.
  if (shift > 0) {
    std::memcpy(scaled, signal, sizeof(int16_t) * static_cast<size_t>(n));
    PitchShift(scaled, n, shift);
    x = scaled;
  }
  const int minLag = 2 * fs, maxLag = 18 * fs;
  int32_t lag = fs == 12 ? (3 * bestLag) >> 1 : fs == 16 ? 2 * bestLag : 3 * bestLag;
  lag = SilkClamp(lag, minLag, maxLag);
  const int start = std::max(lag - 2, minLag);
  const int end = std::min(lag + 2, maxLag);
  *correlationQ15 = SilkApproxRoot(SilkLsh32(std::max(best, 0), 13));
  const int32_t contourBias = 52429 / lag;
  const PitchContourRange range = kStage3Contours[complexity];
  const int sub = 5 * fs;
  int32_t bestValue = INT32_MIN;
  int finalLag = start, finalContour = range.first;
  for (int d = start; d <= end; ++d) {
    for (int u = range.first; u < range.first + range.size; ++u) {
      int32_t cross = 0, energySum = 0;
      for (int k = 0; k < kSilkSubframes; ++k) {
        const int16_t* target = x + 20 * fs + sub * k;
        const int16_t* basis = target - (d + kSilkContour[k][u]);
        // Dropping two bits per subframe leaves room to add four sums in 32 bits.
        cross += SilkDot16(target, basis, sub) >> 2;
        energySum += SilkDot16(basis, basis, sub) >> 2;
      }
      int32_t v = 0;
      // Scores by cross-correlation squared over the basis energy. The target's energy is the same
      // for every candidate, so it can be left out.
      if (cross > 0) {
        const int s = std::clamp(static_cast<int>(SilkLeadingZeros32(cross)) - 1, 0, 13);
        const int32_t q = SilkSat16(SilkLsh32(cross, s) / ((energySum >> (13 - s)) + 1));
        v = SilkMulW16(cross, q);
        v = v > (INT32_MAX >> 3) ? INT32_MAX : v << 3;
        // Weakens contours far from column 17, more so at short lags. At lag 100 contourBias is
        // 524, so column 33 loses (524 * 256) >> 5 = 4192 and keeps about 0.87 of its score.
        const int32_t w = 32767 - ((contourBias * (u - 17) * (u - 17)) >> 5);
        v = SilkMulW16(v, w) << 1;
      }
      // Skips contours that would push subframe 0's lag beyond 18 ms.
      if (v > bestValue && d + kSilkContour[0][u] <= maxLag) {
        bestValue = v;
        finalLag = d;
        finalContour = u;
      }
    }
  }
  for (int k = 0; k < kSilkSubframes; ++k) lags[k] = finalLag + kSilkContour[k][finalContour];
  *lagIndex = finalLag - minLag;
  *contourIndex = finalContour;
  return 0;
}

}  // namespace tessaromedia
