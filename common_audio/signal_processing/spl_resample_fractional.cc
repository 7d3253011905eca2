/*
 * Converts fixed blocks of samples between rates in a rational ratio L/M, with one polyphase FIR
 * routine and a coefficient table per ratio. Each public call picks the stage description for
 * which Run is instantiated. Run places the saved history before the new block, forms each output
 * as the inner product of one phase's taps with a window of that buffer, and keeps the block's
 * tail for the next call. A state must be reset before its first block and then stay with one
 * stage, because the number of history words in use depends on that stage's tap count.
 */
#include <algorithm>
#include <cstring>

#include "common_audio/signal_processing/spl_resamplers.h"

namespace tessaromedia {
namespace {

// Kaiser-windowed sinc filters (90 dB design) at L times the input rate, cut off at half the
// lower rate, scaled by L and quantised to Q14 with every phase summing to exactly 1.0, so that
// DC passes every phase alike. Stored by phase, each phase's taps oldest input first.
constexpr int16_t kUp1To3[72] = {
    -1,    5,     -13,  32,    -66,  124,  -217, 365,  -605,  1043, -2145, 15632,
    3064,  -1285, 720,  -432,  259,  -150, 82,   -41,  18,    -7,   2,     0,
    -1,    6,     -19,  49,    -104, 202,  -362, 616,  -1022, 1724, -3248, 10352,
    10350, -3248, 1724, -1022, 616,  -362, 202,  -104, 49,    -19,  6,     -1,
    0,     2,     -7,   18,    -41,  82,   -150, 259,  -432,  720,  -1285, 3064,
    15632, -2145, 1043, -605,  365,  -217, 124,  -66,  32,    -13,  5,     -1,
};

// A single phase, since L = 1. The taps are symmetric about index 35, so the output lags by 35
// input samples. Every third tap counted from the centre is 0, where a sinc cut off at a sixth of
// the input rate crosses zero.
constexpr int16_t kDown3To1[71] = {
    0,    0,    0, 1,     2,    0, -4,   -6,   0, 11,   15,   0, -25,  -32,   0, 50,   62,   0,
    -92,  -111, 0, 160,   190,  0, -268, -318, 0, 452,  544,  0, -828, -1068, 0, 2227, 4501, 5458,
    4501, 2227, 0, -1068, -828, 0, 544,  452,  0, -318, -268, 0, 190,  160,   0, -111, -92,  0,
    62,   50,   0, -32,   -25,  0, 15,   11,   0, -6,   -4,   0, 2,    1,     0, 0,    0,
};

// 11 phases of 23 taps. Phase 5 is a lone 16384 at tap 11, so it copies input i0 − 11 unchanged.
// Phase p is phase 10 − p reversed, which makes the whole filter symmetric and its delay 11 × 11 +
// 5 = 126 steps of the upsampled stream. Changing one phase alone would break that linear phase.
constexpr int16_t kUp4To11[253] = {
    3,     -13,   37,    -86,   175,   -325,  569,   -962,  1642,  -3092, 9374,  11278, -3314,
    1729,  -1009, 597,   -343,  186,   -92,   41,    -15,   4,     0,     3,     -11,   32,
    -74,   152,   -284,  498,   -844,  1435,  -2659, 7358,  12990, -3276, 1674,  -972,  576,
    -332,  181,   -91,   40,    -15,   4,     -1,    2,     -8,    24,    -57,   118,   -223,
    394,   -668,  1134,  -2072, 5328,  14417, -2939, 1466,  -847,  502,   -291,  160,   -81,
    36,    -14,   4,     -1,    1,     -5,    16,    -38,   80,    -151,  268,   -456,  772,
    -1393, 3373,  15491, -2281, 1107,  -636,  377,   -219,  121,   -62,   28,    -11,   3,
    -1,    1,     -2,    8,     -18,   39,    -75,   133,   -227,  383,   -684,  1574,  16155,
    -1296, 610,   -348,  206,   -120,  67,    -34,   16,    -6,    2,     0,     0,     0,
    0,     0,     0,     0,     0,     0,     0,     0,     0,     16384, 0,     0,     0,
    0,     0,     0,     0,     0,     0,     0,     0,     0,     2,     -6,    16,    -34,
    67,    -120,  206,   -348,  610,   -1296, 16155, 1574,  -684,  383,   -227,  133,   -75,
    39,    -18,   8,     -2,    1,     -1,    3,     -11,   28,    -62,   121,   -219,  377,
    -636,  1107,  -2281, 15491, 3373,  -1393, 772,   -456,  268,   -151,  80,    -38,   16,
    -5,    1,     -1,    4,     -14,   36,    -81,   160,   -291,  502,   -847,  1466,  -2939,
    14417, 5328,  -2072, 1134,  -668,  394,   -223,  118,   -57,   24,    -8,    2,     -1,
    4,     -15,   40,    -91,   181,   -332,  576,   -972,  1674,  -3276, 12990, 7358,  -2659,
    1435,  -844,  498,   -284,  152,   -74,   32,    -11,   3,     0,     4,     -15,   41,
    -92,   186,   -343,  597,   -1009, 1729,  -3314, 11278, 9374,  -3092, 1642,  -962,  569,
    -325,  175,   -86,   37,    -13,   3,
};

// Holds the same values as kUp4To11: both filters run at 11 times their input rate and cut off at
// half that input rate. Only the step M differs, so the phases are visited in another order: 0, 8,
// 5, 2, 10 and so on.
constexpr int16_t kUp8To11[253] = {
    3,     -13,   37,    -86,   175,   -325,  569,   -962,  1642,  -3092, 9374,  11278, -3314,
    1729,  -1009, 597,   -343,  186,   -92,   41,    -15,   4,     0,     3,     -11,   32,
    -74,   152,   -284,  498,   -844,  1435,  -2659, 7358,  12990, -3276, 1674,  -972,  576,
    -332,  181,   -91,   40,    -15,   4,     -1,    2,     -8,    24,    -57,   118,   -223,
    394,   -668,  1134,  -2072, 5328,  14417, -2939, 1466,  -847,  502,   -291,  160,   -81,
    36,    -14,   4,     -1,    1,     -5,    16,    -38,   80,    -151,  268,   -456,  772,
    -1393, 3373,  15491, -2281, 1107,  -636,  377,   -219,  121,   -62,   28,    -11,   3,
    -1,    1,     -2,    8,     -18,   39,    -75,   133,   -227,  383,   -684,  1574,  16155,
    -1296, 610,   -348,  206,   -120,  67,    -34,   16,    -6,    2,     0,     0,     0,
    0,     0,     0,     0,     0,     0,     0,     0,     0,     16384, 0,     0,     0,
    0,     0,     0,     0,     0,     0,     0,     0,     0,     2,     -6,    16,    -34,
    67,    -120,  206,   -348,  610,   -1296, 16155, 1574,  -684,  383,   -227,  133,   -75,
    39,    -18,   8,     -2,    1,     -1,    3,     -11,   28,    -62,   121,   -219,  377,
    -636,  1107,  -2281, 15491, 3373,  -1393, 772,   -456,  268,   -151,  80,    -38,   16,
    -5,    1,     -1,    4,     -14,   36,    -81,   160,   -291,  502,   -847,  1466,  -2939,
    14417, 5328,  -2072, 1134,  -668,  394,   -223,  118,   -57,   24,    -8,    2,     -1,
    4,     -15,   40,    -91,   181,   -332,  576,   -972,  1674,  -3276, 12990, 7358,  -2659,
    1435,  -844,  498,   -284,  152,   -74,   32,    -11,   3,     0,     4,     -15,   41,
    -92,   186,   -343,  597,   -1009, 1729,  -3314, 11278, 9374,  -3092, 1642,  -962,  569,
    -325,  175,   -86,   37,    -13,   3,
};

// 8 phases of 32 taps, phase p being phase 7 − p reversed. Steps of 11 visit them in the order 0,
// 3, 6, 1, 4, 7, 2, 5, after which 11 inputs have been passed for 8 outputs.
constexpr int16_t kDown11To8[256] = {
    0,     3,     -12,   16,    6,     -67,   125,   -85,   -128,  438,   -560,  138,   953,
    -2355, 3154,  11874, 4612,  -2426, 638,   424,   -669,  403,   -46,   -141,  138,   -55,
    -7,    22,    -12,   2,     1,     0,     0,     4,     -10,   9,     18,    -71,   103,
    -27,   -192,  435,   -416,  -132,  1161,  -2112, 1782,  11547, 6091,  -2292, 231,   701,
    -731,  329,   49,    -191,  140,   -37,   -22,   27,    -12,   1,     1,     0,     0,
    4,     -8,    3,     26,    -69,   76,    26,    -235,  398,   -252,  -367,  1256,  -1735,
    549,   10911, 7526,  -1930, -245,  946,   -735,  219,   149,   -229,  130,   -14,   -37,
    31,    -10,   -1,    2,     -1,    -1,    3,     -6,    -3,    30,    -62,   45,    72,
    -255,  333,   -82,   -551,  1244,  -1269, -499,  9997,  8849,  -1331, -758,  1135,  -676,
    79,    247,   -252,  107,   15,    -51,   32,    -7,    -3,    3,     -1,    -1,    3,
    -3,    -7,    32,    -51,   15,    107,   -252,  247,   79,    -676,  1135,  -758,  -1331,
    8849,  9997,  -499,  -1269, 1244,  -551,  -82,   333,   -255,  72,    45,    -62,   30,
    -3,    -6,    3,     -1,    -1,    2,     -1,    -10,   31,    -37,   -14,   130,   -229,
    149,   219,   -735,  946,   -245,  -1930, 7526,  10911, 549,   -1735, 1256,  -367,  -252,
    398,   -235,  26,    76,    -69,   26,    3,     -8,    4,     0,     0,     1,     1,
    -12,   27,    -22,   -37,   140,   -191,  49,    329,   -731,  701,   231,   -2292, 6091,
    11547, 1782,  -2112, 1161,  -132,  -416,  435,   -192,  -27,   103,   -71,   18,    9,
    -10,   4,     0,     0,     1,     2,     -12,   22,    -7,    -55,   138,   -141,  -46,
    403,   -669,  424,   638,   -2426, 4612,  11874, 3154,  -2355, 953,   138,   -560,  438,
    -128,  -85,   125,   -67,   6,     16,    -12,   3,     0,
};

// 4 phases of 64 taps. The cutoff is half as high relative to the input rate as in kDown11To8, so
// the filter needs twice the taps per phase for the same relative transition band.
constexpr int16_t kDown11To4[256] = {
    0,    0,     1,     2,    -2,    -6,   -4,   8,     16,   3,    -25,   -33,  7,    62,
    54,   -42,   -126,  -64,  123,   219,  39,   -280,  -338, 69,   567,   476,  -379, -1178,
    -666, 1577,  4425,  5938, 4998,  2306, -249, -1213, -634, 319,  622,   212,  -276, -335,
    -41,  201,   166,   -23,  -127,  -70,  36,   69,    23,   -28,  -31,   -3,   15,   11,
    -1,   -6,    -3,    1,    2,     0,    0,    0,     0,    0,    1,     2,    0,    -5,
    -5,   5,     15,    9,    -18,   -36,  -7,   51,    65,   -14,  -115,  -96,  74,   218,
    109,  -208,  -368,  -66,  473,   580,  -122, -1056, -965, 891,  3763,  5775, 5455, 3046,
    275,  -1146, -868,  116,  628,   351,  -183, -366,  -126, 164,  199,   24,   -117, -95,
    13,   70,    38,    -19,  -35,   -11,  13,   14,    1,    -6,   -4,    0,    2,    1,
    0,    0,     0,     0,    1,     2,    0,    -4,    -6,   1,    14,    13,   -11,  -35,
    -19,  38,    70,    13,   -95,   -117, 24,   199,   164,  -126, -366,  -183, 351,  628,
    116,  -868,  -1146, 275,  3046,  5455, 5775, 3763,  891,  -965, -1056, -122, 580,  473,
    -66,  -368,  -208,  109,  218,   74,   -96,  -115,  -14,  65,   51,    -7,   -36,  -18,
    9,    15,    5,     -5,   -5,    0,    2,    1,     0,    0,    0,     0,    0,    2,
    1,    -3,    -6,    -1,   11,    15,   -3,   -31,   -28,  23,   69,    36,   -70,  -127,
    -23,  166,   201,   -41,  -335,  -276, 212,  622,   319,  -634, -1213, -249, 2306, 4998,
    5938, 4425,  1577,  -666, -1178, -379, 476,  567,   69,   -338, -280,  39,   219,  123,
    -64,  -126,  -42,   54,   62,    7,    -33,  -25,   3,    16,   8,     -4,   -6,   -2,
    2,    1,     0,     0,
};

// A rational stage: up by L, filter, down by M, one block of `in` → `out` samples.
struct Stage {
  // Also the number of phases, so `coefficients` must hold up × taps values.
  int up;    // L
  int down;  // M
  // in × up must equal out × down, as in 80 × 11 = 220 × 4 = 880. The block then ends exactly on
  // phase 0 with all its input passed, and no phase has to be kept between calls.
  int in;    // input block
  int out;   // output block
  // Each output costs this many multiplications, and the stage keeps taps − 1 samples of history.
  int taps;  // taps per phase
  const int16_t* coefficients;
};

constexpr Stage k16To48{3, 1, kTessaroSpl16To48In, kTessaroSpl16To48Out, 24, kUp1To3};
constexpr Stage k48To16{1, 3, kTessaroSpl48To16In, kTessaroSpl48To16Out, 71, kDown3To1};
// 80 samples at 8 kHz last 10 ms, and so do the 220 outputs: the "22 kHz" rate of these stages is
// exactly 22000 Hz, not 22050.
constexpr Stage k8To22{11, 4, kTessaroSpl8To22In, kTessaroSpl8To22Out, 23, kUp4To11};
constexpr Stage k16To22{11, 8, kTessaroSpl16To22In, kTessaroSpl16To22Out, 23, kUp8To11};
constexpr Stage k22To16{8, 11, kTessaroSpl22To16In, kTessaroSpl22To16Out, 32, kDown11To8};
constexpr Stage k22To8{4, 11, kTessaroSpl22To8In, kTessaroSpl22To8Out, 64, kDown11To4};

// Must be at least the largest `in` of the stages, here the 480 of k48To16, because it sizes Run's
// work buffer.
constexpr int kLargestBlock = 480;
// The size in bytes over 2 bytes per sample: 72 samples.
constexpr int kHistoryLimit = static_cast<int>(sizeof(TessaroSplFractionalState::history) / 2);

// Zero history stands for silence before the stream. One function serves all stages, as the state
// holds nothing but samples.
void Reset(TessaroSplFractionalState* state) { std::memset(state, 0, sizeof(*state)); }

// Output n sits at position n × M of the upsampled stream: input i0 = n × M / L, phase
// n × M mod L; its taps reach back `taps - 1` inputs, which the history supplies at a block's
// start. One instance per stage: with the tap count known, the compiler unrolls and vectorises
// the inner product.
template <const Stage& stage>
void Run(const int16_t* in, int16_t* out, TessaroSplFractionalState* state) {
  // These two stages have the longest filters, 71 and 64 taps. A new stage with more taps needs
  // its own check here, or the history copies would overrun.
  static_assert(k48To16.taps - 1 <= kHistoryLimit && k22To8.taps - 1 <= kHistoryLimit);
  constexpr int history = stage.taps - 1;
  int16_t work[kHistoryLimit + kLargestBlock];
  std::memcpy(work, state->history, history * sizeof(int16_t));
  // The whole block is copied before any output is written, so writing `out` cannot disturb input
  // still to be read.
  std::memcpy(work + history, in, stage.in * sizeof(int16_t));
  int first = 0;  // i0 of the current output
  int phase = 0;
  for (int n = 0; n < stage.out; ++n) {
    const int16_t* taps = stage.coefficients + phase * stage.taps;
    // The window's last sample is work[first + taps − 1], which is in[first]. The last output
    // starts below position in × up, so `first` stays under `in`: for 8 to 22 kHz, 219 × 4 = 876
    // gives input 79, phase 7.
    const int16_t* samples = work + first;  // input i0 - (taps - 1) .. i0
    int32_t sum = 0;
    // 32 bits are enough: the largest sum of absolute taps in any phase of these tables is about
    // 35400, and times 32768 that is about 1.16 × 10^9, below 2^31. New coefficients must keep
    // that sum under 65536.
    for (int j = 0; j < stage.taps; ++j) sum += static_cast<int32_t>(taps[j]) * samples[j];
    // Adding half of 2^14 rounds the Q14 sum to nearest. The clamp is needed although each phase
    // sums to 1.0, since negative taps let loud input overshoot full scale.
    out[n] =
        static_cast<int16_t>(std::clamp<int32_t>((sum + (1 << 13)) >> 14, INT16_MIN, INT16_MAX));
    phase += stage.down;
    // Repeats when M exceeds L: for 22 to 8 kHz, phase 0 + 11 drops to 7 and then 3, moving the
    // window on by 2 inputs.
    while (phase >= stage.up) {
      phase -= stage.up;
      ++first;
    }
  }
  // Saves the newest taps − 1 samples, oldest first, just where the next call expects them.
  // Without this, each block would start as if after silence and click at the seam.
  std::memcpy(state->history, work + stage.in, history * sizeof(int16_t));
}

}  // namespace

void TessaroSpl_ResetResample16khzTo48khz(TessaroSplFractionalState* state) { Reset(state); }
void TessaroSpl_Resample16khzTo48khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state) {
  // Every input yields three outputs, one from each phase, delayed by 35.5 output samples.
  Run<k16To48>(in, out, state);
}
void TessaroSpl_ResetResample48khzTo16khz(TessaroSplFractionalState* state) { Reset(state); }
void TessaroSpl_Resample48khzTo16khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state) {
  // The window moves on by 3 inputs per output.
  Run<k48To16>(in, out, state);
}
void TessaroSpl_ResetResample8khzTo22khz(TessaroSplFractionalState* state) { Reset(state); }
void TessaroSpl_Resample8khzTo22khz(const int16_t* in, int16_t* out,
                                    TessaroSplFractionalState* state) {
  // Delay: 126 steps at 88 kHz, about 1.4 ms.
  Run<k8To22>(in, out, state);
}
void TessaroSpl_ResetResample16khzTo22khz(TessaroSplFractionalState* state) { Reset(state); }
void TessaroSpl_Resample16khzTo22khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state) {
  // The same 126 steps at 176 kHz, about 0.7 ms.
  Run<k16To22>(in, out, state);
}
void TessaroSpl_ResetResample22khzTo16khz(TessaroSplFractionalState* state) { Reset(state); }
void TessaroSpl_Resample22khzTo16khz(const int16_t* in, int16_t* out,
                                     TessaroSplFractionalState* state) {
  // Delay: 127.5 steps at 176 kHz, about 0.7 ms.
  Run<k22To16>(in, out, state);
}
void TessaroSpl_ResetResample22khzTo8khz(TessaroSplFractionalState* state) { Reset(state); }
void TessaroSpl_Resample22khzTo8khz(const int16_t* in, int16_t* out,
                                    TessaroSplFractionalState* state) {
  // Delay: 127.5 steps at 88 kHz, about 1.4 ms.
  Run<k22To8>(in, out, state);
}

}  // namespace tessaromedia
