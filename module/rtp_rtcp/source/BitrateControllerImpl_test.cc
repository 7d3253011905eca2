#include "module/rtp_rtcp/source/BitrateControllerImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "module/rtp_rtcp/test/ClockWrapTestSupport.h"
#include "system_wrappers/test/SettableClock.h"

namespace tessaromedia {
namespace {

class RecordingObserver : public BitrateObserver {
 public:
  struct Change {
    uint32_t bitrate;
    uint8_t fractionLoss;
    uint32_t rtt;
  };
  void OnNetworkChanged(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt) override {
    changes.push_back({bitrate, fractionLoss, rtt});
  }
  uint32_t Last() const { return changes.empty() ? 0 : changes.back().bitrate; }
  std::vector<Change> changes;
};

struct Controller {
  explicit Controller(bool enforceMin = true)
      : clock(100000),
        controller(BitrateController::CreateBitrateController(&clock, enforceMin)),
        rtcp(controller->CreateRtcpBandwidthObserver()) {}
  ~Controller() { rtcp.reset(); }
  // A receiver report from SSRC 1 with the extended highest number `extended`, stamped as the
  // RTCP receiver stamps it: with the RTP module's clock, `moduleClockAheadMs` ahead.
  void Report(uint8_t loss, uint16_t rtt, uint32_t extended, int64_t advanceMs = 100) {
    clock.nowMs += advanceMs;
    rtcp->OnReceivedRtcpReceiverReport(
        1, loss, rtt, extended,
        static_cast<uint32_t>(clock.MillisecondTimestamp()) + moduleClockAheadMs);
  }
  uint32_t Estimate() const {
    uint32_t bandwidth = 0;
    return controller->AvailableBandwidth(&bandwidth) ? bandwidth : 0;
  }

  test::SettableClock clock;
  uint32_t moduleClockAheadMs = 0;
  std::unique_ptr<BitrateController> controller;
  std::unique_ptr<RtcpBandwidthObserver> rtcp;
};

TEST(BitrateControllerImpl, LossIsAveragedOverTwentyPacketsAndSetsTheRate) {
  Controller c;
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 500000, 100000, 2000000);
  EXPECT_EQ(c.Estimate(), 500000u);
  // First report: no packets counted, the estimate grows from the lowest rate of the last second.
  c.Report(0, 50, 1000);
  EXPECT_EQ(c.Estimate(), 541000u);  // trunc(500000 x 1.08 + 0.5) + 1000
  ASSERT_EQ(observer.changes.size(), 1u);
  c.Report(255, 50, 1010);
  EXPECT_EQ(c.Estimate(), 541000u) << "10 packets: nothing yet";
  EXPECT_EQ(observer.changes.size(), 1u);
  c.Report(5, 50, 1020);  // 20 packets: (255 x 10 + 5 x 10) / 20 = 130
  EXPECT_EQ(observer.changes.back().fractionLoss, 130);
  EXPECT_LT(c.Estimate(), 541000u);
}

TEST(BitrateControllerImpl, ModerateLossHoldsHighLossCutsOncePerRoundTrip) {
  Controller c;
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 1000000, 100000, 2000000);
  c.Report(26, 100, 0);
  c.Report(26, 100, 100);
  const uint32_t held = c.Estimate();
  c.Report(26, 100, 200);
  EXPECT_EQ(c.Estimate(), held) << "loss 26 holds";
  c.Report(27, 100, 300);
  const uint32_t cut = static_cast<uint32_t>(held * (512 - 27) / 512.0);
  EXPECT_EQ(c.Estimate(), cut);
  c.Report(27, 100, 400, 300);  // 300 ms later: within RTT + 300
  EXPECT_EQ(c.Estimate(), cut);
  c.Report(27, 100, 500, 100);  // 400 ms after the cut
  EXPECT_EQ(c.Estimate(), static_cast<uint32_t>(cut * (512 - 27) / 512.0));
}

TEST(BitrateControllerImpl, RembIsTrustedAtTheStartAndCapsTheEstimate) {
  Controller c;
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 300000, 100000, 1500000);
  c.Report(0, 50, 0);
  c.rtcp->OnReceivedEstimatedBitrate(2000000);
  c.Report(0, 50, 0);
  EXPECT_EQ(c.Estimate(), 1500000u) << "the REMB jump, within the maximum";
  c.rtcp->OnReceivedEstimatedBitrate(400000);
  EXPECT_EQ(c.Estimate(), 400000u) << "never above the last REMB";
  EXPECT_EQ(observer.Last(), 400000u);
}

