/*
 * Checks the bounding-set computation, the minimum rate and the capped set to send of TMMBRHelp,
 * then the slot handling of TMMBRSet. The first test runs a table through Bounding, which fills a
 * fresh helper's candidates, asks for the bounding set and copies it out as pairs that compare
 * with ==. The other two drive one object through a sequence of calls, so each expectation depends
 * on the steps before it.
 */
#include "module/rtp_rtcp/source/TMMBRHelp.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tessaromedia {
namespace {

struct Request {
  uint32_t kbit;
  uint32_t overhead;
};

// The bounding set of `requests` as (rate, overhead) pairs; `count` gets the result.
std::vector<std::pair<uint32_t, uint32_t>> Bounding(const std::vector<Request>& requests,
                                                    int32_t& count) {
  // The helper owns the set that `bounding` will point at and dies with this call, so the entries
  // are copied out before returning.
  TMMBRHelp help;
  TMMBRSet* candidates = help.VerifyAndAllocateCandidateSet(static_cast<uint32_t>(requests.size()));
  for (size_t i = 0; i < requests.size(); ++i) {
    candidates->SetEntry(static_cast<uint32_t>(i), requests[i].kbit, requests[i].overhead,
                         static_cast<uint32_t>(100 + i));
  }
  TMMBRSet* bounding = nullptr;
  count = help.FindTMMBRBoundingSet(bounding);
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  // The result may be 0 or -1, and then the loop adds nothing and the pointer is not read.
  for (int32_t i = 0; bounding != nullptr && i < count; ++i) {
    entries.emplace_back(bounding->Tmmbr(static_cast<uint32_t>(i)),
                         bounding->PacketOH(static_cast<uint32_t>(i)));
  }
  return entries;
}

TEST(TMMBRHelp, BoundingSetKeepsTheRequestsThatLimitMost) {
  using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Case {
    const char* what;
    std::vector<Request> requests;
    int32_t count;
    Entries entries;
  };
  // Overhead costs rate as packets increase: at 1250 packets a second, 300 kbit/s with 20 bytes
  // and 500 kbit/s with 40 bytes both leave 100 kbit/s for media. Below that the first limits,
  // above it the second, so both stay.
  const Case cases[] = {
      {"one request", {{500, 40}}, 1, {{500, 40}}},
      {"a higher rate with less overhead is dropped", {{300, 40}, {500, 20}}, 1, {{300, 40}}},
      {"a higher rate with more overhead limits at high packet rates",
       {{300, 20}, {500, 40}},
       2,
       {{300, 20}, {500, 40}}},
      {"of one overhead the lower rate stays", {{400, 40}, {300, 40}}, 1, {{300, 40}}},
      {"of equal lowest rates the larger overhead leads", {{300, 20}, {300, 40}}, 1, {{300, 40}}},
      {"no request with a rate", {{0, 40}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // FindTMMBRBoundingSet does not return -2, so a count left unwritten shows up.
    int32_t count = -2;
    EXPECT_EQ(Bounding(c.requests, count), c.entries);
    EXPECT_EQ(count, c.count);
  }
}

TEST(TMMBRHelp, MinimumRateAndTheCapOfTheSetToSend) {
  TMMBRHelp help;
  uint32_t minimum = 0;
  EXPECT_FALSE(help.CalcMinBitRate(&minimum)) << "no slots";
  TMMBRSet* candidates = help.VerifyAndAllocateCandidateSet(3);
  candidates->SetEntry(0, 20, 40, 1);
  // The third slot stays at rate 0, which marks it empty, so it must not become the minimum.
  candidates->SetEntry(1, 100, 40, 2);
  ASSERT_TRUE(help.CalcMinBitRate(&minimum));
  EXPECT_EQ(minimum, 30u) << "each rate counts as at least 30";

  TMMBRSet toSend;
  toSend.VerifyAndAllocateSet(2);
  toSend.AddEntry(300, 40, 1);
  toSend.AddEntry(150, 40, 2);
  ASSERT_EQ(help.SetTMMBRBoundingSetToSend(&toSend, 200), 0);
  ASSERT_EQ(help.BoundingSetToSend()->lengthOfSet(), 2u);
  EXPECT_EQ(help.BoundingSetToSend()->Tmmbr(0), 200u);
  EXPECT_EQ(help.BoundingSetToSend()->Tmmbr(1), 150u);
  ASSERT_EQ(help.SetTMMBRBoundingSetToSend(nullptr, 0), 0);
  EXPECT_EQ(help.BoundingSetToSend()->lengthOfSet(), 0u);
}

TEST(TMMBRSet, RemovingAnEntryKeepsTheSizeAndClearingKeepsTheSlots) {
  TMMBRSet set;
  set.VerifyAndAllocateSet(3);
  set.AddEntry(100, 10, 1);
  set.AddEntry(200, 20, 2);
  set.AddEntry(300, 30, 3);
  // The later entries move down one slot: SSRC 2 to slot 0 and SSRC 3 to slot 1.
  set.RemoveEntry(0);
  EXPECT_EQ(set.lengthOfSet(), 2u);
  EXPECT_EQ(set.sizeOfSet(), 3u);
  EXPECT_EQ(set.Tmmbr(0), 200u);
  EXPECT_EQ(set.Ssrc(1), 3u);
  set.clearSet();
  EXPECT_EQ(set.lengthOfSet(), 0u);
  EXPECT_EQ(set.sizeOfSet(), 3u);
}

}  // namespace
}  // namespace tessaromedia
