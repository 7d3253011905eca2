/*
 * Estimates the short-term predictor of a frame and decides how its first half is interpolated.
 * SilkFindLpc runs SilkBurg over all four blocks and, when interpolation is allowed, again over
 * the last two; the second result becomes an NLSF vector through SilkLpcToNlsf and is blended with
 * the previous frame's vector for up to four trials. Each trial is turned back into a filter and
 * judged by the residual energy it leaves in the first half. Energies travel as a mantissa with
 * its own Q, so they are brought to a common Q before being added or compared.
 */
#include "module/audio_codecs/silk/SilkLpcEstimation.h"

#include <algorithm>
#include <cstdlib>

#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkNlsf.h"
#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

constexpr int32_t kLpcWhiteNoiseQ32 = 107374;  // 2.5e-5
constexpr int32_t kLpcChirpQ16 = 65533;        // 0.99995
constexpr int kBurgMaxShift = 7;
constexpr int kBurgMinShift = -16;
constexpr int kBurgHeadroom = 2;
constexpr int kBurgQ = 25;  // internal coefficient precision
// Three halvings cut a grid interval of 256 output units to 32, which the linear interpolation
// then covers.
constexpr int kRootBisections = 3;
constexpr int kRootMaxRetries = 30;
// The longest block is a subframe plus its history; the residual buffer in SilkFindLpc holds two
// of these.
constexpr int kMaxBlockLength = kSilkMaxSubframeLength + kSilkMaxOrder;

// A product of two samples in the Burg analysis's working scale.
int64_t BurgScaled(int64_t product, int shift) {
  // A negative shift scales up by multiplication because the product may be negative, and
  // left-shifting a negative value is not defined in every C++ standard.
  return shift >= 0 ? product >> shift : product * (int64_t{1} << -shift);
}

// a × bQ25, back to a's scale.
int64_t BurgMulQ25(int64_t a, int64_t bQ25) { return (a * bQ25) >> kBurgQ; }

// Zero counts as a change on either side, so a root lying exactly on a grid point is not missed.
bool SignChanges(int32_t from, int32_t to) {
  return (from <= 0 && to >= 0) || (from >= 0 && to <= 0);
}

}  // namespace

