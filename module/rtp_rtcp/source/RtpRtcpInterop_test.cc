// Two modules over real UDP sockets on the loopback address. Time is a manual clock the test
// moves; each step waits for what the sockets deliver, so nothing depends on scheduling.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtcpCompounds.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/rtp_rtcp/test/UdpModuleSide.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/PcapWriter.h"
#include "testing/media/UdpImpairer.h"
#include "testing/media/UdpSocketTable.h"

namespace tessaromedia {
namespace {

using test::Codec;
using test::ManualRtpClock;
using test::RecordingCallbacks;

using test::Tap;

// One side: a module, its UDP transport and the tap between them.
struct Side : test::UdpSide {
  Side(int32_t id, RtpClock& clock, uint64_t seed) : UdpSide(id, /*audio=*/true, clock, seed) {
    for (const CodecInst& codec :
         {Codec("PCMU", 0, 8000), Codec("telephone-event", 106, 8000, 0)}) {
      module->RegisterSendPayload(codec);
      module->RegisterReceivePayload(codec);
    }
    module->SetNACKStatus(kNackRtcp);
    module->SetStorePacketsStatus(true, 1000);
    module->SetTelephoneEventStatus(true, false, true);
  }
};

// Both sides listening on four consecutive free ports: A's RTP and RTCP, then B's. Empty when
// that fails.
std::vector<uint16_t> ListenOnFreePorts(Side& a, Side& b) {
  const std::vector<uint16_t> ports = test::FreePorts(4, /*consecutive=*/true);
  if (ports.size() != 4 || !a.Listen(ports[0]) || !b.Listen(ports[2])) return {};
  return ports;
}

struct UdpPair {
  // `prepare` runs on A before both start sending.
  explicit UdpPair(uint32_t startMs = 1000000,
                   const std::function<void(RtpRtcp&)>& prepare = nullptr)
      : clock(startMs), a(1, clock, 11), b(2, clock, 22) {
    if (prepare) prepare(*a.module);
    ports = ListenOnFreePorts(a, b);
    ok = !ports.empty() && a.udp->InitializeSendSockets("127.0.0.1", ports[2]) == 0 &&
         b.udp->InitializeSendSockets("127.0.0.1", ports[0]) == 0;
    a.module->SetCNAME("a@127.0.0.1");
    b.module->SetCNAME("b@127.0.0.1");
    a.module->SetSendingStatus(true);
    b.module->SetSendingStatus(true);
  }
  // One 20 ms frame from A, then 20 ms of module time; waits until B has `expected` payloads
  // and every RTCP packet sent so far has arrived.
  // With `handedFirst`, the clock moves on only once B's module took the packet (a packet held back
  // reaches no consumer to wait for).
  void Frame(uint8_t fill, size_t expected, bool handedFirst = false) {
    const std::vector<uint8_t> payload(160, fill);
    const uint64_t handed = b.input.Rtp();
    a.module->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, payload.data(), 160);
    timestamp += 160;
    if (handedFirst) {
      ASSERT_TRUE(b.input.WaitFor(handed + 1, 0));
    }
    for (int step = 0; step < 4; ++step) {
      clock.AdvanceMs(5);
      a.module->Process();
      b.module->Process();
    }
    ASSERT_TRUE(b.callbacks.WaitFor([&] { return b.callbacks.Payloads().size() >= expected; }));
  }

  ManualRtpClock clock;
  Side a;
  Side b;
  std::vector<uint16_t> ports;  // A's RTP and RTCP, then B's
  bool ok = false;
  uint32_t timestamp = 0;
};

TEST(RtpRtcpInterop, CleanStreamArrivesOnceInOrderWithReportsAndCnames) {
  UdpPair pair;
  ASSERT_TRUE(pair.ok);
  const size_t frames = 1000;  // 20 s
  for (size_t i = 0; i < frames; ++i) pair.Frame(static_cast<uint8_t>(i), i + 1);
  const auto payloads = pair.b.callbacks.Payloads();
  ASSERT_EQ(payloads.size(), frames);
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(payloads[i].bytes, std::vector<uint8_t>(160, static_cast<uint8_t>(i)));
    EXPECT_EQ(payloads[i].header.timestamp, payloads[0].header.timestamp + 160 * i);
  }
  std::vector<uint32_t> times;
  for (const Tap::Sent& sent : pair.a.tap->SentPackets()) {
    if (!sent.rtcp) continue;
    times.push_back(sent.ms);
    // SR, then SDES.
    ASSERT_GE(sent.bytes.size(), 28u + 8u);
    EXPECT_EQ(sent.bytes[1], 200);
    const size_t srLength = 4 * ((sent.bytes[2] << 8 | sent.bytes[3]) + 1);
    ASSERT_GT(sent.bytes.size(), srLength + 1);
    EXPECT_EQ(sent.bytes[srLength + 1], 202);
  }
  ASSERT_GE(times.size(), 3u);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 2500u);
    EXPECT_LE(times[i] - times[i - 1], 7500u);
  }
  ASSERT_TRUE(pair.b.callbacks.WaitFor([&] {
    char cname[kRtcpCnameSize] = {};
    return pair.b.module->RemoteCNAME(pair.a.module->SSRC(), cname) == 0 &&
           std::string(cname) == "a@127.0.0.1";
  }));
  uint8_t fraction = 255;
  uint32_t cumulative = 1;
  uint32_t extended = 0;
  uint32_t jitter = 0;
  ASSERT_EQ(pair.b.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter), 0);
  EXPECT_EQ(fraction, 0);
  EXPECT_EQ(cumulative, 0u);
}

