/*
 * Exercises the send side's rate control with gtest, from its small parts up to
 * VCMMediaOptimization. The content averages, the exponential filter and the frame dropper are
 * driven directly, sample by sample or frame by frame. VCMMediaOptimization runs on a clock that
 * each test sets by hand, so windows and waiting times come out the same on every run. Recording
 * callbacks supply protection rates and collect quality decisions, and the tests compare these
 * with the rates and times they expect.
 */
#include "module/video_coding/main/source/VCMMediaOptimization.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/VideoContentMetrics.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/video_coding/main/source/FrameDropper.h"
#include "module/video_coding/main/source/VCMContentMetricsProcessing.h"
#include "module/video_coding/main/source/VCMExpFilter.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

// One spatial error fills the overall, horizontal and vertical fields, so neither direction stands
// out.
VideoContentMetrics Metrics(float motion, float spatial) {
  VideoContentMetrics metrics;
  metrics.motionMagnitude = motion;
  metrics.spatialPredErr = spatial;
  metrics.spatialPredErrH = spatial;
  metrics.spatialPredErrV = spatial;
  return metrics;
}

// The short-term average is the plain mean of the samples since the last reset: 1, 2 and 3 give 2.
// Without samples there is no average, and the accessor returns null.
TEST(VCMContentMetricsProcessing, ShortAndLongTermAverages) {
  VCMContentMetricsProcessing processing;
  EXPECT_EQ(processing.ShortTermAvgData(), nullptr);
  for (float motion : {1.0f, 2.0f, 3.0f}) {
    const VideoContentMetrics metrics = Metrics(motion, 0.5f);
    processing.UpdateContentData(&metrics);
  }
  // A null update must leave the averages gathered so far as they are.
  processing.UpdateContentData(nullptr);
  ASSERT_NE(processing.ShortTermAvgData(), nullptr);
  EXPECT_FLOAT_EQ(processing.ShortTermAvgData()->motionMagnitude, 2.0f);
  EXPECT_FLOAT_EQ(processing.ShortTermAvgData()->spatialPredErr, 0.5f);
  processing.ResetShortTermAvgData();
  EXPECT_EQ(processing.ShortTermAvgData(), nullptr);

  // At 30 frames/s the long-term average spans 300 frames: a step reaches about 1 - 1/e.
  processing.Reset();
  EXPECT_EQ(processing.UpdateFrameRate(30), VCM_OK);
  const VideoContentMetrics step = Metrics(1.0f, 0.0f);
  for (int i = 0; i < 300; ++i) processing.UpdateContentData(&step);
  EXPECT_NEAR(processing.LongTermAvgData()->motionMagnitude, 0.63f, 0.01f);
  // A frame rate of 0 is refused and the earlier averaging factor stays in force. Without
  // averaging, the next sample would bring the value straight to 1.
  EXPECT_EQ(processing.UpdateFrameRate(0), VCM_PARAMETER_ERROR);
  processing.UpdateContentData(&step);
  EXPECT_LT(processing.LongTermAvgData()->motionMagnitude, 1.0f) << "the factor stayed";
}

// The exponent is the power to which the factor 0.5 is raised to weight the old value. The first
// sample is taken whole, then 8 gives 0.5 x 4 + 0.5 x 8 = 6, and with exponent 2 the sample 10
// gives 9. A sample of 100 would give 54.5, which the maximum of 10 cuts off. A value of -1 means
// no sample yet.
TEST(VCMExpFilter, FirstSampleThenWeightedByTheExponentAndCapped) {
  VCMExpFilter filter(0.5f, 10.0f);
  EXPECT_EQ(filter.Value(), -1.0f);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 4.0f), 4.0f);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 8.0f), 6.0f);
  EXPECT_FLOAT_EQ(filter.Apply(2.0f, 10.0f), 0.25f * 6.0f + 0.75f * 10.0f);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 100.0f), 10.0f);
  filter.Reset(0.9f);
  EXPECT_EQ(filter.Value(), -1.0f);
}

// The dropper driven frame by frame: leak, decide, fill when kept.
std::vector<bool> DropPattern(FrameDropper& dropper, int frames, uint32_t frameBytes) {
  // A dropped frame adds nothing to the bucket, so drops let the level fall while the leak goes
  // on.
  std::vector<bool> dropped;
  for (int i = 0; i < frames; ++i) {
    dropper.Leak(30);
    const bool drop = dropper.DropFrame();
    dropped.push_back(drop);
    if (!drop) dropper.Fill(frameBytes, /*deltaFrame=*/true);
  }
  return dropped;
}

