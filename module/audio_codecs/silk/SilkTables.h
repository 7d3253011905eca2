#pragma once

#include <cstdint>

// The SILK codec's constant tables, one set shared by this project's encoder and decoder, so
// that the two understand each other. SilkTables.cc is written by scripts/silk-tables: the
// tables given in full by the codec's design are copied as they stand; the probability tables,
// codebooks, code lengths and the fractional interpolation table are trained on speech that the
// script synthesises, with every row the design fixes kept as given. A table change is a
// bitstream change: the tables test guards their digest.
//
// CDFs are cumulative distributions of n + 1 unsigned 16-bit entries from 0 to 65535 for n
// symbols; every symbol has a width of at least 1. Each CDF comes with the index at which a
// decoder starts its search.
namespace tessaromedia {

// Frame structure.
constexpr int kSilkSubframes = 4;
constexpr int kSilkMaxOrder = 16;
constexpr int kSilkMaxFrameLength = 480;  // 20 ms at 24 kHz
constexpr int kSilkMaxSubframeLength = 120;
constexpr int kSilkLtpTaps = 5;
constexpr int kSilkMaxNlsfStages = 10;
constexpr int kSilkRateLevels = 9;
constexpr int kSilkPulseSumSymbols = 20;  // sums 0..18 and the escape 19
constexpr int kSilkPulseEscape = 19;
constexpr int kSilkRates = 4;  // 8, 12, 16 and 24 kHz
constexpr int kSilkLtpCodebooks = 3;

// Symbol tables of the frame, in the order a frame carries them.
extern const uint16_t kSilkRateCdf[5];
constexpr int kSilkRateStart = 2;
extern const uint16_t kSilkTypeOffsetCdf[5];
extern const uint16_t kSilkTypeOffsetConditionalCdf[4][5];
constexpr int kSilkTypeOffsetStart = 2;
extern const uint16_t kSilkGainAbsoluteCdf[2][65];  // by signal type
constexpr int kSilkGainAbsoluteStart = 32;
extern const uint16_t kSilkGainDeltaCdf[46];
constexpr int kSilkGainDeltaStart = 5;
extern const uint16_t kSilkNlsfInterpolationCdf[6];
constexpr int kSilkNlsfInterpolationStart = 4;
extern const uint16_t kSilkLagCdf8[130];
extern const uint16_t kSilkLagCdf12[194];
extern const uint16_t kSilkLagCdf16[258];
extern const uint16_t kSilkLagCdf24[386];
extern const uint16_t* const kSilkLagCdf[kSilkRates];
extern const int32_t kSilkLagStart[kSilkRates];
extern const uint16_t kSilkContourCdf8[12];
extern const uint16_t kSilkContourCdf[35];
constexpr int kSilkContourStart8 = 5;
constexpr int kSilkContourStart = 17;
extern const uint16_t kSilkPeriodicityCdf[4];
constexpr int kSilkPeriodicityStart = 1;
extern const uint16_t kSilkLtpGainCdf0[11];
extern const uint16_t kSilkLtpGainCdf1[21];
extern const uint16_t kSilkLtpGainCdf2[41];
extern const uint16_t* const kSilkLtpGainCdf[kSilkLtpCodebooks];
extern const int32_t kSilkLtpGainStart[kSilkLtpCodebooks];
extern const uint16_t kSilkLtpScaleCdf[4];
constexpr int kSilkLtpScaleStart = 2;
extern const uint16_t kSilkSeedCdf[5];
constexpr int kSilkSeedStart = 2;
extern const uint16_t kSilkRateLevelCdf[2][10];  // by signal type
constexpr int kSilkRateLevelStart = 4;
// Pulse sum of a 16-sample block by rate level; row 9 continues after an escape.
extern const uint16_t kSilkPulseSumCdf[kSilkRateLevels + 1][21];
constexpr int kSilkPulseSumStart = 6;
extern const uint16_t kSilkLowBitsCdf[3];
constexpr int kSilkLowBitsStart = 1;
// The inner entry of the two-symbol sign CDF, by 9 × (2 × signal type + offset type) + level.
extern const uint16_t kSilkSignCdf[36];
constexpr int kSilkSignStart = 1;
extern const uint16_t kSilkVadFlagCdf[3];
constexpr int kSilkVadFlagStart = 1;
extern const uint16_t kSilkFrameTerminationCdf[5];
constexpr int kSilkFrameTerminationStart = 2;

// Shell coder: one CDF family per tree level, the CDF of parent count p at kSilkShellOffsets[p].
extern const uint16_t kSilkShellOffsets[19];
extern const uint16_t kSilkShellCdf0[33];
extern const uint16_t kSilkShellCdf1[52];
extern const uint16_t kSilkShellCdf2[102];
extern const uint16_t kSilkShellCdf3[207];
extern const uint16_t* const kSilkShellCdf[4];

// Bits (Q6) of each rate level by signal type, and of each pulse sum symbol by level: -log2 of
// the matching CDF widths.
extern const int16_t kSilkRateLevelBitsQ6[2][kSilkRateLevels];
extern const int16_t kSilkPulseSumBitsQ6[kSilkRateLevels][kSilkPulseSumSymbols];

// Pitch contours: lag offsets per subframe, the 11-contour codebook at 8 kHz and the
// 34-contour one at the other rates.
extern const int16_t kSilkContour8[kSilkSubframes][11];
extern const int16_t kSilkContour[kSilkSubframes][34];

// LTP: five-tap Q14 codebooks by periodicity index with their code lengths (Q6), and the Q14
// scales of the LTP scale index.
extern const int16_t kSilkLtpCodebook0[10][kSilkLtpTaps];
extern const int16_t kSilkLtpCodebook1[20][kSilkLtpTaps];
extern const int16_t kSilkLtpCodebook2[40][kSilkLtpTaps];
extern const int16_t* const kSilkLtpCodebook[kSilkLtpCodebooks];
extern const int16_t kSilkLtpBitsQ6_0[10];
extern const int16_t kSilkLtpBitsQ6_1[20];
extern const int16_t kSilkLtpBitsQ6_2[40];
extern const int16_t* const kSilkLtpBitsQ6[kSilkLtpCodebooks];
extern const int32_t kSilkLtpCodebookSize[kSilkLtpCodebooks];
extern const int16_t kSilkLtpScaleQ14[3];

// Excitation offsets (Q10) by signal type and offset type.
extern const int32_t kSilkQuantisationOffsetQ10[2][2];

// NLSF codebooks (multi-stage vector codebooks of normalised line spectral frequencies, Q15).
struct SilkNlsfCodebookStage {
  int32_t vectors;           // K
  const int16_t* vectorQ15;  // K × d values; stage 0 holds whole vectors, later stages corrections
  const int16_t* bitsQ5;     // K code lengths
};
struct SilkNlsfCodebook {
  int32_t stages;
  const SilkNlsfCodebookStage* stage;
  const int32_t* minSpacingQ15;  // d + 1 least gaps, entry d to 32768
  const uint16_t* cdf;           // K + 1 entries per stage, the stages one after another
  const int32_t* stageStart;     // each stage's first entry in cdf
  const int32_t* middleIndex;    // each stage's search start
};
extern const SilkNlsfCodebook kSilkNlsfVoiced10;
extern const SilkNlsfCodebook kSilkNlsfUnvoiced10;
extern const SilkNlsfCodebook kSilkNlsfVoiced16;
extern const SilkNlsfCodebook kSilkNlsfUnvoiced16;

// 2 cos(πi/128) in Q12 for i = 0..128, even values.
extern const int32_t kSilkLsfCosQ12[129];

// Fractional interpolation filter of the resampler's general up-sampler: 144 phases, the first
// three taps of each (Q15); phase k's last three are phase 143−k's first three reversed.
extern const int16_t kSilkResamplerFracFir[144][3];

// Every table above, for the tables test: name, address, element size and count, in the order
// the digest covers them.
struct SilkTableEntry {
  const char* name;
  const void* data;
  int32_t elementBytes;
  int32_t count;
};
extern const SilkTableEntry kSilkTableList[];
extern const int32_t kSilkTableCount;

}  // namespace tessaromedia