// Sends `frames` frames from A, losing every `every`-th packet from the `firstLoss`-th on once;
// the receiver NACKs each gap it sees and waits for the resend. The numbers lost and asked for.
void StreamWithLosses(UdpPair& pair, uint16_t frames, uint16_t firstLoss, uint16_t every,
                      std::set<uint16_t>& lost, std::set<uint16_t>& asked) {
  const uint16_t first = pair.a.module->SequenceNumber();
  for (uint16_t i = firstLoss; i < frames; i = static_cast<uint16_t>(i + every)) {
    lost.insert(static_cast<uint16_t>(first + i));
    pair.a.tap->Drop(static_cast<uint16_t>(first + i));
  }
  size_t expected = pair.b.callbacks.Payloads().size();
  for (uint16_t i = 0; i < frames; ++i) {
    const uint16_t seq = static_cast<uint16_t>(first + i);
    if (lost.count(seq) == 0) ++expected;
    pair.Frame(static_cast<uint8_t>(i), expected);
    const auto payloads = pair.b.callbacks.Payloads();
    std::set<uint16_t> have;
    for (const auto& payload : payloads) have.insert(payload.header.sequenceNumber);
    for (uint16_t s = first; s != seq; ++s) {
      if (have.count(s) == 0 && asked.insert(s).second) {
        ASSERT_EQ(pair.b.module->SendNACK(&s, 1), 0);
        ++expected;  // the resend
        ASSERT_TRUE(pair.b.callbacks.WaitFor(
            [&] { return pair.b.callbacks.Payloads().size() >= expected; }));
      }
    }
  }
}

TEST(RtpRtcpInterop, ReceiverNacksEachGapAndEveryLossIsRecovered) {
  UdpPair pair;
  ASSERT_TRUE(pair.ok);
  // About 5 % loss at fixed, spread-out places.
  std::set<uint16_t> lost;
  std::set<uint16_t> asked;
  StreamWithLosses(pair, 400, 7, 19, lost, asked);
  std::set<uint16_t> received;
  for (const auto& payload : pair.b.callbacks.Payloads()) {
    EXPECT_TRUE(received.insert(payload.header.sequenceNumber).second) << "delivered once";
  }
  EXPECT_EQ(received.size(), 400u);
  EXPECT_EQ(asked, lost);
}

// The millisecond clock 1 s before its wrap, sequence numbers from 65500 and timestamps near
// 2^32: frames, reports and resends go on across the wraps, one packet per frame.
TEST(RtpRtcpInterop, WrapsOfClockSequenceNumberAndTimestampStallNothing) {
  UdpPair pair(0xFFFFFFFFu - 1000, [](RtpRtcp& a) {
    a.SetSequenceNumber(65500);
    a.SetStartTimestamp(0xFFFFFFFFu - 8000);
  });
  ASSERT_TRUE(pair.ok);
  ASSERT_EQ(pair.a.module->SequenceNumber(), 65500);
  std::set<uint16_t> lost;
  std::set<uint16_t> asked;
  StreamWithLosses(pair, 500, 13, 50, lost, asked);  // 10 s
  std::set<uint16_t> received;
  uint32_t previousTimestamp = 0;
  for (const auto& payload : pair.b.callbacks.Payloads()) {
    received.insert(payload.header.sequenceNumber);
    previousTimestamp = payload.header.timestamp;
  }
  EXPECT_EQ(received.size(), 500u);
  EXPECT_EQ(asked, lost);
  EXPECT_LT(previousTimestamp, 0x80000000u) << "the timestamps wrapped";
  // Reports after the clock's wrap, and no module time with more than a frame and a resend.
  size_t reportsAfterWrap = 0;
  std::map<uint32_t, int> rtpAt;
  for (const Tap::Sent& sent : pair.a.tap->SentPackets()) {
    if (sent.rtcp) {
      reportsAfterWrap += sent.ms < 0x80000000u ? 1 : 0;
    } else {
      ++rtpAt[sent.ms];
    }
  }
  EXPECT_GE(reportsAfterWrap, 1u);
  for (const auto& [ms, count] : rtpAt) EXPECT_LE(count, 2) << "at " << ms;
}

TEST(RtpRtcpInterop, EventIsReportedOnceAndStoppingSendsABye) {
  UdpPair pair;
  ASSERT_TRUE(pair.ok);
  size_t expected = 0;
  for (int i = 0; i < 5; ++i) pair.Frame(1, ++expected);
  ASSERT_EQ(pair.a.module->SendTelephoneEventOutband(5, 160, 10), 0);
  // The event replaces the audio while it lasts: wait on the end notice, not on payloads.
  for (int i = 0; i < 30; ++i) {
    const std::vector<uint8_t> payload(160, 1);
    pair.a.module->SendOutgoingData(kAudioFrameSpeech, 0, pair.timestamp, payload.data(), 160);
    pair.timestamp += 160;
    pair.clock.AdvanceMs(20);
    pair.a.module->Process();
    pair.b.module->Process();
  }
  ASSERT_TRUE(
      pair.b.callbacks.WaitFor([&] { return pair.b.callbacks.Events("event end").size() == 1; }));
  EXPECT_EQ(pair.b.callbacks.Events("event"), (std::vector<std::string>{"event 5", "event end 5"}));
  const size_t rtcpBefore = pair.a.tap->Count(true);
  ASSERT_EQ(pair.a.module->SetSendingStatus(false), 0);
  const auto sent = pair.a.tap->SentPackets();
  ASSERT_EQ(pair.a.tap->Count(true), rtcpBefore + 1);
  const std::vector<uint8_t>& bye = sent.back().bytes;
  bool hasBye = false;
  for (size_t at = 0; at + 4 <= bye.size(); at += 4 * ((bye[at + 2] << 8 | bye[at + 3]) + 1)) {
    hasBye = hasBye || bye[at + 1] == 203;
  }
  EXPECT_TRUE(hasBye);
}