TEST(BitrateControllerImpl, SharesTheEstimateByMinimumAndMaximum) {
  Controller c;
  RecordingObserver first;
  RecordingObserver second;
  c.controller->SetBitrateObserver(&first, 250000, 100000, 200000);
  c.controller->SetBitrateObserver(&second, 250000, 50000, 1000000);
  c.rtcp->OnReceivedEstimatedBitrate(500000);  // the start phase: the estimate takes it
  c.Report(0, 50, 0);
  ASSERT_EQ(c.Estimate(), 500000u);
  EXPECT_EQ(first.Last(), 200000u);
  EXPECT_EQ(second.Last(), 300000u);
}

TEST(BitrateControllerImpl, BelowTheMinimumsEveryObserverKeepsItsMinimumWhenEnforced) {
  for (bool enforce : {true, false}) {
    SCOPED_TRACE(enforce);
    Controller c(enforce);
    RecordingObserver first;
    RecordingObserver second;
    c.controller->SetBitrateObserver(&first, 60000, 100000, 0);
    c.controller->SetBitrateObserver(&second, 60000, 50000, 0);
    c.rtcp->OnReceivedEstimatedBitrate(120000);
    c.Report(0, 50, 0);  // the start phase takes the REMB
    if (enforce) {
      EXPECT_EQ(first.Last(), 100000u);
      EXPECT_EQ(second.Last(), 50000u);
      EXPECT_EQ(c.Estimate(), 150000u);
    } else {
      // The minimum sum is capped at 10 kbit/s; in order, each takes what is left.
      EXPECT_EQ(first.Last(), 100000u);
      EXPECT_EQ(second.Last(), 20000u);
      EXPECT_EQ(c.Estimate(), 120000u);
    }
  }
}

TEST(BitrateControllerImpl, HugeReportedPacketCountsDoNotOverflowTheLoss) {
  Controller c;
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 1000000, 100000, 2000000);
  c.Report(0, 50, 0);
  c.Report(255, 50, 0x7FFFFFFF);
  ASSERT_FALSE(observer.changes.empty());
  EXPECT_EQ(observer.changes.back().fractionLoss, 255);
}

TEST(BitrateControllerImpl, ProcessUpdatesEveryTwentyFiveMilliseconds) {
  Controller c;
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 500000, 100000, 2000000);
  EXPECT_EQ(c.controller->TimeUntilNextProcess(), 25);
  c.clock.nowMs += 10;
  EXPECT_EQ(c.controller->TimeUntilNextProcess(), 15);
  c.controller->Process();
  EXPECT_TRUE(observer.changes.empty()) << "not due";
  c.clock.nowMs += 15;
  c.controller->Process();
  ASSERT_EQ(observer.changes.size(), 1u) << "the new observer is told";
  EXPECT_EQ(c.controller->TimeUntilNextProcess(), 25);
}

// Reports every second stamped from `startMs` on the RTCP receiver's 32-bit clock, each with a
// REMB of 1.5 Mbit/s and followed by a pass of Process on the controller's own clock: 30 s without
// loss, 30 s with 20 % loss, 30 s without again. The estimate after each.
std::vector<uint32_t> EstimatesThroughALossEpisode(uint32_t startMs) {
  Controller c(/*enforceMin=*/true);
  c.moduleClockAheadMs = startMs - static_cast<uint32_t>(c.clock.MillisecondTimestamp());
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 500000, 50000, 2000000);
  std::vector<uint32_t> estimates;
  for (uint32_t second = 0; second < 90; ++second) {
    const uint8_t loss = second >= 30 && second < 60 ? 51 : 0;
    c.rtcp->OnReceivedEstimatedBitrate(1500000);
    c.Report(loss, 100, 50 * second, /*advanceMs=*/second == 0 ? 0 : 1000);
    c.controller->Process();
    estimates.push_back(c.Estimate());
  }
  return estimates;
}

