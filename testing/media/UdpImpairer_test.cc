/*
 * Runs a relay between the RTP sockets of two peers and compares the fates and times it records
 * with what the peers receive. Tests of exact timing use a manual clock, which stands still until
 * they advance it; the others run on the system clock and wait for records or arrivals instead of
 * sleeping. The fixture owns the peers and each test its relay, so the peers outlive it.
 */
#include "testing/media/UdpImpairer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "testing/media/RtpPeer.h"

namespace testbed {
namespace {

using namespace std::chrono_literals;
using Fate = UdpImpairer::Fate;
using Direction = UdpImpairer::Direction;

// Two peers with a relay between their RTP sockets.
class UdpImpairerTest : public ::testing::Test {
 protected:
  std::unique_ptr<UdpImpairer> Relay(Impairment aToB, Impairment bToA, uint64_t seed,
                                     platform::Clock& clock = platform::Clock::system()) {
    auto relay = std::make_unique<UdpImpairer>(
        UdpImpairer::Endpoint{"127.0.0.1", a_.port(RtpPeer::kRtp)},
        UdpImpairer::Endpoint{"127.0.0.1", b_.port(RtpPeer::kRtp)}, aToB, bToA, seed, clock);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(relay->ok());
    return relay;
  }

  // Sends `count` numbered datagrams of `bytes` bytes from A through the relay, one at a time, so
  // that none is lost before the relay reads it. With `delivered`, each forwarded one is also
  // awaited at B (a relay without delay), so that B's socket never overflows.
  void SendFromA(UdpImpairer& relay, int count, size_t bytes = 20, bool delivered = false) {
    // Each datagram carries its number in the first byte, so `bytes` must be at least 1 and
    // numbers wrap after 255. The count starts at 0 again with each call.
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> datagram(bytes, 0);
      datagram[0] = static_cast<uint8_t>(i);
      // Taken before the send, so that the wait ends on a new record and not on an earlier one.
      const size_t before = relay.Records().size();
      ASSERT_TRUE(a_.SendRaw(relay.portA(), datagram));
      ASSERT_TRUE(relay.WaitFor([&](const auto& records) { return records.size() > before; }));
      if (!delivered) continue;
      // Counts the forwarded records of both directions, so with `delivered` B must not have sent
      // through this relay before.
      const auto fates = Fates(relay.Records());
      const auto forwarded =
          static_cast<size_t>(std::count(fates.begin(), fates.end(), Fate::kForwarded));
      ASSERT_TRUE(b_.WaitFor([&](const std::vector<PeerDatagram>& received) {
        return FromRelay(received, relay.portB()) >= forwarded;
      }));
    }
  }

  // The datagrams B received from the relay (a port reused from another test may see others).
  static size_t FromRelay(const std::vector<PeerDatagram>& received, uint16_t relayPort) {
    return static_cast<size_t>(std::count_if(
        received.begin(), received.end(),
        [relayPort](const PeerDatagram& datagram) { return datagram.fromPort == relayPort; }));
  }

  static std::vector<Fate> Fates(const std::vector<UdpImpairer::Record>& records) {
    std::vector<Fate> fates;
    for (const auto& record : records) fates.push_back(record.fate);
    return fates;
  }

  RtpPeer a_;
  RtpPeer b_;
};

TEST_F(UdpImpairerTest, DelayAndJitterHoldDatagramsUntilTheManualClockReachesThem) {
  platform::ManualClock clock;
  Impairment delayed;
  delayed.delay = 50ms;
  Impairment jittery;
  jittery.delay = 10ms;
  jittery.jitter = 5ms;
  auto relay = Relay(delayed, jittery, 1, clock);
  SendFromA(*relay, 2);
  // One millisecond short of the delay, so nothing may have left yet.
  clock.advance(49ms);
  EXPECT_TRUE(b_.Received().empty());
  clock.advance(1ms);
  ASSERT_TRUE(b_.WaitForCount(2));
  EXPECT_EQ(b_.Received()[0].fromPort, relay->portB());
  EXPECT_EQ(b_.Received()[0].bytes[0], 0);
  // Both arrived at the same clock time and are due together, so this checks that ties leave in
  // the order they were scheduled.
  EXPECT_EQ(b_.Received()[1].bytes[0], 1);

  ASSERT_TRUE(b_.SendRaw(relay->portB(), {9}));
  // The record has to exist before the clock moves on, or the datagram could count as arriving
  // after the advance.
  ASSERT_TRUE(relay->WaitFor([](const auto& records) { return records.size() == 3; }));
  const UdpImpairer::Record back = relay->Records()[2];
  EXPECT_EQ(back.direction, Direction::kBToA);
  EXPECT_GE(back.due - back.arrived, 10ms);
  EXPECT_LE(back.due - back.arrived, 15ms);
  // The longest possible wait, 10 ms of delay and all 5 ms of jitter, so it is due whatever was
  // drawn.
  clock.advance(15ms);
  ASSERT_TRUE(a_.WaitForCount(1));
  EXPECT_EQ(a_.Received()[0].fromPort, relay->portA());
}

TEST_F(UdpImpairerTest, RecordsKeepTheHeadOfEachDatagram) {
  auto relay = Relay({}, {}, 3);
  SendFromA(*relay, 2, 40);
  SendFromA(*relay, 1, 5);
  const auto records = relay->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].head.size(), UdpImpairer::kHeadBytes);
  EXPECT_EQ(records[1].head[0], 1);
  // Shorter than kHeadBytes, so the head is the whole datagram; its first byte is 0 as the second
  // call numbers from 0 again.
  EXPECT_EQ(records[2].head, std::vector<uint8_t>(5, 0));
}

