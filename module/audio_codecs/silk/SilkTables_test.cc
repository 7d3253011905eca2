/*
 * Checks the codec's constant tables for form, for fixed values, for agreement with one another
 * and for any change at all. AllCdfs gathers the CDFs, including those packed end to end in shared
 * arrays, for one structural check, and Bits turns a CDF width into the code length that the
 * stored cost tables must match. The last test hashes the bytes listed in kSilkTableList and
 * compares the result with the head of SilkTables.cc and with a constant here, so a changed table
 * has to be acknowledged in both places.
 */
#include "module/audio_codecs/silk/SilkTables.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tessaromedia {
namespace {

// A table change is a bitstream change: a new digest here is a deliberate act.
constexpr char kFrozenDigest[] = "467bb8231c2c4bd63cb2fd9a6eea1270c87681a8bbf8d0fad73176ac487f4744";

// A view into a table, owning nothing. With n + 1 entries for n symbols, a valid start lies
// between 0 and entries - 2.
struct Cdf {
  const char* name;
  const uint16_t* cdf;
  int entries;
  int start;  // a decoder's search start, -1 when none
};

std::vector<Cdf> AllCdfs() {
  std::vector<Cdf> cdfs = {
      {"rate", kSilkRateCdf, 5, kSilkRateStart},
      {"type and offset", kSilkTypeOffsetCdf, 5, kSilkTypeOffsetStart},
      {"absolute gain, voiced", kSilkGainAbsoluteCdf[0], 65, kSilkGainAbsoluteStart},
      {"absolute gain, unvoiced", kSilkGainAbsoluteCdf[1], 65, kSilkGainAbsoluteStart},
      {"delta gain", kSilkGainDeltaCdf, 46, kSilkGainDeltaStart},
      {"interpolation", kSilkNlsfInterpolationCdf, 6, kSilkNlsfInterpolationStart},
      {"lag 8", kSilkLagCdf8, 130, kSilkLagStart[0]},
      {"lag 12", kSilkLagCdf12, 194, kSilkLagStart[1]},
      {"lag 16", kSilkLagCdf16, 258, kSilkLagStart[2]},
      {"lag 24", kSilkLagCdf24, 386, kSilkLagStart[3]},
      {"contour 8", kSilkContourCdf8, 12, kSilkContourStart8},
      {"contour", kSilkContourCdf, 35, kSilkContourStart},
      {"periodicity", kSilkPeriodicityCdf, 4, kSilkPeriodicityStart},
      {"LTP gain 0", kSilkLtpGainCdf0, 11, kSilkLtpGainStart[0]},
      {"LTP gain 1", kSilkLtpGainCdf1, 21, kSilkLtpGainStart[1]},
      {"LTP gain 2", kSilkLtpGainCdf2, 41, kSilkLtpGainStart[2]},
      {"LTP scale", kSilkLtpScaleCdf, 4, kSilkLtpScaleStart},
      {"seed", kSilkSeedCdf, 5, kSilkSeedStart},
      {"low bits", kSilkLowBitsCdf, 3, kSilkLowBitsStart},
      {"VAD flag", kSilkVadFlagCdf, 3, kSilkVadFlagStart},
      {"frame termination", kSilkFrameTerminationCdf, 5, kSilkFrameTerminationStart},
  };
  for (int p = 0; p < 4; ++p)
    cdfs.push_back({"conditional type", kSilkTypeOffsetConditionalCdf[p], 5, kSilkTypeOffsetStart});
  for (int t = 0; t < 2; ++t)
    cdfs.push_back({"rate level", kSilkRateLevelCdf[t], 10, kSilkRateLevelStart});
  for (int l = 0; l < 10; ++l)
    cdfs.push_back({"pulse sum", kSilkPulseSumCdf[l], 21, kSilkPulseSumStart});
  // Largest parent count per tree level. A parent of p pulses splits in p + 1 ways and so needs p
  // + 2 entries; for p = 1 to 6 that adds up to the 33 entries of kSilkShellCdf0, and the limits
  // 8, 12 and 18 give 52, 102 and 207 likewise.
  const int limits[4] = {6, 8, 12, 18};
  for (int level = 0; level < 4; ++level) {
    // Starts at 1 because a parent of 0 pulses has a single outcome and nothing to code. One
    // offset table serves all four levels, as the counts are laid out alike in each.
    for (int p = 1; p <= limits[level]; ++p) {
      cdfs.push_back({"shell", kSilkShellCdf[level] + kSilkShellOffsets[p], p + 2, p >> 1});
    }
  }
  for (const SilkNlsfCodebook* c :
       {&kSilkNlsfVoiced10, &kSilkNlsfUnvoiced10, &kSilkNlsfVoiced16, &kSilkNlsfUnvoiced16}) {
    for (int s = 0; s < c->stages; ++s) {
      cdfs.push_back(
          {"NLSF stage", c->cdf + c->stageStart[s], c->stage[s].vectors + 1, c->middleIndex[s]});
    }
  }
  return cdfs;
}

// The width over 65535 is the symbol's probability, and its -log2 is scaled to q fractional bits.
// The first voiced order-10 vector has width 2658: log2(65535 / 2658) = 4.624 bits, or 147.96 in
// Q5, stored as 148.
double Bits(const uint16_t* cdf, int symbol, int q) {
  return -std::log2((cdf[symbol + 1] - cdf[symbol]) / 65535.0) * (1 << q);
}

TEST(SilkTables, EveryCdfRisesFromZeroTo65535WithWritableSymbols) {
  for (const Cdf& c : AllCdfs()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cdf[0], 0);
    EXPECT_EQ(c.cdf[c.entries - 1], 65535);
    // Strict rise matters because a symbol of zero width could not be coded, and Bits would be
    // infinite for it.
    for (int s = 0; s + 1 < c.entries; ++s) ASSERT_GT(c.cdf[s + 1], c.cdf[s]) << s;
    EXPECT_GE(c.start, 0);
    EXPECT_LT(c.start, c.entries - 1);
  }
  // The sign table stores only the middle of the triple 0, p, 65535, so it cannot join AllCdfs.
  // Keeping p strictly inside leaves both signs a width: 37840 gives 37840 and 27695.
  for (uint16_t p : kSilkSignCdf) {
    EXPECT_GT(p, 0);
    EXPECT_LT(p, 65535);
  }
}

