#pragma once

#include <cstdint>

// SILK's resampler: 16-bit mono audio between any two rates from 8000 to 192000 Hz through
// fixed-point filters chosen once per rate pair (all-pass 2x up-samplers, a second-order
// recursive section with a polyphase FIR for down-sampling, and a 2x up-sampler or a pole-zero
// filter followed by a 144-phase fractional interpolator for the rest), with 2x or 4x pre- and
// post-stages for rates above 48 kHz. Also the fixed decimators of the pitch analysis. Filter
// memory carries across calls, so consecutive calls on one stream are seamless. Plain functions
// over caller-owned states; one thread per state.
namespace tessaromedia {

enum class SilkResamplerPath : int32_t { kNone, kCopy, kUp2Fine, kIirFir, kDownFir };
enum class SilkResamplerUp2 : int32_t { kNone, kFine, kCoarse };

constexpr int32_t kSilkResamplerValid = 123456789;

struct SilkResamplerState {
  int32_t iir[6];         // recursive section, all-pass up-sampler or pole-zero filter
  int32_t fir[12];        // down-sampling FIR delay line (Q8)
  int16_t firSamples[6];  // fractional interpolator's delay line
  int32_t down2[2];       // 2x pre-decimator inside the 1:4 and 1:6 paths
  SilkResamplerPath path;
  SilkResamplerUp2 up2;     // the 2x up-sampler inside the general up-sampler
  int32_t batchSize;        // input samples per inner block
  int32_t inverseRatioQ16;  // input samples per output sample, rounded up
  int32_t firPhases;        // 1, 2 or 3
  int32_t input2x;          // the FIR stage works on a 2x up-sampled or pre-decimated signal
  const int16_t* coefficients;
  int32_t preState[2];
  int32_t postState[2];
  int32_t outerBatchSize;  // input samples per outer block when a pre- or post-stage exists
  int32_t ratioQ16;        // output samples per input sample, rounded up
  int32_t preCount;        // 0, 1 (2x) or 2 (4x)
  int32_t postCount;
  int32_t valid;  // kSilkResamplerValid after a successful setup
};

// Clears the state and chooses the path for the rates; 0, or -1 when a rate lies outside
// 8000..192000 Hz (the state is then cleared and unusable).
int32_t SilkResamplerSetup(SilkResamplerState* state, int32_t rateIn, int32_t rateOut);
// Converts count input samples; `out` has room for count × rateOut / rateIn, rounded up. 0, or
// -1 without touching the output when the state was not set up.
int32_t SilkResamplerRun(SilkResamplerState* state, int16_t* out, const int16_t* in, int32_t count);

// Building blocks; count counts input samples, and each returns the outputs written.
int32_t SilkResampleCopy(SilkResamplerState* state, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkResampleUp2Fine(int32_t* state6, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkResampleUp2Coarse(int32_t* state2, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkResampleUp4(int32_t* state2, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkResampleDown2(int32_t* state2, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkResampleDown4(int32_t* state2, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkResampleDownFir(SilkResamplerState* state, int16_t* out, const int16_t* in,
                            int32_t count);
int32_t SilkResampleIirFir(SilkResamplerState* state, int16_t* out, const int16_t* in,
                           int32_t count);
// Second-order recursive section (coefficients Q14) into Q8 values.
void SilkResamplerAr2(int32_t* state2, int32_t* outQ8, const int16_t* in, const int16_t* a,
                      int32_t count);
// Fourth-order pole-zero filter (7 coefficients).
void SilkResamplerArma4(int32_t* state4, int16_t* out, const int16_t* in, const int16_t* c,
                        int32_t count);

// The pitch analysis's fixed decimators: 3 to 2 (state: 4 FIR words, then 2 recursive words)
// and 3 to 1 (6 FIR words, then 2). The caller clears the state before each use.
int32_t SilkDecimate2of3(int32_t* state6, int16_t* out, const int16_t* in, int32_t count);
int32_t SilkDecimate1of3(int32_t* state8, int16_t* out, const int16_t* in, int32_t count);

}  // namespace tessaromedia