void SilkBurg(int32_t* residualEnergy, int32_t* residualQ, int32_t* aQ16, const int16_t* x, int n,
              int blocks, int32_t whiteNoiseQ32, int order) {
  // Zero-lag energy, scaled so the correlations keep two bits of headroom.
  int32_t c0, shift;
  // All blocks are measured as one run, since they lie one after another in x.
  SilkEnergyShifted(x, blocks * n, &c0, &shift);
  int64_t energy0 = c0;
  if (shift > kBurgMaxShift) {
    energy0 = int64_t{c0} << (shift - kBurgMaxShift);
    shift = kBurgMaxShift;
  } else {
    // A positive value means too little headroom: with one leading zero it is 2 and the energy
    // moves down two bits. A quiet signal gives a negative value and is scaled up, but the total
    // shift stays within −16..7.
    int extra = kBurgHeadroom - (SilkLeadingZeros32(c0) - 1);
    extra =
        extra > 0 ? std::min(extra, kBurgMaxShift - shift) : std::max(extra, kBurgMinShift - shift);
    energy0 = extra > 0 ? energy0 >> extra : energy0 * (int64_t{1} << -extra);
    shift += extra;
  }

  // Correlations of lags 1..order summed over the blocks; the working values are 64-bit so the
  // products with Q25 coefficients keep their precision.
  int64_t firstRow[kSilkMaxOrder] = {};
  for (int s = 0; s < blocks; ++s) {
    const int16_t* b = x + s * n;
    for (int lag = 1; lag <= order; ++lag) {
      int64_t sum = 0;
      // Pairs stop at the block's end: the next block is not the continuation of this one, so
      // products across the border would be meaningless.
      for (int i = 0; i + lag < n; ++i) sum += int64_t{b[i]} * b[i + lag];
      firstRow[lag - 1] += BurgScaled(sum, shift);
    }
  }
  int64_t lastRow[kSilkMaxOrder];
  // The rows start equal and then diverge: one loses samples at the block starts, the other at the
  // block ends.
  std::copy(firstRow, firstRow + order, lastRow);

  const int64_t whiteNoise = (energy0 * static_cast<uint32_t>(whiteNoiseQ32)) >> 32;
  int64_t caf[kSilkMaxOrder + 1] = {};
  int64_t cab[kSilkMaxOrder + 1] = {};
  // The extra 1 keeps the denominator positive for silence, where it starts at 2 instead of 0.
  caf[0] = cab[0] = energy0 + whiteNoise + 1;

  int64_t af[kSilkMaxOrder] = {};  // Q25, forward predictor with the sign of the error filter
  for (int m = 0; m < order; ++m) {
    // Remove the samples that leave the windows of order m + 1 from the correlation rows, and
    // update the products of the correlation matrix with the forward and backward predictors.
    for (int s = 0; s < blocks; ++s) {
      const int16_t* b = x + s * n;
      // These become the forward error at sample m and the backward error at n − m − 1, the two
      // that drop out at the next order. They need the predictor as it stood before this pass
      // updates af.
      int64_t forward = int64_t{b[m]} << kBurgQ;           // Q25
      int64_t backward = int64_t{b[n - m - 1]} << kBurgQ;  // Q25
      for (int k = 0; k < m; ++k) {
        firstRow[k] -= BurgScaled(int64_t{b[m]} * b[m - k - 1], shift);
        lastRow[k] -= BurgScaled(int64_t{b[n - m - 1]} * b[n - m + k], shift);
        forward += int64_t{b[m - k - 1]} * af[k];
        backward += int64_t{b[n - m + k]} * af[k];
      }
      for (int k = 0; k <= m; ++k) {
        caf[k] -= BurgScaled((forward * b[m - k]) >> kBurgQ, shift);
        cab[k] -= BurgScaled((backward * b[n - m + k - 1]) >> kBurgQ, shift);
      }
    }
    int64_t forwardNext = firstRow[m];
    int64_t backwardNext = lastRow[m];
    for (int k = 0; k < m; ++k) {
      forwardNext += BurgMulQ25(lastRow[m - k - 1], af[k]);
      backwardNext += BurgMulQ25(firstRow[m - k - 1], af[k]);
    }
    caf[m + 1] = forwardNext;
    cab[m + 1] = backwardNext;

    int64_t numerator = cab[m + 1];
    int64_t denominator = cab[0] + caf[0];
    for (int k = 0; k < m; ++k) {
      numerator += BurgMulQ25(cab[m - k], af[k]);
      denominator += BurgMulQ25(cab[k + 1] + caf[k + 1], af[k]);
    }
    numerator = -2 * numerator;
    // A ratio of 1 or more would be a reflection coefficient outside the stable range. The
    // recursion ends there and the remaining coefficients are zero, leaving a lower-order
    // predictor.
    if (denominator <= 0 || std::llabs(numerator) >= denominator) {
      std::fill(af + m, af + order, 0);
      break;
    }
    // Reflection coefficient in Q31, from the two values brought into 32 bits together.
    int down = 0;
    while ((denominator >> down) > INT32_MAX) ++down;
    // The numerator is smaller in magnitude than the denominator, so the shift that fits the
    // denominator fits both and the ratio keeps its value apart from rounding.
    const int32_t rcQ31 = SilkDivideQ(static_cast<int32_t>(numerator >> down),
                                      static_cast<int32_t>(denominator >> down), 31);
    // Coefficients are updated in mirrored pairs, both read before either is written. For odd m
    // the middle one pairs with itself and receives the same value twice.
    for (int k = 0; k < (m + 1) >> 1; ++k) {
      const int64_t a1 = af[k];
      const int64_t a2 = af[m - k - 1];
      af[k] = a1 + ((a2 * rcQ31) >> 31);
      af[m - k - 1] = a2 + ((a1 * rcQ31) >> 31);
    }
    // The newest coefficient is the reflection coefficient itself, moved from Q31 to Q25.
    af[m] = rcQ31 >> 6;
    // The correlation products follow the same mirrored update, so the next order need not
    // recompute them from the samples.
    for (int k = 0; k <= m + 1; ++k) {
      const int64_t f = caf[k];
      const int64_t b = cab[m - k + 1];
      caf[k] = f + ((b * rcQ31) >> 31);
      cab[m - k + 1] = b + ((f * rcQ31) >> 31);
    }
  }

  int64_t residual = caf[0];
  int64_t squares = int64_t{1} << kBurgQ;  // 1 + Σ af², Q25
  for (int k = 0; k < order; ++k) {
    residual += BurgMulQ25(caf[k + 1], af[k]);
    squares += BurgMulQ25(af[k], af[k]);
    // The sign turns from error filter to predictor while Q25 is rounded to Q16: −1.6 becomes
    // 104858, which is 1.6 in Q16.
    aQ16[k] = static_cast<int32_t>(-((af[k] + (1 << (kBurgQ - 17))) >> (kBurgQ - 16)));
  }
  // The noise added to the zero lag contributes itself times 1 + Σ af² to the result; taking it
  // out leaves the energy of the signal.
  residual -= BurgMulQ25(whiteNoise, squares);
  *residualEnergy = static_cast<int32_t>(std::clamp<int64_t>(residual, 0, INT32_MAX));
  *residualQ = -shift;
}