TEST(SilkTables, FixedTablesAndRowsStandAsGiven) {
  // Widens any element type to int, so that one comparison serves signed and unsigned tables.
  auto row = [](const auto* values, int n) { return std::vector<int>(values, values + n); };
  EXPECT_EQ(row(kSilkRateCdf, 5), (std::vector<int>{0, 16000, 32000, 48000, 65535}));
  EXPECT_EQ(row(kSilkTypeOffsetCdf, 5), (std::vector<int>{0, 37522, 41030, 44212, 65535}));
  EXPECT_EQ(row(kSilkNlsfInterpolationCdf, 6),
            (std::vector<int>{0, 3706, 8703, 19226, 30926, 65535}));
  EXPECT_EQ(row(kSilkFrameTerminationCdf, 5), (std::vector<int>{0, 20000, 45000, 56000, 65535}));
  const int conditional[4] = {57686, 18346, 22694, 6067};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(kSilkTypeOffsetConditionalCdf[p][1], conditional[p]);
  EXPECT_EQ(row(kSilkSignCdf, 3), (std::vector<int>{37840, 36944, 36251}));
  // Twelve values span the CDFs of parent counts 1, 2 and 3, with 3, 4 and 5 entries; each 0 after
  // a 65535 begins the next one.
  EXPECT_EQ(row(kSilkShellCdf0, 12), (std::vector<int>{0, 32748, 65535, 0, 9505, 56230, 65535, 0,
                                                       4093, 32204, 61720, 65535}));
  EXPECT_EQ(row(kSilkShellCdf3, 7), (std::vector<int>{0, 32324, 65535, 0, 15328, 49505, 65535}));
  EXPECT_EQ(kSilkRateLevelBitsQ6[0][0], 322);
  EXPECT_EQ(kSilkPulseSumBitsQ6[0][0], 30);
  EXPECT_EQ(row(kSilkLtpBitsQ6_0, 10),
            (std::vector<int>{26, 236, 321, 325, 339, 344, 362, 379, 412, 418}));
  EXPECT_EQ(row(kSilkLtpCodebook0[0], 5), (std::vector<int>{594, 984, 2840, 1021, 669}));
  EXPECT_EQ(row(kSilkLtpCodebook1[0], 5), (std::vector<int>{1655, 2918, 5001, 3010, 1775}));
  EXPECT_EQ(row(kSilkLtpCodebook2[0], 5), (std::vector<int>{-278, 415, 9345, 7106, -431}));
  EXPECT_EQ(row(kSilkContour8[0], 11), (std::vector<int>{0, 2, -1, -1, -1, 0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(kSilkContour[0][33], 8);
  EXPECT_EQ(kSilkContour[3][0], 9);
  const SilkNlsfCodebookStage* v10 = kSilkNlsfVoiced10.stage;
  EXPECT_EQ(row(v10[0].vectorQ15, 10),
            (std::vector<int>{2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142}));
  EXPECT_EQ(v10[0].bitsQ5[0], 148);
  EXPECT_EQ(row(v10[1].vectorQ15, 10),
            (std::vector<int>{397, 335, 651, 1168, 640, 765, 465, 331, 214, -194}));
  EXPECT_EQ(row(kSilkNlsfVoiced10.cdf, 5), (std::vector<int>{0, 2658, 4420, 6107, 7757}));
  EXPECT_EQ(row(kSilkNlsfUnvoiced16.stage[0].vectorQ15, 16),
            (std::vector<int>{1309, 3060, 5071, 6996, 9028, 10938, 12934, 14891, 16933, 18854,
                              20792, 22764, 24753, 26659, 28626, 30501}));
  // Each row is a phase followed by its three stored taps. Phases 0 and 143 together form one full
  // filter, whose taps sum to 32744, close to unity gain in Q15 (32768).
  const int frac[8][4] = {{0, -647, 1884, 30078},  {1, -625, 1736, 30044},  {2, -603, 1591, 30005},
                          {70, 342, -3278, 19665}, {71, 346, -3283, 19430}, {141, 89, -952, 2614},
                          {142, 81, -901, 2409},   {143, 73, -851, 2207}};
  for (const auto& f : frac) EXPECT_EQ(row(kSilkResamplerFracFir[f[0]], 3), row(f + 1, 3)) << f[0];
}

TEST(SilkTables, NlsfCodebooksHaveTheirShapesSpacingsAndLengths) {
  struct Shape {
    const SilkNlsfCodebook* codebook;
    int order;
    std::vector<int> vectors;
    std::vector<int> spacing;
  };
  const Shape shapes[] = {
      {&kSilkNlsfVoiced10,
       10,
       {64, 16, 8, 8, 8, 16},
       {563, 3, 22, 20, 3, 3, 132, 119, 358, 86, 964}},
      {&kSilkNlsfUnvoiced10,
       10,
       {32, 8, 8, 8, 8, 8},
       {462, 3, 64, 74, 98, 50, 97, 68, 120, 53, 639}},
      {&kSilkNlsfVoiced16,
       16,
       {128, 16, 8, 8, 8, 8, 8, 8, 8, 16},
       {266, 3, 40, 3, 3, 16, 78, 89, 107, 141, 188, 146, 272, 240, 235, 215, 632}},
      {&kSilkNlsfUnvoiced16,
       16,
       {32, 8, 8, 8, 8, 8, 8, 8, 8, 8},
       {148, 3, 60, 68, 117, 86, 121, 124, 152, 153, 207, 151, 225, 239, 126, 183, 792}},
  };
  for (const Shape& s : shapes) {
    const SilkNlsfCodebook& c = *s.codebook;
    // Stops the test on a mismatch, because the loops below index the expected lists by the
    // codebook's own stage count.
    ASSERT_EQ(c.stages, static_cast<int>(s.vectors.size()));
    EXPECT_EQ(std::vector<int>(c.minSpacingQ15, c.minSpacingQ15 + s.order + 1), s.spacing);
    for (int st = 0; st < c.stages; ++st) {
      ASSERT_EQ(c.stage[st].vectors, s.vectors[st]);
      const uint16_t* cdf = c.cdf + c.stageStart[st];
      for (int v = 0; v < s.vectors[st]; ++v) {
        // A stored length is a whole number, so it may differ from the exact value by half a unit;
        // the 1e-9 absorbs floating-point error at an exact half.
        EXPECT_NEAR(c.stage[st].bitsQ5[v], Bits(cdf, v, 5), 0.5 + 1e-9) << st << "/" << v;
      }
    }
    // Only stage 0 holds whole vectors, so only there do the least gaps apply directly. The first
    // voiced order-10 vector starts at 2210 against a least 563 and ends 32768 - 29142 = 3626
    // below the top against 964.
    for (int v = 0; v < s.vectors[0]; ++v) {
      const int16_t* x = c.stage[0].vectorQ15 + v * s.order;
      EXPECT_GE(x[0], s.spacing[0]);
      for (int i = 1; i < s.order; ++i) EXPECT_GE(x[i] - x[i - 1], s.spacing[i]) << v << "/" << i;
      EXPECT_GE(32768 - x[s.order - 1], s.spacing[s.order]);
    }
  }
}

TEST(SilkTables, CodeLengthsAndCostsFollowTheirCdfs) {
  const uint16_t* ltp[3] = {kSilkLtpGainCdf0, kSilkLtpGainCdf1, kSilkLtpGainCdf2};
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < kSilkLtpCodebookSize[c]; ++v) {
      EXPECT_NEAR(kSilkLtpBitsQ6[c][v], Bits(ltp[c], v, 6), 0.5 + 1e-9) << c << "/" << v;
    }
  }
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < kSilkRateLevels; ++k) {
      EXPECT_NEAR(kSilkRateLevelBitsQ6[t][k], Bits(kSilkRateLevelCdf[t], k, 6), 0.5 + 1e-9);
    }
  }
  // Covers the nine rate levels only; the tenth CDF row, used after an escape, has no cost row to
  // compare.
  for (int k = 0; k < kSilkRateLevels; ++k) {
    for (int s = 0; s < kSilkPulseSumSymbols; ++s) {
      EXPECT_NEAR(kSilkPulseSumBitsQ6[k][s], Bits(kSilkPulseSumCdf[k], s, 6), 0.5 + 1e-9);
    }
  }
}