using Record = testbed::UdpImpairer::Record;

// A's RTP through a relay losing 5 % and delaying 0-40 ms, on a manual clock moved with the
// modules'. A's RTCP goes to B directly.
struct RelayedPair {
  static testbed::Impairment Lossy() {
    testbed::Impairment impairment;
    impairment.lossRate = 0.05;
    impairment.jitter = std::chrono::milliseconds(40);
    return impairment;
  }
  RelayedPair()
      : relay({"127.0.0.1", pair.ports[0]}, {"127.0.0.1", pair.ports[2]}, Lossy(),
              testbed::Impairment{}, 7, relayClock) {
    ok = pair.ok && relay.ok() &&
         pair.a.udp->InitializeSendSockets("127.0.0.1", relay.portA(), pair.ports[3]) == 0;
  }
  static std::vector<Record> ToB(const std::vector<Record>& all) {
    std::vector<Record> out;
    for (const Record& record : all) {
      if (record.direction == testbed::UdpImpairer::Direction::kAToB) out.push_back(record);
    }
    return out;
  }
  // Sends `frames` frames from A, 20 ms apart in 5 ms steps; `afterStep` runs after each step,
  // once everything due has left the relay and reached B.
  void Stream(size_t frames, const std::function<void()>& afterStep = nullptr) {
    const std::vector<uint8_t> payload(160, 9);
    for (size_t i = 0; i < frames; ++i) {
      const size_t before = ToB(relay.Records()).size();
      pair.a.module->SendOutgoingData(kAudioFrameSpeech, 0, pair.timestamp, payload.data(), 160);
      pair.timestamp += 160;
      ASSERT_TRUE(relay.WaitFor(
          [&](const std::vector<Record>& all) { return ToB(all).size() == before + 1; }));
      for (int step = 0; step < 4; ++step) {
        pair.clock.AdvanceMs(5);
        relayClock.advance(std::chrono::milliseconds(5));
        AwaitDue();
        if (::testing::Test::HasFatalFailure()) return;
        pair.a.module->Process();
        pair.b.module->Process();
        if (afterStep) afterStep();
      }
    }
  }
  // Waits until everything due has left the relay and reached B.
  void AwaitDue() {
    size_t due = 0;
    ASSERT_TRUE(relay.WaitFor([&](const std::vector<Record>& all) {
      due = 0;
      for (const Record& record : ToB(all)) {
        if (record.fate != testbed::UdpImpairer::Fate::kForwarded) continue;
        if (record.due > relayClock.now()) continue;
        if (record.sent == 0) return false;
        ++due;
      }
      return true;
    }));
    ASSERT_TRUE(
        pair.b.callbacks.WaitFor([&] { return pair.b.callbacks.Payloads().size() >= due; }));
  }
  // Moves the relay past its longest delay and waits until B has everything forwarded.
  void Drain() {
    relayClock.advance(std::chrono::milliseconds(50));
    AwaitDue();
  }

  UdpPair pair;
  platform::ManualClock relayClock;
  testbed::UdpImpairer relay;
  bool ok = false;
};

