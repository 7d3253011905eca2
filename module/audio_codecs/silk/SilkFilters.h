#pragma once

#include <cstdint>

// SILK's second-order filters: the decoder's output high-pass (Q13 coefficients) and the
// encoder's input filters (Q28 coefficients): the variable-cutoff high-pass that follows the
// lowest pitch of recent voiced speech (80..150 Hz), and the transition low-pass that narrows or
// widens the coded band gradually when the internal rate changes. Plain functions over
// caller-owned states; one thread per state.
namespace tessaromedia {

// Second-order filter with Q13 coefficients and two state words; `in` and `out` may be the same
// buffer. Its output carries a constant offset of +1 (one least significant bit), which decoded
// output keeps.
void SilkBiquad(const int16_t* in, const int16_t* bQ13, const int16_t* aQ13, int32_t* memory,
                int16_t* out, int count);

// Direct form II transposed with Q28 coefficients: numerator b0..b2, denominator 1 + a1 z^-1 +
// a2 z^-2; `out` may be `in`.
void SilkBiquadQ28(const int16_t* in, const int32_t* bQ28, const int32_t* aQ28, int32_t* memory,
                   int16_t* out, int count);

// The variable high-pass's part of the encoder state: two smoothed log2 cut-offs (Q15; both start
// at 200844, log2 of 70 Hz) and the filter memory.
struct SilkVariableHighPassState {
  int32_t smoothedQ15[2] = {200844, 200844};
  int32_t memory[2] = {};
};
// What the variable high-pass reads of the frame being encoded and of the one before it.
struct SilkVariableHighPassInput {
  int32_t previousSignalType;  // 0 voiced, 1 unvoiced
  int32_t previousLag;         // samples
  int32_t rateKhz;             // internal rate
  int32_t speechActivityQ8;
  int32_t lowBandQualityQ15;  // input quality of the lowest band
};
// Updates the cut-off estimate and high-passes one frame; returns the low cut-off in Hz.
int32_t SilkVariableHighPass(SilkVariableHighPassState* state,
                             const SilkVariableHighPassInput& input, int16_t* out,
                             const int16_t* in, int count);

// Frames the transition low-pass takes to narrow the band before a step down, and to widen it
// after a step up.
constexpr int32_t kSilkTransitionNarrowingFrames = 128;
constexpr int32_t kSilkTransitionWideningFrames = 256;

// The transition low-pass's state: memory, frame counter (0 = no transition: the frame is copied)
// and direction (0 narrowing towards a lower rate, 1 widening).
struct SilkTransitionState {
  int32_t memory[2] = {};
  int32_t counter = 0;
  int32_t direction = 0;
};
void SilkTransitionLowPass(SilkTransitionState* state, int16_t* out, const int16_t* in, int count);
// Coefficients between table rows `row` and row + 1 at fraction fractionQ16.
void SilkTransitionTaps(int32_t* bQ28, int32_t* aQ28, int32_t row, int32_t fractionQ16);

}  // namespace tessaromedia