// Uses z² + z⁻² = x² − 2 and its higher-order relatives, with x = 2cos(w). For half = 2 this just
// subtracts 2 f[2] from f[0]. The inner loop must run downwards, because f[n] has to be updated
// before it is subtracted from f[n − 2].
void SilkRootSearchTransform(int32_t* f, int half) {
  for (int k = 2; k <= half; ++k) {
    for (int n = half; n > k; --n) f[n - 2] = SilkSub32(f[n - 2], f[n]);
    f[k - 2] = SilkSub32(f[k - 2], SilkLsh32(f[k], 1));
  }
}

void SilkRootSearchPolynomials(const int32_t* aQ16, int32_t* p, int32_t* q, int half) {
  p[half] = q[half] = 65536;
  for (int k = 0; k < half; ++k) {
    p[k] = SilkSub32(-aQ16[half - k - 1], aQ16[half + k]);
    q[k] = SilkSub32(aQ16[half + k], aQ16[half - k - 1]);
  }
  for (int k = half; k > 0; --k) {
    // For an even order, the sum polynomial has a fixed root at z = −1 and the difference
    // polynomial one at z = 1. Dividing them out from the top coefficient down leaves the roots
    // that carry frequencies.
    p[k - 1] = SilkSub32(p[k - 1], p[k]);
    q[k - 1] = SilkAdd32(q[k - 1], q[k]);
  }
  SilkRootSearchTransform(p, half);
  SilkRootSearchTransform(q, half);
}

int32_t SilkRootSearchEval(const int32_t* f, int32_t xQ12, int half) {
  int32_t y = f[half];
  const int32_t xQ16 = SilkLsh32(xQ12, 4);
  // Horner's rule from the highest coefficient down, with x raised to Q16 to match the
  // coefficients.
  for (int n = half - 1; n >= 0; --n) y = SilkAdd32(f[n], SilkMulW32(y, xQ16));
  return y;
}

void SilkLpcToNlsf(int32_t* nlsfQ15, int32_t* aQ16, int order) {
  const int half = order / 2;
  int32_t p[kSilkMaxOrder / 2 + 1], q[kSilkMaxOrder / 2 + 1];
  const int32_t* polynomials[2] = {p, q};
  for (int retry = 0;; ++retry) {
    if (retry > 0) {
      if (retry > kRootMaxRetries) {
        // Multiples of one truncated step: for order 10 that is 2978, 5956 and so on up to 29780.
        nlsfQ15[0] = 32768 / (order + 1);
        for (int k = 1; k < order; ++k) nlsfQ15[k] = SilkMul16(k + 1, nlsfQ15[0]);
        return;
      }
      // The factor moves further from one each time, 65525 on the first retry and 64336 on the
      // thirtieth, and the expansions accumulate because aQ16 is changed in place.
      SilkChirp32(aQ16, order, 65536 - (10 + retry) * retry);
    }
    SilkRootSearchPolynomials(aQ16, p, q, half);

    int root = 0;
    int which = 0;
    int32_t xLow = kSilkLsfCosQ12[0];
    int32_t yLow = SilkRootSearchEval(p, xLow, half);
    // A negative value at the start of the grid means the first root of p already lies behind it.
    // That frequency becomes 0 and the search goes on with q.
    if (yLow < 0) {
      nlsfQ15[0] = 0;
      which = 1;
      yLow = SilkRootSearchEval(q, xLow, half);
      root = 1;
    }
    // k advances just when no root is found, so an interval is searched again for the other
    // polynomial after a hit. Running off the grid with roots still to find leads to another
    // retry.
    for (int k = 1; k <= 128;) {
      int32_t xHigh = kSilkLsfCosQ12[k];
      int32_t yHigh = SilkRootSearchEval(polynomials[which], xHigh, half);
      if (!SignChanges(yLow, yHigh)) {
        ++k;
        xLow = xHigh;
        yLow = yHigh;
        continue;
      }
      // −256 stands for the lower end of interval k; each step that keeps the upper half adds 128,
      // 64, then 32.
      int32_t fraction = -256;
      for (int step = 0; step < kRootBisections; ++step) {
        const int32_t xMid = SilkRoundShift(xLow + xHigh, 1);
        const int32_t yMid = SilkRootSearchEval(polynomials[which], xMid, half);
        if (SignChanges(yLow, yMid)) {
          xHigh = xMid;
          yHigh = yMid;
        } else {
          xLow = xMid;
          yLow = yMid;
          fraction += 128 >> step;
        }
      }
      // Places the root within the last 32 units by linear interpolation. A small yLow can be
      // shifted up for precision; a large one could overflow, so the divisor is shifted down
      // instead.
      if (SilkAbsSat32(yLow) < 65536) {
        const int32_t d = SilkSub32(yLow, yHigh);
        if (d != 0) fraction += ((yLow << 5) + (d >> 1)) / d;
      } else {
        fraction += yLow / (SilkSub32(yLow, yHigh) >> 5);
      }
      // A root at the very end of interval 128 would give 32768, one more than Q15 holds in 16
      // bits.
      nlsfQ15[root] = std::min((k << 8) + fraction, 32767);
      if (++root >= order) return;
      // Roots of the two polynomials alternate along the grid when the filter is stable, so the
      // parity of the count picks the polynomial.
      which = root & 1;
      xLow = kSilkLsfCosQ12[k - 1];
      // Just the sign matters here, and it follows from the roots already passed: with 1 root
      // found q is still positive, with 2 p has turned negative. Evaluating at the interval's
      // start could instead find again a root that lies inside it.
      yLow = (1 - (root & 2)) << 12;
    }
  }
}