// B's loss and jitter figures agree with what the relay did.
TEST(RtpRtcpInterop, LossAndJitterReportedAsTheRelayImpairedTheStream) {
  RelayedPair relayed;
  ASSERT_TRUE(relayed.ok);
  UdpPair& pair = relayed.pair;
  constexpr size_t kFrames = 500;
  const uint16_t firstSeq = pair.a.module->SequenceNumber();
  relayed.Stream(kFrames);
  if (HasFatalFailure()) return;
  // What the relay did: losses, and the RFC 3550 jitter of the in-order arrivals, each arriving
  // at the first 5 ms step at or after its due time.
  const std::vector<Record> records = RelayedPair::ToB(relayed.relay.Records());
  size_t lost = 0;
  struct Arrival {
    int64_t atMs;
    uint64_t index;
    int64_t delayMs;
  };
  std::vector<Arrival> arrivals;
  for (const Record& record : records) {
    if (record.fate != testbed::UdpImpairer::Fate::kForwarded) {
      lost += record.index + 1 < records.size() ? 1 : 0;  // a last loss is not seen as one
      continue;
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const int64_t sentMs = duration_cast<milliseconds>(record.arrived.time_since_epoch()).count();
    const int64_t dueUs =
        std::chrono::duration_cast<std::chrono::microseconds>(record.due.time_since_epoch())
            .count();
    const int64_t atMs = (dueUs + 4999) / 5000 * 5;
    arrivals.push_back({atMs, record.index, atMs - sentMs});
  }
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& x, const Arrival& y) { return x.atMs < y.atMs; });
  double jitter = 0;
  bool haveLast = false;
  uint64_t highest = 0;
  int64_t lastDelay = 0;
  for (const Arrival& arrival : arrivals) {
    if (haveLast && arrival.index <= highest) continue;
    if (haveLast) jitter += (std::abs(arrival.delayMs - lastDelay) * 8.0 - jitter) / 16.0;
    haveLast = true;
    highest = arrival.index;
    lastDelay = arrival.delayMs;
  }
  ASSERT_EQ(pair.b.module->SendRTCP(kRtcpFlagReport), 0);
  uint8_t fraction = 0;
  uint32_t cumulative = 0;
  uint32_t extended = 0;
  uint32_t reportedJitter = 0;
  ASSERT_EQ(pair.b.module->StatisticsRTP(&fraction, &cumulative, &extended, &reportedJitter), 0);
  EXPECT_GT(lost, 10u);
  EXPECT_NEAR(static_cast<double>(cumulative), static_cast<double>(lost), 1.0);
  EXPECT_GT(jitter, 0);
  EXPECT_NEAR(reportedJitter, jitter, 0.2 * jitter);
  // Each of B's reports gives the share of the packets since the previous one that the relay
  // lost, within a packet (and the field's rounding down).
  int64_t previous = -1;
  while (records[static_cast<size_t>(previous + 1)].fate !=
         testbed::UdpImpairer::Fate::kForwarded) {
    ++previous;  // losses before the first arrival are not seen
  }
  size_t reports = 0;
  for (const Tap::Sent& sent : pair.b.tap->SentPackets()) {
    if (!sent.rtcp || (sent.bytes[0] & 0x1F) == 0) continue;
    const size_t block = sent.bytes[1] == 200 ? 28 : 8;
    ASSERT_GE(sent.bytes.size(), block + 24);
    const uint8_t reportedFraction = sent.bytes[block + 4];
    const int64_t highest = static_cast<uint16_t>(test::Read16(sent.bytes, block + 10) - firstSeq);
    const int64_t expected = highest - previous;
    if (expected <= 0) continue;
    size_t lostInInterval = 0;
    for (int64_t index = previous + 1; index <= highest; ++index) {
      lostInInterval +=
          records[static_cast<size_t>(index)].fate != testbed::UdpImpairer::Fate::kForwarded;
    }
    const double onePacket = 256.0 / static_cast<double>(expected);
    EXPECT_NEAR(reportedFraction, onePacket * static_cast<double>(lostInInterval), onePacket + 1)
        << "report " << reports << " over " << expected << " packets";
    previous = highest;
    ++reports;
  }
  EXPECT_GE(reports, 2u);
}

// Through the same relay with B NACKing each gap it sees (a number missing three packets behind
// the highest, past the jitter): every loss comes back unless its resend is lost too.
TEST(RtpRtcpInterop, NackThroughTheRelayRecoversEveryLossButLostResends) {
  RelayedPair relayed;
  ASSERT_TRUE(relayed.ok);
  UdpPair& pair = relayed.pair;
  const uint16_t firstSeq = pair.a.module->SequenceNumber();
  std::set<uint16_t> asked;
  auto rtpSent = [&] { return pair.a.tap->Count(false); };
  relayed.Stream(500, [&] {
    std::set<uint16_t> have;
    uint16_t highest = firstSeq;
    for (const auto& payload : pair.b.callbacks.Payloads()) {
      have.insert(payload.header.sequenceNumber);
      if (static_cast<int16_t>(payload.header.sequenceNumber - highest) > 0) {
        highest = payload.header.sequenceNumber;
      }
    }
    for (uint16_t seq = firstSeq; static_cast<int16_t>(highest - seq) >= 3; ++seq) {
      if (have.count(seq) > 0 || !asked.insert(seq).second) continue;
      // One resend at a time, so that the relay's records follow the tap's order.
      const size_t sent = rtpSent();
      ASSERT_EQ(pair.b.module->SendNACK(&seq, 1), 0);
      ASSERT_TRUE(relayed.relay.WaitFor([&](const std::vector<Record>& all) {
        return rtpSent() == sent + 1 && RelayedPair::ToB(all).size() == sent + 1;
      }));
    }
  });
  if (HasFatalFailure()) return;
  relayed.Drain();
  if (HasFatalFailure()) return;
  // The relay's record of each RTP packet A sent, originals and resends, in order.
  const std::vector<Record> records = RelayedPair::ToB(relayed.relay.Records());
  std::vector<uint16_t> sequence;
  for (const Tap::Sent& sent : pair.a.tap->SentPackets()) {
    if (!sent.rtcp) sequence.push_back(test::Read16(sent.bytes, 2));
  }
  ASSERT_EQ(records.size(), sequence.size());
  std::set<uint16_t> lost;
  std::set<uint16_t> resendLost;
  std::set<uint16_t> seen;
  for (size_t i = 0; i < records.size(); ++i) {
    const bool dropped = records[i].fate != testbed::UdpImpairer::Fate::kForwarded;
    if (seen.insert(sequence[i]).second) {
      if (dropped) lost.insert(sequence[i]);
    } else if (dropped) {
      resendLost.insert(sequence[i]);
    }
  }
  std::set<uint16_t> received;
  for (const auto& payload : pair.b.callbacks.Payloads()) {
    EXPECT_TRUE(received.insert(payload.header.sequenceNumber).second) << "delivered once";
  }
  EXPECT_GT(lost.size(), 10u);
  size_t recovered = 0;
  for (uint16_t seq : lost) {
    // The last few are not seen as gaps before the stream ends.
    if (static_cast<uint16_t>(seq - firstSeq) >= 497) continue;
    EXPECT_EQ(asked.count(seq), 1u) << seq;
    if (resendLost.count(seq) == 0) {
      EXPECT_EQ(received.count(seq), 1u) << seq;
      ++recovered;
    }
  }
  EXPECT_GT(recovered, 0u);
  EXPECT_EQ(received.size() + lost.size() - recovered, 500u);
}

