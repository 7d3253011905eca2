#include "module/audio_coding/main/source/ACMRetransmissionStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tessaromedia {
namespace {

using Arrival = ACMRetransmissionStore::Arrival;
using HeldPacket = ACMRetransmissionStore::HeldPacket;

constexpr uint32_t kSsrc = 0x1234;
constexpr uint32_t kSamplesPerPacket = 160;

ParsedRtpHeader Header(uint16_t sequenceNumber, uint32_t timestampBase = 0, uint32_t ssrc = kSsrc) {
  ParsedRtpHeader header;
  header.payloadType = 0;
  header.sequenceNumber = sequenceNumber;
  header.timestamp = timestampBase + sequenceNumber * kSamplesPerPacket;
  header.ssrc = ssrc;
  return header;
}

// A store driven like the module drives it: packets it delivers at once set the play position.
class StoreDriver {
 public:
  StoreDriver() : store(7) { store.Enable(true); }

  Arrival Feed(const ParsedRtpHeader& header, uint16_t rttMs = 0) {
    const uint8_t payload[4] = {1, 2, 3, 4};
    std::vector<HeldPacket> released;
    const Arrival arrival =
        store.OnIncomingPacket(payload, sizeof(payload), header, rttMs, nowMs, released);
    for (const HeldPacket& packet : released) delivered.push_back(packet.sequenceNumber);
    if (arrival == Arrival::kDeliverNow) {
      store.SetPlayPosition(header);
      delivered.push_back(header.sequenceNumber);
    }
    return arrival;
  }
  Arrival Feed(uint16_t sequenceNumber) { return Feed(Header(sequenceNumber)); }
  void FeedRange(uint16_t first, uint16_t last) {
    for (uint16_t s = first;; ++s) {
      Feed(s);
      if (s == last) break;
    }
  }

  // One pass; answers the numbers requested and appends what it released to `delivered`.
  std::vector<uint16_t> Pass() {
    std::vector<uint16_t> missing;
    std::vector<HeldPacket> deliver;
    store.Process(nowMs, missing, deliver);
    for (const HeldPacket& packet : deliver) delivered.push_back(packet.sequenceNumber);
    return missing;
  }

  ACMRetransmissionStore store;
  uint32_t nowMs = 100000;
  std::vector<uint16_t> delivered;
};

// Twenty-five packets before a gap of four (1000..1003), then 1004: the first to be held.
void ArriveWithGapBefore1004(StoreDriver& driver) {
  driver.FeedRange(975, 999);
  ASSERT_EQ(driver.Feed(1004), Arrival::kHeld);
}

TEST(ACMRetransmissionStore, HoldsOnceTheLastTwentyArrivalsSpanTwentyFourNumbers) {
  struct Case {
    const char* what;
    std::vector<uint16_t> sequenceNumbers;
    int firstHeld;  // index of the first held arrival, -1 for none
  };
  std::vector<uint16_t> consecutive, threeMissing, fourMissing, spread;
  for (uint16_t s = 100; s < 130; ++s) consecutive.push_back(s);
  for (uint16_t s = 100; s < 123; ++s) {
    if (s != 105 && s != 110 && s != 115) threeMissing.push_back(s);
  }
  fourMissing = threeMissing;
  fourMissing.back() = 123;  // 100..123 with 105, 110, 115 and 122 missing
  for (uint16_t s = 100; s <= 124; ++s) {
    if (s % 5 != 2) spread.push_back(s);  // 20 arrivals over 100..124
  }
  const Case cases[] = {
      {"thirty consecutive numbers", consecutive, -1},
      {"three missing in the window", threeMissing, -1},
      {"four missing: span 24", fourMissing, 19},
      {"twenty arrivals over 100..124", spread, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreDriver driver;
    int firstHeld = -1;
    for (size_t i = 0; i < c.sequenceNumbers.size(); ++i) {
      if (driver.Feed(c.sequenceNumbers[i]) == Arrival::kHeld && firstHeld < 0) {
        firstHeld = static_cast<int>(i);
      }
    }
    EXPECT_EQ(firstHeld, c.firstHeld);
    // Once one is held, every later arrival is held too.
    if (firstHeld >= 0) {
      EXPECT_EQ(driver.store.HeldPacketCount(), c.sequenceNumbers.size() - firstHeld);
    }
  }
}

TEST(ACMRetransmissionStore, WaitAndRetryIntervalFollowTheRoundTrip) {
  struct Case {
    uint16_t rttMs;
    uint16_t waitMs;
    uint32_t retryMs;
  };
  // A round trip of 0 keeps what the previous one set; a short wait asks again at every pass.
  const Case cases[] = {{0, 1000, 266},     {100, 350, 50}, {0, 350, 50},
                        {2000, 5000, 1600}, {30, 140, 0},   {4000, 5000, 1600}};
  StoreDriver driver;
  uint16_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rttMs);
    driver.Feed(Header(sequence++), c.rttMs);
    EXPECT_EQ(driver.store.mostWaitTimeMs(), c.waitMs);
    EXPECT_EQ(driver.store.RetryIntervalMs(), c.retryMs);
  }
}

