#include "module/rtp_rtcp/source/RTPReceiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "module/rtp_rtcp/source/RtpReceiveSequence.h"
#include "module/rtp_rtcp/test/ModulePair.h"
#include "module/rtp_rtcp/test/SequenceSweep.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using test::ModulePair;
using testbed::BuildRtp;
using testbed::RtpFields;

// Feeds crafted RTP to module B of a pair (of video modules, with the video payloads, when not
// `audio`).
struct Receiver {
  explicit Receiver(bool audio = true) : pair(audio) {
    if (!audio) test::RegisterVideoPayloads(*pair.b);
  }
  int32_t Feed(const RtpFields& fields) {
    const std::vector<uint8_t> bytes = BuildRtp(fields);
    return pair.b->IncomingPacket(bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
  int32_t Pcmu(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint8_t fill = 1) {
    RtpFields fields;
    fields.payloadType = 0;
    fields.sequenceNumber = seq;
    fields.timestamp = timestamp;
    fields.ssrc = ssrc;
    fields.payload.assign(160, fill);
    return Feed(fields);
  }

  struct Figures {
    uint8_t fraction = 0;
    uint32_t cumulative = 0;
    uint32_t extended = 0;
    uint32_t jitter = UINT32_MAX;  // UINT32_MAX when B gives no report
  };
  // B's figures once it has sent a report.
  Figures AfterAReport() {
    Figures figures;
    if (pair.b->SendRTCP(kRtcpFlagReport) != 0) return figures;
    uint32_t jitter = 0;
    if (pair.b->StatisticsRTP(&figures.fraction, &figures.cumulative, &figures.extended, &jitter) ==
        0) {
      figures.jitter = jitter;
    }
    return figures;
  }
  uint32_t JitterAfterAReport() { return AfterAReport().jitter; }
  // A packet of `ssrc` `atMs` after the pair's start (the clock moved there first).
  int32_t PcmuAt(uint32_t atMs, uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint8_t fill = 1,
                 bool marker = false) {
    pair.clock.AdvanceMs(atMs - nowMs);
    nowMs = atMs;
    RtpFields fields;
    fields.marker = marker;
    fields.payloadType = 0;
    fields.sequenceNumber = seq;
    fields.timestamp = timestamp;
    fields.ssrc = ssrc;
    fields.payload.assign(160, fill);
    return Feed(fields);
  }
  Figures AfterAReportAt(uint32_t atMs) {
    pair.clock.AdvanceMs(atMs - nowMs);
    nowMs = atMs;
    return AfterAReport();
  }
  uint32_t PacketsCounted() {
    uint32_t bytes = 0;
    uint32_t packets = 0;
    pair.b->DataCountersRTP(nullptr, nullptr, &bytes, &packets);
    return packets;
  }

  ModulePair pair;
  uint32_t nowMs = 0;  // of PcmuAt, since the start
};

// A sender's stream as it goes out: 20 ms packets of 160 timestamp units.
struct SentStream {
  uint32_t ssrc = 0x77;
  uint16_t seq = 1000;
  uint32_t timestamp = 160000;
  uint32_t atMs = 0;
  // Sends the next `count` packets into `r`, 20 ms apart (payload byte 1).
  void Send(Receiver& r, int count) {
    for (int i = 0; i < count; ++i) r.PcmuAt(atMs += 20, ssrc, seq++, timestamp += 160);
  }
  // `count` numbers and 20 ms each pass with nothing arriving.
  void Lose(int count) {
    seq = static_cast<uint16_t>(seq + count);
    timestamp += 160u * static_cast<uint32_t>(count);
    atMs += 20u * static_cast<uint32_t>(count);
  }
};

TEST(RTPReceiver, DeliversPayloadsAndAnnouncesTheStreamOnce) {
  Receiver r;
  for (uint16_t i = 0; i < 3; ++i) {
    ASSERT_EQ(r.Pcmu(0x1234, 10 + i, 160u * i, static_cast<uint8_t>(i)), 0);
  }
  const auto payloads = r.pair.callbacksB.Payloads();
  ASSERT_EQ(payloads.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(payloads[i].bytes, std::vector<uint8_t>(160, static_cast<uint8_t>(i)));
    EXPECT_EQ(payloads[i].header.timestamp, 160u * i);
    EXPECT_EQ(payloads[i].header.sequenceNumber, 10 + i);
  }
  EXPECT_EQ(r.pair.callbacksB.Events("ssrc"), std::vector<std::string>{"ssrc 4660"});
  EXPECT_EQ(r.pair.callbacksB.Events("packet"), std::vector<std::string>{"packet 0"});
  EXPECT_EQ(r.pair.callbacksB.Events("decoder").size(), 1u);
  EXPECT_EQ(r.pair.b->RemoteSSRC(), 0x1234u);
  EXPECT_EQ(r.pair.b->RemoteTimestamp(), 320u);
}

TEST(RTPReceiver, RefusesHostilePacketsWithoutReadingPastThem) {
  Receiver r;
  ASSERT_EQ(r.Pcmu(0x1234, 1, 0), 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> header = BuildRtp({false, 0, 2, 160, 0x1234, {}, {}, 0, {}});
  auto with = [&](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  std::vector<uint8_t> padOnly = header;
  padOnly[0] |= 0x20;
  padOnly.push_back(0);  // P bit with a padding length of 0
  std::vector<uint8_t> padPast = header;
  padPast[0] |= 0x20;
  padPast.insert(padPast.end(), {1, 2, 3, 200});
  std::vector<uint8_t> extensionPast = header;
  extensionPast[0] |= 0x10;
  extensionPast.insert(extensionPast.end(), {0xBE, 0xDE, 0x00, 0x20, 0x10, 0, 0, 0});
  const Case cases[] = {
      {"eleven bytes", std::vector<uint8_t>(header.begin(), header.begin() + 11)},
      {"fifteen CSRCs announced, none present", with(header, 0, 0x8F)},
      {"extension longer than the packet", extensionPast},
      {"padding longer than the packet", padPast},
      {"padding length 0", padOnly},
      {"version 3", with(header, 0, 0xC0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.pair.b->IncomingPacket(c.bytes.data(), static_cast<uint16_t>(c.bytes.size())), -1);
  }
  EXPECT_EQ(r.pair.callbacksB.Payloads().size(), 1u);
}

TEST(RTPReceiver, StatisticsCountLossAcrossTheSequenceWrap) {
  Receiver r;
  // 65530 .. 65535, 0 .. 9 with 65534 and 3 missing: 14 of 16 arrived.
  uint32_t timestamp = 0xFFFFF000u;
  for (uint32_t seq = 65530; seq < 65536 + 10; ++seq) {
    const uint16_t s = static_cast<uint16_t>(seq);
    if (s != 65534 && s != 3) {
      ASSERT_EQ(r.Pcmu(0x77, s, timestamp), 0);
    }
    timestamp += 160;
  }
  uint8_t fraction = 0;
  uint32_t cumulative = 0;
  uint32_t extended = 0;
  uint32_t jitter = 0;
  EXPECT_EQ(r.pair.b->StatisticsRTP(&fraction, &cumulative, &extended, &jitter), -1)
      << "before the first report";
  // Once the missing packets can no longer come reordered.
  r.pair.clock.AdvanceMs(RtpReceiveSequence::kGapConfirmMs);
  ASSERT_EQ(r.pair.b->SendRTCP(kRtcpFlagReport), 0);
  ASSERT_EQ(r.pair.b->StatisticsRTP(&fraction, &cumulative, &extended, &jitter), 0);
  EXPECT_EQ(cumulative, 2u);
  EXPECT_EQ(extended, 65536u + 9);
  EXPECT_EQ(fraction, 2 * 256 / 16);
  EXPECT_EQ(r.pair.callbacksB.Payloads().size(), 14u);
}

// Every packet taken is counted once, as it arrives: reordered and late packets never raise the
// loss, and a stream's last packet after a loss counts.
TEST(RTPReceiver, ReorderedAndLatePacketsAreCountedOnceAsTheyArrive) {
  struct Case {
    const char* what;
    std::vector<int> order;  // numbers after the stream's 0 .. 16, in the order they arrive
    uint32_t lost;
    uint32_t extended;
  };
  const Case cases[] = {
      {"3, 2, 1", {19, 18, 17}, 0, 19},
      {"4, 3, 2, 1", {20, 19, 18, 17}, 0, 20},
      {"one lost, then 3, 2", {19, 18}, 1, 19},
      {"the last after a loss", {18}, 1, 18},
      {"the last two after a loss, reordered", {19, 18, 21, 20, 23}, 2, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    for (uint16_t seq = 0; seq <= 16; ++seq) ASSERT_EQ(r.Pcmu(0x77, seq, 160u * seq), 0);
    for (int seq : c.order) {
      ASSERT_EQ(r.Pcmu(0x77, static_cast<uint16_t>(seq), 160u * static_cast<uint32_t>(seq)), 0);
    }
    // A last packet after a loss shows once nothing contradicted it for a while.
    r.pair.clock.AdvanceMs(RtpReceiveSequence::kGapConfirmMs);
    const Receiver::Figures figures = r.AfterAReport();
    EXPECT_EQ(figures.cumulative, c.lost);
    EXPECT_EQ(figures.extended, c.extended);
    EXPECT_EQ(r.PacketsCounted(), 17 + c.order.size());
  }
}

// The seeded sweep of arrival orders (loss, reordering up to 20 deep across reports and the wrap,
// duplicates, pauses, outages, restarts and spoofed packets while the stream goes on) through the
// receiver: packets delivered and counted, and the report figures, as the reference of RFC 3550
// with the receiver's departures gives them.
TEST(RTPReceiver, FiguresFollowRfc3550OverASweepOfArrivalOrders) {
  struct ThroughTheModule {
    bool Feed(const test::SweepStep& step) {
      AdvanceTo(step.packet.atMs);
      RtpFields fields;
      fields.marker = step.marker;
      fields.payloadType = 0;
      fields.sequenceNumber = step.packet.seq;
      fields.timestamp = step.packet.timestamp;
      fields.ssrc = step.packet.ssrc;
      fields.payload.assign(160, 1);
      return r->Feed(fields) == 0;
    }
    uint32_t Counted() { return static_cast<uint32_t>(r->pair.callbacksB.Payloads().size()); }
    std::optional<uint32_t> Received() const { return std::nullopt; }
    test::SweepReport Report(uint32_t atMs) {
      AdvanceTo(atMs);
      const Receiver::Figures figures = r->AfterAReport();
      return {figures.fraction, figures.cumulative, figures.extended};
    }
    void AdvanceTo(uint32_t atMs) {
      if (started) r->pair.clock.AdvanceMs(atMs - nowMs);
      started = true;
      nowMs = atMs;
    }
    std::unique_ptr<Receiver> r = std::make_unique<Receiver>();
    bool started = false;
    uint32_t nowMs = 0;
  };
  const test::SweepResult result = test::RunSequenceSweep(
      20240612, 1000, test::SweepLimitsOfTheReceiver(), [] { return ThroughTheModule(); });
  std::printf("sweep through the receiver: %s\n", result.Summary().c_str());
  for (const std::string& mismatch : result.faults.first) std::printf("  %s\n", mismatch.c_str());
  for (const std::string& moved : result.firstMoved) std::printf("  moved: %s\n", moved.c_str());
  EXPECT_EQ(result.faults.streams, 0u);
  EXPECT_EQ(result.spoofedTakenAway, 0u);
  EXPECT_EQ(result.movedByAwaySpoofs, 0u);
  EXPECT_GT(result.streamsWithOnlyAwaySpoofs, 100u);
}

// The stream moves only when its own numbers stop coming: a restart at new numbers, new
// timestamps or a new source is followed within a few packets of the old stream's last, the
// packets it held meanwhile delivered then, and counted from there. (Numbers less than
// MAX_DROPOUT ahead whose timestamps go on are the stream going on after a loss.)
TEST(RTPReceiver, ARestartIsFollowedWithinAFewPacketsOnceTheStreamStops) {
  struct Case {
    const char* what;
    int32_t seqStep;  // of the new stream's first number from the old one's next
    uint32_t timestampStep;
    bool newSource;
  };
  const Case cases[] = {
      {"new numbers 5000 ahead", 5000, 0, false},
      {"new numbers 1000 ahead, new timestamps", 1000, 0x12345678u, false},
      {"new numbers 5000 behind", -5000, 0, false},
      {"new timestamps half the range on", 0, 0x80000000u, false},
      {"a new source", 37, 0x1234, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    SentStream s;
    s.Send(r, 100);
    s.seq = static_cast<uint16_t>(s.seq + c.seqStep);
    s.timestamp += c.timestampStep;
    if (c.newSource) s.ssrc = 0x99;
    size_t followedAfter = 0;
    for (int i = 1; i <= 20; ++i) {
      s.Send(r, 1);
      if (followedAfter == 0 && r.pair.callbacksB.Payloads().size() > 100) followedAfter = i;
    }
    EXPECT_GE(followedAfter, 1u);
    EXPECT_LE(followedAfter, 8u) << "packets of the new stream before it was followed";
    ASSERT_EQ(r.pair.callbacksB.Payloads().size(), 120u) << "held packets delivered";
    EXPECT_EQ(r.pair.callbacksB.Payloads().back().header.sequenceNumber,
              static_cast<uint16_t>(s.seq - 1));
    EXPECT_EQ(r.pair.b->RemoteSSRC(), s.ssrc);
    const Receiver::Figures figures = r.AfterAReportAt(s.atMs + 600);
    EXPECT_EQ(figures.cumulative, 0u);
    EXPECT_EQ(figures.fraction, 0);
    EXPECT_EQ(figures.extended, static_cast<uint16_t>(s.seq - 1)) << "counted from the restart";
    EXPECT_EQ(figures.jitter, 0u);
  }
}

// Spoofed packets of the followed source (or of another) while the stream goes on at its own
// numbers: pairs behind it with newer timestamps, singles ahead with timestamps seconds on, runs
// of ten far ahead or behind, another source's run; with and without marker, once or again and
// again. None reaches the consumer, and the stream's figures (loss, highest number, jitter,
// packets counted, its source) are those of the same stream without them.
TEST(RTPReceiver, SpoofsAwayFromTheStreamNeitherReachTheConsumerNorMoveItsFigures) {
  struct Spoof {
    const char* what;
    int32_t distance;        // of its first number from the stream's newest
    int packets;             // in sequence
    uint32_t timestampStep;  // from the stream's newest timestamp
    bool otherSource;
    bool marker;
    int times;  // 140 ms apart
  };
  const Spoof spoofs[] = {
      {"a pair 3 behind, half a step newer", -3, 2, 80, false, false, 1},
      {"a pair 100 behind, newer, marked", -100, 2, 80, false, true, 3},
      {"a pair 255 behind, newer", -255, 2, 80, false, false, 1},
      {"one 10 ahead, 1 s on", 10, 1, 8000, false, true, 1},
      {"one 64 ahead, 1 s on, again and again", 64, 1, 8000, false, false, 3},
      {"one 255 ahead, 10 s on", 255, 1, 80000, false, true, 1},
      {"one 20 ahead, a quarter of the range on", 20, 1, 0x40000000u, false, false, 1},
      {"one 20 ahead, a quarter of the range behind", 20, 1, 0xC0000000u, false, false, 1},
      {"a pair 256 ahead, newer", 256, 2, 80, false, false, 1},
      {"a pair 2000 ahead, a step on", 2000, 2, 160, false, false, 3},
      {"ten 1000 ahead, newer", 1000, 10, 80, false, true, 1},
      {"ten 1000 behind, newer", -1000, 10, 80, false, false, 1},
      {"ten 30000 ahead", 30000, 10, 80, false, true, 1},
      {"another source's ten in sequence", 5000, 10, 80, true, false, 3},
  };
  // The stream, with `spoof` sent between two of its packets (when `sent`) once it went on for a
  // while.
  const auto run = [](const Spoof& spoof, bool sent, Receiver& r) {
    SentStream s;
    s.Send(r, 1100);
    r.AfterAReportAt(s.atMs + 5);
    s.Send(r, 50);
    for (int t = 0; t < spoof.times; ++t) {
      const uint16_t newest = static_cast<uint16_t>(s.seq - 1);
      for (int i = 0; sent && i < spoof.packets; ++i) {
        r.PcmuAt(s.atMs + 1 + static_cast<uint32_t>(i), spoof.otherSource ? 0x5A5A : s.ssrc,
                 static_cast<uint16_t>(newest + spoof.distance + i),
                 s.timestamp + spoof.timestampStep + 160u * static_cast<uint32_t>(i),
                 /*fill=*/0xEE, spoof.marker);
      }
      s.Send(r, 7);
    }
    s.Send(r, 150);
    return r.AfterAReportAt(s.atMs + 600);
  };
  for (const Spoof& spoof : spoofs) {
    SCOPED_TRACE(spoof.what);
    Receiver clean;
    const Receiver::Figures without = run(spoof, /*sent=*/false, clean);
    ASSERT_EQ(without.cumulative, 0u);
    Receiver r;
    const Receiver::Figures figures = run(spoof, /*sent=*/true, r);
    size_t spoofed = 0;
    for (const auto& payload : r.pair.callbacksB.Payloads()) spoofed += payload.bytes[0] == 0xEE;
    EXPECT_EQ(spoofed, 0u) << "spoofed payloads delivered";
    EXPECT_EQ(r.pair.callbacksB.Payloads().size(), clean.pair.callbacksB.Payloads().size());
    EXPECT_EQ(figures.fraction, without.fraction);
    EXPECT_EQ(figures.cumulative, without.cumulative);
    EXPECT_EQ(figures.extended, without.extended);
    EXPECT_EQ(figures.jitter, without.jitter);
    EXPECT_EQ(r.PacketsCounted(), clean.PacketsCounted());
    EXPECT_EQ(r.pair.b->RemoteSSRC(), 0x77u);
  }
}

// Numbers just before the stream's first may be its own packets reordered at its start, but not
// once the stream has gone on for a while: spoofs there, seconds in (while the stream is still
// younger than the late packets' reach), neither reach the consumer nor hide the stream's loss,
// whatever their timestamps.
TEST(RTPReceiver, NumbersBeforeTheStreamsFirstAreNotTakenOnceItHasGoneOn) {
  struct Case {
    const char* what;
    int32_t timestampStep;  // from the stream's first timestamp, per number before it
    bool fromNewest;        // the timestamp counted from the stream's newest instead
    int packets;            // at 1, 2, ... numbers before the first
  };
  const Case cases[] = {
      {"one, the timestamp its number implies", -160, false, 1},
      {"64, the timestamps their numbers imply", -160, false, 64},
      {"a pair, the newest timestamp", 0, true, 2},
      {"ten, a second behind the newest", -8000, true, 10},
      {"64, a step on from the newest", 160, true, 64},
  };
  for (const uint32_t secondsIn : {2u, 4u, 15u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(secondsIn) + " s in");
      const auto run = [&](bool spoofed, Receiver& r) {
        SentStream s;
        s.seq = 65500;  // the stream crosses the wrap
        const uint16_t first = s.seq;
        const uint32_t firstTimestamp = s.timestamp + 160;
        s.Send(r, 20);
        for (uint32_t sent = 20; sent < secondsIn * 50; sent += 10) {
          s.Lose(1);
          s.Send(r, 9);
        }
        for (int k = 1; spoofed && k <= c.packets; ++k) {
          const uint32_t from = c.fromNewest ? s.timestamp : firstTimestamp;
          r.PcmuAt(s.atMs + 1, s.ssrc, static_cast<uint16_t>(first - k),
                   from + static_cast<uint32_t>(c.timestampStep * k), /*fill=*/0xEE);
        }
        s.Send(r, 50);
        return r.AfterAReportAt(s.atMs + 600);
      };
      Receiver clean;
      const Receiver::Figures without = run(false, clean);
      ASSERT_GT(without.cumulative, 0u);
      Receiver r;
      const Receiver::Figures figures = run(true, r);
      size_t spoofed = 0;
      for (const auto& payload : r.pair.callbacksB.Payloads()) spoofed += payload.bytes[0] == 0xEE;
      EXPECT_EQ(spoofed, 0u) << "spoofed payloads delivered";
      EXPECT_EQ(figures.cumulative, without.cumulative);
      EXPECT_EQ(figures.fraction, without.fraction);
      EXPECT_EQ(figures.extended, without.extended);
    }
  }
  // The stream's own first packets reordered at its start are still taken.
  Receiver r;
  r.PcmuAt(20, 0x77, 1001, 160320);
  r.PcmuAt(21, 0x77, 1000, 160160);
  r.PcmuAt(40, 0x77, 1002, 160480);
  EXPECT_EQ(r.pair.callbacksB.Payloads().size(), 3u);
  EXPECT_EQ(r.AfterAReportAt(700).cumulative, 0u);
}

// A real outage: the stream resumes at the numbers its timestamps and the time passed account
// for. Its gap is lost up to MAX_DROPOUT, as RFC 3550 A.1 and A.3 count it (a gap that leaves the
// next number MAX_DROPOUT ahead or more re-synchronises), and the loss counted before stays.
TEST(RTPReceiver, AnOutageIsCountedAsLossAndKeepsTheLossBefore) {
  constexpr int kLostBefore = 3;
  constexpr int kResumed = 100;
  for (const int outage : {50, 255, 256, 1000, 2998, 2999, 5000}) {
    SCOPED_TRACE(outage);
    Receiver r;
    SentStream s;
    s.Send(r, 100);
    for (int i = 0; i < kLostBefore; ++i) {
      s.Lose(1);
      s.Send(r, 10);
    }
    const Receiver::Figures before = r.AfterAReportAt(s.atMs + 600);
    ASSERT_EQ(before.cumulative, static_cast<uint32_t>(kLostBefore));
    s.Lose(outage);
    s.Send(r, kResumed);
    const Receiver::Figures after = r.AfterAReportAt(s.atMs + 600);
    // A.1: the first number after the outage is outage + 1 ahead of the highest.
    const bool lostAsGap = outage + 1 < 3000;
    EXPECT_EQ(after.cumulative, kLostBefore + (lostAsGap ? outage : 0));
    EXPECT_EQ(after.fraction, lostAsGap ? (outage << 8) / (outage + kResumed) : 0);
    EXPECT_EQ(after.extended & 0xFFFF, static_cast<uint16_t>(s.seq - 1));
    EXPECT_EQ(r.pair.callbacksB.Payloads().size(), 130u + kResumed);
  }
}

// A sender that stops for seconds to minutes with its numbers going on by one (muted audio, a
// paused camera), or whose packets a drop-out loses while its numbers and timestamps go on with
// the time; audio of 20 ms packets and video of three packets a 40 ms frame, across the wrap.
// Every resumed packet reaches the consumer as it comes, the report after the resumption counts
// just the numbers lost (RFC 3550 A.3, over the interval from the report before), and the steady
// stream's jitter stays 0.
TEST(RTPReceiver, PausesAndOutagesResumeAtOnceCountingJustTheNumbersLost) {
  struct Case {
    bool video;
    uint32_t pauseMs;  // nothing sent, the timestamps going on with the time
    int lost;          // numbers lost in a drop-out
  };
  const Case cases[] = {{false, 1000, 0}, {false, 60000, 0}, {false, 600000, 0},
                        {true, 1000, 0},  {true, 60000, 0},  {true, 600000, 0},
                        {true, 0, 50},    {true, 0, 2998}};
  constexpr uint16_t kFirst = 65400;
  constexpr int kEachSide = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video ? "video" : "audio") + ", pause " +
                 std::to_string(c.pauseMs) + " ms, lost " + std::to_string(c.lost));
    Receiver r(!c.video);
    const int perFrame = c.video ? 3 : 1;
    const uint32_t frameMs = c.video ? 40 : 20;
    const uint32_t rate = c.video ? 90000 : 8000;
    uint16_t seq = kFirst;
    uint32_t timestamp = 0xFFFF0000u;
    uint32_t atMs = 20;
    int inFrame = 0;
    int late = 0;
    // The sender's next packet; it reaches B when `arrives`.
    const auto send = [&](bool arrives) {
      if (arrives) {
        RtpFields fields;
        fields.payloadType = c.video ? test::kI420PayloadType : 0;
        fields.sequenceNumber = seq;
        fields.timestamp = timestamp;
        fields.ssrc = 0x77;
        fields.marker = c.video && inFrame + 1 == perFrame;
        fields.payload.assign(160, 1);
        r.pair.clock.AdvanceMs(atMs - r.nowMs);
        r.nowMs = atMs;
        const size_t delivered = r.pair.callbacksB.Payloads().size();
        r.Feed(fields);
        if (r.pair.callbacksB.Payloads().size() != delivered + 1) ++late;
      }
      ++seq;
      if (++inFrame == perFrame) {
        inFrame = 0;
        timestamp += rate * frameMs / 1000;
        atMs += frameMs;
      }
    };
    for (int i = 0; i < kEachSide; ++i) send(true);
    r.AfterAReportAt(r.nowMs + 5);
    atMs += c.pauseMs;
    timestamp += static_cast<uint32_t>(uint64_t{c.pauseMs} * rate / 1000);
    for (int i = 0; i < c.lost; ++i) send(false);
    const int lateBefore = late;
    for (int i = 0; i < kEachSide; ++i) send(true);
    const Receiver::Figures after =
        r.AfterAReportAt(r.nowMs + RtpReceiveSequence::kGapConfirmMs);
    EXPECT_EQ(lateBefore, 0);
    EXPECT_EQ(late, 0) << "resumed packets held back";
    EXPECT_EQ(after.cumulative, static_cast<uint32_t>(c.lost));
    EXPECT_EQ(after.fraction, (c.lost << 8) / (c.lost + kEachSide));
    EXPECT_EQ(after.extended, uint32_t{kFirst} + 2 * kEachSide + c.lost - 1);
    EXPECT_EQ(after.jitter, 0u);
  }
}

// Reordering alone never shows as loss: a report taken while a reordered run is still coming in
// leaves its gap out on both sides, so neither that report nor the next counts a packet lost.
TEST(RTPReceiver, ReorderingAcrossAReportShowsNoLoss) {
  struct Case {
    int depth;         // the packet `depth` numbers on comes first, then those before it
    int beforeReport;  // of those before it
  };
  const Case cases[] = {{1, 0}, {2, 1}, {5, 2}, {5, 4}, {20, 0}, {20, 10}, {20, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " deep, " + std::to_string(c.beforeReport) +
                 " before the report");
    Receiver r;
    SentStream s;
    s.Send(r, 100);
    r.AfterAReportAt(s.atMs + 5);
    const uint16_t first = s.seq;
    const uint32_t stamp = s.timestamp;
    const auto send = [&](int k) {
      r.PcmuAt(s.atMs += 20, s.ssrc, static_cast<uint16_t>(first + k),
               stamp + 160u * static_cast<uint32_t>(k + 1));
    };
    send(c.depth);
    for (int k = 0; k < c.beforeReport; ++k) send(k);
    const Receiver::Figures during = r.AfterAReportAt(s.atMs + 5);
    for (int k = c.beforeReport; k < c.depth; ++k) send(k);
    s.seq = static_cast<uint16_t>(first + c.depth + 1);
    s.timestamp = stamp + 160u * static_cast<uint32_t>(c.depth + 1);
    s.Send(r, 50);
    const Receiver::Figures after = r.AfterAReportAt(s.atMs + 600);
    EXPECT_EQ(during.fraction, 0);
    EXPECT_EQ(during.cumulative, 0u);
    EXPECT_EQ(after.fraction, 0);
    EXPECT_EQ(after.cumulative, 0u);
    EXPECT_EQ(after.extended, static_cast<uint16_t>(s.seq - 1));
  }
}

// Timestamps from the network may jump anywhere: a sender whose timestamps jump by half the range
// either way, its numbers going on, is followed across each jump, and the jitter of its steady
// stream stays 0.
TEST(RTPReceiver, JitterSkipsTimestampJumpsOfHalfTheRange) {
  Receiver r;
  SentStream s;
  s.Send(r, 20);
  s.timestamp += 0x80000000u;
  s.Send(r, 20);
  s.timestamp += 0x80000000u;
  s.Send(r, 20);
  EXPECT_EQ(r.pair.callbacksB.Payloads().size(), 60u);
  EXPECT_EQ(r.JitterAfterAReport(), 0u);
}

// A consumer that holds every other payload (waiting for its decoder) does not make a steady
// stream jittery: the statistics take each packet's arrival, not the end of its handling.
TEST(RTPReceiver, JitterIsTakenAtArrivalNotAfterTheConsumerHeldThePacket) {
  Receiver r;
  uint16_t seq = 1;
  r.pair.callbacksB.whilePayloadHandled = [&] {
    if (seq % 2 == 0) r.pair.clock.AdvanceMs(15);
  };
  for (uint32_t i = 0; i < 40; ++i, ++seq) {
    const uint32_t before = r.pair.clock.TimeInMilliseconds();
    ASSERT_EQ(r.Pcmu(0x99, seq, 160 * i), 0);
    // The next packet arrives 20 ms after this one did, however long this one was held.
    r.pair.clock.AdvanceMs(20 - (r.pair.clock.TimeInMilliseconds() - before));
  }
  ASSERT_EQ(r.pair.callbacksB.Payloads().size(), 40u);
  EXPECT_EQ(r.JitterAfterAReport(), 0u);
}

TEST(RTPReceiver, TimeoutFiresOnceAndKeepaliveLeavesTheStatistics) {
  Receiver r;
  ASSERT_EQ(r.pair.b->SetPacketTimeout(500, 0), 0);
  for (uint16_t i = 0; i < 5; ++i) ASSERT_EQ(r.Pcmu(0x55, i, 160u * i), 0);
  r.pair.Run(1500);
  EXPECT_EQ(r.pair.callbacksB.Events("timeout"), std::vector<std::string>{"timeout"});

  uint32_t bytesBefore = 0;
  uint32_t packetsBefore = 0;
  r.pair.b->DataCountersRTP(nullptr, nullptr, &bytesBefore, &packetsBefore);
  // A header-only packet of a type not registered.
  EXPECT_EQ(r.Feed({false, 20, 5, 800, 0x55, {}, {}, 0, {}}), 0);
  uint32_t bytes = 0;
  uint32_t packets = 0;
  r.pair.b->DataCountersRTP(nullptr, nullptr, &bytes, &packets);
  EXPECT_EQ(packets, packetsBefore);
  EXPECT_EQ(bytes, bytesBefore);
  EXPECT_EQ(r.pair.callbacksB.Payloads().size(), 5u);
  ASSERT_EQ(r.Pcmu(0x55, 6, 960), 0);
  EXPECT_EQ(r.pair.callbacksB.Events("packet"),
            (std::vector<std::string>{"packet 0", "packet 1", "packet 0"}));
}

TEST(RTPReceiver, TelephoneEventIsReportedStartedAndEndedOnce) {
  ModulePair pair;
  ASSERT_EQ(pair.b->SetTelephoneEventStatus(true, false, true), 0);
  pair.a->SetSendingStatus(true);
  ASSERT_EQ(pair.a->SendTelephoneEventOutband(5, 160, 10), 0);
  // The event goes out on the frames that follow, and ends with three end packets.
  for (uint32_t i = 0; i < 20; ++i) {
    pair.SendFrameA(i * 160);
    pair.Run(20);
  }
  EXPECT_EQ(pair.callbacksB.Events("event"), (std::vector<std::string>{"event 5", "event end 5"}));
}

// Single-block RED is unwrapped; CN is marked and a change of its rate restarts the statistics;
// while the lowest running event code is above the digits, no telephone packet reaches the
// decoder.
TEST(RTPReceiver, RedCnAndEventPayloadsReachTheDecoderAsTheirKindsAsk) {
  Receiver r;
  ASSERT_EQ(r.pair.b->RegisterReceivePayload(test::Codec("RED", 127, 8000, 0)), 0);
  ASSERT_EQ(r.pair.b->RegisterReceivePayload(test::Codec("CN", 98, 16000, 0)), 0);
  ASSERT_EQ(r.pair.b->SetTelephoneEventStatus(true, true, true), 0);
  uint16_t seq = 1;
  ASSERT_EQ(r.Pcmu(0x1234, seq++, 0), 0);
  struct Case {
    const char* what;
    uint8_t payloadType;
    std::vector<uint8_t> payload;
    bool delivered;
    std::vector<uint8_t> bytes;  // as delivered
    uint8_t deliveredType;
    int32_t frameType;
  };
  const Case cases[] = {
      {"RED, one block", 127, {0x00, 1, 2, 3}, true, {1, 2, 3}, 0, kAudioFrameSpeech},
      {"RED, first byte 0x80", 127, {0x80, 1, 2, 3}, true, {0x80, 1, 2, 3}, 127, kAudioFrameSpeech},
      {"CN at 8 kHz", 13, {40}, true, {40}, 13, kAudioFrameCN},
      {"event 16 starts", 106, {16, 0x0a, 0, 160}, false, {}, 0, kAudioFrameSpeech},
      {"event 16 goes on", 106, {16, 0x0a, 1, 64}, false, {}, 0, kAudioFrameSpeech},
      {"event 16 ends", 106, {16, 0x8a, 1, 64}, true, {16, 0x8a, 1, 64}, 106, kAudioFrameSpeech},
      {"digit 5", 106, {5, 0x0a, 0, 160}, true, {5, 0x0a, 0, 160}, 106, kAudioFrameSpeech},
      {"event of 6 bytes", 106, {5, 0x0a, 1, 64, 0, 0}, false, {}, 0, kAudioFrameSpeech},
  };
  for (const Case& c : cases) {
    const size_t before = r.pair.callbacksB.Payloads().size();
    RtpFields fields;
    fields.payloadType = c.payloadType;
    fields.sequenceNumber = seq++;
    fields.timestamp = 160u * seq;
    fields.ssrc = 0x1234;
    fields.payload = c.payload;
    r.Feed(fields);
    const auto payloads = r.pair.callbacksB.Payloads();
    ASSERT_EQ(payloads.size(), before + (c.delivered ? 1 : 0)) << c.what;
    if (!c.delivered) continue;
    EXPECT_EQ(payloads.back().bytes, c.bytes) << c.what;
    EXPECT_EQ(payloads.back().header.payloadType, c.deliveredType) << c.what;
    EXPECT_EQ(payloads.back().header.frameType, c.frameType) << c.what;
  }
  EXPECT_EQ(r.pair.callbacksB.Events("event"),
            (std::vector<std::string>{"event 16", "event end 16", "event 5"}));

  // Repeated CN of one rate keeps the counters; CN at another rate restarts them.
  auto received = [&] {
    uint32_t bytes = 0;
    uint32_t packets = 0;
    r.pair.b->DataCountersRTP(nullptr, nullptr, &bytes, &packets);
    return packets;
  };
  RtpFields cn;
  cn.ssrc = 0x1234;
  cn.payload = {40};
  for (uint8_t type : {13, 13}) {
    cn.payloadType = type;
    cn.sequenceNumber = seq++;
    r.Feed(cn);
  }
  const uint32_t counted = received();
  EXPECT_GE(counted, 8u);
  cn.payloadType = 98;
  cn.sequenceNumber = seq++;
  r.Feed(cn);
  EXPECT_LE(received(), 1u);
  EXPECT_EQ(r.pair.callbacksB.Payloads().back().header.frameType, kAudioFrameCN);
}

TEST(RTPReceiver, ResentPacketTakesTheNumberItCarries) {
  Receiver r;
  ASSERT_EQ(r.Pcmu(0x1234, 10, 0), 0);
  ASSERT_EQ(r.pair.b->SetRTXReceiveStatus(true, 0x5678), 0);
  RtpFields resent;
  resent.payloadType = 0;
  resent.sequenceNumber = 500;  // the resend stream's own numbering
  resent.timestamp = 160;
  resent.ssrc = 0x5678;
  resent.payload.assign(162, 3);
  resent.payload[0] = 0;
  resent.payload[1] = 11;  // the original number, ahead of the payload
  ASSERT_EQ(r.Feed(resent), 0);
  const auto payloads = r.pair.callbacksB.Payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1].header.ssrc, 0x1234u);
  EXPECT_EQ(payloads[1].header.sequenceNumber, 11);
  EXPECT_EQ(payloads[1].header.fuaFirstSequenceNumber, 11);
  EXPECT_EQ(payloads[1].bytes, std::vector<uint8_t>(160, 3));
}

}  // namespace
}  // namespace tessaromedia