// A restart under a new SSRC is followed once; a 500 ms time-out fires once; a keep-alive then
// reports kind 1 and leaves the counters, the next media kind 0.
TEST(RtpRtcpInterop, RestartTimeoutAndKeepaliveAreReportedOnce) {
  UdpPair pair;
  ASSERT_TRUE(pair.ok);
  ASSERT_EQ(pair.b.module->SetPacketTimeout(500, 0), 0);
  RecordingCallbacks& events = pair.b.callbacks;
  for (size_t i = 1; i <= 10; ++i) pair.Frame(1, i);
  const uint32_t first = pair.a.module->SSRC();
  ASSERT_EQ(pair.a.module->SetSendingStatus(false), 0);
  ASSERT_EQ(pair.a.module->SetSendingStatus(true), 0);
  const uint32_t second = pair.a.module->SSRC();
  ASSERT_NE(first, second);
  // The new stream's packets wait until the first stream was silent for a while and they came
  // for a while themselves, then all are delivered. Every packet is in before the clock moves on:
  // one still on its way would end the time-out below.
  for (size_t i = 1; i <= 10; ++i) pair.Frame(2, 10, /*handedFirst=*/true);
  ASSERT_TRUE(events.WaitFor([&] { return events.Payloads().size() >= 20; }));
  EXPECT_EQ(pair.b.module->RemoteSSRC(), second);
  EXPECT_EQ(events.Events("ssrc"), (std::vector<std::string>{"ssrc " + std::to_string(first),
                                                             "ssrc " + std::to_string(second)}));
  auto advance = [&](uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 5) {
      pair.clock.AdvanceMs(5);
      pair.a.module->Process();
      pair.b.module->Process();
    }
  };
  advance(1500);
  EXPECT_EQ(events.Events("timeout"), std::vector<std::string>{"timeout"});

  uint32_t bytesBefore = 0;
  uint32_t packetsBefore = 0;
  pair.b.module->DataCountersRTP(nullptr, nullptr, &bytesBefore, &packetsBefore);
  ASSERT_EQ(pair.a.module->SetRTPKeepaliveStatus(true, 20, 1000), 0);
  advance(1100);
  ASSERT_TRUE(events.WaitFor([&] { return !events.Events("packet 1").empty(); }));
  uint32_t bytes = 0;
  uint32_t packets = 0;
  pair.b.module->DataCountersRTP(nullptr, nullptr, &bytes, &packets);
  EXPECT_EQ(bytes, bytesBefore);
  EXPECT_EQ(packets, packetsBefore);
  const size_t payloads = events.Payloads().size();
  pair.Frame(3, payloads + 1);
  const std::vector<std::string> kinds = events.Events("packet");
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[kinds.size() - 2], "packet 1");
  EXPECT_EQ(kinds.back(), "packet 0");
}

// With 50 ms added each way by a relay on the system clock, the round trip reads 100 ms.
TEST(RtpRtcpInterop, RoundTripReadsTheDelayAddedEachWay) {
  RtpSystemClock clock;
  Side a(1, clock, 11);
  Side b(2, clock, 22);
  const std::vector<uint16_t> ports = ListenOnFreePorts(a, b);
  ASSERT_FALSE(ports.empty());
  testbed::Impairment delay;
  delay.delay = std::chrono::milliseconds(50);
  testbed::UdpImpairer rtp({"127.0.0.1", ports[0]}, {"127.0.0.1", ports[2]}, delay, delay, 1);
  testbed::UdpImpairer rtcp({"127.0.0.1", ports[1]}, {"127.0.0.1", ports[3]}, delay, delay, 2);
  ASSERT_TRUE(rtp.ok() && rtcp.ok());
  ASSERT_EQ(a.udp->InitializeSendSockets("127.0.0.1", rtp.portA(), rtcp.portA()), 0);
  ASSERT_EQ(b.udp->InitializeSendSockets("127.0.0.1", rtp.portB(), rtcp.portB()), 0);
  a.module->SetSendingStatus(true);
  b.module->SetSendingStatus(true);
  const std::vector<uint8_t> payload(160, 1);
  // A slow set-up, as on a busy machine: A's first report interval (2.5 s) has passed by its
  // first packet, so the module sends a report just before that packet.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  for (uint32_t i = 0; i < 3; ++i) {
    a.module->SendOutgoingData(kAudioFrameSpeech, 0, 160 * i, payload.data(), 160);
  }
  ASSERT_TRUE(b.callbacks.WaitFor([&] { return b.callbacks.Payloads().size() == 3; }));
  // B's reports from A: a sender report that comes before A's first RTP packet (on its own path)
  // counts as a receiver report, since B does not know A's source yet.
  const std::string ssrc = std::to_string(a.module->SSRC());
  auto heardFromA = [&] {
    return b.callbacks.Events("sr " + ssrc).size() + b.callbacks.Events("rr " + ssrc).size();
  };
  // That report must be in before the exchange is timed, or the exchange would end on its answer.
  ASSERT_TRUE(b.callbacks.WaitFor([&] { return heardFromA() >= a.tap->Count(true); }));
  const size_t reportsSent = a.tap->Count(true);
  const size_t reportsHeard = a.callbacks.Reports().size();
  // The module's figure against the time the exchange took here: on a loaded machine the relay
  // and the socket threads may add a few milliseconds to the 100 ms.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(a.module->SendRTCP(kRtcpFlagReport), 0);
  ASSERT_TRUE(b.callbacks.WaitFor([&] { return heardFromA() > reportsSent; }));
  ASSERT_EQ(b.module->SendRTCP(kRtcpFlagReport), 0);
  ASSERT_TRUE(a.callbacks.WaitFor([&] { return a.callbacks.Reports().size() > reportsHeard; }));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  uint16_t rtt = 0;
  ASSERT_EQ(a.module->RTT(b.module->SSRC(), &rtt, nullptr, nullptr, nullptr), 0);
  EXPECT_GE(rtt, 99);
  EXPECT_LE(rtt, elapsed + 2);
  if (elapsed <= 103) {
    EXPECT_LE(rtt, 105);
  }
}