TEST(ACMRetransmissionStore, AsksAtMostThreeTimesThenGivesTheGapUp) {
  StoreDriver driver;
  ArriveWithGapBefore1004(driver);
  const std::vector<uint16_t> gap = {1000, 1001, 1002, 1003};
  const uint32_t arrival = driver.nowMs;
  struct Step {
    uint32_t afterMs;
    std::vector<uint16_t> requested;
  };
  // The first wait is 1000 ms, so the retry interval is 266 ms.
  const Step steps[] = {{0, gap},   {40, {}},  {266, {}}, {267, gap},
                        {534, gap}, {900, {}}, {1000, {}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.afterMs);
    driver.nowMs = arrival + step.afterMs;
    EXPECT_EQ(driver.Pass(), step.requested);
    EXPECT_EQ(driver.store.HeldPacketCount(), 1u);
  }
  driver.nowMs = arrival + 1001;
  EXPECT_TRUE(driver.Pass().empty());
  EXPECT_EQ(driver.delivered.back(), 1004);
  EXPECT_FALSE(driver.store.HasHeldPackets());
}

TEST(ACMRetransmissionStore, DeliversInOrderOnceResendsFillTheGap) {
  StoreDriver driver;
  ArriveWithGapBefore1004(driver);
  EXPECT_EQ(driver.Feed(1005), Arrival::kHeld);
  // Numbers 1006 and 1007 are lost too.
  EXPECT_EQ(driver.Feed(1008), Arrival::kHeld);
  EXPECT_EQ(driver.Pass(), (std::vector<uint16_t>{1000, 1001, 1002, 1003, 1006, 1007}));
  driver.delivered.clear();
  driver.nowMs += 30;
  for (uint16_t resent : {1002, 1000, 1003}) EXPECT_EQ(driver.Feed(resent), Arrival::kHeld);
  // 1000 fills the gap up to itself; 1001 is still missing and was asked for too recently.
  EXPECT_TRUE(driver.Pass().empty());
  EXPECT_EQ(driver.delivered, (std::vector<uint16_t>{1000}));
  driver.Feed(1001);
  driver.Feed(1006);
  driver.Pass();
  EXPECT_EQ(driver.delivered, (std::vector<uint16_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
  driver.Feed(1007);
  driver.Pass();
  EXPECT_EQ(driver.delivered.back(), 1008);
  EXPECT_FALSE(driver.store.HasHeldPackets());
}

TEST(ACMRetransmissionStore, AsksAcrossTheSequenceNumberWrap) {
  StoreDriver driver;
  // Twenty arrivals over 65513..65534 (65520 and 65521 lost): delivered, the last one playing.
  for (uint16_t s = 65513; s <= 65534; ++s) {
    if (s != 65520 && s != 65521) {
      EXPECT_EQ(driver.Feed(s), Arrival::kDeliverNow);
    }
  }
  // Number 1 follows after 65535 and 0 were lost: 65514..1 spans 24 numbers.
  constexpr uint32_t kWrapped = 65536 * kSamplesPerPacket;
  EXPECT_EQ(driver.Feed(Header(1, kWrapped)), Arrival::kHeld);
  EXPECT_EQ(driver.Pass(), (std::vector<uint16_t>{0, 65535}));
  driver.Feed(65535);
  driver.Feed(Header(0, kWrapped));
  driver.delivered.clear();
  driver.Pass();
  EXPECT_EQ(driver.delivered, (std::vector<uint16_t>{65535, 0, 1}));
}

TEST(ACMRetransmissionStore, RefusesOnlyWhatIsOlderThanThePlayPositionAcrossTheWrap) {
  struct Case {
    const char* what;
    uint32_t played;
    uint32_t arriving;
    Arrival expected;
  };
  const Case cases[] = {
      {"older", 5000, 4840, Arrival::kTooLate},
      {"the same timestamp", 5000, 5000, Arrival::kDeliverNow},
      {"newer", 5000, 5160, Arrival::kDeliverNow},
      {"newer across the wrap", 0xFFFFFF00u, 0x00000060u, Arrival::kDeliverNow},
      {"older across the wrap", 0x00000060u, 0xFFFFFF00u, Arrival::kTooLate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreDriver driver;
    ParsedRtpHeader played = Header(10);
    played.timestamp = c.played;
    driver.store.SetPlayPosition(played);
    ParsedRtpHeader arriving = Header(11);
    arriving.timestamp = c.arriving;
    EXPECT_EQ(driver.Feed(arriving), c.expected);
  }
}

TEST(ACMRetransmissionStore, NewSenderStartsAfresh) {
  StoreDriver driver;
  ArriveWithGapBefore1004(driver);
  driver.delivered.clear();
  // Another SSRC with far lower numbers: what was held goes out, nothing is too late.
  EXPECT_EQ(driver.Feed(Header(5, 0, kSsrc + 1)), Arrival::kDeliverNow);
  EXPECT_EQ(driver.delivered, (std::vector<uint16_t>{1004, 5}));
  EXPECT_FALSE(driver.store.HasHeldPackets());
}

TEST(ACMRetransmissionStore, LimitsGiveTheOldestHeldPacketsUp) {
  struct Case {
    const char* what;
    ACMRetransmissionStore::Limits limits;
  };
  const Case cases[] = {{"by count", {5, 1 << 20}}, {"by bytes", {1000, 5 * 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreDriver driver;
    driver.store.SetLimits(c.limits);
    ArriveWithGapBefore1004(driver);
    driver.delivered.clear();
    // A flood of numbers with gaps between them.
    for (uint16_t s = 1010; s < 1400; s += 3) driver.Feed(s);
    EXPECT_EQ(driver.store.HeldPacketCount(), 5u);
    ASSERT_FALSE(driver.delivered.empty());
    EXPECT_EQ(driver.delivered.front(), 1004);
    EXPECT_TRUE(std::is_sorted(driver.delivered.begin(), driver.delivered.end()));
    // The packets given up moved the play position: an older one is now too late.
    EXPECT_EQ(driver.Feed(1006), Arrival::kTooLate);
  }
}

TEST(ACMRetransmissionStore, HugeGapStopsAskingAtTwoHundredAndPlays) {
  StoreDriver driver;
  ArriveWithGapBefore1004(driver);
  driver.Pass();
  driver.delivered.clear();
  EXPECT_EQ(driver.Feed(30000), Arrival::kHeld);
  const std::vector<uint16_t> requested = driver.Pass();
  // 1004 waits for 1000..1003 (asked just now, so not again); the 28995 numbers before 30000
  // overflow the pass's list, so the store stops waiting and plays up to 30000.
  EXPECT_TRUE(requested.empty());
  EXPECT_EQ(driver.delivered, (std::vector<uint16_t>{1004, 30000}));
}

TEST(ACMRetransmissionStore, SwitchingOffDropsWhatIsHeld) {
  StoreDriver driver;
  ArriveWithGapBefore1004(driver);
  driver.store.Enable(false);
  EXPECT_FALSE(driver.store.HasHeldPackets());
  EXPECT_EQ(driver.store.TimeUntilNextProcess(driver.nowMs + 100), 1);
  // The play position is forgotten too.
  driver.store.Enable(true);
  EXPECT_EQ(driver.Feed(3), Arrival::kDeliverNow);
}

TEST(ACMRetransmissionStore, ProcessIsDueEveryElevenMillisecondsWhileHolding) {
  StoreDriver driver;
  EXPECT_EQ(driver.store.TimeUntilNextProcess(driver.nowMs), 1);
  ArriveWithGapBefore1004(driver);
  const uint32_t start = driver.nowMs;
  EXPECT_EQ(driver.store.TimeUntilNextProcess(start), -1);
  EXPECT_EQ(driver.store.TimeUntilNextProcess(start + 10), 1);
  EXPECT_EQ(driver.store.TimeUntilNextProcess(start + 11), -1);
}

}  // namespace
}  // namespace tessaromedia