TEST(BitrateControllerImpl, LossAcrossTheClockWrapLowersTheRateAsAwayFromIt) {
  const std::vector<uint32_t> away = EstimatesThroughALossEpisode(100000);
  EXPECT_EQ(away[0], 1500000u) << "the REMB at the start";
  for (size_t i = 30; i < 60; ++i) {
    EXPECT_LT(away[i], away[i - 1]) << "each report of the loss episode cuts, second " << i;
  }
  EXPECT_LT(away[59], 100000u);
  for (size_t i = 60; i < 90; ++i) {
    EXPECT_GT(away[i], away[i - 1]) << "and the rate grows back after it, second " << i;
  }
  test::ExpectTheSameAcrossTheWrap(EstimatesThroughALossEpisode, away,
                                   {{"wrap in the start phase", 0u - 1000},
                                    {"wrap before the loss", 0u - 15000},
                                    {"wrap in the loss", 0u - 45000},
                                    {"wrap after the loss", 0u - 75000}});
}

// A call as the engine runs it: the controller processes every 25 ms on its own clock and a
// report comes every second stamped with the RTP module's clock, `moduleClockAheadMs` ahead of
// it. 5 s without loss, 20 s with 25 % loss, then 10 s without loss and a REMB of 1.8 Mbit/s
// every second. The estimate at the end of each second.
std::vector<uint32_t> EstimatesWithTheModuleClockAhead(uint32_t moduleClockAheadMs) {
  Controller c(/*enforceMin=*/true);
  c.moduleClockAheadMs = moduleClockAheadMs;
  RecordingObserver observer;
  c.controller->SetBitrateObserver(&observer, 500000, 30000, 2000000);
  std::vector<uint32_t> estimates;
  for (uint32_t second = 1; second <= 35; ++second) {
    for (int step = 0; step < 40; ++step) {
      c.clock.nowMs += 25;
      c.controller->Process();
    }
    if (second > 25) c.rtcp->OnReceivedEstimatedBitrate(1800000);
    c.Report(second > 5 && second <= 25 ? 64 : 0, 100, 50 * second, /*advanceMs=*/0);
    estimates.push_back(c.Estimate());
  }
  return estimates;
}

TEST(BitrateControllerImpl, HowTheModuleClockStandsToTheControllersDoesNotCount) {
  const std::vector<uint32_t> sameClock = EstimatesWithTheModuleClockAhead(0);
  EXPECT_LT(sameClock[24], 100000u) << "25 % loss for 20 s";
  EXPECT_LT(sameClock[25], 200000u) << "a REMB after the start phase is only a ceiling";
  EXPECT_GT(sameClock[34], sameClock[25]) << "the rate grows back without loss";
  const struct {
    const char* what;
    uint32_t aheadMs;
  } cases[] = {{"1e9 ms ahead", 1000000000u},
               {"1e9 ms behind", 0u - 1000000000u},
               {"2.1e9 ms ahead", 2100000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EstimatesWithTheModuleClockAhead(c.aheadMs), sameClock);
  }
}

// A suppressor switched on, as no part of the system does.
class EnabledSuppressor : public RembSuppressor {
 public:
  using RembSuppressor::RembSuppressor;
  bool Enabled() const override { return true; }
};

TEST(RembSuppressor, IgnoresADeepDropOnlyWhileSendingFarBelow) {
  test::SettableClock clock(5000);
  RembSuppressor disabled(&clock);
  EXPECT_FALSE(disabled.SuppressRemb(1000000));
  EXPECT_FALSE(disabled.SuppressRemb(10)) << "made disabled: every REMB counts";

  EnabledSuppressor suppressor(&clock);
  EXPECT_FALSE(suppressor.SuppressRemb(1000000));
  suppressor.SetBitrateSent(800000);
  EXPECT_FALSE(suppressor.SuppressRemb(400000)) << "sending 80 %: the drop counts";
  EXPECT_FALSE(suppressor.SuppressRemb(1000000));
  suppressor.SetBitrateSent(500000);
  EXPECT_TRUE(suppressor.SuppressRemb(400000)) << "below 45 % while sending 50 %";
  EXPECT_TRUE(suppressor.SuppressRemb(400000)) << "the same REMB again";
  clock.nowMs += 1000;
  EXPECT_TRUE(suppressor.SuppressRemb(406000)) << "recovering by 1.5 % a second";
  EXPECT_FALSE(suppressor.SuppressRemb(300000)) << "anything else ends it";
}

}  // namespace
}  // namespace tessaromedia
