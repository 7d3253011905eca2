/*
 * Fixed-point routines for linear prediction: windowing, correlation, the conversions between
 * predictor forms, the filters, and a small equation solver. Correlations, plain or warped, come
 * with one shared scale and feed a Schur recursion, whose reflection coefficients are stepped up
 * to Q24 predictor coefficients. Those can be damped by a chirp, and the inverse gain functions
 * run the step-up backwards to test stability. The filters keep their history only in the caller's
 * `state`, so consecutive blocks join without a seam if the same array is passed on. Work arrays
 * limit the order to 16.
 */
#include "module/audio_codecs/silk/SilkLinearPrediction.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// Q16 frequency of the sine window by n / 4 − 4.
constexpr int32_t kSineWindowFrequencyQ16[27] = {
    12111, 9804, 8235, 7100, 6239, 5565, 5022, 4575, 4202, 3885, 3612, 3375, 3167, 2984,
    2820,  2674, 2542, 2422, 2313, 2214, 2123, 2038, 1961, 1889, 1822, 1760, 1702};

constexpr int32_t kStabilityLimitQ16 = 65520;  // just under 1.0
constexpr int32_t kOneQ30Minus1 = (1 << 30) - 1;

// The Q16 inverse prediction gain of work rows alternating in `rows`, the first being
// rows[order & 1]; 1 when unstable.
int InversePredictionGain(int32_t rows[2][16], int32_t* invGainQ30, int order) {
  // The two rows swap roles after every stage. The starting row depends on the order's parity, and
  // callers must load their coefficients into that same row.
  int current = order & 1;
  int32_t g = 1 << 30;
  // Each pass takes the highest coefficient as a reflection coefficient and reduces the predictor
  // by one order, the inverse of StepUp. The gain is the product of all (1 - rc²).
  for (int k = order - 1; k > 0; --k) {
    const int32_t* a = rows[current];
    // A reflection of magnitude near 1 means an unstable filter. The limit also keeps the shift to
    // Q31 within 32 bits and the divisor 1 - rc² above zero. On this exit *invGainQ30 is not
    // written.
    if (a[k] > kStabilityLimitQ16 || a[k] < -kStabilityLimitQ16) return 1;
    const int32_t rc = -SilkLsh32(a[k], 15);
    // Q31 times Q31 keeps Q30 in the high word. For a[k] = 32768 (0.5), rc² is 2^28 and m1 is
    // 805306367, about 0.75; its inverse m2 is then 87381, or 1.333 in Q16.
    const int32_t m1 = kOneQ30Minus1 - SilkMulHigh32(rc, rc);
    int32_t m2 = SilkInverseQ(m1, 46);
    g = SilkLsh32(SilkMulHigh32(g, m1), 2);
    // m2 is shifted up to use all its bits before the high-word multiply; the shift by 16 - h when
    // b[n] is stored brings the result back to Q16.
    const int32_t h = SilkLeadingZeros32(m2) - 1;
    m2 = SilkLsh32(m2, h);
    int32_t* b = rows[current ^ 1];
    for (int n = 0; n < k; ++n) {
      // Every new value needs a[n] and its mirror a[k - n - 1], both unmodified, which is why the
      // results go to the other row.
      const int32_t t = SilkSub32(a[n], SilkLsh32(SilkMulHigh32(a[k - n - 1], rc), 1));
      const int32_t product = SilkMulHigh32(t, m2);
      b[n] = 16 - h >= 0 ? SilkLsh32(product, 16 - h) : product >> (h - 16);
    }
    current ^= 1;
  }
  // At order one there is no lower predictor to derive, so only the stability test and the last
  // gain factor remain.
  const int32_t a0 = rows[current][0];
  if (a0 > kStabilityLimitQ16 || a0 < -kStabilityLimitQ16) return 1;
  const int32_t rc = -SilkLsh32(a0, 15);
  g = SilkLsh32(SilkMulHigh32(g, kOneQ30Minus1 - SilkMulHigh32(rc, rc)), 2);
  *invGainQ30 = g;
  return 0;
}

}  // namespace

