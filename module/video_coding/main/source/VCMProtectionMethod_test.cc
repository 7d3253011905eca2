/*
 * Checks the FEC tables, the FEC, NACK and hybrid protection methods and the logic that selects
 * among them against fixed numbers. A typical method test fills a record with Parameters, hands it
 * to UpdateParameters or to a single calculation, and reads the factors back through getters.
 * Results stay in the method object between calls, so the order of the calls within a test
 * matters. Losses are passed in as 255ths.
 */
#include "module/video_coding/main/source/VCMProtectionMethod.h"

#include <gtest/gtest.h>

#include "module/video_coding/main/source/FecTables.h"
#include "module/video_coding/main/source/VCMLossProtectionLogic.h"
#include "module/video_coding/main/tools/FecTableGenerator.h"

namespace tessaromedia {
namespace {

VCMProtectionParameters Parameters(uint16_t width, uint16_t height, float kbps, float fps,
                                   uint8_t loss255, int rttMs) {
  VCMProtectionParameters parameters;
  parameters.codecWidth = width;
  parameters.codecHeight = height;
  parameters.bitRate = kbps;
  parameters.frameRate = fps;
  // The methods take loss as a fraction: 26 becomes about 0.102 and 51 becomes exactly one fifth.
  parameters.lossPr = loss255 / 255.0f;
  parameters.rtt = rttMs;
  parameters.packetsPerFrame = 1.0f;
  parameters.packetsPerFrameKey = 5.0f;
  return parameters;
}

TEST(FecTables, TheCommittedTablesAreTheGeneratorsAndHoldTheReferenceEntries) {
  const std::vector<uint8_t> codeRate = fec_table_generator::GenerateCodeRateTable();
  const std::vector<uint8_t> recovery = fec_table_generator::GenerateAvgRecoveryTable();
  // The sizes are asserted first because std::equal below walks the generated vector's length over
  // a raw array; a longer vector would read past its end.
  ASSERT_EQ(codeRate.size(), static_cast<size_t>(kCodeRateXORTableSize));
  ASSERT_EQ(recovery.size(), static_cast<size_t>(kAvgFECRecoveryXORSize));
  EXPECT_TRUE(std::equal(codeRate.begin(), codeRate.end(), kCodeRateXORTable));
  EXPECT_TRUE(std::equal(recovery.begin(), recovery.end(), kAvgFECRecoveryXOR));
  EXPECT_LE(*std::max_element(codeRate.begin(), codeRate.end()), 127);
  EXPECT_LE(*std::max_element(recovery.begin(), recovery.end()), 74);

  // Sampled loss columns in 255ths. Position j here matches position j in each row's values, so
  // the seventh value belongs to loss 26.
  const int losses[] = {0, 1, 5, 10, 13, 20, 26, 38, 51, 64, 77, 90, 102, 115, 128};
  struct Row {
    int index;
    int values[15];
  };
  const Row codeRows[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 11, 39, 39, 39, 39, 51, 51, 51}},
      {1, {0, 0, 0, 0, 0, 8, 8, 30, 56, 65, 65, 65, 87, 87, 78}},
      {2, {0, 0, 0, 0, 0, 23, 23, 44, 68, 85, 85, 85, 105, 105, 88}},
      {5, {0, 0, 0, 27, 27, 69, 69, 69, 106, 125, 127, 127, 127, 127, 127}},
      {10, {0, 0, 43, 53, 53, 87, 97, 125, 127, 127, 127, 127, 127, 127, 127}},
      {20, {0, 29, 29, 70, 89, 116, 127, 127, 127, 127, 127, 127, 127, 127, 127}},
      {49, {0, 13, 54, 85, 85, 112, 121, 127, 127, 127, 127, 127, 127, 127, 127}},
  };
  for (const Row& row : codeRows) {
    for (int j = 0; j < 15; ++j) {
      // The tables are stored row by row, one column per loss value: rate index 2 at loss 26 is
      // entry 2 * kLossColumns + 26 and holds 23.
      EXPECT_EQ(kCodeRateXORTable[row.index * kLossColumns + losses[j]], row.values[j])
          << "rate index " << row.index << " loss " << losses[j];
    }
  }
  const Row recoveryRows[] = {
      {FecPairIndex(1, 1), {0, 0, 4, 9, 12, 18, 23, 32, 40, 47, 53, 58, 61, 63, 63}},
      {FecPairIndex(2, 1), {0, 0, 4, 9, 11, 16, 20, 27, 32, 35, 37, 37, 36, 34, 31}},
  };
  for (const Row& row : recoveryRows) {
    for (int j = 0; j < 15; ++j) {
      EXPECT_EQ(kAvgFECRecoveryXOR[row.index * kLossColumns + losses[j]], row.values[j])
          << "pair " << row.index << " loss " << losses[j];
    }
  }
  // Pairs are numbered from 0. With at most as many FEC as media packets there are 1 + 2 + ... +
  // 24 = 300 pairs, so the last one is 299.
  EXPECT_EQ(FecPairIndex(24, 24), 299);
}

