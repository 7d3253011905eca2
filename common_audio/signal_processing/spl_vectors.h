#pragma once

#include <cstdint>

// Vector operations of the fixed-point signal-processing library: block energy, scaling,
// windowing and the Hann window. Pure functions on caller memory; any thread.
namespace tessaromedia {

// Sum of the squares of `length` samples. Every square is shifted right by the same amount,
// written to *scaleFactor: the least shift that brings the exact sum below 2^31.
int32_t TessaroSpl_Energy(const int16_t* vector, int length, int* scaleFactor);

// out[i] = (in[i] × gain) >> rightShifts, saturated to 16 bits. `out` may be `in`.
void TessaroSpl_ScaleVector(const int16_t* in, int16_t* out, int16_t gain, int length,
                            int rightShifts);

// out[i] = (in[i] × window[i]) >> rightShifts, saturated to 16 bits. `out` may be `in`.
void TessaroSpl_ElementwiseVectorMult(int16_t* out, const int16_t* in, const int16_t* window,
                                      int length, int rightShifts);

// The rising half of a Hann window of 2 × size points, in Q14 (16384 = 1.0):
// window[i] = sin²(π (i + 0.5) / (2 × size)) for i < size. Mirroring it gives the whole window.
void TessaroSpl_GetHanningWindow(int16_t* window, int size);

}  // namespace tessaromedia