// Multiplies the input by a quarter sine, rising from 0 for type 1 and falling from 1.0 otherwise.
// n must be a multiple of 4 from 16 to 120, or the table index leaves 0..26. Each sample depends
// only on the input at the same place, so both pointers may name one buffer.
void SilkSineWindow(int16_t* out, const int16_t* in, int type, int n) {
  const int32_t f = kSineWindowFrequencyQ16[(n >> 2) - 4];
  const int32_t cf = SilkMulW16(f, -f);
  int32_t s0, s1;
  if (type == 1) {
    s0 = 0;
    s1 = f + (n >> 3);
  } else {
    s0 = 65536;
    s1 = 65536 + (cf >> 1) + (n >> 4);
  }
  for (int k = 0; k < n; k += 4) {
    out[k] = static_cast<int16_t>(SilkMulW16((s0 + s1) >> 1, in[k]));
    out[k + 1] = static_cast<int16_t>(SilkMulW16(s1, in[k + 1]));
    // The sine recurrence s[k+1] = 2cos(f)·s[k] - s[k-1], with 2cos(f) taken as 2 - f², where cf
    // holds -f². It advances once per two samples, and the samples between use the mean of s0 and
    // s1. The cap stops rounding from pushing the gain over 1.0.
    s0 = std::min(SilkMulW16(s1, cf) + 2 * s1 - s0 + 1, 65536);
    out[k + 2] = static_cast<int16_t>(SilkMulW16((s0 + s1) >> 1, in[k + 2]));
    out[k + 3] = static_cast<int16_t>(SilkMulW16(s0, in[k + 3]));
    s1 = std::min(SilkMulW16(s0, cf) + 2 * s0 - s1, 65536);
  }
}

void SilkAutocorrelation(int32_t* r, int32_t* scale, const int16_t* x, int n, int count) {
  count = std::min(n, count);
  // The added 1 keeps the energy above zero for silent input, so the leading-zero count and r[0]
  // stay meaningful.
  const int64_t e = SilkDot64(x, x, n) + 1;
  // The shift leaves r[0] with 29 significant bits, two spare below the sign. An energy of 2^20
  // has 43 leading zeros, giving s = -8 and r[0] = 2^28. No lag exceeds lag zero in size, so the
  // same shift suits them all.
  const int32_t s = 35 - SilkLeadingZeros64(e);
  *scale = s;
  // Here the energy itself fits in 29 bits, so the 32-bit dot product cannot overflow; the other
  // branch needs 64-bit sums.
  if (s <= 0) {
    r[0] = SilkLsh32(static_cast<int32_t>(e), -s);
    for (int i = 1; i < count; ++i) r[i] = SilkLsh32(SilkDot16(x, x + i, n - i), -s);
  } else {
    r[0] = static_cast<int32_t>(e >> s);
    for (int i = 1; i < count; ++i) r[i] = static_cast<int32_t>(SilkDot64(x, x + i, n - i) >> s);
  }
}

// Correlates the input with the outputs of a chain of first-order all-pass sections instead of
// plain delays. With warpQ16 at 0 each section is a one-sample delay and the result is ordinary
// autocorrelation. `order` must be even, since sections are handled in pairs.
void SilkWarpedCorrelation(int32_t* r, int32_t* scale, const int16_t* x, int32_t warpQ16, int n,
                           int order) {
  int32_t st[17] = {};
  int64_t sum[17] = {};
  for (int s = 0; s < n; ++s) {
    int32_t t1 = SilkLsh32(x[s], 14);
    int32_t t2;
    for (int i = 0; i < order; i += 2) {
      t2 = SilkAdd32(st[i], SilkMulW16(SilkSub32(st[i + 1], t1), warpQ16));
      // st[i] is overwritten after its old value went into t2 and before the product is formed.
      // For i = 0 this makes st[0] the current sample, against which every section's output is
      // correlated; sum[0] is thus the energy.
      st[i] = t1;
      sum[i] += (static_cast<int64_t>(t1) * st[0]) >> 18;
      t1 = SilkAdd32(st[i + 1], SilkMulW16(SilkSub32(st[i + 2], t2), warpQ16));
      st[i + 1] = t2;
      sum[i + 1] += (static_cast<int64_t>(t2) * st[0]) >> 18;
    }
    st[order] = t1;
    sum[order] += (static_cast<int64_t>(t1) * st[0]) >> 18;
  }
  // The samples are in Q14, so products shifted by 18 are in Q10. One further shift, chosen from
  // sum[0], applies to all lags and the scale reports both together, negated.
  const int32_t lsh = std::clamp(SilkLeadingZeros64(sum[0]) - 35, -22, 20);
  *scale = -(10 + lsh);
  for (int i = 0; i <= order; ++i) {
    r[i] = lsh >= 0 ? static_cast<int32_t>(static_cast<uint64_t>(sum[i]) << lsh)
                    : static_cast<int32_t>(sum[i] >> -lsh);
  }
}