// The socket threads, a process thread and an encoding thread on the same modules, with API
// calls from the test's thread.
TEST(RtpRtcpInterop, SocketProcessAndEncodingThreadsShareTheModules) {
  RtpSystemClock clock;
  Side a(1, clock, 11);
  Side b(2, clock, 22);
  const std::vector<uint16_t> ports = ListenOnFreePorts(a, b);
  ASSERT_FALSE(ports.empty());
  ASSERT_EQ(a.udp->InitializeSendSockets("127.0.0.1", ports[2]), 0);
  ASSERT_EQ(b.udp->InitializeSendSockets("127.0.0.1", ports[0]), 0);
  a.module->SetSendingStatus(true);
  b.module->SetSendingStatus(true);
  a.module->SetPacketTimeout(5000, 5000);
  b.module->SetPeriodicDeadOrAliveStatus(true, 1);
  std::atomic<bool> running{true};
  std::thread process([&] {
    while (running.load()) {
      a.module->Process();
      b.module->Process();
      std::this_thread::yield();
    }
  });
  constexpr uint32_t kFrames = 60;
  std::thread encoder([&] {
    const std::vector<uint8_t> payload(160, 3);
    for (uint32_t i = 0; i < kFrames; ++i) {
      a.module->SendOutgoingData(kAudioFrameSpeech, 0, 160 * i, payload.data(), 160);
      if (i == kFrames / 2) a.module->SendTelephoneEventOutband(7, 100, 10);
    }
  });
  // API calls meanwhile.
  uint16_t lost = 0;
  for (int i = 0; i < 20; ++i) {
    uint8_t fraction = 0;
    uint32_t cumulative = 0;
    uint32_t extended = 0;
    uint32_t jitter = 0;
    b.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter);
    b.module->SendRTCP(kRtcpFlagReport);
    b.module->SendNACK(&lost, 1);
    a.module->SetRTPKeepaliveStatus(i % 2 == 0, 20, 1000);
    a.module->RemoteSSRC();
  }
  encoder.join();
  EXPECT_TRUE(b.callbacks.WaitFor([&] { return b.callbacks.Payloads().size() >= kFrames / 2; }));
  running = false;
  process.join();
}

// ffmpeg streams six seconds of tone as PCMU to a module, which hands up the payloads in order and
// reads ffmpeg's sender reports (one at the start, the next five seconds later).
TEST(RtpRtcpInterop, ModuleReceivesFfmpegsStreamAndSenderReport) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  platform::test::TemporaryFolder folder;
  const std::string tone = folder.file("tone.wav");
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000:duration=6 -ac 1 " +
                         tone)
                            .c_str()),
            0);
  const auto mulaw = testbed::CommandOutput("ffmpeg -loglevel error -i " + tone + " -f mulaw -");
  ASSERT_TRUE(mulaw.has_value());
  const std::vector<uint8_t> expected(mulaw->begin(), mulaw->end());

  RtpSystemClock clock;
  Side side(1, clock, 11);
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_TRUE(side.Listen(ports[0]));
  // 160 samples a frame, so that each packet holds 20 ms.
  const std::string url = "rtp://127.0.0.1:" + std::to_string(ports[0]) + "?pkt_size=172";
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -re -i " + tone +
                   " -af asetnsamples=n=160:p=0 -c:a pcm_mulaw -f rtp \"" + url + "\" > /dev/null")
                      .c_str()),
      0);
  ASSERT_TRUE(side.callbacks.WaitFor([&] {
    size_t bytes = 0;
    for (const auto& payload : side.callbacks.Payloads()) bytes += payload.bytes.size();
    return bytes >= expected.size();
  }));
  std::vector<uint8_t> joined;
  const auto payloads = side.callbacks.Payloads();
  for (size_t i = 0; i < payloads.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(static_cast<uint16_t>(payloads[i - 1].header.sequenceNumber + 1),
                payloads[i].header.sequenceNumber);
    }
    joined.insert(joined.end(), payloads[i].bytes.begin(), payloads[i].bytes.end());
  }
  EXPECT_EQ(joined, expected);
  RTCPSenderInfo info;
  ASSERT_EQ(side.module->RemoteRTCPStat(&info), 0);
  EXPECT_GE(info.sendPacketCount, 240u) << "about five seconds of packets";
  EXPECT_LE(info.sendPacketCount, payloads.size());
  EXPECT_EQ(info.sendOctetCount, 160u * info.sendPacketCount);
}

