#pragma once

#include <cstdint>

#include "common_audio/signal_processing/spl_min_max.h"

// The SILK codec's fixed-point vocabulary: multiply, shift and saturation primitives with exact
// rounding, and the shared numeric helpers (leading zeros, approximate square root, logarithm and
// exponential, logistic function, division and reciprocal in a chosen Q format, energy with
// automatic down-scaling, inner products, peak search, stable partial sorts).
//
// Qn stands for value / 2^n. 32-bit additions, subtractions and multiplications wrap modulo 2^32
// unless a name says it saturates; right shifts are arithmetic. Every primitive computes in
// unsigned or wider types, so no input makes signed overflow. Pure functions; any thread.
namespace tessaromedia {

// Wrapping 32-bit arithmetic.
inline int32_t SilkAdd32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t SilkSub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t SilkMul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// a << s modulo 2^32, for 0 <= s < 32.
inline int32_t SilkLsh32(int32_t a, int s) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

// Low half of a times low half of b.
inline int32_t SilkMul16(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<int16_t>(a)) * static_cast<int16_t>(b);
}
// floor(a × lowhalf(b) / 65536).
inline int32_t SilkMulW16(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * static_cast<int16_t>(b)) >> 16);
}
inline int32_t SilkMulAddW16(int32_t acc, int32_t a, int32_t b) {
  return SilkAdd32(acc, SilkMulW16(a, b));
}
// floor(a × highhalf(b) / 65536).
inline int32_t SilkMulWHigh16(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * (b >> 16)) >> 16);
}
// floor(a × b / 65536) modulo 2^32.
inline int32_t SilkMulW32(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}
// The 64-bit product shifted right by 32.
inline int32_t SilkMulHigh32(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// a / 2^s rounded, an exact half going up; s >= 1.
inline int32_t SilkRoundShift(int32_t a, int s) {
  return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1;
}
inline int64_t SilkRoundShift64(int64_t a, int s) {
  return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1;
}

inline int32_t SilkSat16(int32_t a) { return a > 32767 ? 32767 : (a < -32768 ? -32768 : a); }
inline int32_t SilkSat32(int64_t a) {
  return a > INT32_MAX ? INT32_MAX : (a < INT32_MIN ? INT32_MIN : static_cast<int32_t>(a));
}
inline int32_t SilkAddSat32(int32_t a, int32_t b) { return SilkSat32(static_cast<int64_t>(a) + b); }
inline int32_t SilkSubSat32(int32_t a, int32_t b) { return SilkSat32(static_cast<int64_t>(a) - b); }
// a clamped to the range whose left shift by s fits, then shifted. Shifts of 32 and more, which
// no range fits, give the saturated sign.
inline int32_t SilkShiftLeftSat32(int32_t a, int s) {
  if (s >= 32) return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);
  const int32_t low = INT32_MIN >> s;
  const int32_t high = INT32_MAX >> s;
  return SilkLsh32(a < low ? low : (a > high ? high : a), s);
}
// a limited to the range between l1 and l2, in whichever order they come.
inline int32_t SilkClamp(int32_t a, int32_t l1, int32_t l2) {
  if (l1 > l2) return a > l1 ? l1 : (a < l2 ? l2 : a);
  return a > l2 ? l2 : (a < l1 ? l1 : a);
}
// |a|, with |−2^31| saturated to 2^31 − 1.
inline int32_t SilkAbsSat32(int32_t a) { return a >= 0 ? a : (a == INT32_MIN ? INT32_MAX : -a); }

// Leading zero bits: 32 for 0 (16 and 64 for the other widths).
inline int32_t SilkLeadingZeros32(int32_t x) {
  return 32 - TessaroSpl_GetSizeInBits(static_cast<uint32_t>(x));
}
inline int32_t SilkLeadingZeros16(int32_t x) {
  return SilkLeadingZeros32(static_cast<uint16_t>(x)) - 16;
}
inline int32_t SilkLeadingZeros64(int64_t x) {
  const uint64_t u = static_cast<uint64_t>(x);
  return u >> 32 == 0 ? 32 + SilkLeadingZeros32(static_cast<int32_t>(u))
                      : SilkLeadingZeros32(static_cast<int32_t>(u >> 32));
}
// lz = leading zeros of x; frac = the 7 bits after its leading one bit.
inline void SilkLeadingZerosFraction(int32_t x, int32_t* lz, int32_t* frac) {
  *lz = SilkLeadingZeros32(x);
  const uint32_t u = static_cast<uint32_t>(x);
  *frac = static_cast<int32_t>((*lz <= 24 ? u >> (24 - *lz) : u << (*lz - 24)) & 0x7F);
}

// Approximate square root; 0 for x <= 0. x in Q2k gives Qk.
int32_t SilkApproxRoot(int32_t x);
// Approximate 128 × log2(x) for x > 0.
int32_t SilkLinToLogQ7(int32_t x);
// Approximate 2^(x / 128): 0 below 0, 2^31 − 1 from 3968 (31 in Q7) on.
int32_t SilkLogQ7ToLin(int32_t x);
// The logistic function 1 / (1 + e^−t) at t = x / 32, in Q15.
int32_t SilkLogisticQ15(int32_t x);
// a / b in Qq. A zero divisor gives the saturated value of a's sign (2^31 − 1 for a = 0).
int32_t SilkDivideQ(int32_t a, int32_t b, int q);
// 1 / b in Qq. A zero divisor gives 2^31 − 1.
int32_t SilkInverseQ(int32_t b, int q);

// Energy of n samples, shifted down by *shift (even) so that it stays below 2^30. Samples are
// summed in pairs as memory pairs them: a vector that does not start on a 4-byte boundary adds
// its first sample alone. Every codec buffer passed here is 4-byte aligned, so the result follows
// the sample offset, not the allocator.
void SilkEnergyShifted(const int16_t* x, int n, int32_t* energy, int32_t* shift);

// Σ x[i] y[i]: wrapping 32-bit, and in 64 bits.
int32_t SilkDot16(const int16_t* x, const int16_t* y, int n);
int64_t SilkDot64(const int16_t* x, const int16_t* y, int n);
// Largest |x[i]|, at most 32767; 0 for n = 0.
int32_t SilkPeakAbs16(const int16_t* x, int n);

// The k smallest of l values into a[0..k-1] increasing, idx their input positions (k <= l).
void SilkPartialSortUp(int32_t* a, int32_t* idx, int l, int k);
// The k largest of l values into a[0..k-1] decreasing, idx their input positions (k <= l).
void SilkPartialSortDown16(int16_t* a, int32_t* idx, int l, int k);
// All l values increasing, in place. All three sorts keep equal values in input order.
void SilkSortUpAll(int32_t* a, int l);

// out[i] = SilkMulW16(gainQ16, in[i]) stored as 16 bits (not saturated).
void SilkGainCopy16(int16_t* out, const int16_t* in, int32_t gainQ16, int n);
// x[i] = (x[i] × gainQ26) >> 8, in 64 bits, truncated to 32.
void SilkGainQ26(int32_t* x, int32_t gainQ26, int n);
// out[i] = x0[i] + ((fQ2 × (x1[i] − x0[i])) >> 2), fQ2 in 0..4.
void SilkBlendVectors(int32_t* out, const int32_t* x0, const int32_t* x1, int fQ2, int n);

}  // namespace tessaromedia