TEST(VCMFecMethod, FactorsAtLossZeroAndTheCifExample) {
  VCMFecMethod fec;
  VCMProtectionParameters noLoss = Parameters(352, 288, 300, 30, 0, 50);
  fec.ProtectionFactor(&noLoss);
  EXPECT_EQ(fec.DeltaProtectionFactor(), 0);
  EXPECT_EQ(fec.KeyProtectionFactor(), 0);
  EXPECT_FALSE(fec.KeyUepProtection());
  EXPECT_TRUE(fec.DeltaUepProtection());

  // 352x288 at 300 kbit/s and 30 fps with loss 26: D = table[2][26] = 23, raised to 51 because a
  // frame has two packets.
  VCMProtectionParameters cif = Parameters(352, 288, 300, 30, 26, 50);
  // 300 kbit/s over 30 frames is 10 kbit per frame.
  EXPECT_EQ(fec.BitsPerFrame(&cif), 10);
  fec.ProtectionFactor(&cif);
  EXPECT_EQ(fec.DeltaProtectionFactor(), 51);
  // The key frame bound is twice the delta factor, 2 * 51 = 102.
  EXPECT_GE(fec.KeyProtectionFactor(), 102);
  EXPECT_FALSE(fec.DeltaUepProtection());
  fec.UpdateParameters(&cif);
  // ProtectionFactor leaves the plain factor 51, while UpdateParameters also converts it to the
  // RTP scale, so the same getter now returns 64.
  EXPECT_EQ(fec.DeltaProtectionFactor(), VCMFecMethod::ToRtpProtectionRate(51));
}