// The 16-bit samples of a WAV file's data chunk; empty when there is none.
std::vector<int16_t> WavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const size_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                        static_cast<size_t>(bytes[at + 7]) << 24;
    if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "data")) {
      std::vector<int16_t> samples(std::min(size, bytes.size() - at - 8) / 2);
      for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[at + 8 + 2 * i] | bytes[at + 9 + 2 * i] << 8);
      }
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Pearson correlation of `a` with `b`, over `b`'s length from `a`'s `offset` on.
double Correlation(const std::vector<int16_t>& a, size_t offset, const std::vector<int16_t>& b) {
  double ab = 0, aa = 0, bb = 0, sa = 0, sb = 0;
  const double n = static_cast<double>(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    const double x = a[offset + i];
    const double y = b[i];
    sa += x;
    sb += y;
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  const double cov = ab - sa * sb / n;
  const double var = (aa - sa * sa / n) * (bb - sb * sb / n);
  return var > 0 ? cov / std::sqrt(var) : 0;
}

struct FfmpegCase {
  const char* name;
  int32_t payloadType;
  const char* sdpLines;
};

// A module streams two seconds of a tone to ffmpeg, which reads the stream per an SDP file and
// writes a WAV; the stream ends with the module's BYE. The WAV holds our own decoding of the
// payloads: the same samples for G.711, closely correlated for AMR.
class FfmpegReceives : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegReceives, ModuleStreamPerSdpFile) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const FfmpegCase& param = GetParam();
  const bool amr = std::string(param.name) == "AMR";
  platform::test::TemporaryFolder folder;
  const std::vector<uint16_t> ports = test::FreePorts(4, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 4u);
  const std::string sdp = folder.file("s.sdp");
  const std::string wav = folder.file("out.wav");
  const std::string log = folder.file("ffmpeg.log");
  {
    std::ofstream file(sdp);
    file << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
         << "m=audio " << ports[2] << " RTP/AVP " << param.payloadType << "\r\n"
         << param.sdpLines;
  }
  // The module's ports are taken before ffmpeg starts, which may take long under load.
  ManualRtpClock clock(1000000);
  Side side(1, clock, 33);
  side.module->RegisterSendPayload(Codec("PCMA", 8, 8000));
  side.module->RegisterSendPayload(Codec("AMR", 97, 8000, 12200));
  ASSERT_TRUE(side.Listen(ports[0]));
  // Joined on every way out, a failed assertion included.
  std::jthread ffmpeg([&] {
    std::system(("timeout 60 ffmpeg -nostdin -loglevel warning -protocol_whitelist file,udp,rtp "
                 "-i " +
                 sdp + " -y " + wav + " 2> " + log)
                    .c_str());
  });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!test::UdpPortBound(ports[2]) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // ffmpeg starting up
  }
  ASSERT_TRUE(test::UdpPortBound(ports[2]));
  ASSERT_EQ(side.udp->InitializeSendSockets("127.0.0.1", ports[2]), 0);
  side.module->SetCNAME("module@127.0.0.1");
  side.module->SetSendingStatus(true);

  TessaroAmrEncInst* encoder = nullptr;
  TessaroAmrDecInst* decoder = nullptr;
  ASSERT_EQ(TessaroAmr_CreateEnc(&encoder), 0);
  ASSERT_EQ(TessaroAmr_EncoderInit(encoder, 0), 0);
  ASSERT_EQ(TessaroAmr_CreateDec(&decoder), 0);
  std::vector<int16_t> ours;
  const int kFrames = 100;  // two seconds, then half a second of silence
  uint32_t timestamp = 0;
  for (int frame = 0; frame < kFrames + 25; ++frame) {
    int16_t pcm[160];
    for (int i = 0; i < 160; ++i) {
      const double t = (frame * 160 + i) / 8000.0;
      pcm[i] = frame < kFrames ? static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) +
                                                      3000 * std::sin(2 * M_PI * 1230 * t))
                               : 0;
    }
    uint8_t payload[1 + kAmrMaxStorageFrameBytes + 160];
    int16_t bytes = 0;
    int16_t decoded[160];
    int16_t speech = 0;
    if (amr) {
      payload[0] = 0xF0;  // no mode request
      bytes = static_cast<int16_t>(1 + TessaroAmr_Encode(encoder, pcm, 160, payload + 1, 7));
      ASSERT_EQ(TessaroAmr_Decode(decoder, payload, bytes, decoded, 160, &speech), 160);
    } else if (param.payloadType == 0) {
      bytes = TessaroG711_EncodeU(nullptr, pcm, 160, payload);
      TessaroG711_DecodeU(nullptr, payload, bytes, decoded, 160, &speech);
    } else {
      bytes = TessaroG711_EncodeA(nullptr, pcm, 160, payload);
      TessaroG711_DecodeA(nullptr, payload, bytes, decoded, 160, &speech);
    }
    if (frame < kFrames) ours.insert(ours.end(), decoded, decoded + 160);
    ASSERT_EQ(
        side.module->SendOutgoingData(kAudioFrameSpeech, static_cast<int8_t>(param.payloadType),
                                      timestamp, payload, static_cast<uint16_t>(bytes)),
        0);
    timestamp += 160;
    clock.AdvanceMs(20);
    side.module->Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // within the socket buffer
  }
  TessaroAmr_FreeEnc(encoder);
  TessaroAmr_FreeDec(decoder);
  // The BYE ends ffmpeg's input, read before the packets still waiting in ffmpeg's socket when
  // ffmpeg is late to read them: it goes once they were read.
  const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<testbed::UdpSocketState> rtpSocket;
  while ((rtpSocket = testbed::UdpSocketAt(ports[2])).has_value() && rtpSocket->queuedBytes > 0 &&
         std::chrono::steady_clock::now() < drained) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  side.module->SetSendingStatus(false);
  ffmpeg.join();
  if (rtpSocket.has_value() && rtpSocket->drops > 0) {
    GTEST_SKIP() << "the samples ffmpeg wrote not measured: its socket dropped " << rtpSocket->drops
                 << " datagrams, its reading thread held while its buffer filled";
  }

  const std::vector<int16_t> theirs = WavSamples(wav);
  ASSERT_GE(theirs.size(), ours.size());
  if (amr) {
    // Aligned where the correlation peaks, within a frame of the start.
    double best = -1;
    for (size_t offset = 0; offset <= std::min<size_t>(160, theirs.size() - ours.size());
         ++offset) {
      best = std::max(best, Correlation(theirs, offset, ours));
    }
    EXPECT_GE(best, 0.98);
  } else {
    EXPECT_NE(std::search(theirs.begin(), theirs.end(), ours.begin(), ours.end()), theirs.end());
  }
  const auto complaints = testbed::CommandOutput("cat " + log);
  ASSERT_TRUE(complaints.has_value());
  EXPECT_EQ(complaints->find("RTP"), std::string::npos) << *complaints;
  EXPECT_EQ(complaints->find("rtp"), std::string::npos) << *complaints;
}

