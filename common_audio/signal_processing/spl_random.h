#pragma once

#include <cstdint>

// Random numbers of the fixed-point signal-processing library. Pure functions; the generator's
// state is the caller's seed. Any thread.
namespace tessaromedia {

// Fills `vector` with `length` Gaussian values of mean 0 and standard deviation
// kTessaroSplRandNDeviation, saturated to ±32767, and advances *seed. The same seed gives the
// same values. A seed of 0 is replaced by a fixed non-zero start.
void TessaroSpl_RandN(int16_t* vector, int length, uint32_t* seed);

// 1.1926 in Q13, the deviation at which comfort noise comes out at the level its SID frame
// names: its decoder aims at 5/8 of the named energy and its excitation gain carries 1.5 for
// √2, so the excitation's variance must make up 1 / (0.625 × 1.125).
constexpr int kTessaroSplRandNDeviation = 9770;

}  // namespace tessaromedia
