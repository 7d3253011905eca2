/*
 * Checks how consecutive partitions are grouped into packets, first against hand-worked cases and
 * then against brute force. Partition sizes become a fragmentation header, the aggregator searches
 * it, and the result is one packet index per partition. In the randomised test, the aggregator's
 * answer and every split that fits are priced by the same cost function, so the two minima can be
 * compared directly.
 */
#include "module/rtp_rtcp/source/Vp8PartitionAggregator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "module/interface/RTPFragmentationHeader.h"

namespace tessaromedia {
namespace {

using Config = Vp8PartitionAggregator::ConfigVec;

// Lays the partitions end to end, so each offset is the sum of the sizes before it: {100, 200,
// 400} gives offsets 0, 100 and 300.
RTPFragmentationHeader Partitions(const std::vector<uint32_t>& sizes) {
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(sizes.size()));
  uint32_t offset = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    fragmentation.fragmentationOffset[i] = offset;
    fragmentation.fragmentationLength[i] = sizes[i];
    offset += sizes[i];
  }
  return fragmentation;
}

Config Optimal(const std::vector<uint32_t>& sizes, int maxSize, int penalty, int priorMin = -1,
               int priorMax = -1) {
  const RTPFragmentationHeader fragmentation = Partitions(sizes);
  // The last partition index is inclusive, so `sizes` must not be empty: the unsigned subtraction
  // would wrap.
  Vp8PartitionAggregator aggregator(fragmentation, 0, sizes.size() - 1);
  // A negative `priorMin` means no prior sizes; otherwise they must be set before the search runs.
  if (priorMin >= 0) aggregator.SetPriorMinMax(priorMin, priorMax);
  return aggregator.FindOptimalConfiguration(maxSize, penalty);
}

TEST(Vp8PartitionAggregator, GroupsPartitionsIntoFewEvenPackets) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;
    int maxSize;
    int penalty;
    int priorMin;
    int priorMax;
    Config expected;
  };
  // In the third case 700 + 700 costs 0 + 2 * 100 = 200, while 500, 400, 500 costs 100 + 3 * 100 =
  // 400.
  const Case cases[] = {
      {"three fit one packet", {300, 300, 300}, 1000, 0, -1, -1, {0, 0, 0}},
      {"two that cannot share", {600, 600}, 1000, 0, -1, -1, {0, 1}},
      {"two even packets beat three and uneven splits", {500, 200, 200, 500}, 800, 100, -1, -1,
       {0, 0, 1, 1}},
      {"prior sizes of 700 steer the same way", {500, 200, 200, 500}, 800, 100, 700, 700,
       {0, 0, 1, 1}},
      {"prior sizes make two packets of one", {100, 100, 100, 100}, 400, 0, 200, 200,
       {0, 0, 1, 1}},
      {"without them one packet", {100, 100, 100, 100}, 400, 0, -1, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Optimal(c.sizes, c.maxSize, c.penalty, c.priorMin, c.priorMax), c.expected);
  }
}

TEST(Vp8PartitionAggregator, MinMaxAndFragmentCounts) {
  const RTPFragmentationHeader fragmentation = Partitions({100, 200, 400});
  Vp8PartitionAggregator aggregator(fragmentation, 0, 2);
  int minSize = -1;
  int maxSize = -1;
  aggregator.CalcMinMax({0, 0, 1}, &minSize, &maxSize);
  EXPECT_EQ(minSize, 300);
  EXPECT_EQ(maxSize, 400);
  EXPECT_EQ(Vp8PartitionAggregator::CalcNumberOfFragments(3000, 1200, 0, -1, -1), 3);
  EXPECT_EQ(Vp8PartitionAggregator::CalcNumberOfFragments(3000, 1200, 10, 800, 1000), 3);
  // Three fragments of 1000 would exceed the prior maximum of 800 by 200, while four of 750 lie
  // inside 700 to 800.
  EXPECT_EQ(Vp8PartitionAggregator::CalcNumberOfFragments(3000, 1200, 0, 700, 800), 4)
      << "750-byte fragments fit the sizes chosen";
  EXPECT_EQ(Vp8PartitionAggregator::CalcNumberOfFragments(10, 1200, 0, -1, -1), 1);
}

// The cost the search minimises: the spread of the packet sizes plus a price per packet.
int Cost(const std::vector<uint32_t>& sizes, const Config& config, int penalty) {
  int minSize = INT_MAX;
  int maxSize = 0;
  int packets = 0;
  size_t i = 0;
  while (i < sizes.size()) {
    int size = 0;
    // A packet is a run of equal indices, so `config` needs an entry for each size.
    const int packet = config[i];
    while (i < sizes.size() && config[i] == packet) size += static_cast<int>(sizes[i++]);
    minSize = std::min(minSize, size);
    maxSize = std::max(maxSize, size);
    ++packets;
  }
  return maxSize - minSize + packets * penalty;
}

// The cheapest split of the run into consecutive packets within `maxSize`, tried one by one.
int ExhaustiveCost(const std::vector<uint32_t>& sizes, int maxSize, int penalty) {
  int best = INT_MAX;
  // Each bit of `cuts` decides whether a new packet starts at the next partition. With three
  // sizes, cuts = 2 leaves bit 0 clear and bit 1 set, giving {0, 0, 1}.
  const uint32_t splits = 1u << (sizes.size() - 1);
  for (uint32_t cuts = 0; cuts < splits; ++cuts) {
    Config config(sizes.size());
    int packet = 0;
    int size = static_cast<int>(sizes[0]);
    bool fits = size <= maxSize;
    for (size_t i = 1; i < sizes.size(); ++i) {
      if ((cuts >> (i - 1)) & 1) {
        ++packet;
        size = 0;
      }
      size += static_cast<int>(sizes[i]);
      fits = fits && size <= maxSize;
      config[i] = packet;
    }
    if (fits) best = std::min(best, Cost(sizes, config, penalty));
  }
  return best;
}

TEST(Vp8PartitionAggregator, NeverLosesToAnExhaustiveSearch) {
  std::mt19937 random(17);
  for (int run = 0; run < 500; ++run) {
    const size_t count = 1 + random() % 9;
    std::vector<uint32_t> sizes(count);
    for (uint32_t& size : sizes) size = 1 + random() % 600;
    // The limit is never below the largest partition, so at least the split with one partition per
    // packet fits.
    const int maxSize = static_cast<int>(*std::max_element(sizes.begin(), sizes.end())) +
                        static_cast<int>(random() % 800);
    const int penalty = static_cast<int>(random() % 200);
    SCOPED_TRACE(testing::Message() << "run " << run);
    const Config config = Optimal(sizes, maxSize, penalty);
    // Stops here on a wrong length, because Cost indexes `config` by partition.
    ASSERT_EQ(config.size(), count);
    // Costs are compared rather than configurations, since different splits can tie.
    EXPECT_EQ(Cost(sizes, config, penalty), ExhaustiveCost(sizes, maxSize, penalty));
  }
}

}  // namespace
}  // namespace tessaromedia