TEST(SilkTables, RuleTablesHoldTheirRules) {
  const int printed[10] = {8192, 8190, 8182, 8170, 8152, 8130, 8104, 8072, 8034, 7994};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(kSilkLsfCosQ12[i], printed[i]);
  for (int i = 0; i <= 128; ++i) {
    EXPECT_EQ(kSilkLsfCosQ12[i] % 2, 0);
    // The mirror rule also forces entry 64 to be 0, the only value equal to its own negative.
    EXPECT_EQ(kSilkLsfCosQ12[128 - i], -kSilkLsfCosQ12[i]);
    // Rounding to an even number can move a value by up to 1, so a tolerance of 0.5 would be too
    // tight. Entry 1 is 8189.53 exactly and is stored as 8190.
    EXPECT_NEAR(kSilkLsfCosQ12[i], 8192 * std::cos(M_PI * i / 128), 1.5);
  }
  // Every phase's six taps keep a full-scale input inside 32-bit sums.
  for (int k = 0; k < 144; ++k) {
    int sum = 0;
    for (int j = 0; j < 3; ++j)
      sum += std::abs(kSilkResamplerFracFir[k][j]) + std::abs(kSilkResamplerFracFir[143 - k][j]);
    // With samples of magnitude up to 32768, an absolute tap sum below 65536 keeps the result
    // below 2^31. Phase 0 comes to 35740.
    EXPECT_LT(sum, 65536) << k;
  }
}