// A relay thread that reads late, as on a busy machine (held here while the test holds the
// records), neither hides the wait nor adds it to the delay: each datagram arrived when it
// reached the relay's socket, and leaves the set delay after that.
TEST_F(UdpImpairerTest, ADatagramArrivesWhenItReachesTheSocketThoughTheRelayReadsItLate) {
  Impairment delayed;
  delayed.delay = 100ms;
  auto relay = Relay(delayed, {}, 5);
  std::chrono::steady_clock::time_point released;
  // The relay's thread takes the records' lock for each datagram it reads.
  ASSERT_TRUE(relay->WaitFor([&](const auto&) {
    // The predicate runs while WaitFor holds the records' lock. The relay can read the first
    // datagram but then blocks in Schedule, so the second waits in the socket until the predicate
    // returns.
    EXPECT_TRUE(a_.SendRaw(relay->portA(), {1}));
    EXPECT_TRUE(a_.SendRaw(relay->portA(), {2}));
    released = std::chrono::steady_clock::now();
    return true;
  }));
  ASSERT_TRUE(relay->WaitFor([](const auto& records) { return records.size() == 2; }));
  for (const UdpImpairer::Record& record : relay->Records()) {
    SCOPED_TRACE(record.index);
    // Stamped when the relay read it, the second datagram would show an arrival after the lock was
    // released.
    EXPECT_LT(record.arrived, released)
        << "arrived "
        << std::chrono::duration<double, std::milli>(record.arrived - released).count()
        << " ms after the relay could read it";
    EXPECT_EQ(record.due - record.arrived, 100ms);
  }
  ASSERT_TRUE(b_.WaitForCount(2));
  // A datagram is sent only once the clock has reached its due time, and left is read after that
  // check.
  for (const UdpImpairer::Record& record : relay->Records()) EXPECT_GE(record.left, record.due);
}

TEST_F(UdpImpairerTest, LossIsRandomOrInBurstsAndReplaysWithItsSeed) {
  Impairment random;
  random.lossRate = 0.2;
  auto first = Relay(random, {}, 7);
  SendFromA(*first, 400, 20, /*delivered=*/true);
  const auto fates = Fates(first->Records());
  const auto lost = std::count(fates.begin(), fates.end(), Fate::kLost);
  // 400 datagrams at 0.2 lose 80 on average with a standard deviation of 8, so the bounds leave
  // more than three deviations on either side.
  EXPECT_GT(lost, 50);
  EXPECT_LT(lost, 110);
  EXPECT_EQ(FromRelay(b_.Received(), first->portB()), static_cast<size_t>(400 - lost));
  first.reset();

  auto replay = Relay(random, {}, 7);
  SendFromA(*replay, 400);
  // With only lossRate set, each datagram draws one random number, so the same seed gives the same
  // sequence although this run does not wait for deliveries.
  EXPECT_EQ(Fates(replay->Records()), fates);
  replay.reset();

  Impairment bursts;
  bursts.burstStartRate = 0.05;
  bursts.burstEndRate = 0.25;
  auto bursty = Relay(bursts, {}, 11);
  SendFromA(*bursty, 400);
  size_t longestRun = 0;
  size_t run = 0;
  for (Fate fate : Fates(bursty->Records())) {
    // Counts consecutive losses; any other fate starts again from 0.
    run = fate == Fate::kLost ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  EXPECT_GE(longestRun, 4u) << "bursts of about four";
}

TEST_F(UdpImpairerTest, RateCapQueuesAndDropsBeyondItsLimit) {
  platform::ManualClock clock;
  Impairment capped;
  capped.rateBitsPerSecond = 80000;  // 1000 bytes take 100 ms
  capped.queueLimitBytes = 2500;
  auto relay = Relay(capped, {}, 3, clock);
  // The clock stands still, so all four arrive at the same instant. They find 0, 1000, 2000 and
  // 2000 bytes queued, and the last two would exceed 2500; a dropped datagram adds nothing to the
  // queue.
  SendFromA(*relay, 4, 1000);
  const auto records = relay->Records();
  EXPECT_EQ(Fates(records), (std::vector<Fate>{Fate::kForwarded, Fate::kForwarded,
                                               Fate::kQueueDropped, Fate::kQueueDropped}));
  EXPECT_EQ(records[0].due - records[0].arrived, 100ms);
  EXPECT_EQ(records[1].due - records[1].arrived, 200ms);
  clock.advance(100ms);
  ASSERT_TRUE(b_.WaitForCount(1));
  clock.advance(100ms);
  ASSERT_TRUE(b_.WaitForCount(2));
  EXPECT_EQ(b_.Received()[1].bytes[0], 1);
}

TEST_F(UdpImpairerTest, ImpairmentChangesForLaterDatagrams) {
  platform::ManualClock clock;
  Impairment fast;
  fast.rateBitsPerSecond = 800000;  // 1000 bytes take 10 ms
  auto relay = Relay(fast, {}, 3, clock);
  // Returns once the record exists, by which time the datagram has been scheduled at the old rate.
  SendFromA(*relay, 1, 1000);
  Impairment slow = fast;
  slow.rateBitsPerSecond = 80000;
  relay->SetImpairment(Direction::kAToB, slow);
  SendFromA(*relay, 1, 1000);
  const auto records = relay->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].due - records[0].arrived, 10ms);
  // The link is busy with the first datagram for 10 ms, and 1000 bytes at 80000 bit/s take another
  // 100 ms.
  EXPECT_EQ(records[1].due - records[1].arrived, 110ms) << "behind the first, at the new rate";
}

