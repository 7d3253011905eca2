#pragma once

#include <cstdint>

// SILK's gain quantiser: the four subframe gains of a frame on a logarithmic scale of 64 levels
// (2.0 up to about 2^14.3, one level 80/63 dB). The first frame of a packet codes subframe 0
// absolutely (0..63); every other index is a delta stored shifted by 4 (0..44 for -4..+40). The
// running previous index lives in the encoder and in the decoder state across frames and packets.
// The dequantiser is the decoder's; the encoder runs it too, so both keep the same gains and the
// same previous index. Pure functions; any thread.
namespace tessaromedia {

constexpr int32_t kSilkGainLevels = 64;
constexpr int32_t kSilkGainDeltaMin = -4;
constexpr int32_t kSilkGainDeltaMax = 40;

// Quantises gainsQ16 (replaced by their quantised values) into indices. `conditional` is nonzero
// when subframe 0 is delta coded (frames already in the packet).
void SilkGainQuantise(int32_t* indices, int32_t* gainsQ16, int32_t* previousIndex,
                      int32_t conditional);
// The gains of four indices.
void SilkGainDequantise(int32_t* gainsQ16, const int32_t* indices, int32_t* previousIndex,
                        int32_t conditional);

}  // namespace tessaromedia