INSTANTIATE_TEST_SUITE_P(
    RtpRtcpInterop, FfmpegReceives,
    ::testing::Values(FfmpegCase{"PCMU", 0, "a=rtpmap:0 PCMU/8000\r\n"},
                      FfmpegCase{"PCMA", 8, "a=rtpmap:8 PCMA/8000\r\n"},
                      FfmpegCase{"AMR", 97,
                                 "a=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1\r\n"}),
    [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

TEST(RtpRtcpInterop, TsharkReadsBothDirectionsAndEveryRtcpKindWithoutComplaint) {
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  UdpPair pair;
  ASSERT_TRUE(pair.ok);
  size_t expected = 0;
  for (int i = 0; i < 300; ++i) {
    pair.Frame(static_cast<uint8_t>(i), ++expected);
    const std::vector<uint8_t> payload(160, static_cast<uint8_t>(i));
    pair.b.module->SendOutgoingData(kAudioFrameSpeech, 0, 160u * static_cast<uint32_t>(i),
                                    payload.data(), 160);
  }
  ASSERT_EQ(pair.a.module->SendTelephoneEventOutband(5, 160, 10), 0);
  for (int i = 0; i < 30; ++i) {
    const std::vector<uint8_t> payload(160, 1);
    pair.a.module->SendOutgoingData(kAudioFrameSpeech, 0, pair.timestamp, payload.data(), 160);
    pair.timestamp += 160;
    pair.clock.AdvanceMs(20);
  }
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("call.pcap");
  {
    testbed::PcapWriter pcap(path);
    ASSERT_TRUE(pcap.ok());
    const auto start = std::chrono::system_clock::now();
    test::CaptureTap(pcap, *pair.a.tap, pair.ports[0], pair.ports[2], start);
    test::CaptureTap(pcap, *pair.b.tap, pair.ports[2], pair.ports[0], start);
    // Every kind the writers produce, in one compound (IJ aside: this tshark misreads it).
    const std::vector<uint8_t> every = test::EveryRtcpKind(false);
    ASSERT_FALSE(every.empty());
    pcap.Write("127.0.0.1", pair.ports[1], "127.0.0.1", pair.ports[3], every.data(), every.size());
  }
  const std::string decode = "tshark -r " + path +
                             " -d udp.port==" + std::to_string(pair.ports[0]) +
                             ",rtp -d udp.port==" + std::to_string(pair.ports[1]) +
                             ",rtcp -d udp.port==" + std::to_string(pair.ports[2]) +
                             ",rtp -d udp.port==" + std::to_string(pair.ports[3]) +
                             ",rtcp -o rtpevent.event_payload_type_value:106";
  const auto expert = testbed::CommandOutput(decode + " -q -z expert,warn 2>&1");
  ASSERT_TRUE(expert.has_value());
  EXPECT_EQ(expert->find("Malformed"), std::string::npos) << *expert;
  EXPECT_EQ(expert->find("Error"), std::string::npos) << *expert;
  const auto kinds = testbed::CommandOutput(decode + " -Y rtcp -T fields -e rtcp.pt 2>/dev/null");
  ASSERT_TRUE(kinds.has_value());
  for (const char* kind : {"200", "202", "203", "204", "205", "206", "207"}) {
    EXPECT_NE(kinds->find(kind), std::string::npos) << "RTCP type " << kind;
  }
  const auto events =
      testbed::CommandOutput(decode + " -Y rtpevent -T fields -e rtpevent.event_id 2>/dev/null");
  ASSERT_TRUE(events.has_value());
  EXPECT_NE(events->find("5"), std::string::npos);
  const auto streams = testbed::CommandOutput(decode + " -q -z rtp,streams 2>&1");
  ASSERT_TRUE(streams.has_value());
  // Both streams, neither with loss or a sequence problem (marked "X" at the end of its line).
  size_t lines = 0;
  size_t at = 0;
  while ((at = streams->find("g711U", at)) != std::string::npos) {
    const size_t begin = streams->rfind('\n', at) + 1;
    const std::string line = streams->substr(begin, streams->find('\n', at) - begin);
    EXPECT_NE(line.find(" 0 (0.0%)"), std::string::npos) << line;
    EXPECT_EQ(line.find_last_not_of(' '), line.find_last_of("0123456789")) << line;
    ++lines;
    at += 5;
  }
  EXPECT_EQ(lines, 2u) << *streams;
}

}  // namespace
}  // namespace tessaromedia