namespace {

// The Schur recursion on the work pairs p: `reflect`(p, k) gives stage k's reflection
// coefficient (and stores it), `fold`(t, rc) the correction one value receives from the other.
template <typename Reflect, typename Fold>
int32_t Schur(int32_t p[17][2], int order, Reflect reflect, Fold fold) {
  for (int k = 0; k < order; ++k) {
    const int32_t rc = reflect(p, k);
    for (int n = 0; n < order - k; ++n) {
      // Both old values are read before either is written, because each one's update uses the
      // other.
      const int32_t t1 = p[n + k + 1][0];
      const int32_t t2 = p[n][1];
      p[n + k + 1][0] = SilkAdd32(t1, fold(t2, rc));
      p[n][1] = SilkAdd32(t2, fold(t1, rc));
    }
  }
  // What is left of the zero-lag value after the last stage is the prediction error energy.
  return p[0][1];
}

}  // namespace

int32_t SilkSchurQ15(int16_t* rcQ15, const int32_t* r, int order) {
  int32_t p[17][2];
  const int32_t z = SilkLeadingZeros32(r[0]);
  for (int k = 0; k <= order; ++k) {
    // Brings r[0] to two leading zeros, e.g. 2^20 has 11 and is shifted by 9 to 2^29. The spare
    // bit allows the doubling in the fold. The returned energy is in this normalised scale, not in
    // that of r.
    const int32_t v = z < 2 ? r[k] >> 1 : (z > 2 ? SilkLsh32(r[k], z - 2) : r[k]);
    p[k][0] = p[k][1] = v;
  }
  return Schur(
      p, order,
      [rcQ15](int32_t(*q)[2], int k) {
        // Dividing by the energy shifted down by 15 gives the quotient in Q15. The minimum of 1
        // avoids a division by zero once the energy has nearly vanished.
        const int64_t divisor = std::max(q[0][1] >> 15, 1);
        const int32_t rc = SilkSat16(SilkSat32(-(q[k + 1][0] / divisor)));
        rcQ15[k] = static_cast<int16_t>(rc);
        return rc;
      },
      [](int32_t t, int32_t rc) { return SilkMulW16(SilkLsh32(t, 1), rc); });
}

int32_t SilkSchurPrecise(int32_t* rcQ16, const int32_t* r, int order) {
  // Without positive energy there is nothing to predict and no valid divisor, so all coefficients
  // are zero.
  if (r[0] <= 0) {
    std::memset(rcQ16, 0, sizeof(int32_t) * static_cast<size_t>(order));
    return 0;
  }
  int32_t p[17][2];
  for (int k = 0; k <= order; ++k) p[k][0] = p[k][1] = r[k];
  return Schur(
      p, order,
      [rcQ16](int32_t(*q)[2], int k) {
        // The recursion goes on with the Q31 value while only a rounded Q16 copy is stored. Unlike
        // SilkSchurQ15 the input is not normalised, so it must stay below 2^30 in size for the
        // doubling to fit.
        const int32_t rc31 = SilkDivideQ(SilkSub32(0, q[k + 1][0]), q[0][1], 31);
        rcQ16[k] = SilkRoundShift(rc31, 15);
        return rc31;
      },
      [](int32_t t, int32_t rc31) { return SilkMulHigh32(SilkLsh32(t, 1), rc31); });
}

namespace {

// Step-up from reflection coefficients: `update`(a, t, rc) folds one reflection into a
// coefficient, `last`(rc) is the new highest coefficient.
template <typename Rc, typename Update, typename Last>
void StepUp(int32_t* aQ24, const Rc* rc, int order, Update update, Last last) {
  int32_t t[16];
  for (int k = 0; k < order; ++k) {
    // The update of coefficient n reads the old coefficient k - n - 1, so the previous stage is
    // copied first. With reflections 0.5 and 0.5 the first stage gives -0.5, and the second gives
    // -0.5 - 0.25 = -0.75 and -0.5.
    std::memcpy(t, aQ24, sizeof(int32_t) * static_cast<size_t>(k));
    for (int n = 0; n < k; ++n) aQ24[n] = SilkAdd32(aQ24[n], update(t[k - n - 1], rc[k]));
    aQ24[k] = last(rc[k]);
  }
}

}  // namespace

