#pragma once

#include <cstdint>

// SILK's pitch search: decides whether a 20 ms frame is voiced and, if so, finds one lag per
// 5 ms subframe as a base lag plus a contour of the codebooks in SilkTables. Three stages: a
// normalised-correlation search at 4 kHz over two 10 ms halves, a refined search at 8 kHz with
// the small contour codebook, and for rates above 8 kHz a final search at the full rate around
// the refined lag. Pure functions; any thread.
namespace tessaromedia {

// signal: 40 ms at rateKhz (8, 12, 16 or 24) of whitened samples, the frame in its second half.
// correlationQ15: in, the previous frame's normalised correlation; out, this frame's. previousLag:
// the previous frame's last lag (0 after an unvoiced frame). Returns 0 (voiced: lags, lagIndex,
// contourIndex set) or 1 (unvoiced: all outputs 0). noBias = 1 leaves out the short-lag bias.
int SilkPitchSearch(const int16_t* signal, int32_t* lags, int32_t* lagIndex, int32_t* contourIndex,
                    int32_t* correlationQ15, int32_t previousLag, int32_t threshold1Q16,
                    int32_t threshold2Q15, int rateKhz, int complexity, int noBias);

// The right shift that keeps correlations of sumLength samples of x (n samples) in 32 bits.
int SilkPitchScaleShift(const int16_t* x, int n, int sumLength);

}  // namespace tessaromedia
