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
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using test::ModulePair;
using testbed::BuildRtp;
using testbed::RtpFields;

// Feeds crafted RTP to module B of a pair.
struct Receiver {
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
  uint32_t PacketsCounted() {
    uint32_t bytes = 0;
    uint32_t packets = 0;
    pair.b->DataCountersRTP(nullptr, nullptr, &bytes, &packets);
    return packets;
  }

  ModulePair pair;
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

TEST(RTPReceiver, NewSourceIsFollowedAfterTwoPacketsInSequence) {
  Receiver r;
  ASSERT_EQ(r.Pcmu(0xAAAA, 100, 0), 0);
  EXPECT_EQ(r.pair.b->RemoteSSRC(), 0xAAAAu) << "the first stream is followed at once";
  // A spoofed source: single packets, or packets out of sequence, change nothing.
  r.Pcmu(0xBBBB, 7, 0);
  r.Pcmu(0xBBBB, 9, 0);
  ASSERT_EQ(r.Pcmu(0xAAAA, 101, 160), 0);
  EXPECT_EQ(r.pair.b->RemoteSSRC(), 0xAAAAu);
  // A restart under a new SSRC: the second packet in sequence switches, once.
  r.Pcmu(0xCCCC, 500, 0);
  EXPECT_EQ(r.pair.b->RemoteSSRC(), 0xAAAAu);
  ASSERT_EQ(r.Pcmu(0xCCCC, 501, 160), 0);
  ASSERT_EQ(r.Pcmu(0xCCCC, 502, 320), 0);
  EXPECT_EQ(r.pair.b->RemoteSSRC(), 0xCCCCu);
  EXPECT_EQ(r.pair.callbacksB.Events("ssrc"),
            (std::vector<std::string>{"ssrc 43690", "ssrc 52428"}));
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

// The seeded sweep of arrival orders (loss, reordering, duplicates, the wrap, restarts, runs of
// numbers away from the stream) through the receiver: packets delivered and counted, and the
// report figures, as RFC 3550's reference gives them.
TEST(RTPReceiver, FiguresFollowRfc3550OverASweepOfArrivalOrders) {
  struct ThroughTheModule {
    bool Feed(uint16_t seq, uint32_t timestamp, uint32_t atMs) {
      AdvanceTo(atMs);
      return r->Pcmu(0x77, seq, timestamp) == 0;
    }
    uint32_t Counted() { return r->PacketsCounted(); }
    std::optional<uint32_t> Received() const { return std::nullopt; }
    test::SweepReport Report(uint32_t atMs) {
      AdvanceTo(atMs);
      const Receiver::Figures figures = r->AfterAReport();
      return {figures.fraction, figures.cumulative, figures.extended};
    }
    void AdvanceTo(uint32_t atMs) {
      r->pair.clock.AdvanceMs(atMs - nowMs);
      nowMs = atMs;
    }
    std::unique_ptr<Receiver> r = std::make_unique<Receiver>();
    uint32_t nowMs = 0;
  };
  const test::SweepResult result = test::RunSequenceSweep(
      20240612, 1000, RtpReceiveSequence::kMaxDropout, RtpReceiveSequence::kMaxLate,
      RtpReceiveSequence::kGapConfirmMs, [] { return ThroughTheModule(); });
  std::printf("sweep through the receiver: %s\n", result.Summary().c_str());
  for (const std::string& mismatch : result.firstMismatches) {
    std::printf("  %s\n", mismatch.c_str());
  }
  EXPECT_EQ(result.mismatchedScenarios, 0u);
}

// A number away from the stream (256 or more ahead, or behind with a timestamp newer than the
// stream's) is not delivered unless the next packet follows it: alone it is a spoof, and the
// jitter buffer would ask for hundreds of resends. Followed, both are delivered, the stream moves
// there and the counters start again; the stream going on at its old numbers comes back the same
// way, with no wrap counted and nothing lost. A packet a little ahead is delivered, and the stream
// going on below it, its timestamps newer, comes back the same way. A late or resent packet far
// behind, its timestamp old, is delivered and counts as no restart.
TEST(RTPReceiver, APacketAwayFromTheStreamMovesItOnlyWhenTheNextFollows) {
  struct Sent {
    int32_t seqStep;  // from the stream's last number
    int32_t timestampStep;
  };
  struct Case {
    const char* what;
    std::vector<Sent> sent;
    size_t delivered;   // of those sent
    bool streamGoesOn;  // at its old numbers: 200 packets
    uint32_t lost;      // in the report after
  };
  const Case cases[] = {
      {"one far ahead", {{1000, 80}}, 0, true, 0},
      {"one just ahead of half the range", {{32767, 80}}, 0, true, 0},
      {"one far behind, newer", {{-300, 80}}, 0, true, 0},
      {"one half the range behind, newer", {{-32768, 80}}, 0, true, 0},
      {"one 256 ahead", {{256, 80}}, 0, true, 0},
      {"one 255 ahead", {{255, 80}}, 1, true, 0},
      {"one a little ahead", {{100, 80}}, 1, true, 0},
      {"one far behind, resent", {{-300, -48000}}, 1, true, 0},
      {"two far ahead", {{1000, 80}, {1001, 80}}, 2, true, 0},
      {"ten far behind",
       {{-5000, 80},
        {-4999, 80},
        {-4998, 80},
        {-4997, 80},
        {-4996, 80},
        {-4995, 80},
        {-4994, 80},
        {-4993, 80},
        {-4992, 80},
        {-4991, 80}},
       10,
       true,
       0},
      {"two half the range ahead", {{30000, 80}, {30001, 80}}, 2, true, 0},
      {"a jump ahead, the stream there", {{1000, 80}, {1001, 160}}, 2, false, 0},
      {"a loss, the stream there", {{100, 80}, {101, 160}}, 2, false, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    uint16_t seq = 1000;
    uint32_t timestamp = 160000;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(r.Pcmu(0x77, seq++, timestamp += 160), 0);
    ASSERT_EQ(r.pair.b->SendRTCP(kRtcpFlagReport), 0);
    const uint16_t last = static_cast<uint16_t>(seq - 1);
    for (const Sent& sent : c.sent) {
      r.Pcmu(0x77, static_cast<uint16_t>(last + sent.seqStep),
             timestamp + static_cast<uint32_t>(sent.timestampStep));
    }
    const size_t before = r.pair.callbacksB.Payloads().size();
    EXPECT_EQ(before, 10 + c.delivered);
    if (c.streamGoesOn) {
      for (int i = 0; i < 200; ++i) r.Pcmu(0x77, seq++, timestamp += 160);
      EXPECT_EQ(r.pair.callbacksB.Payloads().size(), before + 200);
    }
    const Receiver::Figures figures = r.AfterAReport();
    EXPECT_EQ(figures.cumulative, c.lost);
    if (c.streamGoesOn) {
      EXPECT_EQ(figures.extended, seq - 1u) << "no wrap counted";
    }
    if (c.lost == 0) {
      EXPECT_EQ(figures.fraction, 0);
    }
  }
}

// Timestamps from the network may jump anywhere: a jump of half the range either way leaves the
// jitter of a steady stream alone.
TEST(RTPReceiver, JitterSkipsTimestampJumpsOfHalfTheRange) {
  Receiver r;
  const uint32_t timestamps[] = {0, 160, 0x80000000u, 0x80000000u + 160, 320, 480};
  uint16_t seq = 1;
  for (uint32_t timestamp : timestamps) {
    ASSERT_EQ(r.Pcmu(0x77, seq++, timestamp), 0);
    r.pair.clock.AdvanceMs(20);
  }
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