void SilkReflectionToPrediction(int32_t* aQ24, const int16_t* rcQ15, int order) {
  StepUp(
      aQ24, rcQ15, order, [](int32_t t, int32_t rc) { return SilkMulW16(SilkLsh32(t, 1), rc); },
      [](int32_t rc) { return -SilkLsh32(rc, 9); });
}

void SilkReflectionToPredictionQ16(int32_t* aQ24, const int32_t* rcQ16, int order) {
  StepUp(
      aQ24, rcQ16, order, [](int32_t t, int32_t rc) { return SilkMulW32(t, rc); },
      [](int32_t rc) { return SilkSub32(0, SilkLsh32(rc, 8)); });
}

// Scales coefficient i by chirp^(i + 1), which pulls the filter's poles inward when the chirp is
// below 1.0. It needs d of at least 1 and a chirp of at most 65536, so that g times a coefficient
// fits 32 bits.
void SilkChirp16(int16_t* a, int d, int32_t chirpQ16) {
  int32_t g = chirpQ16;
  const int32_t step = chirpQ16 - 65536;
  for (int i = 0; i < d - 1; ++i) {
    a[i] = static_cast<int16_t>(SilkRoundShift(SilkMul32(g, a[i]), 16));
    // g times the chirp itself could reach 2^32, so only the small difference from 1.0 is
    // multiplied and added. For 64881 (0.99) the step is -655 and g goes to 64233, about 0.98.
    g = SilkAdd32(g, SilkRoundShift(SilkMul32(g, step), 16));
  }
  a[d - 1] = static_cast<int16_t>(SilkRoundShift(SilkMul32(g, a[d - 1]), 16));
}

// The same scaling for 32-bit coefficients; the wide Q16 multiply lets g be multiplied by the
// chirp directly.
void SilkChirp32(int32_t* a, int d, int32_t chirpQ16) {
  int32_t g = chirpQ16;
  for (int i = 0; i < d - 1; ++i) {
    a[i] = SilkMulW32(a[i], g);
    g = SilkMulW32(chirpQ16, g);
  }
  a[d - 1] = SilkMulW32(a[d - 1], g);
}

int SilkPredictionGainInverse(int32_t* invGainQ30, const int16_t* aQ12, int order) {
  int32_t rows[2][16];
  // Q12 to Q16, written into the row the recursion reads first.
  for (int i = 0; i < order; ++i) rows[order & 1][i] = SilkLsh32(aQ12[i], 4);
  return InversePredictionGain(rows, invGainQ30, order);
}

int SilkPredictionGainInverseQ24(int32_t* invGainQ30, const int32_t* aQ24, int order) {
  int32_t rows[2][16];
  // Q24 to Q16 with rounding, so the stability verdict is reached on slightly coarser coefficients
  // than the caller holds.
  for (int i = 0; i < order; ++i) rows[order & 1][i] = SilkRoundShift(aQ24[i], 8);
  return InversePredictionGain(rows, invGainQ30, order);
}

// Subtracts the prediction from each sample. `state` holds the last `order` inputs, newest first,
// so bQ12[0] weighs the most recent one.
void SilkLpcResidual(const int16_t* in, const int16_t* bQ12, int16_t* state, int16_t* out, int n,
                     int order) {
  for (int i = 0; i < n; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < order; ++j) sum += static_cast<int32_t>(state[j]) * bQ12[j];
    // The history moves only after the prediction is summed, otherwise a sample would help to
    // predict itself.
    std::memmove(state + 1, state, sizeof(int16_t) * static_cast<size_t>(order - 1));
    state[0] = in[i];
    const int32_t prediction = static_cast<int32_t>(sum);
    out[i] = static_cast<int16_t>(
        SilkSat16(SilkRoundShift(SilkSubSat32(SilkLsh32(in[i], 12), prediction), 12)));
  }
}

// The transposed filter form: `state` holds Q12 partial sums for outputs still to come rather than
// past inputs, so it cannot be exchanged with the state of SilkLpcResidual.
void SilkMaFilter(const int16_t* in, const int16_t* bQ12, int32_t* state, int16_t* out, int n,
                  int order) {
  for (int i = 0; i < n; ++i) {
    const int32_t x = in[i];
    const int32_t y = SilkRoundShift(SilkSub32(SilkLsh32(x, 12), state[0]), 12);
    // Going upward, each slot takes its neighbour's value before that neighbour is overwritten.
    for (int d = 0; d < order - 1; ++d) state[d] = SilkAdd32(state[d + 1], x * bQ12[d]);
    state[order - 1] = x * bQ12[order - 1];
    out[i] = static_cast<int16_t>(SilkSat16(y));
  }
}

