#include <algorithm>

#include "common_audio/signal_processing/spl_resamplers.h"

namespace tessaromedia {
namespace {

// All-pass coefficients in Q15 of the two branches of the half-band filter
// H(z) = (A0(z²) + z^-1 A1(z²)) / 2, A(z) = Π (a + z^-1) / (1 + a z^-1), designed by minimax
// over the stopband 0.3125..0.5 of the higher rate (0.0431396, 0.3291666, 0.7223082 and
// 0.1612291, 0.5228130, 0.9090097).
constexpr int32_t kBranch0[3] = {1414, 10786, 23669};
constexpr int32_t kBranch1[3] = {5283, 17132, 29786};

// Samples run through the branches with 10 extra fraction bits.
constexpr int kExtraBits = 10;

// One branch: three first-order all-pass sections in cascade, each y = a (x - y') + x'. The
// branch's four state words are the input and the three section outputs of the previous step.
int32_t AllPassBranch(int32_t x, const int32_t* coefficients, int32_t* state) {
  for (int s = 0; s < 3; ++s) {
    const int32_t previousIn = state[s];
    const int32_t previousOut = state[s + 1];
    state[s] = x;
    const int64_t difference = static_cast<int64_t>(x) - previousOut;
    x = static_cast<int32_t>(((coefficients[s] * difference + (1 << 14)) >> 15) + previousIn);
  }
  state[3] = x;
  return x;
}

int16_t ToSample(int64_t extended) {
  const int64_t rounded = (extended + (1 << (kExtraBits - 1))) >> kExtraBits;
  return static_cast<int16_t>(std::clamp<int64_t>(rounded, INT16_MIN, INT16_MAX));
}

}  // namespace

void TessaroSpl_DownsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state) {
  for (int i = 0; i + 1 < length; i += 2) {
    // The filter's output at each odd input position: A1 on the even stream, A0 on the odd.
    const int32_t even =
        AllPassBranch(static_cast<int32_t>(in[i]) << kExtraBits, kBranch1, state + 4);
    const int32_t odd =
        AllPassBranch(static_cast<int32_t>(in[i + 1]) << kExtraBits, kBranch0, state);
    out[i / 2] = ToSample((static_cast<int64_t>(even) + odd) >> 1);
  }
}

void TessaroSpl_UpsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state) {
  for (int i = 0; i < length; ++i) {
    const int32_t x = static_cast<int32_t>(in[i]) << kExtraBits;
    out[2 * i] = ToSample(AllPassBranch(x, kBranch0, state));
    out[2 * i + 1] = ToSample(AllPassBranch(x, kBranch1, state + 4));
  }
}

}  // namespace tessaromedia
