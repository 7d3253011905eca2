/*
 * Linear scans for extremes and leading-zero counts for normalisation, with no shared state and no
 * required order of calls. Magnitudes are taken in a type twice as wide as the samples or wider,
 * so the most negative value still has an absolute value, and are saturated only on return. The
 * index scans start from element 0 and compare strictly, which lets the first of equal values win.
 */
#include "common_audio/signal_processing/spl_min_max.h"

#include <cstdlib>
#include <limits>

namespace tessaromedia {

int16_t TessaroSpl_MaxAbsValueW16(const int16_t* vector, int length) {
  int32_t maximum = 0;
  for (int i = 0; i < length; ++i) {
    int32_t magnitude = std::abs(static_cast<int32_t>(vector[i]));
    if (magnitude > maximum) maximum = magnitude;
  }
  return static_cast<int16_t>(maximum > 32767 ? 32767 : maximum);
}

int32_t TessaroSpl_MaxAbsValueW32(const int32_t* vector, int length) {
  int64_t maximum = 0;
  for (int i = 0; i < length; ++i) {
    int64_t magnitude = std::llabs(static_cast<int64_t>(vector[i]));
    if (magnitude > maximum) maximum = magnitude;
  }
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(maximum > kLargest ? kLargest : maximum);
}

int TessaroSpl_MaxIndexW16(const int16_t* vector, int length) {
  int best = 0;
  for (int i = 1; i < length; ++i) {
    if (vector[i] > vector[best]) best = i;
  }
  return best;
}

int TessaroSpl_MaxIndexW32(const int32_t* vector, int length) {
  int best = 0;
  for (int i = 1; i < length; ++i) {
    if (vector[i] > vector[best]) best = i;
  }
  return best;
}

int TessaroSpl_MinIndexW32(const int32_t* vector, int length) {
  int best = 0;
  for (int i = 1; i < length; ++i) {
    if (vector[i] < vector[best]) best = i;
  }
  return best;
}

int16_t TessaroSpl_NormW32(int32_t value) {
  if (value == 0) return 0;
  // The complement keeps a negative value's number of spare sign bits: −2 becomes 1, giving 31 − 1
  // = 30. INT32_MIN becomes 0x7FFFFFFF and gives 0, where negation would overflow.
  uint32_t magnitude = static_cast<uint32_t>(value < 0 ? ~value : value);
  // Only −1 arrives here as 0, for which __builtin_clz is undefined.
  if (magnitude == 0) return 31;
  return static_cast<int16_t>(__builtin_clz(magnitude) - 1);
}

int16_t TessaroSpl_NormW16(int16_t value) {
  if (value == 0) return 0;
  uint32_t magnitude = static_cast<uint16_t>(value < 0 ? ~value : value);
  if (magnitude == 0) return 15;
  // Drops the 16 upper bits of the 32-bit word and the sign bit: 16384 has 17 leading zeros and
  // gives 0.
  return static_cast<int16_t>(__builtin_clz(magnitude) - 17);
}

int16_t TessaroSpl_NormU32(uint32_t value) {
  if (value == 0) return 0;
  return static_cast<int16_t>(__builtin_clz(value));
}

}  // namespace tessaromedia