TEST_F(UdpImpairerTest, ReorderSwapsNeighboursAndDuplicatesSendTwice) {
  Impairment swapping;
  swapping.reorderRate = 1;
  Impairment doubling;
  doubling.duplicateRate = 1;
  auto relay = Relay(swapping, doubling, 5);
  SendFromA(*relay, 4);
  ASSERT_TRUE(b_.WaitForCount(4));
  std::vector<int> order;
  for (const PeerDatagram& datagram : b_.Received()) order.push_back(datagram.bytes[0]);
  // Datagram 0 is held; 1 finds the slot taken, passes and releases 0. The same happens with 2 and
  // 3, so an even count leaves none held.
  EXPECT_EQ(order, (std::vector<int>{1, 0, 3, 2}));

  ASSERT_TRUE(b_.SendRaw(relay->portB(), {7}));
  ASSERT_TRUE(a_.WaitForCount(2));
  EXPECT_EQ(a_.Received()[1].bytes, (std::vector<uint8_t>{7}));
  // Index 4, behind the four records of A's datagrams.
  EXPECT_TRUE(relay->Records()[4].duplicated);
  EXPECT_TRUE(relay->WaitFor([](const auto& records) { return records[4].sent == 2; }));
}

// The UDP source and destination ports of each packet of a pcap file of raw IPv4 packets.
std::vector<std::pair<uint16_t, uint16_t>> ImpairerTestPcapPorts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::pair<uint16_t, uint16_t>> ports;
  // Skips the 24-byte file header; each packet then has a 16-byte header of its own, with the
  // captured length at offset 8.
  for (size_t at = 24; at + 16 <= bytes.size();) {
    uint32_t length = 0;
    std::memcpy(&length, &bytes[at + 8], 4);
    // The low four bits of the first IPv4 byte give the header length in 32-bit words: 5 means 20
    // bytes, after which the UDP header begins.
    const size_t udp = at + 16 + (bytes[at + 16] & 0x0F) * 4u;
    at += 16 + length;
    // A packet cut off by the end of the file is not read.
    if (at > bytes.size()) break;
    // Ports are in network byte order, the high byte first.
    ports.emplace_back(bytes[udp] << 8 | bytes[udp + 1], bytes[udp + 2] << 8 | bytes[udp + 3]);
  }
  return ports;
}

TEST_F(UdpImpairerTest, ThePcapShowsEachDatagramLeavingTheRelayForItsEndpoint) {
  platform::test::TemporaryFolder folder;
  auto relay = Relay({}, {}, 6);
  ASSERT_TRUE(relay->StartPcap(folder.file("relay.pcap")));
  SendFromA(*relay, 1, 20, /*delivered=*/true);
  ASSERT_TRUE(b_.SendRaw(relay->portB(), {7}));
  ASSERT_TRUE(a_.WaitForCount(1));
  // B's datagram is in the capture by now, as the relay writes each one there before sending it.
  relay->StopPcap();
  using Ports = std::pair<uint16_t, uint16_t>;
  // The source is the relay's port facing the receiver, not the port of the peer that sent the
  // datagram.
  EXPECT_EQ(ImpairerTestPcapPorts(folder.file("relay.pcap")),
            (std::vector<Ports>{{relay->portB(), b_.port(RtpPeer::kRtp)},
                                {relay->portA(), a_.port(RtpPeer::kRtp)}}));
}

}  // namespace
}  // namespace testbed
