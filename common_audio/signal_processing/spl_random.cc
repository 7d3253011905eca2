#include "common_audio/signal_processing/spl_random.h"

#include <algorithm>

namespace tessaromedia {
namespace {

constexpr uint32_t kZeroSeedReplacement = 0x9E3779B9u;

// Marsaglia's xorshift32: full period over the non-zero 32-bit states.
uint32_t NextState(uint32_t state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

void TessaroSpl_RandN(int16_t* vector, int length, uint32_t* seed) {
  uint32_t state = *seed != 0 ? *seed : kZeroSeedReplacement;
  for (int i = 0; i < length; ++i) {
    // Twelve uniform 16-bit values: their sum less its mean has a nearly Gaussian distribution
    // of variance 12 × 2^32 / 12 = 2^32, a standard deviation of 65536 before scaling.
    int32_t sum = -6 * 65536;
    for (int pair = 0; pair < 6; ++pair) {
      state = NextState(state);
      sum += static_cast<int32_t>(state >> 16) + static_cast<int32_t>(state & 0xFFFF);
    }
    const int64_t scaled = (static_cast<int64_t>(sum) * kTessaroSplRandNDeviation) >> 16;
    vector[i] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32767, 32767));
  }
  *seed = state;
}

}  // namespace tessaromedia
