/*
 * Runs an all-pole filter block by block, carrying past outputs between calls. The split memory is
 * first joined into a 32-bit Q12 history, then slid to make room, and the sample loop feeds each
 * output back into both. The history has to be read before the slide, which overwrites old slots.
 */
#include "common_audio/signal_processing/spl_ar_filter.h"

#include <algorithm>

namespace tessaromedia {
namespace {

constexpr int kMaxOrder = 32;
constexpr int kFractionBits = 12;
constexpr int32_t kFractionMask = (1 << kFractionBits) - 1;
constexpr int64_t kLargest = int64_t{INT16_MAX} << kFractionBits;
constexpr int64_t kSmallest = int64_t{INT16_MIN} << kFractionBits;

// The integer part is floored and the fraction is non-negative, so the Q12 value -1 is held as
// high -1, low 4095, and joins as -4096 | 4095 = -1.
int32_t Joined(int16_t high, int16_t low) {
  return static_cast<int32_t>(static_cast<uint32_t>(high) << kFractionBits) | (low & kFractionMask);
}

}  // namespace

int TessaroSpl_FilterAR(const int16_t* a, int aLength, const int16_t* in, int length,
                        int16_t* stateHigh, int16_t* stateLow, int stateLength, int16_t* out) {
  const int order = aLength - 1;
  // Refusal comes before any write, so the memory and `out` are untouched on -1.
  if (order < 0 || order > kMaxOrder || stateLength < order || a[0] <= 0) return -1;
  // recent[j] is y_ext[n-1-j].
  int32_t recent[kMaxOrder] = {};
  for (int j = 0; j < order; ++j) {
    recent[j] = Joined(stateHigh[stateLength - 1 - j], stateLow[stateLength - 1 - j]);
  }
  // The memory moves along by `length`: outputs older than this block shift towards the front.
  const int kept = std::max(0, stateLength - length);
  for (int s = 0; s < kept; ++s) {
    stateHigh[s] = stateHigh[s + length];
    stateLow[s] = stateLow[s + length];
  }
  for (int n = 0; n < length; ++n) {
    int64_t sum = static_cast<int64_t>(a[0]) * (static_cast<int64_t>(in[n]) << kFractionBits);
    for (int j = 1; j <= order; ++j) sum -= static_cast<int64_t>(a[j]) * recent[j - 1];
    // Divide by a[0], rounding to nearest: y in Q12.
    int64_t y = (sum >= 0 ? sum + a[0] / 2 : sum - a[0] / 2) / a[0];
    // Clamping comes before the history update, so later outputs feed back the limited value and
    // its integer part fits stateHigh.
    y = std::clamp(y, kSmallest, kLargest);
    for (int j = order - 1; j > 0; --j) recent[j] = recent[j - 1];
    if (order > 0) recent[0] = static_cast<int32_t>(y);
    out[n] = static_cast<int16_t>(
        std::min<int64_t>((y + (1 << (kFractionBits - 1))) >> kFractionBits, INT16_MAX));
    // With stateLength 1 and length 5, s runs from -4 to 0, so just the last output is stored.
    const int s = stateLength - length + n;  // this output's slot in the memory, if it stays
    if (s >= 0) {
      stateHigh[s] = static_cast<int16_t>(y >> kFractionBits);
      stateLow[s] = static_cast<int16_t>(y & kFractionMask);
    }
  }
  return length;
}

}  // namespace tessaromedia
