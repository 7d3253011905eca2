// 640x480 VP8 and H.264 at 1 Mbit/s between two modules over real UDP, through a relay that
// loses packets: FEC rebuilds what the arrived packets allow, NACK brings back the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"
#include "module/rtp_rtcp/test/VideoCall.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {
namespace {

using test::ClipCodec;
using test::SentVideoPacket;
using test::VideoCall;
using VideoRtpInteropFate = testbed::UdpImpairer::Fate;

constexpr size_t kFrames = 300;  // 10 s
const std::vector<uint8_t> kStartCode = {0, 0, 0, 1};

// An empty clip means that it could not be made here; the tests then skip instead of failing.
bool ClipAvailable(ClipCodec codec) {
  return codec == ClipCodec::kVp8 ? !test::Vp8Clip().empty() : !test::H264Clip().empty();
}

// A's RTP packets in order, with what the relay did to each.
struct Transmission {
  SentVideoPacket packet;
  bool arrived;
};

// Pairs A's n-th RTP packet with the n-th relay record. This relies on the records holding A's RTP
// in sending order. A packet without a record counts as not arrived.
std::vector<Transmission> Transmissions(const VideoCall& call) {
  std::vector<Transmission> out;
  const auto records = call.Relayed();
  size_t index = 0;
  for (const test::Tap::Sent& sent : call.a.tap->SentPackets()) {
    // RTCP is passed over without advancing `index`, since counting it would shift every later
    // packet onto the wrong record.
    if (sent.rtcp) continue;
    out.push_back(
        {test::ReadSentPacket(sent.bytes),
         index < records.size() && records[index].fate == VideoRtpInteropFate::kForwarded});
    ++index;
  }
  return out;
}

// What B handed on: media by sequence number (the first copy), H.264 units by their span.
struct Handed {
  std::map<uint16_t, std::vector<uint8_t>> byNumber;
  std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> units;
};

Handed HandedOn(const VideoCall& call) {
  Handed handed;
  for (const auto& payload : call.b.callbacks.Payloads()) {
    if (payload.header.frameType == kFrameEmpty) continue;
    // `emplace` leaves an existing key alone, so a later copy of the same number does not replace
    // the first.
    handed.byNumber.emplace(payload.header.sequenceNumber, payload.bytes);
    handed.units.emplace(
        std::make_pair(payload.header.fuaFirstSequenceNumber, payload.header.sequenceNumber),
        payload.bytes);
  }
  return handed;
}

// B hands on H.264 units with a start code in front, while the units read from A's packets lack
// it. Expected bytes go through here before they are compared.
std::vector<uint8_t> WithStartCode(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> out = kStartCode;
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// ---- FEC ----

struct FecCase {
  ClipCodec codec;
  uint8_t factor;
  double lossRate;
  bool bursts;  // mean burst length 3
};

// Builds names such as "Vp8Factor102Bursts10". They must be unique within the suite and hold no
// punctuation, so the loss rate appears as a whole percentage; two rates that truncate to the same
// percentage would collide.
std::string Name(const FecCase& c) {
  return std::string(c.codec == ClipCodec::kVp8 ? "Vp8" : "H264") + "Factor" +
         std::to_string(c.factor) + (c.bursts ? "Bursts" : "Random") +
         std::to_string(static_cast<int>(c.lossRate * 100));
}

std::string FecCaseName(const ::testing::TestParamInfo<FecCase>& info) { return Name(info.param); }

// GoogleTest finds this overload by argument-dependent lookup and prints the case by name instead
// of as raw bytes.
void PrintTo(const FecCase& c, std::ostream* out) { *out << Name(c); }

class VideoRtpInteropFec : public ::testing::TestWithParam<FecCase> {};

// Every lost media packet that the arrived media and FEC packets can rebuild, found by peeling
// over the relay's record: an FEC packet that misses exactly one of its packets rebuilds it.
std::set<uint16_t> Rebuildable(const std::vector<Transmission>& sent) {
  std::set<uint16_t> known;
  std::vector<std::vector<uint16_t>> fecPackets;
  for (const Transmission& t : sent) {
    if (!t.arrived) continue;
    if (t.packet.fec) {
      // Only FEC packets that arrived are listed, each as the media numbers it covers.
      fecPackets.push_back(test::FecCovers(t.packet.payload));
    } else {
      known.insert(t.packet.seq);
    }
  }
  std::set<uint16_t> rebuilt;
  // One rebuilt packet can make another FEC packet usable, so passes repeat until one adds
  // nothing. Say 1 and 2 are lost, 3 arrived, and FEC packets cover {1,2} and {2,3}. The first
  // pass can use just {2,3} and rebuilds 2; the second then rebuilds 1 from {1,2}. The loop ends
  // because each further pass needs a newly known number.
  bool progress = true;
  while (progress) {
    progress = false;
    for (const std::vector<uint16_t>& covered : fecPackets) {
      int missing = 0;
      uint16_t lacking = 0;
      for (uint16_t seq : covered) {
        if (known.count(seq) == 0) {
          ++missing;
          lacking = seq;
        }
      }
      // With none missing there is nothing to rebuild, and with two or more the FEC packet cannot
      // tell them apart yet. `lacking` is meaningful only in this case.
      if (missing == 1) {
        known.insert(lacking);
        rebuilt.insert(lacking);
        progress = true;
      }
    }
  }
  return rebuilt;
}

// Sends the clip with FEC through a lossy relay, works out from the relay's record which packets B
// can have, and requires B to hand on exactly those with their original bytes.
TEST_P(VideoRtpInteropFec, EveryRebuildableLossIsDeliveredAndNothingInvented) {
  const FecCase& c = GetParam();
  if (!ClipAvailable(c.codec)) GTEST_SKIP() << "ffmpeg with libvpx and libx264 is not installed";
  testbed::Impairment impairment;
  if (c.bursts) {
    // In a two-state chain the share of time spent in bursts is start / (start + end). For a loss
    // rate of 0.10 the start rate is 0.10 / 2.7 = 0.037, and 0.037 / (0.037 + 0.333) gives 0.10
    // again, so burst cases lose as much on average as random ones. The loss rate must stay below
    // 1.
    impairment.burstEndRate = 1.0 / 3;
    impairment.burstStartRate = c.lossRate / (3 * (1 - c.lossRate));
  } else {
    impairment.lossRate = c.lossRate;
  }
  VideoCall call(impairment, 1234 + c.factor);
  ASSERT_TRUE(call.ok);
  ASSERT_EQ(call.a.module->SetGenericFECStatus(true, test::kRedPayloadType,
                                               test::kUlpfecPayloadType),
            0);
  const FecParameters params{c.factor, false, 1};
  ASSERT_EQ(call.a.module->SetFecParameters(&params, &params), 0);
  for (size_t i = 0; i < kFrames; ++i) ASSERT_TRUE(call.SendFrame(c.codec, i)) << i;

  const std::vector<Transmission> sent = Transmissions(call);
  const std::set<uint16_t> rebuilt = Rebuildable(sent);
  std::map<uint16_t, std::vector<uint8_t>> media;  // every media packet A sent, by number
  std::set<uint16_t> available;                    // arrived or rebuildable
  std::vector<SentVideoPacket> mediaInOrder;
  size_t mediaBytes = 0, fecBytes = 0, lost = 0;
  for (const Transmission& t : sent) {
    // FEC packets count towards the overhead alone. They stay out of `media`, so B handing one on
    // as media would fail the test.
    if (t.packet.fec) {
      fecBytes += t.packet.payload.size();
      continue;
    }
    media[t.packet.seq] = t.packet.payload;
    mediaInOrder.push_back(t.packet);
    mediaBytes += t.packet.payload.size();
    if (t.arrived || rebuilt.count(t.packet.seq) > 0) available.insert(t.packet.seq);
    if (!t.arrived) ++lost;
  }
  std::printf("raw loss %.1f %%, residual loss %.1f %%, FEC overhead %.1f %% (%zu of %zu lost, "
              "%zu rebuildable)\n",
              100.0 * lost / media.size(), 100.0 * (media.size() - available.size()) / media.size(),
              100.0 * fecBytes / mediaBytes, lost, media.size(), rebuilt.size());
  // Without a single loss the comparisons below would pass without exercising FEC.
  EXPECT_GT(lost, 0u);

  const Handed handed = HandedOn(call);
  if (c.codec == ClipCodec::kVp8) {
    std::set<uint16_t> got;
    for (const auto& [seq, bytes] : handed.byNumber) {
      // This has to come before `media[seq]`, which would insert an empty entry for an unknown
      // number and hide that A never sent it.
      ASSERT_EQ(media.count(seq), 1u) << "nothing invented: " << seq;
      EXPECT_EQ(bytes, test::Vp8Data(media[seq])) << seq;
      got.insert(seq);
    }
    // Set equality checks both directions: a rebuildable packet that B did not deliver fails, and
    // so does a delivered one that should have been out of reach.
    EXPECT_EQ(got, available);
  } else {
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> expected;
    for (const test::SentUnit& unit : test::H264Units(mediaInOrder)) {
      bool whole = true;
      // The end test uses != on a 16-bit value so that a unit may cross the wrap: for 65534 to 1
      // the loop visits 65534, 65535, 0 and 1 and stops at 2. A <= test would visit nothing there.
      for (uint16_t seq = unit.first; seq != static_cast<uint16_t>(unit.last + 1); ++seq) {
        whole = whole && available.count(seq) > 0;
      }
      // A unit with even one unavailable fragment is not expected at all, because B hands on whole
      // units.
      if (whole) expected[{unit.first, unit.last}] = WithStartCode(unit.bytes);
    }
    // Equal sizes together with the lookup of each handed span below make the two sets of units
    // the same.
    EXPECT_EQ(handed.units.size(), expected.size());
    for (const auto& [span, bytes] : handed.units) {
      const auto it = expected.find(span);
      ASSERT_NE(it, expected.end()) << "nothing invented: " << span.first << "-" << span.second;
      EXPECT_EQ(bytes, it->second);
    }
  }
}

// Two codecs by three factors by four loss patterns, three random and one in bursts, give 24
// cases.
std::vector<FecCase> FecCases() {
  std::vector<FecCase> cases;
  for (ClipCodec codec : {ClipCodec::kVp8, ClipCodec::kH264}) {
    for (uint8_t factor : {51, 102, 153}) {
      for (double loss : {0.05, 0.10, 0.20}) cases.push_back({codec, factor, loss, false});
      cases.push_back({codec, factor, 0.10, true});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(VideoRtpInterop, VideoRtpInteropFec, ::testing::ValuesIn(FecCases()),
                         FecCaseName);

// ---- NACK ----

class VideoRtpInteropNack : public ::testing::TestWithParam<ClipCodec> {};

// B NACKs each gap in what it hands on (a unit counting from its first number), once.
TEST_P(VideoRtpInteropNack, EveryLossComesBackAndUnitsStayWhole) {
  const ClipCodec codec = GetParam();
  if (!ClipAvailable(codec)) GTEST_SKIP() << "ffmpeg with libvpx and libx264 is not installed";
  testbed::Impairment impairment;
  impairment.lossRate = 0.05;
  VideoCall call(impairment, 77);
  ASSERT_TRUE(call.ok);
  for (RtpRtcp* module : {call.a.module.get(), call.b.module.get()}) {
    ASSERT_EQ(module->SetNACKStatus(kNackRtcp), 0);
  }
  // A has to keep what it sent, or there would be nothing to resend when a NACK arrives.
  ASSERT_EQ(call.a.module->SetStorePacketsStatus(true, 1000), 0);
  // Read before the first frame goes out, this is the origin for the offsets below. Subtracting it
  // in 16 bits undoes the wrap: from 65530, number 4 is offset 10. Offsets stay unique while fewer
  // than 65536 numbers are used.
  const uint16_t firstSeq = call.a.module->SequenceNumber();
  std::set<uint16_t> asked;
  // Rescans all that B has handed on, so it can run repeatedly while frames are sent; `asked`
  // carries the memory from one run to the next.
  auto nackGaps = [&] {
    std::set<int64_t> present;  // unwrapped from the first number
    for (const auto& payload : call.b.callbacks.Payloads()) {
      if (payload.header.frameType == kFrameEmpty) continue;
      // Marks every number of a unit as present, not just its last. With 100 as the first number,
      // a unit from 103 to 105 has last = 5 and first = 5 - 2 = 3, so offsets 3, 4 and 5 are
      // entered.
      const int64_t last = static_cast<uint16_t>(payload.header.sequenceNumber - firstSeq);
      const int64_t first = last - static_cast<uint16_t>(payload.header.sequenceNumber -
                                                         payload.header.fuaFirstSequenceNumber);
      for (int64_t n = first; n <= last; ++n) present.insert(n);
    }
    if (present.empty()) return;
    std::vector<uint16_t> list;
    // The scan starts at 0, so a loss before the first delivery is found too, and it stops at the
    // highest number present, since a loss is visible only once something later was handed on.
    // With {0, 1, 4} present, 2 and 3 are asked for.
    for (int64_t n = 0; n < *present.rbegin(); ++n) {
      const uint16_t seq = static_cast<uint16_t>(firstSeq + n);
      // The insertion runs only for a missing number, and its result is true just the first time,
      // which keeps a number from being requested twice.
      if (present.count(n) == 0 && asked.insert(seq).second) list.push_back(seq);
    }
    if (!list.empty()) {
      // A fatal failure here leaves the lambda alone; the test body carries on and is still marked
      // as failed.
      ASSERT_EQ(call.b.module->SendNACK(list.data(), static_cast<uint16_t>(list.size())), 0);
    }
  };
  for (size_t i = 0; i < kFrames; ++i) ASSERT_TRUE(call.SendFrame(codec, i, nackGaps)) << i;
  // Time runs on after the last frame so that late gaps can still be requested and their resends
  // delivered.
  ASSERT_TRUE(call.Advance(200, nackGaps));

  // What happened to each number: its first transmission and its resends.
  std::map<uint16_t, std::vector<bool>> fates;
  std::vector<SentVideoPacket> firstTransmissions;
  for (const Transmission& t : Transmissions(call)) {
    std::vector<bool>& tries = fates[t.packet.seq];
    // An empty list means the number has not been seen yet. Transmissions are in sending order, so
    // index 0 of `tries` is the original packet and the rest are resends.
    if (tries.empty()) firstTransmissions.push_back(t.packet);
    tries.push_back(t.arrived);
  }
  const Handed handed = HandedOn(call);
  std::set<uint16_t> handedNumbers;
  for (const auto& [span, bytes] : handed.units) {
    for (uint16_t seq = span.first; seq != static_cast<uint16_t>(span.second + 1); ++seq) {
      handedNumbers.insert(seq);
    }
  }
  // Fragments of a unit that lost another fragment arrived but are handed on with the unit
  // only: asking for them again is what a receiver of whole units can do. A number is expected
  // back when every packet of its unit (VP8: itself) arrived at last.
  std::map<uint16_t, bool> comesBack;
  // Numbers of units in which some fragment was lost at first. A sibling that did arrive may
  // rightly be asked for, because B has not handed it on yet.
  std::set<uint16_t> keptWithALoss;
  auto arrivedAtLast = [&](uint16_t seq) {
    for (bool arrived : fates[seq]) {
      if (arrived) return true;
    }
    return false;
  };
  if (codec == ClipCodec::kH264) {
    for (const test::SentUnit& unit : test::H264Units(firstTransmissions)) {
      bool lossInUnit = false;
      bool whole = true;
      for (uint16_t seq = unit.first; seq != static_cast<uint16_t>(unit.last + 1); ++seq) {
        // Index 0 exists for each of these numbers, since the units are built from first
        // transmissions and each of those left an entry in `fates`.
        lossInUnit = lossInUnit || !fates[seq][0];
        whole = whole && arrivedAtLast(seq);
      }
      for (uint16_t seq = unit.first; seq != static_cast<uint16_t>(unit.last + 1); ++seq) {
        // The whole unit shares one verdict: a fragment that never arrived also holds back the
        // siblings that did.
        comesBack[seq] = whole;
        if (lossInUnit) keptWithALoss.insert(seq);
      }
    }
  } else {
    // A VP8 packet is handed on by itself, so its own arrival decides.
    for (const auto& [seq, tries] : fates) comesBack[seq] = arrivedAtLast(seq);
  }
  // Starting at -1 makes each loss count as unnoticeable if B handed on nothing; the minimum loss
  // count below then fails the test.
  int64_t highestHanded = -1;
  for (uint16_t seq : handedNumbers) {
    highestHanded = std::max<int64_t>(highestHanded, static_cast<uint16_t>(seq - firstSeq));
  }
  size_t lost = 0;
  size_t resendsLost = 0;
  for (const auto& [seq, tries] : fates) {
    // The original arrived, so a request is wrong unless a lost sibling kept its unit back.
    if (tries[0]) {
      EXPECT_TRUE(asked.count(seq) == 0 || keptWithALoss.count(seq) > 0)
          << "asked for " << seq << ", which arrived";
      continue;
    }
    if (static_cast<uint16_t>(seq - firstSeq) > highestHanded) continue;  // no later packet
    ++lost;
    EXPECT_EQ(asked.count(seq), 1u) << "lost " << seq << " was asked for";
    // Counts numbers that were never resent as well as those whose first resend was lost. It is
    // printed, not checked.
    if (tries.size() < 2 || !tries[1]) ++resendsLost;
    if (comesBack[seq]) {
      EXPECT_EQ(handedNumbers.count(seq), 1u) << "recovered " << seq;
    }
  }
  std::printf("%zu of %zu packets lost, %zu resends lost, %zu numbers asked for\n", lost,
              fates.size(), resendsLost, asked.size());
  // Guards against a run with so few losses that the loop above hardly tested recovery.
  EXPECT_GT(lost, 10u);
  // Whole units only, each as it was sent.
  if (codec == ClipCodec::kH264) {
    std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> sentUnits;
    // First transmissions describe the units completely even where the relay dropped them, because
    // they are recorded on A's side; resends would only repeat numbers.
    for (const test::SentUnit& unit : test::H264Units(firstTransmissions)) {
      sentUnits[{unit.first, unit.last}] = WithStartCode(unit.bytes);
    }
    for (const auto& [span, bytes] : handed.units) {
      const auto it = sentUnits.find(span);
      ASSERT_NE(it, sentUnits.end()) << span.first << "-" << span.second;
      EXPECT_EQ(bytes, it->second);
    }
  }
  // B's reports give the share of numbers since the report before that the relay let through
  // in no transmission: a resend that arrives counts as received (it is not old: it arrives
  // together with the packets that revealed its loss).
  std::vector<bool> neverArrived;  // by number offset from firstSeq
  for (const auto& [seq, tries] : fates) {
    const size_t offset = static_cast<uint16_t>(seq - firstSeq);
    // The map is ordered by raw number, so after a wrap large offsets come first. The vector
    // therefore grows on demand and never shrinks.
    if (neverArrived.size() <= offset) neverArrived.resize(offset + 1, false);
    neverArrived[offset] = !arrivedAtLast(seq);
  }
  // Offset of the last number covered by the preceding report; -1 lets the first interval begin at
  // offset 0.
  int64_t previous = -1;
  size_t reports = 0;
  for (const test::Tap::Sent& sent : call.b.tap->SentPackets()) {
    // The low five bits of the first RTCP byte hold the report block count, and a packet without a
    // block has no loss figure to check.
    if (!sent.rtcp || (sent.bytes[0] & 0x1F) == 0) continue;
    // A sender report (type 200) has 20 bytes of sender information after the 8-byte header, so
    // its first block starts at 28. Within a block the fraction lost is at byte 4 and the low half
    // of the highest sequence number at byte 10.
    const size_t block = sent.bytes[1] == 200 ? 28 : 8;
    const int64_t highest = static_cast<uint16_t>(test::Read16(sent.bytes, block + 10) - firstSeq);
    const int64_t expectedCount = highest - previous;
    // A report that brings no new numbers has no interval to measure, and an offset past the table
    // cannot be looked up. `previous` stays, so the next usable report covers the span.
    if (expectedCount <= 0 || static_cast<size_t>(highest) >= neverArrived.size()) continue;
    size_t lostInInterval = 0;
    for (int64_t n = previous + 1; n <= highest; ++n) lostInInterval += neverArrived[n] ? 1 : 0;
    // The fraction is in units of 1/256. Over 64 numbers one packet is worth 4, so three losses
    // predict 12, and the tolerance of two packets plus one for rounding accepts 3 to 21.
    const double onePacket = 256.0 / static_cast<double>(expectedCount);
    EXPECT_NEAR(sent.bytes[block + 4], onePacket * static_cast<double>(lostInInterval),
                2 * onePacket + 1)
        << "report " << reports;
    previous = highest;
    ++reports;
  }
  // The loop skips unusable reports, so without this it could pass having compared none.
  EXPECT_GE(reports, 3u);
}

INSTANTIATE_TEST_SUITE_P(VideoRtpInterop, VideoRtpInteropNack,
                         ::testing::Values(ClipCodec::kVp8, ClipCodec::kH264),
                         [](const ::testing::TestParamInfo<ClipCodec>& info) {
                           return std::string(info.param == ClipCodec::kVp8 ? "Vp8" : "H264");
                         });

// ---- Threads ----

class QuietRemb : public RemoteBitrateObserver {
 public:
  void UpdateBitrateEstimate(uint32_t, uint32_t) override {}
};

class QuietEncoder : public BitrateObserver {
 public:
  void OnNetworkChanged(uint32_t, uint8_t, uint32_t) override {}
};

// The socket threads, a process thread and an encoding thread on two video modules with FEC,
// NACK, REMB, an estimator and a bitrate controller, with API calls from the test's thread.
TEST(VideoRtpInterop, SocketProcessAndEncodingThreadsShareTheModules) {
  RtpSystemClock clock;
  QuietRemb remb;
  RemoteBitrateEstimatorImpl estimator(&remb);
  std::unique_ptr<BitrateController> controller =
      BitrateController::CreateBitrateController(Clock::GetRealTimeClock(), true);
  QuietEncoder encoderObserver;
  controller->SetBitrateObserver(&encoderObserver, 500000, 50000, 2000000);
  // The estimator, controller and this observer are declared before the two sides, so they are
  // destroyed after the modules that hold pointers to them.
  std::unique_ptr<RtcpBandwidthObserver> bandwidth = controller->CreateRtcpBandwidthObserver();
  // A sends and holds the controller's observer; B receives into the estimator.
  struct Slots {
    RemoteBitrateEstimator* estimator;
    RtcpBandwidthObserver* bandwidth;
  };
  Slots sender{nullptr, bandwidth.get()};
  Slots receiver{&estimator, nullptr};
  // The lambda captures nothing, and what differs between the sides comes in through `context`.
  // One function thus configures both A and B.
  auto configure = [](RtpRtcp::Configuration& c, void* context) {
    c.remoteBitrateEstimator = static_cast<Slots*>(context)->estimator;
    if (static_cast<Slots*>(context)->bandwidth != nullptr) {
      c.bandwidthCallback = static_cast<Slots*>(context)->bandwidth;
    }
  };
  test::UdpSide a(1, /*audio=*/false, clock, 11, configure, &sender);
  test::UdpSide b(2, /*audio=*/false, clock, 22, configure, &receiver);
  for (test::UdpSide* side : {&a, &b}) {
    test::RegisterVideoPayloads(*side->module);
    side->module->SetNACKStatus(kNackRtcp);
    side->module->SetStorePacketsStatus(true, 400);
    side->module->SetREMBStatus(true);
  }
  const std::vector<uint16_t> ports = test::FreePorts(4, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 4u);
  ASSERT_TRUE(a.Listen(ports[0]));
  ASSERT_TRUE(b.Listen(ports[2]));
  // Each side sends straight to the other's port, with no relay to drop packets on purpose.
  ASSERT_EQ(a.udp->InitializeSendSockets("127.0.0.1", ports[2]), 0);
  ASSERT_EQ(b.udp->InitializeSendSockets("127.0.0.1", ports[0]), 0);
  ASSERT_EQ(a.module->SetGenericFECStatus(true, test::kRedPayloadType, test::kUlpfecPayloadType),
            0);
  a.module->SetSendingStatus(true);
  b.module->SetSendingStatus(true);
  std::atomic<bool> running{true};
  std::thread process([&] {
    // There is no sleep, so processing overlaps the other threads as often as possible.
    while (running.load()) {
      a.module->Process();
      b.module->Process();
      controller->Process();
      std::this_thread::yield();
    }
  });
  // Hides the file's 300: this test needs overlapping calls, not a long clip.
  constexpr int kFrames = 60;
  std::thread encoder([&] {
    // Frames 0, 20 and 40 are key frames. The timestamp advances by 3000, a 30th of a second at 90
    // kHz, but the loop does not wait between frames.
    for (int i = 0; i < kFrames; ++i) {
      const uint32_t timestamp = 3000u * static_cast<uint32_t>(i);
      RTPVideoHeader header{};
      header.codec = kRTPVideoVP8;
      header.codecHeader.VP8.InitRTPVideoHeaderVP8();
      const std::vector<uint8_t> frame = test::Vp8Frame(3000 + 100 * i, i % 20 == 0, i);
      a.module->SendOutgoingData(i % 20 == 0 ? kVideoFrameKey : kVideoFrameDelta,
                                 test::kVp8PayloadType, timestamp, frame.data(),
                                 static_cast<uint32_t>(frame.size()), nullptr, &header);
      test::SendH264Picture(*a.module, timestamp, {test::H264Unit(2500, 0x41, i)});
    }
  });
  // API calls meanwhile.
  for (int i = 0; i < 20; ++i) {
    // The settings change on each pass, the factor from 0 to 190 and the last field through 1, 2
    // and 3, while the encoder thread may be sending.
    const FecParameters params{i * 10, false, 1 + i % 3};
    a.module->SetFecParameters(&params, &params);
    a.module->SetSelectiveRetransmissions(static_cast<uint8_t>(i % 8));
    // FEC goes off halfway, so the switch itself can meet packets in flight.
    if (i == 10) {
      a.module->SetGenericFECStatus(false, test::kRedPayloadType, test::kUlpfecPayloadType);
    }
    uint8_t fraction = 0;
    uint32_t cumulative = 0, extended = 0, jitter = 0, bitrate = 0;
    b.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter);
    b.module->EstimatedReceiveBandwidth(&bitrate);
    b.module->SendRTCP(kRtcpFlagReport);
    // The number is simply the loop index, whether or not A ever sent it, so A may have to handle
    // requests it cannot serve.
    uint16_t lost = static_cast<uint16_t>(i);
    b.module->SendNACK(&lost, 1);
    b.module->RequestKeyFrame();
    uint32_t total = 0, video = 0, fec = 0, nack = 0;
    a.module->BitrateSent(&total, &video, &fec, &nack);
    controller->AvailableBandwidth(&bitrate);
  }
  encoder.join();
  // The process thread must still run during this wait. EXPECT is used because an early return
  // would destroy a joinable thread, which ends the program.
  EXPECT_TRUE(b.callbacks.WaitFor([&] { return b.callbacks.Payloads().size() >= kFrames; }));
  // The flag has to fall before the join, or the process loop would never finish.
  running = false;
  process.join();
}

}  // namespace
}  // namespace tessaromedia
