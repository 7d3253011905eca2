#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "module/rtp_rtcp/test/ClockWrapTestSupport.h"

namespace tessaromedia {
namespace {

class RecordingObserver : public RemoteBitrateObserver {
 public:
  void UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) override {
    estimates.push_back({ssrc, bitrate});
  }
  std::vector<std::pair<uint32_t, uint32_t>> estimates;
};

TEST(BitRateStats, RateOverTheLastTwoSeconds) {
  BitRateStats one;
  one.AddPacket(1000, 500);
  EXPECT_EQ(one.Rate(500), 8000u) << "one packet counts over a second";

  BitRateStats steady;
  for (int64_t t = 0; t <= 3000; t += 10) steady.AddPacket(1000, t);
  EXPECT_EQ(steady.Rate(3000), 201u * 8000 * 1000 / 2000);

  BitRateStats edge;
  edge.AddPacket(100, 0);
  edge.AddPacket(100, 1000);
  EXPECT_EQ(edge.Rate(2000), 200u * 8 * 1000 / 2000) << "exactly 2000 ms old stays";
  EXPECT_EQ(edge.Rate(2001), 100u * 8 * 1000 / 1001) << "2001 ms old goes";
}

TEST(BitRateStats, RateAbove32BitsSaturates) {
  constexpr uint32_t kSaturated = 0xFFFFFFFFu;
  struct Case {
    int packets;
    uint32_t bytes;
    int64_t spanMs;
    uint32_t rate;
  } const cases[] = {
      {357, 1500, 1, 4284000000u},  // just below 2^32 bit/s, exact in single precision
      {358, 1500, 1, kSaturated},   // just above
      {381, 1500, 1, kSaturated},   // 4.57 Gbit/s
      {60000, 65535, 0, kSaturated},
  };
  for (const Case& c : cases) {
    BitRateStats stats;
    for (int i = 0; i < c.packets; ++i) stats.AddPacket(c.bytes, i < c.packets / 2 ? 0 : c.spanMs);
    EXPECT_EQ(stats.Rate(c.spanMs), c.rate) << c.packets << " packets of " << c.bytes;
  }
}

// Frames of two 600-byte packets every 33 ms, arriving `extraDelayMs` later each frame.
void Stream(RemoteBitrateEstimatorImpl& estimator, uint32_t ssrc, int firstFrame, int frames,
            double extraDelayMs) {
  for (int i = firstFrame; i < firstFrame + frames; ++i) {
    const int64_t arrival = 33 * i + static_cast<int64_t>(extraDelayMs * (i - firstFrame));
    estimator.IncomingPacket(ssrc, 600, arrival, static_cast<uint32_t>(2970 * i));
    estimator.IncomingPacket(ssrc, 600, arrival + 1, static_cast<uint32_t>(2970 * i));
  }
}

TEST(RemoteBitrateEstimator, EstimateBecomesValidAfterASecondAndReactsToOveruseAtOnce) {
  RecordingObserver observer;
  RemoteBitrateEstimatorImpl estimator(&observer);
  uint32_t bitrate = 0;
  Stream(estimator, 7, 0, 1, 0);
  EXPECT_FALSE(estimator.LatestEstimate(7, &bitrate));
  // Half a minute of steady frames, the estimate updated about once a second.
  for (int i = 1; i < 1000; ++i) {
    Stream(estimator, 7, i, 1, 0);
    if (i % 30 == 0) estimator.UpdateStreamEstimate(7, 33 * i);
    if (i == 30) {
      EXPECT_FALSE(estimator.LatestEstimate(7, &bitrate)) << "not yet a second";
    }
  }
  ASSERT_TRUE(estimator.LatestEstimate(7, &bitrate));
  ASSERT_FALSE(observer.estimates.empty());
  EXPECT_EQ(observer.estimates.back(), std::make_pair(7u, bitrate));
  EXPECT_GT(bitrate, 200000u);
  // A queue building up: the observer hears of it without any UpdateStreamEstimate.
  const size_t before = observer.estimates.size();
  const uint32_t steady = bitrate;
  Stream(estimator, 7, 1000, 30, 8);
  ASSERT_GT(observer.estimates.size(), before);
  EXPECT_LT(observer.estimates.back().second, steady);
  EXPECT_FALSE(estimator.LatestEstimate(8, &bitrate)) << "an unknown stream";
}

TEST(RemoteBitrateEstimator, KeepsAtMostItsStreamsDroppingTheLongestSilent) {
  RecordingObserver observer;
  RemoteBitrateEstimatorImpl estimator(&observer, 16);
  for (uint32_t ssrc = 1; ssrc <= 16; ++ssrc) {
    estimator.IncomingPacket(ssrc, 100, 1000 + ssrc, 0);
  }
  estimator.IncomingPacket(1, 100, 2000, 3000);  // 1 speaks again; 2 is now the longest silent
  estimator.IncomingPacket(99, 100, 2001, 0);
  EXPECT_EQ(estimator.StreamCountForTest(), 16u);
  EXPECT_TRUE(estimator.HasStreamForTest(1));
  EXPECT_FALSE(estimator.HasStreamForTest(2));
  EXPECT_TRUE(estimator.HasStreamForTest(99));
  // Removing an unknown stream does nothing; a removed one starts afresh.
  estimator.RemoveStream(12345);
  EXPECT_EQ(estimator.StreamCountForTest(), 16u);
  estimator.RemoveStream(3);
  EXPECT_FALSE(estimator.HasStreamForTest(3));
  estimator.IncomingPacket(3, 100, 3000, 0);
  EXPECT_TRUE(estimator.HasStreamForTest(3));
}

// A 1 Mbit/s stream (1250-byte packets every 10 ms, 25 frames a second) for 200 s from `startMs`
// on the module's 32-bit clock, with a queue building up for half a second at 100 s; the estimate
// is brought up to date every second, as the module does at RTCP time. What the observer is told.
std::vector<uint32_t> EstimatesOfASteadyStream(uint32_t startMs) {
  RecordingObserver observer;
  RemoteBitrateEstimatorImpl estimator(&observer);
  uint32_t queueMs = 0;
  for (uint32_t t = 0; t <= 200000; t += 10) {
    if (t > 100000 && t <= 100500) queueMs += 2;
    const uint32_t now = startMs + t;
    estimator.IncomingPacket(7, 1250, now + queueMs, 0xFFF00000u + t / 40 * 3600);
    if (t % 1000 == 0) estimator.UpdateStreamEstimate(7, now);
  }
  std::vector<uint32_t> estimates;
  for (const auto& [ssrc, bitrate] : observer.estimates) estimates.push_back(bitrate);
  return estimates;
}

TEST(RemoteBitrateEstimator, FollowsTheStreamAcrossTheClockWrapAsAwayFromIt) {
  const std::vector<uint32_t> away = EstimatesOfASteadyStream(1000000);
  ASSERT_GT(away.size(), 150u);
  // Never far above what arrives; down at the queue, and back to the stream after it.
  EXPECT_LE(*std::max_element(away.begin(), away.end()), 1600000u);
  EXPECT_LT(*std::min_element(away.begin() + 100, away.end()), 1000000u);
  EXPECT_GE(away.back(), 800000u);
  test::ExpectTheSameAcrossTheWrap(EstimatesOfASteadyStream, away,
                                   {{"wrap at 60 s", 0u - 60000},
                                    {"wrap in the queue", 0u - 100250},
                                    {"wrap at 4096 ms", 0u - 4096},
                                    {"wrap after a millisecond", 0u - 1},
                                    {"wrap at the very end", 0u - 200000}});
}

}  // namespace
}  // namespace tessaromedia
