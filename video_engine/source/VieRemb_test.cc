#include "video_engine/source/VieRemb.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

// An RTP/RTCP module that keeps the REMB reports it is given and answers a set remote SSRC.
class RembRecordingModule : public ModuleRtpRtcpImpl {
 public:
  struct Report {
    uint32_t bitrate;
    std::vector<uint32_t> ssrcs;
  };
  explicit RembRecordingModule(uint32_t remote_ssrc = 0)
      : ModuleRtpRtcpImpl(RtpRtcp::Configuration{}), remote_ssrc_(remote_ssrc) {}
  int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) override {
    reports.push_back({bitrate, std::vector<uint32_t>(SSRC, SSRC + numberOfSSRC)});
    return 0;
  }
  uint32_t RemoteSSRC() const override { return remote_ssrc_; }
  std::vector<Report> reports;

 private:
  uint32_t remote_ssrc_;
};

TEST(VieRemb, ReportsTheSumOfFreshEstimatesOncePerSecond) {
  testbed::SettableClock clock(100000);
  VieRemb remb(nullptr, &clock);
  RembRecordingModule sender;
  RembRecordingModule receiver(2);

  clock.AdvanceMs(1000);
  remb.Process();  // no estimate: nothing, whatever the lists hold
  EXPECT_TRUE(sender.reports.empty());

  remb.UpdateBitrateEstimate(7, 300000);
  remb.UpdateBitrateEstimate(2, 200000);
  clock.AdvanceMs(1000);
  remb.Process();  // neither a sender nor a receive module: nothing sent
  EXPECT_TRUE(sender.reports.empty());

  remb.AddRembSender(&sender);
  remb.AddRembSender(&sender);
  remb.AddReceiveChannel(&receiver);
  EXPECT_TRUE(remb.InUse());
  remb.UpdateBitrateEstimate(7, 300000);
  remb.UpdateBitrateEstimate(2, 200000);
  clock.AdvanceMs(999);
  EXPECT_GT(remb.TimeUntilNextProcess(), 0);
  remb.Process();
  EXPECT_TRUE(sender.reports.empty());
  clock.AdvanceMs(1);
  remb.Process();
  ASSERT_EQ(sender.reports.size(), 1u);  // added twice, reported once
  EXPECT_EQ(sender.reports[0].bitrate, 500000u);
  EXPECT_EQ(sender.reports[0].ssrcs, (std::vector<uint32_t>{2, 7}));
  EXPECT_TRUE(receiver.reports.empty());

  // A fall below 97 % of the last report is reported at the next visit.
  remb.UpdateBitrateEstimate(7, 180000);
  EXPECT_LE(remb.TimeUntilNextProcess(), 0);
  remb.Process();
  ASSERT_EQ(sender.reports.size(), 2u);
  EXPECT_EQ(sender.reports[1].bitrate, 380000u);

  // The receive module stands in for a missing sender; its remote SSRC's estimate goes with it.
  remb.RemoveRembSender(&sender);
  clock.AdvanceMs(1000);
  remb.Process();
  ASSERT_EQ(receiver.reports.size(), 1u);
  remb.RemoveReceiveChannel(&receiver);
  EXPECT_FALSE(remb.InUse());
}

TEST(VieRemb, DropsEstimatesOlderThanTwoSeconds) {
  testbed::SettableClock clock(100000);
  VieRemb remb(nullptr, &clock);
  RembRecordingModule sender;
  remb.AddRembSender(&sender);
  remb.UpdateBitrateEstimate(1, 100000);
  clock.AdvanceMs(1);
  remb.UpdateBitrateEstimate(2, 200000);
  clock.AdvanceMs(2000);  // SSRC 1 is 2001 ms old, SSRC 2 exactly 2000 ms
  remb.Process();
  ASSERT_EQ(sender.reports.size(), 1u);
  EXPECT_EQ(sender.reports[0].bitrate, 200000u);
  EXPECT_EQ(sender.reports[0].ssrcs, std::vector<uint32_t>{2});
  remb.RemoveRembSender(&sender);
}

}  // namespace
}  // namespace tessaromedia
