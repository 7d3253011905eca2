#pragma once

#include <cstdint>

// Extreme values, their indices and normalisation shifts of the fixed-point signal-processing
// library. Pure functions on caller memory; any thread.
namespace tessaromedia {

// Largest magnitude of `length` samples; 0 for none. |−32768| saturates to 32767.
int16_t TessaroSpl_MaxAbsValueW16(const int16_t* vector, int length);
// Largest magnitude of `length` 32-bit values; |INT32_MIN| saturates to INT32_MAX.
int32_t TessaroSpl_MaxAbsValueW32(const int32_t* vector, int length);
// Index of the largest value (the first on ties); 0 for an empty vector.
int TessaroSpl_MaxIndexW16(const int16_t* vector, int length);
int TessaroSpl_MaxIndexW32(const int32_t* vector, int length);
// Index of the smallest value (the first on ties); 0 for an empty vector.
int TessaroSpl_MinIndexW32(const int32_t* vector, int length);

// Left shifts that bring a signed value's most significant bit next to its sign bit: 0 for 0,
// 31 (15) for −1.
int16_t TessaroSpl_NormW32(int32_t value);
int16_t TessaroSpl_NormW16(int16_t value);
// Leading zero bits of an unsigned value; 0 for 0.
int16_t TessaroSpl_NormU32(uint32_t value);
// Bits needed for a non-negative value (0 for 0, 1 for 1, 6 for 40). Inline: the SILK codec
// counts leading zeros with it in its inner loops.
inline int16_t TessaroSpl_GetSizeInBits(uint32_t value) {
  return static_cast<int16_t>(value == 0 ? 0 : 32 - __builtin_clz(value));
}

}  // namespace tessaromedia
