/*
 * Checks the receive-side timing pieces on plain numbers, without a clock or a network. Frame
 * delays come from hand-made timestamps and arrival times, the jitter estimator is fed delays and
 * frame sizes, and the round-trip filter takes samples in ms. Tests that need a settled estimator
 * first run a hundred frames or more through it, then mostly compare one estimate with another,
 * since the absolute level depends on what the filter has learnt.
 */
#include "module/video_coding/main/source/VCMJitterEstimator.h"

#include <gtest/gtest.h>

#include "module/video_coding/main/source/VCMFrameDelay.h"
#include "module/video_coding/main/source/VCMRttFilter.h"

namespace tessaromedia {
namespace {

TEST(VCMFrameDelay, DelayAgainstTheTimestampStepAcrossWraps) {
  struct Case {
    const char* what;
    uint32_t firstTs, secondTs;
    int64_t secondArrivalMs;
    bool inOrder;
    int64_t delay;
  };
  const Case cases[] = {
      {"33 ms of media in 40 ms", 0, 3000, 1040, true, 7},
      {"a forward wrap of 8192 ticks (91 ms)", 0xFFFFF000, 0x00001000, 1091, true, 0},
      {"back without a wrap: reordered", 6000, 3000, 1040, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VCMFrameDelay frameDelay(0);
    // Starts at -1 so that the zero expected for the first frame must have been written by the
    // call.
    int64_t delay = -1;
    EXPECT_TRUE(frameDelay.CalculateDelay(c.firstTs, &delay, 1000));
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(frameDelay.CalculateDelay(c.secondTs, &delay, c.secondArrivalMs), c.inOrder);
    EXPECT_EQ(delay, c.delay);
  }
  // A reordered frame leaves the previous one in place.
  VCMFrameDelay frameDelay(0);
  int64_t delay = 0;
  frameDelay.CalculateDelay(6000, &delay, 1000);
  frameDelay.CalculateDelay(3000, &delay, 1010);
  // Against 6000 this is 33 ms of media in 33 ms, so 0. Had 3000 become the previous frame, about
  // 67 ms of media would have arrived in 23 ms and the delay would not be 0.
  frameDelay.CalculateDelay(9000, &delay, 1033);
  EXPECT_EQ(delay, 0);
}

TEST(VCMJitterEstimator, SettlesLowOnASteadyStreamAndClimbsUnderJitter) {
  VCMJitterEstimator steady;
  for (int i = 0; i < 300; ++i) steady.UpdateEstimate(0, 1000);
  const double clean = steady.GetJitterEstimate(1.0);
  EXPECT_GE(clean, 1.0);
  EXPECT_LT(clean, 10.0);

  VCMJitterEstimator jittery;
  // The size stays at 1000, so no slope over the size change can explain the swings of 40 ms; they
  // have to show up as noise.
  for (int i = 0; i < 300; ++i) jittery.UpdateEstimate(i % 2 == 0 ? 40 : -40, 1000);
  EXPECT_GT(jittery.GetJitterEstimate(1.0), clean + 30.0);
}

TEST(VCMJitterEstimator, DelayOutliersCountAsFifteenDeviations) {
  // Noise of about 20 ms: deviations of 15 standard deviations (about 300 ms) or more are
  // outliers and enter the noise estimate at that limit, whatever their size.
  VCMJitterEstimator steady;
  for (int i = 0; i < 1000; ++i) steady.UpdateEstimate(i % 2 ? 20 : -20, 1000);
  struct Case {
    int64_t a, b;
    bool same;
  };
  // 100 ms lies inside the limit of about 300 ms, so it must give another result than 1000 ms,
  // which is cut to the limit.
  const Case cases[] = {{1000, 2000, true}, {-1000, -2000, true}, {100, 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    VCMJitterEstimator first = steady;
    VCMJitterEstimator second = steady;
    for (int i = 0; i < 3; ++i) {
      first.UpdateEstimate(c.a, 1000);
      second.UpdateEstimate(c.b, 1000);
    }
    EXPECT_EQ(first.GetJitterEstimate(0) == second.GetJitterEstimate(0), c.same);
  }
}

TEST(VCMJitterEstimator, TheFirstFrameOnlySetsTheSizeAndTheEstimateStaysBounded) {
  VCMJitterEstimator estimator;
  const double before = estimator.GetJitterEstimate(0);
  estimator.UpdateEstimate(5000, 500);
  EXPECT_DOUBLE_EQ(estimator.GetJitterEstimate(0), before);
  estimator.UpdateEstimate(5000, 500);
  EXPECT_GT(estimator.GetJitterEstimate(0), before);
  for (int i = 0; i < 2000; ++i) estimator.UpdateEstimate(i % 2 ? 60000 : -60000, 200000);
  EXPECT_LE(estimator.GetJitterEstimate(0), 10000.0);
  EXPECT_GE(estimator.GetJitterEstimate(0), 1.0);
}

TEST(VCMJitterEstimator, RoundTripJoinsAfterThreeRetransmittedFrames) {
  VCMJitterEstimator estimator;
  for (int i = 0; i < 100; ++i) estimator.UpdateEstimate(0, 1000);
  estimator.UpdateRtt(100);
  // Taken with a round trip already known but no retransmission counted, so it must not contain
  // the 100 ms yet.
  const double base = estimator.GetJitterEstimate(1.0);
  estimator.FrameNacked();
  estimator.FrameNacked();
  EXPECT_DOUBLE_EQ(estimator.GetJitterEstimate(1.0), base);
  estimator.FrameNacked();
  EXPECT_DOUBLE_EQ(estimator.GetJitterEstimate(1.0), base + 100.0);
  EXPECT_DOUBLE_EQ(estimator.GetJitterEstimate(0.0), base);
  estimator.ResetNackCount();
  EXPECT_DOUBLE_EQ(estimator.GetJitterEstimate(1.0), base);
}

TEST(VCMRttFilter, IgnoresLeadingZerosCapsSamplesAndReportsTheMaximum) {
  VCMRttFilter filter;
  filter.Update(0);
  filter.Update(0);
  EXPECT_EQ(filter.RttMs(), 0u);
  filter.Update(5000);
  EXPECT_EQ(filter.RttMs(), 3000u);
  VCMRttFilter average;
  average.Update(100);
  average.Update(50);
  average.Update(60);
  EXPECT_EQ(average.RttMs(), 100u) << "the maximum, not the average";
  average.Update(0);
  EXPECT_EQ(average.RttMs(), 100u);
}

TEST(VCMRttFilter, FiveSamplesOfAJumpReplaceTheStatistics) {
  VCMRttFilter filter;
  // Alternating 48 and 52 ms keeps the spread small, so samples from 300 ms up stand out as a
  // jump.
  for (int i = 0; i < 40; ++i) filter.Update(i % 2 ? 48 : 52);
  EXPECT_EQ(filter.RttMs(), 52u);
  // Four samples far above are held back, the fifth confirms the jump.
  for (uint32_t rtt : {300u, 310u, 320u, 330u}) filter.Update(rtt);
  filter.Update(340);
  EXPECT_EQ(filter.RttMs(), 340u);
}

}  // namespace
}  // namespace tessaromedia
