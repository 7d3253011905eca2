/*
 * Computes roots, logarithms, exponentials, logistic values and quotients with integer arithmetic
 * alone, and runs small loops over sample vectors. Most of the scalar functions split a number
 * into a power of two, found from its leading zeros, and a fraction corrected by a short formula.
 * Division and reciprocal normalise their operands, refine a 16-bit estimate once and share
 * ApplyShift to reach the requested format. The two partial sorts share one insertion sort and
 * differ only in the comparison.
 */
#include "module/audio_codecs/silk/SilkMath.h"

#include <algorithm>
#include <cstdint>

namespace tessaromedia {
namespace {

constexpr int32_t kLogisticSlopeQ10[6] = {237, 153, 73, 30, 12, 7};
constexpr int32_t kLogisticPosQ15[6] = {16384, 23955, 28861, 31213, 32178, 32548};
constexpr int32_t kLogisticNegQ15[6] = {16384, 8812, 3906, 1554, 589, 219};
constexpr int32_t kLogisticSegments = 6;
constexpr int32_t kLogQ7Domain = 3968;  // 31 in Q7

// Shift s applied to a Q-format intermediate r: left (saturating) when s <= 0, right otherwise.
int32_t ApplyShift(int32_t r, int32_t s) {
  if (s <= 0) return SilkShiftLeftSat32(r, -s);
  return s < 32 ? r >> s : 0;
}

}  // namespace

int32_t SilkApproxRoot(int32_t x) {
  if (x <= 0) return 0;
  int32_t lz, frac;
  SilkLeadingZerosFraction(x, &lz, &frac);
  // An odd lz means x starts at an even power of two, whose root is an exact power of two; an even
  // lz needs the extra factor near the square root of 2. For x = 100, lz is 25 and frac is 72, so
  // y is 32768 >> 12 = 8 and the correction adds 1, giving 9.
  int32_t y = (lz & 1) ? 32768 : 46214;
  y >>= lz >> 1;
  return y + SilkMulW16(y, 213 * frac);
}

int32_t SilkLinToLogQ7(int32_t x) {
  int32_t lz, frac;
  SilkLeadingZerosFraction(x, &lz, &frac);
  // The last term bends the straight line between powers of two, adding at most 11 near the
  // middle. For x = 100 the sum is 768 + 72 + 11 = 851.
  return (31 - lz) * 128 + frac + SilkMulW16(frac * (128 - frac), 179);
}

int32_t SilkLogQ7ToLin(int32_t x) {
  if (x < 0) return 0;
  if (x >= kLogQ7Domain) return INT32_MAX;
  const int32_t out = 1 << (x >> 7);
  const int32_t f = x & 127;
  const int32_t q = f + SilkMulW16(f * (128 - f), -174);
  // Small powers multiply first, since out >> 7 would lose their bits. From 2^16 on the division
  // is exact and comes first, which keeps the product within 32 bits. For x = 851, out is 64 and q
  // is 73, so the result is 64 + 36 = 100.
  if (x < 2048) return out + ((out * q) >> 7);
  return out + (out >> 7) * q;
}

int32_t SilkLogisticQ15(int32_t x) {
  const int32_t magnitude = x < 0 ? -x : x;
  const int32_t segment = magnitude >> 5;
  const int32_t position = magnitude & 31;
  if (x >= 0) {
    if (segment >= kLogisticSegments) return 32767;
    return kLogisticPosQ15[segment] + kLogisticSlopeQ10[segment] * position;
  }
  if (segment >= kLogisticSegments) return 0;
  // For x = -40, segment 1 and position 8 give 8812 - 153 * 8 = 7588.
  return kLogisticNegQ15[segment] - kLogisticSlopeQ10[segment] * position;
}

int32_t SilkDivideQ(int32_t a, int32_t b, int q) {
  if (b == 0) return a < 0 ? INT32_MIN : INT32_MAX;
  const int32_t ha = SilkLeadingZeros32(SilkAbsSat32(a)) - 1;
  const int32_t an0 = SilkLsh32(a, ha);
  const int32_t hb = SilkLeadingZeros32(SilkAbsSat32(b)) - 1;
  const int32_t bn = SilkLsh32(b, hb);
  // The normalised divisor's top half has a magnitude of 16384 to 32768, so a numerator of 2^29 -
  // 1 instead of 2^29 keeps the quotient within 16 bits.
  const int32_t inv = static_cast<int16_t>((INT32_C(536870911)) / (bn >> 16));
  int32_t r = SilkMulW16(an0, inv);
  // Takes quotient times divisor off the dividend; dividing that remainder the same way refines r.
  // For 1000 / 3 with q = 16, r goes from 699040000 to 699050666, and the final shift by 5 gives
  // 21845333.
  const int32_t an = SilkSub32(an0, SilkLsh32(SilkMulHigh32(bn, r), 3));
  r = SilkMulAddW16(r, an, inv);
  return ApplyShift(r, 29 + ha - hb - q);
}

int32_t SilkInverseQ(int32_t b, int q) {
  if (b == 0) return INT32_MAX;
  const int32_t hb = SilkLeadingZeros32(SilkAbsSat32(b)) - 1;
  const int32_t bn = SilkLsh32(b, hb);
  const int32_t inv = static_cast<int16_t>(INT32_C(536870911) / (bn >> 16));
  int32_t r = SilkLsh32(inv, 16);
  // At this scale one is 2^32, which wraps to 0, so the negated product is the error of the first
  // estimate.
  const int32_t e = SilkLsh32(SilkSub32(0, SilkMulW16(bn, inv)), 3);
  r = SilkAdd32(r, SilkMulW32(e, inv));
  return ApplyShift(r, 61 - hb - q);
}

void SilkEnergyShifted(const int16_t* x, int n, int32_t* energy, int32_t* shift) {
  constexpr uint32_t kTop = 0x80000000u;
  auto square = [](int16_t v) { return static_cast<uint32_t>(v * v); };
  uint32_t sum = 0;
  int i = 0;
  if ((reinterpret_cast<uintptr_t>(x) & 3) != 0 && n > 0) {
    sum = square(x[0]);
    i = 1;
  }
  int32_t s = 0;
  for (; i + 1 < n; i += 2) {
    // A pair adds at most 2^31 to a sum below 2^31, so the unsigned total cannot wrap.
    sum += square(x[i]) + square(x[i + 1]);
    if (sum >= kTop) {
      sum >>= 2;
      s = 2;
      // The break skips the loop's own step, so the pair just added must be passed here.
      i += 2;
      break;
    }
  }
  for (; i + 1 < n; i += 2) {
    sum += (square(x[i]) + square(x[i + 1])) >> s;
    if (sum >= kTop) {
      sum >>= 2;
      s += 2;
    }
  }
  if (i < n) sum += square(x[i]) >> s;
  if (sum & 0xC0000000u) {
    sum >>= 2;
    s += 2;
  }
  *energy = static_cast<int32_t>(sum);
  *shift = s;
}

int32_t SilkDot16(const int16_t* x, const int16_t* y, int n) {
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<int32_t>(x[i]) * y[i];
  return static_cast<int32_t>(sum);
}

int64_t SilkDot64(const int16_t* x, const int16_t* y, int n) {
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<int32_t>(x[i]) * y[i];
  return sum;
}

int32_t SilkPeakAbs16(const int16_t* x, int n) {
  if (n <= 0) return 0;
  int kept = n - 1;
  int32_t largest = x[kept] * x[kept];
  for (int i = n - 2; i >= 0; --i) {
    const int32_t squared = x[i] * x[i];
    if (squared > largest) {
      largest = squared;
      kept = i;
    }
  }
  // 1073676289 is 32767 squared, so a peak of -32768 also returns 32767.
  if (largest >= 1073676289) return 32767;
  return x[kept] < 0 ? -x[kept] : x[kept];
}

namespace {

// Insertion sort keeping the k first values in `before` order (a value moves left past elements
// it comes strictly before), with their input positions; later values enter only when strictly
// before the last kept one. Equal values keep their input order.
template <typename T, typename Before>
void PartialInsertionSort(T* a, int32_t* idx, int l, int k, Before before) {
  for (int i = 0; i < k; ++i) idx[i] = i;
  for (int i = 1; i < l; ++i) {
    const T value = a[i];
    if (i >= k && !before(value, a[k - 1])) continue;
    int j = std::min(i, k) - 1;
    if (i >= k) --j;  // the old last value drops out
    for (; j >= 0 && before(value, a[j]); --j) {
      a[j + 1] = a[j];
      idx[j + 1] = idx[j];
    }
    a[j + 1] = value;
    idx[j + 1] = i;
  }
}

}  // namespace

void SilkPartialSortUp(int32_t* a, int32_t* idx, int l, int k) {
  PartialInsertionSort(a, idx, l, k, [](int32_t x, int32_t y) { return x < y; });
}

void SilkPartialSortDown16(int16_t* a, int32_t* idx, int l, int k) {
  PartialInsertionSort(a, idx, l, k, [](int16_t x, int16_t y) { return x > y; });
}

void SilkSortUpAll(int32_t* a, int l) {
  for (int i = 1; i < l; ++i) {
    const int32_t value = a[i];
    int j = i - 1;
    for (; j >= 0 && value < a[j]; --j) a[j + 1] = a[j];
    a[j + 1] = value;
  }
}

void SilkGainCopy16(int16_t* out, const int16_t* in, int32_t gainQ16, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(SilkMulW16(gainQ16, in[i]));
}

void SilkGainQ26(int32_t* x, int32_t gainQ26, int n) {
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<int32_t>((static_cast<int64_t>(x[i]) * gainQ26) >> 8);
  }
}

void SilkBlendVectors(int32_t* out, const int32_t* x0, const int32_t* x1, int fQ2, int n) {
  for (int i = 0; i < n; ++i) {
    out[i] = SilkAdd32(x0[i], SilkMul32(fQ2, SilkSub32(x1[i], x0[i])) >> 2);
  }
}

}  // namespace tessaromedia