void SilkLpcSynthesis(const int16_t* in, const int16_t* aQ12, int32_t gainQ26, int32_t* state,
                      int16_t* out, int n, int order) {
  for (int i = 0; i < n; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < order; ++j) sum += SilkMulW16(state[order - 1 - j], aQ12[j]);
    const int32_t acc = SilkAddSat32(static_cast<int32_t>(sum), SilkMulW16(gainQ26, in[i]));
    out[i] = static_cast<int16_t>(SilkSat16(SilkRoundShift(acc, 10)));
    std::memmove(state, state + 1, sizeof(int32_t) * static_cast<size_t>(order - 1));
    // The filter feeds back the value from before the 16-bit clipping, raised from Q10 to Q14, so
    // clipping the output does not disturb the recursion.
    state[order - 1] = SilkShiftLeftSat32(acc, 4);
  }
}

void SilkLpcSynthesis16(const int16_t* in, const int16_t* aQ12, int32_t gainQ26, int32_t* state,
                        int16_t* out, int n) {
  SilkLpcSynthesis(in, aQ12, gainQ26, state, out, n, 16);
}

// Solves a·x = b for a symmetric matrix by factoring it into L·D·Lᵀ. Only the diagonal and the
// upper triangle of `a` are read, and the diagonal is changed in place when it has to be raised.
void SilkSolveSymmetric(int32_t* a, int m, const int32_t* b, int32_t* xQ16) {
  int32_t l[16][16] = {};
  int32_t d[16] = {};
  int32_t inv36[16] = {};
  int32_t inv48[16] = {};
  int32_t v[16];
  // The smallest pivot accepted: about five millionths of the first and last diagonal elements'
  // sum, but at least 512, so the inverses below stay within range.
  const int32_t dmin =
      std::max(SilkMulHigh32(SilkAddSat32(a[0], a[(m - 1) * m + m - 1]), 21475), 512);
  bool failed = true;
  for (int pass = 0; pass < m && failed; ++pass) {
    failed = false;
    for (int j = 0; j < m; ++j) {
      int32_t t = a[j * m + j];
      for (int i = 0; i < j; ++i) {
        v[i] = SilkMulW32(d[i], l[j][i]);
        t = SilkSub32(t, SilkMulW32(v[i], l[j][i]));
      }
      if (t < dmin) {
        // Raises the whole diagonal and starts the factorisation over, since the rows done so far
        // used the old values. In the first pass, with dmin 512 and a pivot of 100, 412 is added;
        // later passes aim higher.
        const int32_t add = SilkSub32(SilkMul16(pass + 1, dmin), t);
        for (int i = 0; i < m; ++i) a[i * m + i] = SilkAdd32(a[i * m + i], add);
        failed = true;
        break;
      }
      d[j] = t;
      inv36[j] = SilkInverseQ(t, 36);
      const int32_t inv40 = SilkLsh32(inv36[j], 4);
      // One 32-bit inverse is too coarse, so its error is measured in Q24 and turned into a Q48
      // correction. Every division by a pivot then adds the two parts, both landing in Q16.
      const int32_t e = SilkSub32(1 << 24, SilkMulW32(t, inv40));
      inv48[j] = SilkMulW32(e, inv40);
      l[j][j] = 65536;
      for (int i = j + 1; i < m; ++i) {
        int32_t u = a[j * m + i];
        for (int k = 0; k < j; ++k) u = SilkSub32(u, SilkMulW32(v[k], l[i][k]));
        l[i][j] = SilkAdd32(SilkMulHigh32(u, inv48[j]), SilkMulW32(u, inv36[j]) >> 4);
      }
    }
  }
  // Forward substitution through L, then the division by D, then back substitution through Lᵀ. L
  // has a unit diagonal, so neither substitution divides.
  int32_t y[16];
  for (int i = 0; i < m; ++i) {
    int32_t s = b[i];
    for (int j = 0; j < i; ++j) s = SilkSub32(s, SilkMulW32(l[i][j], y[j]));
    y[i] = s;
  }
  for (int i = 0; i < m; ++i) {
    y[i] = SilkAdd32(SilkMulHigh32(y[i], inv48[i]), SilkMulW32(y[i], inv36[i]) >> 4);
  }
  for (int i = m - 1; i >= 0; --i) {
    int32_t s = y[i];
    for (int j = i + 1; j < m; ++j) s = SilkSub32(s, SilkMulW32(l[j][i], xQ16[j]));
    xQ16[i] = s;
  }
}