TEST(VCMFecMethod, RtpRateConversion) {
  struct Case {
    uint8_t factor, rate;
  };
  // The pairs agree with 255 * factor / (255 - factor), rounded and capped at 255: 51 gives 63.75,
  // so 64, and 128 gives 257, so 255.
  const Case cases[] = {{0, 0}, {64, 85}, {128, 255}, {51, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(VCMFecMethod::ToRtpProtectionRate(c.factor), c.rate) << int{c.factor};
  }
}

TEST(VCMNackFecMethod, DeltaFecOnlyAboveTheLowRoundTrip) {
  VCMNackFecMethod hybrid(20, -1);
  // A round trip of 10 ms is below the 20 passed to the constructor, so delta frames get no FEC
  // while key frames keep at least the converted loss.
  VCMProtectionParameters shortTrip = Parameters(640, 480, 1000, 30, 26, 10);
  hybrid.UpdateParameters(&shortTrip);
  EXPECT_EQ(hybrid.DeltaProtectionFactor(), 0);
  EXPECT_GE(hybrid.KeyProtectionFactor(), VCMFecMethod::ToRtpProtectionRate(26));
  VCMProtectionParameters longTrip = Parameters(640, 480, 1000, 30, 26, 100);
  hybrid.UpdateParameters(&longTrip);
  EXPECT_GT(hybrid.DeltaProtectionFactor(), 0);
  EXPECT_GT(hybrid.Efficiency(), 0.0f);
}

TEST(VCMNackFecMethod, RateTooLowAndFramesPerGroup) {
  VCMNackFecMethod hybrid(20, -1);
  VCMProtectionParameters low = Parameters(640, 480, 100, 30, 26, 50);
  EXPECT_TRUE(hybrid.RateTooLowForFec(&low));  // 3 kbit = 375 bytes per frame < 700
  // When the rate is too low for FEC, the full update zeroes both factors, key frames included.
  hybrid.UpdateParameters(&low);
  EXPECT_EQ(hybrid.DeltaProtectionFactor(), 0);
  EXPECT_EQ(hybrid.KeyProtectionFactor(), 0);
  VCMProtectionParameters longRtt = low;
  // The same low rate is accepted once the round trip is long, so the check depends on both
  // figures.
  longRtt.rtt = 250;
  EXPECT_FALSE(hybrid.RateTooLowForFec(&longRtt));

  struct Case {
    int rtt, layers, frames;
  };
  // The counts fit two round trips' worth of frames at 30 fps: 50 ms gives 3, 120 ms gives 7.2 and
  // is held to 6, and 10 ms gives 0.6 and is raised to 1. With three layers the result is 1
  // whatever the round trip.
  const Case cases[] = {{50, 1, 3}, {120, 1, 6}, {10, 1, 1}, {120, 3, 1}};
  for (const Case& c : cases) {
    VCMProtectionParameters parameters = Parameters(640, 480, 1000, 30, 26, c.rtt);
    parameters.numLayers = c.layers;
    EXPECT_EQ(hybrid.ComputeMaxFramesFec(&parameters), c.frames) << c.rtt << " ms";
  }
}

TEST(VCMNackMethod, CostIsTheResentShare) {
  VCMNackMethod nack;
  VCMProtectionParameters parameters = Parameters(640, 480, 500, 30, 51, 50);
  nack.UpdateParameters(&parameters);
  // Loss 51 is 0.2, so the expected cost is 500 * 0.2 / 1.2, about 83.3 kbit/s.
  EXPECT_NEAR(nack.Efficiency(), 500 * 0.2f / 1.2f, 0.01f);
  EXPECT_EQ(nack.DeltaProtectionFactor(), 0);
}

TEST(VCMLossProtectionLogic, SelectsMethodsOnceAndFiltersLossByTheMaximum) {
  VCMLossProtectionLogic logic(0);
  EXPECT_TRUE(logic.SetMethod(VCMProtectionMethodType::kFec));
  VCMProtectionMethod* method = logic.CurrentMethod();
  EXPECT_FALSE(logic.SetMethod(VCMProtectionMethodType::kFec));
  EXPECT_EQ(logic.CurrentMethod(), method) << "kept with its state";
  // Removing a type that is not the current one still succeeds and leaves the current method
  // alone; only with no method left does removal return false.
  EXPECT_TRUE(logic.RemoveMethod(VCMProtectionMethodType::kNack));
  EXPECT_EQ(logic.CurrentMethod(), method);
  EXPECT_TRUE(logic.RemoveMethod(VCMProtectionMethodType::kFec));
  EXPECT_EQ(logic.CurrentMethod(), nullptr);
  EXPECT_FALSE(logic.RemoveMethod(VCMProtectionMethodType::kFec));
  EXPECT_FALSE(logic.UpdateMethodParameters());

  // The largest loss of the last ten one-second windows.
  EXPECT_EQ(logic.FilteredLoss(0, kMaxFilter, 10), 10);
  // Still inside the first second, so this raises that window's maximum from 10 to 40 instead of
  // opening a new window.
  EXPECT_EQ(logic.FilteredLoss(500, kMaxFilter, 40), 40);
  EXPECT_EQ(logic.FilteredLoss(1200, kMaxFilter, 5), 40);
  EXPECT_EQ(logic.FilteredLoss(9000, kMaxFilter, 0), 40);
  EXPECT_EQ(logic.FilteredLoss(12000, kMaxFilter, 0), 0) << "the 40 window is over 10 s old";
  // Without a filter the new loss is returned as it is, whatever the stored windows hold.
  EXPECT_EQ(logic.FilteredLoss(12100, kNoFilter, 77), 77);
}

}  // namespace
}  // namespace tessaromedia
