#pragma once

#include <cstdint>

// Scalar arithmetic of the fixed-point signal-processing library. Pure functions; any thread.
namespace tessaromedia {

// num / den rounded toward zero; 0x7FFFFFFF when den is 0 (callers treat it as "very large").
int32_t TessaroSpl_DivW32W16(int32_t num, int16_t den);

// The square root of a non-negative value, rounded to the nearest integer; 0 for values <= 0.
int32_t TessaroSpl_Sqrt(int32_t value);

}  // namespace tessaromedia