void SilkSubframeResidualEnergies(int32_t* nrg, int32_t* nrgQ, const int16_t* x,
                                  const int16_t aQ12[2][16], const int32_t* gains, int subLength,
                                  int order) {
  const int offset = order + subLength;
  alignas(4) int16_t residual[2 * (16 + 120)];
  for (int h = 0; h < 2; ++h) {
    int16_t state[16] = {};
    // x holds four stretches of order + subLength samples, two for each predictor. The filter may
    // start from zeros and run across the join, because the first `order` residual samples of each
    // stretch are skipped when the energy is taken.
    SilkLpcResidual(x + 2 * h * offset, aQ12[h], state, residual, 2 * offset, order);
    for (int j = 0; j < 2; ++j) {
      int32_t shift;
      SilkEnergyShifted(residual + j * offset + order, subLength, &nrg[2 * h + j], &shift);
      nrgQ[2 * h + j] = -shift;
    }
  }
  // Multiplies each energy by its gain squared, with both normalised first for precision. Energy
  // 1000 and gain 65536 give l1 = 21 and l2 = 14, hence 131072000 in Q-15, which is 1000 · 2^32.
  for (int k = 0; k < 4; ++k) {
    const int32_t l1 = SilkLeadingZeros32(nrg[k]) - 1;
    const int32_t l2 = SilkLeadingZeros32(gains[k]) - 1;
    const int32_t scaled = SilkLsh32(gains[k], l2);
    const int32_t g = SilkMulHigh32(scaled, scaled);
    nrg[k] = SilkMulHigh32(g, SilkLsh32(nrg[k], l1));
    nrgQ[k] += l1 + 2 * l2 - 64;
  }
}

// Evaluates wxx - 2·b·wXx + bᵀ·wXX·b for symmetric wXX, reading only its upper triangle. The work
// is done on half the value, so the cross terms are subtracted once and the diagonal is halved.
int32_t SilkQuadraticResidualEnergy(const int16_t* b, const int32_t* wXX, const int32_t* wXx,
                                    int32_t wxx, int d, int bQ) {
  int32_t ls = 16 - bQ;
  int32_t x = ls;
  int32_t bmax = 0;
  for (int i = 0; i < d; ++i) bmax = std::max(bmax, b[i] < 0 ? -b[i] : static_cast<int32_t>(b[i]));
  // Keeps the shifted coefficients within the 16-bit operand of SilkMulW16: a largest value of
  // 1000 allows 5 bits, giving 32000. The next limit guards the quadratic sum.
  x = std::min(x, SilkLeadingZeros32(bmax) - 17);
  const int32_t w = std::max(wXX[0], wXX[(d - 1) * d + d - 1]);
  x = std::min(x, SilkLeadingZeros32(SilkMul32(d, SilkMulW16(w, bmax) >> 4)) - 5);
  x = std::max(x, 0);
  int32_t cn[16];
  for (int i = 0; i < d; ++i) cn[i] = SilkLsh32(b[i], x);
  ls -= x;
  int32_t e = wxx >> (1 + ls);
  for (int i = 0; i < d; ++i) e = SilkSub32(e, SilkMulW16(wXx[i], cn[i]));
  int32_t q = 0;
  for (int i = 0; i < d; ++i) {
    int32_t t = SilkMulW16(wXX[i * d + i] >> 1, cn[i]);
    for (int j = i + 1; j < d; ++j) t = SilkAdd32(t, SilkMulW16(wXX[i * d + j], cn[j]));
    q = SilkAdd32(q, SilkMulW16(t, cn[i]));
  }
  // The quadratic part contains the coefficients twice and so lacks `ls` bits twice; one shift
  // lines it up with the rest.
  e = SilkAdd32(e, SilkLsh32(q, ls));
  // The result is held between 1 and 2^30 - 1, so a caller may divide by it or take its logarithm.
  if (e < 1) return 1;
  if (e > (INT32_MAX >> (ls + 2))) return (1 << 30) - 1;
  return SilkLsh32(e, ls + 1);
}

// Adding the same amount to the diagonal and to the energy has the effect of white noise in the
// signal, which makes the matrix better conditioned for solving.
void SilkAddDiagonal(int32_t* xx, int32_t* energy, int32_t noise, int d) {
  for (int i = 0; i < d; ++i) xx[i * d + i] = SilkAdd32(xx[i * d + i], noise);
  *energy = SilkAdd32(*energy, noise);
}

}  // namespace tessaromedia