// 1000 kbit/s at 30 frames/s leaks 33.3 kbit per frame, while 4000 bytes bring in 32 kbit, so the
// bucket never builds up.
TEST(FrameDropper, NeverDropsWithinTheRate) {
  FrameDropper dropper;
  dropper.SetRates(1000, 30);
  for (bool dropped : DropPattern(dropper, 300, 4000)) EXPECT_FALSE(dropped);
}

TEST(FrameDropper, DropRatioGivesAnEvenPattern) {
  struct Case {
    int overflowingFrames;  // each moves the ratio a tenth of the way to 1
    std::vector<bool> pattern;
  };
  const Case cases[] = {
      {13, {true, true, true, false}},    // ratio 0.75
      {3, {true, false, false, false}},  // ratio 0.27
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overflowingFrames);
    FrameDropper dropper;
    dropper.SetRates(100, 30);  // a bucket of 50 kbit, 3.33 kbit leaked per frame
    // Keep the bucket at 60 kbit: over its size, below the fast-follow level.
    dropper.Fill(7917, true);
    for (int i = 0; i < c.overflowingFrames; ++i) {
      // The first 7917 bytes are 63.3 kbit, which one leak brings down to 60. From the second
      // round on, 417 bytes (3.34 kbit) replace what the next leak takes, so each round overflows
      // by the same amount.
      if (i > 0) dropper.Fill(417, true);
      dropper.Leak(30);
    }
    std::vector<bool> dropped;
    // Nothing leaks or fills between these calls, so the ratio stands still and only the position
    // in the pattern advances. Eight decisions cover the four-frame pattern twice, which shows
    // that it repeats.
    for (int i = 0; i < 8; ++i) dropped.push_back(dropper.DropFrame());
    EXPECT_EQ(std::vector<bool>(dropped.begin(), dropped.begin() + 4), c.pattern);
    EXPECT_EQ(std::vector<bool>(dropped.begin() + 4, dropped.end()), c.pattern);
  }
}

TEST(FrameDropper, AKeyFramesExcessFillsTheBucketAtOnce) {
  FrameDropper dropper;
  dropper.SetRates(1e6f, 30);
  // Key-frame size average at 20 kbit.
  dropper.Fill(2500, /*deltaFrame=*/false);
  const float before = dropper.Accumulator();
  // 20000 bytes are 160 kbit. The average takes a tenth of that: 0.9 x 20 + 0.1 x 160 = 34, and
  // 160 - 34 leaves the 126 expected below.
  dropper.Fill(20000, /*deltaFrame=*/false);
  // The average moves to 34 kbit; 126 kbit of excess enter the bucket.
  EXPECT_NEAR(dropper.Accumulator() - before, 126.0f, 0.01f);
}

TEST(FrameDropper, ARatioNeverAboveNinetySixPercentAndOffDropsNothing) {
  FrameDropper dropper;
  dropper.SetRates(10, 30);
  // Each round adds 400 kbit and leaks a third of a kbit, so the bucket stays far over its size
  // and drives the ratio up against its limit.
  for (int i = 0; i < 200; ++i) {
    dropper.Fill(50000, true);
    dropper.Leak(30);
  }
  EXPECT_LE(dropper.DropRatio(), 0.96f);
  dropper.Enable(false);
  EXPECT_FALSE(dropper.DropFrame());
  EXPECT_FLOAT_EQ(dropper.ActualFrameRate(30), 30.0f);
}

// Answers each protection request with the rates, in bit/s, that the test has put in its fields,
// and counts the requests.
class RecordingProtection : public VCMProtectionCallback {
 public:
  int32_t ProtectionRequest(const FecParameters* delta, const FecParameters* key,
                            uint32_t* sentVideoRateBps, uint32_t* sentNackRateBps,
                            uint32_t* sentFecRateBps) override {
    deltaParams = *delta;
    keyParams = *key;
    *sentVideoRateBps = video;
    *sentNackRateBps = nack;
    *sentFecRateBps = fec;
    ++calls;
    return 0;
  }
  uint32_t video = 0, nack = 0, fec = 0;
  FecParameters deltaParams, keyParams;
  int calls = 0;
};