TEST(SilkTables, DigestMatchesTheFileHeadAndTheFrozenValue) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  // Hashes the tables in list order as they lie in memory, so reordering the list changes the
  // digest just as an edited value does, and so would a different byte order of the host.
  for (int i = 0; i < kSilkTableCount; ++i) {
    const SilkTableEntry& e = kSilkTableList[i];
    EVP_DigestUpdate(context, e.data, static_cast<size_t>(e.elementBytes) * e.count);
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, bytes, &length);
  EVP_MD_CTX_free(context);
  char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
  // Each call writes two digits and a terminator, which the next call overwrites; the 32 bytes of
  // SHA-256 give 64 characters.
  for (unsigned i = 0; i < length; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  const char* source = std::getenv("PALVOR_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/module/audio_codecs/silk/SilkTables.cc");
  std::string line, head;
  // Reads only the unbroken run of comment lines at the top of the file. The prefix is 18
  // characters long, hence substr(18); if the file cannot be opened, head stays empty and the
  // comparison fails.
  while (std::getline(file, line) && line.rfind("//", 0) == 0) {
    if (line.rfind("// Digest: sha256:", 0) == 0) head = line.substr(18);
  }
  EXPECT_EQ(head, hex);
  // Catches tables regenerated together with their file head, which would still agree with each
  // other.
  EXPECT_EQ(std::string(hex), kFrozenDigest);

  // The counts are total elements over all dimensions, such as 10 × 21 = 210 and 144 × 3 = 432.
  // One too small would leave the end of a table outside the digest. A name absent from the list
  // is not reported.
  const std::map<std::string, int> counts = {
      {"kSilkLagCdf24", 386},         {"kSilkPulseSumCdf", 210}, {"kSilkShellCdf3", 207},
      {"kSilkResamplerFracFir", 432}, {"kSilkLsfCosQ12", 129},   {"kSilkSignCdf", 36}};
  for (int i = 0; i < kSilkTableCount; ++i) {
    auto it = counts.find(kSilkTableList[i].name);
    if (it != counts.end()) {
      EXPECT_EQ(kSilkTableList[i].count, it->second) << it->first;
    }
  }
}

}  // namespace
}  // namespace tessaromedia
