#pragma once

#include <cstdint>

// The SILK tables and table entries the codec's design fixes: copied into SilkTables.cc as they
// stand, or kept as given inside the tables the generator trains.
namespace silk_tables {

// Symbol tables given in full.
constexpr uint16_t kRateCdf[5] = {0, 16000, 32000, 48000, 65535};
constexpr uint16_t kTypeOffsetCdf[5] = {0, 37522, 41030, 44212, 65535};
constexpr uint16_t kNlsfInterpolationCdf[6] = {0, 3706, 8703, 19226, 30926, 65535};
constexpr uint16_t kPeriodicityCdf[4] = {0, 20992, 40788, 65535};
constexpr uint16_t kLtpScaleCdf[4] = {0, 32000, 48000, 65535};
constexpr uint16_t kSeedCdf[5] = {0, 16384, 32768, 49152, 65535};
constexpr uint16_t kLowBitsCdf[3] = {0, 40000, 65535};
constexpr uint16_t kVadFlagCdf[3] = {0, 22000, 65535};
constexpr uint16_t kFrameTerminationCdf[5] = {0, 20000, 45000, 56000, 65535};
constexpr int32_t kLagStart[4] = {43, 64, 86, 128};
constexpr int32_t kLtpGainStart[3] = {1, 3, 10};
constexpr uint16_t kShellOffsets[19] = {0,  0,  3,  7,   12,  18,  25,  33,  42, 52,
                                        63, 75, 88, 102, 117, 133, 150, 168, 187};
constexpr int16_t kLtpScaleQ14[3] = {15565, 11469, 8192};
constexpr int32_t kQuantisationOffsetQ10[2][2] = {{32, 100}, {100, 256}};

// Pitch contours.
constexpr int16_t kContour8[4][11] = {
    {0, 2, -1, -1, -1, 0, 0, 1, 1, 0, 1},
    {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, -1, 2, 1, 0, 1, 1, 0, 0, -1, -1},
};
constexpr int16_t kContour[4][34] = {
    {-9, -7, -6, -5, -5, -4, -4, -3, -3, -2, -2, -2, -1, -1, -1, 0, 0,
     0,  1,  1,  0,  1,  2,  2,  2,  3,  3,  4,  4,  5,  6,  5,  6, 8},
    {-3, -2, -2, -2, -1, -1, -1, -1, -1, 0, 0, -1, 0, 0, 0, 0, 0,
     0,  1,  0,  0,  0,  1,  1,  0,  1,  1, 2, 1,  2, 2, 2, 2, 3},
    {3, 3, 2, 2, 2, 2, 1,  2, 1, 1,  0,  1,  1,  0,  0,  0,  1,
     0, 0, 0, 0, 0, 0, -1, 0, 0, -1, -1, -1, -1, -1, -2, -2, -2},
    {9, 8, 6, 5,  6,  5,  4,  4,  3,  3,  2,  2,  2,  1,  0,  1,  1,
     0, 0, 0, -1, -1, -1, -2, -2, -2, -3, -3, -4, -4, -5, -5, -6, -7},
};

// NLSF codebooks: shapes, minimum spacings (Q15) and search starts.
struct NlsfShape {
  const char* name;
  int order;
  int stages;
  int vectors[10];
  int32_t minSpacing[17];
  int32_t middle[10];
};
constexpr NlsfShape kNlsfShapes[4] = {
    {"Voiced10",
     10,
     6,
     {64, 16, 8, 8, 8, 16},
     {563, 3, 22, 20, 3, 3, 132, 119, 358, 86, 964},
     {23, 8, 5, 5, 5, 9}},
    {"Unvoiced10",
     10,
     6,
     {32, 8, 8, 8, 8, 8},
     {462, 3, 64, 74, 98, 50, 97, 68, 120, 53, 639},
     {5, 3, 4, 4, 5, 5}},
    {"Voiced16",
     16,
     10,
     {128, 16, 8, 8, 8, 8, 8, 8, 8, 16},
     {266, 3, 40, 3, 3, 16, 78, 89, 107, 141, 188, 146, 272, 240, 235, 215, 632},
     {42, 8, 4, 5, 5, 5, 5, 5, 5, 9}},
    {"Unvoiced16",
     16,
     10,
     {32, 8, 8, 8, 8, 8, 8, 8, 8, 8},
     {148, 3, 60, 68, 117, 86, 121, 124, 152, 153, 207, 151, 225, 239, 126, 183, 792},
     {5, 2, 2, 2, 2, 2, 2, 3, 3, 4}},
};
// Fixed rows of the trained NLSF codebooks.
constexpr int16_t kVoiced10Stage0Vector0[10] = {2210,  4023,  6981,  9260,  12573,
                                                15687, 19207, 22383, 25981, 29142};
constexpr int16_t kVoiced10Stage1Vector0[10] = {397, 335, 651, 1168, 640, 765, 465, 331, 214, -194};
constexpr uint16_t kVoiced10Stage0CdfStart[5] = {0, 2658, 4420, 6107, 7757};
constexpr int16_t kUnvoiced16Stage0Vector0[16] = {1309,  3060,  5071,  6996,  9028,  10938,
                                                  12934, 14891, 16933, 18854, 20792, 22764,
                                                  24753, 26659, 28626, 30501};

// Fixed entries of the trained symbol tables.
constexpr uint16_t kTypeOffsetConditionalFirst[4] = {57686, 18346, 22694, 6067};
constexpr uint16_t kSignFirst[3] = {37840, 36944, 36251};
constexpr int16_t kVoicedRateLevel0BitsQ6 = 322;
constexpr int16_t kPulseSumLevel0Sum0BitsQ6 = 30;
// Shell CDFs: level 0 for parents 1..3, level 3 for parents 1..2.
constexpr uint16_t kShell0Start[12] = {0,     32748, 65535, 0,     9505,  56230,
                                       65535, 0,     4093,  32204, 61720, 65535};
constexpr uint16_t kShell3Start[7] = {0, 32324, 65535, 0, 15328, 49505, 65535};

// LTP: codebook 0's code lengths (Q6) and each codebook's first vector (Q14).
constexpr int16_t kLtpBits0Q6[10] = {26, 236, 321, 325, 339, 344, 362, 379, 412, 418};
constexpr int16_t kLtpFirstVector[3][5] = {
    {594, 984, 2840, 1021, 669}, {1655, 2918, 5001, 3010, 1775}, {-278, 415, 9345, 7106, -431}};

// Rows of the 144-phase fractional interpolation table: row index and its three taps.
struct FracRow {
  int row;
  int16_t taps[3];
};
constexpr FracRow kFracRows[8] = {
    {0, {-647, 1884, 30078}},  {1, {-625, 1736, 30044}},  {2, {-603, 1591, 30005}},
    {70, {342, -3278, 19665}}, {71, {346, -3283, 19430}}, {141, {89, -952, 2614}},
    {142, {81, -901, 2409}},   {143, {73, -851, 2207}},
};

// The cosine table's first entries, which its rule must reproduce.
constexpr int32_t kCosStart[10] = {8192, 8190, 8182, 8170, 8152, 8130, 8104, 8072, 8034, 7994};

}  // namespace silk_tables