// The overhead is the share of NACK and FEC in everything sent. In the first case 100 of 500
// kbit/s is 0.2, so 500 becomes 400. In the second 300 of 400 would be 0.75, but the share is held
// at 0.5, which leaves 250.
TEST(VCMMediaOptimization, ProtectionOverheadComesOffTheTargetUpToHalf) {
  struct Case {
    uint32_t video, nack, fec;
    uint32_t target;
  };
  const Case cases[] = {{400000, 50000, 50000, 400}, {100000, 200000, 100000, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    testbed::SettableClock clock(1000);
    VCMMediaOptimization optimization(0, &clock);
    optimization.Reset();
    optimization.SetEncodingData(kVideoCodecVP8, 1000, 30, 500, 640, 480, 1);
    RecordingProtection protection;
    protection.video = c.video;
    protection.nack = c.nack;
    protection.fec = c.fec;
    optimization.RegisterProtectionCallback(&protection);
    EXPECT_EQ(optimization.SetTargetRates(500, 0, 50), 500u) << "no method: no overhead";
    optimization.EnableProtectionMethod(true, VCMProtectionMethodType::kNackFec);
    EXPECT_EQ(optimization.SetTargetRates(500, 26, 50), c.target);
    // The call made before a method was enabled must not have reached the callback.
    EXPECT_EQ(protection.calls, 1);
  }
}

// Ten payloads of 1000 bytes are 80000 bits. Divided by the 950 ms since the first of them, not by
// the full one-second window, they give 84.2 kbit/s.
TEST(VCMMediaOptimization, SentBitRateOverTheLastSecond) {
  testbed::SettableClock clock(0);
  VCMMediaOptimization optimization(0, &clock);
  optimization.Reset();
  for (int i = 0; i < 10; ++i) {
    clock.SetMs(100 * i);
    optimization.UpdateWithEncodedData(1000, kVideoFrameDelta);
  }
  clock.SetMs(950);
  EXPECT_NEAR(optimization.SentBitRate(), 84.2f, 0.05f);
  EXPECT_NEAR(optimization.SentBitRate(), 84.2f, 0.05f) << "a query stores nothing";
  optimization.UpdateWithEncodedData(0, kVideoFrameDelta);
  VCMFrameCount counts;
  optimization.SentFrameCount(counts);
  EXPECT_EQ(counts.numDeltaFrames, 10u) << "an empty payload is no frame";
  EXPECT_EQ(counts.numKeyFrames, 0u);
}

// Ninety frames 40 ms apart fill the whole time history and span more than the two-second window,
// so older entries must be left out. 1000 / 40 gives the 25 frames/s.
TEST(VCMMediaOptimization, InputFrameRateFromTheLastTwoSeconds) {
  testbed::SettableClock clock(5000);
  VCMMediaOptimization optimization(0, &clock);
  optimization.Reset();
  for (int i = 0; i < 90; ++i) {
    optimization.UpdateIncomingFrameRate();
    clock.AdvanceMs(40);
  }
  EXPECT_EQ(optimization.InputFrameRate(), 25u);
}

class RecordingQm : public VCMQMSettingsCallback {
 public:
  int32_t SetQmSettings(uint32_t frameRate, uint32_t width, uint32_t height) override {
    settings.push_back({frameRate, width, height});
    return 0;
  }
  struct Setting {
    uint32_t frameRate, width, height;
  };
  std::vector<Setting> settings;
};

// Setting the encoding data at 1000 ms starts the ten-second wait, so the first decision may not
// come before 11000 ms. Frames arrive every 33 ms with 400 bytes each, about 97 kbit/s against a
// target of 100.
TEST(VCMMediaOptimization, QualityDecisionsWaitTenSecondsAfterEncodingDataAndEachOther) {
  testbed::SettableClock clock(0);
  VCMMediaOptimization optimization(0, &clock);
  optimization.Reset();
  RecordingQm qm;
  optimization.RegisterVideoQMCallback(&qm);
  clock.SetMs(1000);
  optimization.SetEncodingData(kVideoCodecVP8, 1000, 30, 100, 640, 480, 1);
  const VideoContentMetrics hard = Metrics(0.1f, 0.01f);
  std::vector<int64_t> decisionTimes;
  for (int64_t ms = 1000; ms <= 40000; ms += 33) {
    clock.SetMs(ms);
    optimization.UpdateIncomingFrameRate();
    optimization.UpdateContentData(&hard);
    optimization.UpdateWithEncodedData(400, kVideoFrameDelta);
    // With steps of 33 ms, exactly one step falls into the first 33 ms of each second, so the
    // target rates are set once a second.
    if (ms % 1000 < 33) {
      const size_t before = qm.settings.size();
      optimization.SetTargetRates(100, 0, 50);
      // A decision shows as a new entry made during SetTargetRates, which ties its time to that
      // call.
      if (qm.settings.size() != before) decisionTimes.push_back(ms);
    }
  }
  ASSERT_FALSE(decisionTimes.empty());
  EXPECT_GE(decisionTimes.front(), 11000);
  for (size_t i = 1; i < decisionTimes.size(); ++i) {
    EXPECT_GE(decisionTimes[i] - decisionTimes[i - 1], 10000);
  }
  // The first decision halves both sides of the 640 x 480 picture.
  EXPECT_EQ(qm.settings.front().width, 320u);
  EXPECT_EQ(qm.settings.front().height, 240u);
}

}  // namespace
}  // namespace tessaromedia
