#pragma once

#include <cstdint>

// Random numbers of the fixed-point signal-processing library. Pure functions; the generator's
// state is the caller's seed. Any thread.
namespace tessaromedia {

// Fills `vector` with `length` Gaussian values of mean 0 and standard deviation 8192 (unit
// variance in Q13), saturated to ±32767, and advances *seed. The same seed gives the same
// values. A seed of 0 is replaced by a fixed non-zero start.
void TessaroSpl_RandN(int16_t* vector, int length, uint32_t* seed);

}  // namespace tessaromedia
