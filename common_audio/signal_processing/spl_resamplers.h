#pragma once

#include <cstdint>

// The fixed-ratio resampling stages of the fixed-point signal-processing library, from which the
// resampler builds every rate conversion. Each stage keeps its filter memory in a caller-owned
// state, so that consecutive calls filter one continuous stream. Pure functions on caller
// memory; any thread.
//
// Halving and doubling: polyphase IIR half-band filters (two branches of three first-order
// all-pass sections each); passband to 0.1875 and stopband from 0.3125 of the higher rate, about
// 95 dB down. The fractional stages: polyphase FIR filters (Kaiser-windowed sinc) passing
// 0.375 and stopping from 0.625 of the lower of the two rates, each working on a fixed block.
namespace tessaromedia {

// The state of a halving or doubling stage: eight 32-bit words, all zero for a fresh stream.
constexpr int kTessaroSplByTwoStateWords = 8;

// Halves the rate of `length` samples into length / 2 samples (a last odd sample is not used).
void TessaroSpl_DownsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state);
// Doubles the rate of `length` samples into 2 × length samples.
void TessaroSpl_UpsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state);

// The state of a fractional stage: the input history its filter reaches back into.
struct TessaroSplFractionalState {
  int16_t history[72];
};

// Block sizes of the fractional stages, input → output.
constexpr int kTessaroSpl16To48In = 160, kTessaroSpl16To48Out = 480;
constexpr int kTessaroSpl48To16In = 480, kTessaroSpl48To16Out = 160;
constexpr int kTessaroSpl8To22In = 80, kTessaroSpl8To22Out = 220;
constexpr int kTessaroSpl16To22In = 160, kTessaroSpl16To22Out = 220;
constexpr int kTessaroSpl22To16In = 220, kTessaroSpl22To16Out = 160;
constexpr int kTessaroSpl22To8In = 220, kTessaroSpl22To8Out = 80;

// Each Reset starts its stage's stream from silence; each stage call converts one block.
void TessaroSpl_ResetResample16khzTo48khz(TessaroSplFractionalState* state);
void TessaroSpl_Resample16khzTo48khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state);
void TessaroSpl_ResetResample48khzTo16khz(TessaroSplFractionalState* state);
void TessaroSpl_Resample48khzTo16khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state);
void TessaroSpl_ResetResample8khzTo22khz(TessaroSplFractionalState* state);
void TessaroSpl_Resample8khzTo22khz(const int16_t* in, int16_t* out,
                                    TessaroSplFractionalState* state);
void TessaroSpl_ResetResample16khzTo22khz(TessaroSplFractionalState* state);
void TessaroSpl_Resample16khzTo22khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state);
void TessaroSpl_ResetResample22khzTo16khz(TessaroSplFractionalState* state);
void TessaroSpl_Resample22khzTo16khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state);
void TessaroSpl_ResetResample22khzTo8khz(TessaroSplFractionalState* state);
void TessaroSpl_Resample22khzTo8khz(const int16_t* in, int16_t* out,
                                    TessaroSplFractionalState* state);

}  // namespace tessaromedia