void SilkFindLpc(int32_t* nlsfQ15, int32_t* interpolationQ2, const int32_t* previousNlsfQ15,
                 int interpolationAllowed, int order, const int16_t* x, int n) {
  *interpolationQ2 = 4;
  int32_t aQ16[kSilkMaxOrder];
  int32_t energy, energyQ;
  SilkBurg(&energy, &energyQ, aQ16, x, n, kSilkSubframes, kLpcWhiteNoiseQ32, order);
  SilkChirp32(aQ16, order, kLpcChirpQ16);

  if (interpolationAllowed) {
    // The second half's own predictor; the first half's energy under the full-frame predictor
    // is what an interpolated first half must beat.
    int32_t secondQ16[kSilkMaxOrder];
    int32_t secondEnergy, secondQ;
    SilkBurg(&secondEnergy, &secondQ, secondQ16, x + 2 * n, n, 2, kLpcWhiteNoiseQ32, order);
    SilkChirp32(secondQ16, order, kLpcChirpQ16);
    // The subtraction takes place at the lower of the two Qs. A second-half energy 32 or more bits
    // finer is too small to count.
    const int shift = secondQ - energyQ;
    if (shift >= 0) {
      if (shift < 32) energy -= secondEnergy >> shift;
    } else {
      energy = (energy >> -shift) - secondEnergy;
      energyQ = secondQ;
    }
    // This vector is the final output if a trial wins; otherwise the last line replaces it.
    SilkLpcToNlsf(nlsfQ15, secondQ16, order);

    for (int k = 3; k >= 0; --k) {
      int32_t blended[kSilkMaxOrder];
      SilkBlendVectors(blended, previousNlsfQ15, nlsfQ15, k, order);
      int16_t aQ12[kSilkMaxOrder];
      SilkNlsfToLpcStable(aQ12, blended, order);
      int16_t state[kSilkMaxOrder] = {};
      int16_t residual[2 * kMaxBlockLength];
      SilkLpcResidual(x, aQ12, state, residual, 2 * n, order);
      int32_t e0, s0, e1, s1;
      // The first `order` outputs of each block are skipped: in block one they come from an empty
      // state, in block two from a state left by samples that do not precede it.
      SilkEnergyShifted(residual + order, n - order, &e0, &s0);
      SilkEnergyShifted(residual + n + order, n - order, &e1, &s1);
      // The larger shift is the coarser scale, so neither energy has to be shifted up when they
      // are added.
      const int32_t s = std::max(s0, s1);
      const int32_t trial = (e0 >> (s - s0)) + (e1 >> (s - s1));
      const int32_t trialQ = -s;
      const int d = trialQ - energyQ;
      // Compared at the lower Q, with shifts kept below 32. The comparison is strict, so on a tie
      // the earlier choice stays.
      const bool lower =
          d >= 0 ? (trial >> std::min(d, 31)) < energy : (-d < 32 && trial < (energy >> -d));
      if (lower) {
        energy = trial;
        energyQ = trialQ;
        *interpolationQ2 = k;
      }
    }
  }
  // Reached with 4 when interpolation is off or no trial was better; the full-frame predictor then
  // supplies the vector.
  if (*interpolationQ2 == 4) SilkLpcToNlsf(nlsfQ15, aQ16, order);
}

}  // namespace tessaromedia
