/*
 * Checks the packet-arrival statistics by simulating arrivals on an 8 kHz sample clock and by
 * filling the arrival histogram directly. The driver sorts packets by arrival time, hands each one
 * over at the first 10 ms block boundary at or after its arrival, and filters the buffer level
 * once per block, after that block's arrivals. The tests then read the target level, filter
 * factor, peak state and histogram from the driver's statistics.
 */
#include "module/audio_coding/jittereq/source/automode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tessaromedia {
namespace {

constexpr int kSlots = 240;
constexpr int kRate = 8000;
constexpr int kPacket = 160;  // 20 ms
constexpr int kBlock = 80;

// Feeds packets whose arrival times (in samples) are given, on a 10 ms output grid.
class ArrivalDriver {
 public:
  ArrivalDriver() {
    JitterEqArrival_Reset(stats_, kSlots);
    JitterEqArrival_SetPacketLength(stats_, kPacket, kRate);
  }

  void Run(const std::vector<int64_t>& arrivals) {
    std::vector<std::pair<int64_t, int>> order;
    for (size_t k = 0; k < arrivals.size(); ++k)
      order.push_back({arrivals[k], static_cast<int>(k)});
    // Packets may arrive out of index order, so they are replayed by time; equal times fall back
    // to the index, which keeps a burst in sequence order.
    std::stable_sort(order.begin(), order.end());
    size_t next = 0;
    for (int64_t now = 0; next < order.size(); now += kBlock) {
      while (next < order.size() && order[next].first <= now) {
        const int k = order[next++].second;
        JitterEqArrival_Update(stats_, kSlots, static_cast<uint16_t>(k),
                               static_cast<uint32_t>(k * kPacket), kRate, false);
      }
      JitterEqArrival_FilterLevel(stats_, 2 * kPacket, kBlock, 1);
    }
  }

  JitterEqArrivalStats stats_{};
};

std::vector<int64_t> Regular(int packets) {
  std::vector<int64_t> arrivals;
  // The 10-sample offset falls between block boundaries: packet 0 is picked up at 80 and packet 1
  // (due at 170) at 240, so pickups stay 160 samples apart.
  for (int k = 0; k < packets; ++k) arrivals.push_back(int64_t{k} * kPacket + 10);
  return arrivals;
}

TEST(JitterEqArrival, RegularArrivalsAimAtOnePacket) {
  ArrivalDriver driver;
  driver.Run(Regular(500));
  EXPECT_EQ(driver.stats_.targetLevel, 256);
  EXPECT_EQ(driver.stats_.levelFilterFactor, 251);
  EXPECT_EQ(driver.stats_.peakFound, 0);
  uint64_t total = 0;
  for (uint32_t bin : driver.stats_.histogram) total += bin;
  EXPECT_NEAR(static_cast<double>(total), 1073741824.0, 64.0);
}

TEST(JitterEqArrival, ThreeDelaySpikesSwitchPeakModeOnUntilTheyStop) {
  // 20 s of packets with 8-packet delay spikes at 4 s, 8 s and 12 s, then 30 s without.
  const int packetsPerSecond = kRate / kPacket;
  std::vector<int64_t> arrivals = Regular(50 * packetsPerSecond);
  for (int second : {4, 8, 12}) {
    const int first = second * packetsPerSecond;
    // For the spike at 4 s, packets 200 to 207 arrive together with packet 208 at sample 33290,
    // nine packet times after packet 199.
    for (int k = first; k < first + 8; ++k) arrivals[k] = int64_t{first + 8} * kPacket + 10;
  }
  std::vector<int64_t> untilThirdSpike(arrivals.begin(), arrivals.begin() + 13 * packetsPerSecond);
  ArrivalDriver driver;
  driver.Run(untilThirdSpike);
  EXPECT_EQ(driver.stats_.peakFound, 1);
  EXPECT_GE(driver.stats_.targetLevel, 8 * 256);

  ArrivalDriver whole;
  whole.Run(arrivals);
  EXPECT_EQ(whole.stats_.peakFound, 0);
  EXPECT_EQ(whole.stats_.targetLevel, 256);
}

TEST(JitterEqArrival, AverageInterArrivalKeepsLongMeansInRange) {
  JitterEqArrivalStats stats{};
  // 1u << 30 is the full histogram weight. With all of it in one bin the result is (bin − 1) ×
  // 1,000,000 ppm, hence 0 here.
  stats.histogram[1] = 1u << 30;
  EXPECT_EQ(TessaroJitterEQ_AverageIAT(&stats), 0);
  stats.histogram[1] = 0;
  stats.histogram[3] = 1u << 30;  // three packet times: +2,000,000 ppm
  EXPECT_EQ(TessaroJitterEQ_AverageIAT(&stats), 2000000);
  stats.histogram[3] = 0;
  stats.histogram[0] = 1u << 30;
  EXPECT_EQ(TessaroJitterEQ_AverageIAT(&stats), -1000000);
}

}  // namespace
}  // namespace tessaromedia
