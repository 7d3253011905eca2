/*
 * Drives two RTP/RTCP modules, A and B, and checks which incoming RTCP a module acts on, which it
 * ignores and what it sends in answer. Some tests let the pair exchange traffic; others build a
 * compound with RtcpPacketWriter and hand it straight to IncomingPacket, which lets them choose
 * the sender and media SSRCs freely. Results are read from the recording transports and callbacks,
 * whose lists grow during a test, so a test clears them or notes a size before the step it
 * measures. Time comes from the pair's clock, which lets limits such as 17 ms and 25 s be checked
 * to the millisecond.
 */
#include "module/rtp_rtcp/source/RTCPReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "module/interface/RTPVideoHeader.h"
#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/RTCPUtility.h"
#include "module/rtp_rtcp/source/RtcpPacketWriter.h"
#include "module/rtp_rtcp/test/ModulePair.h"

namespace tessaromedia {
namespace {

using test::ModulePair;
using test::Read16;
using test::Read32;

// A pair where A sends 20 ms PCMU frames and both send reports, run for `ms`.
void Talk(ModulePair& pair, uint32_t ms, uint32_t& timestamp) {
  // Each 20 ms frame is 160 timestamp units, which is 8 kHz. The timestamp is passed by reference
  // so that a later call continues the same stream: 200 ms sends 10 frames and moves it on by
  // 1600.
  for (uint32_t t = 0; t < ms; t += 20) {
    pair.SendFrameA(timestamp);
    timestamp += 160;
    pair.Run(20);
  }
}

// As Talk, with A storing what it sends for resends.
void TalkStoring(ModulePair& pair, uint32_t ms, uint32_t& timestamp) {
  pair.a->SetSendingStatus(true);
  // A failing ASSERT returns from this helper only; the calling test would go on without stored
  // packets.
  ASSERT_EQ(pair.a->SetStorePacketsStatus(true, 1000), 0);
  Talk(pair, ms, timestamp);
}

// An RTCP compound of an RR from `sender` and one feedback packet written by `write`.
template <typename Write>
std::vector<uint8_t> Compound(uint32_t sender, Write write) {
  uint8_t buffer[RtcpPacketWriter::kBufferSize];
  int32_t pos = 0;
  // The RR comes first because a regular compound starts with a report. It leaves pos at its end,
  // so the feedback packet follows it directly. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  EXPECT_EQ(RtcpPacketWriter::RR(buffer, pos, sender, {}), 0);
  EXPECT_EQ(write(buffer, pos), 0);
  return std::vector<uint8_t>(buffer, buffer + pos);
}

TEST(RTCPReceiver, ReportsFlowBothWaysWithCnamesAtTheAudioInterval) {
  ModulePair pair;
  ASSERT_EQ(pair.a->SetCNAME("alice@example"), 0);
  ASSERT_EQ(pair.b->SetCNAME("bob@example"), 0);
  pair.a->SetSendingStatus(true);
  pair.b->SetSendingStatus(true);
  uint32_t timestamp = 0;
  std::vector<uint32_t> reportTimes;
  size_t seen = 0;
  // Running in 1500 steps of 20 ms lets each report be stamped with the clock soon after it was
  // sent, instead of all at the end.
  for (int step = 0; step < 30000 / 20; ++step) {
    Talk(pair, 20, timestamp);
    const std::vector<test::SentPacket> rtcp = pair.transportA.Rtcp();
    for (; seen < rtcp.size(); ++seen) {
      reportTimes.push_back(pair.clock.TimeInMilliseconds());
      // The second byte of an RTCP packet is its type, and 200 is a sender report.
      EXPECT_EQ(rtcp[seen].bytes[1], 200) << "an SR first";
    }
  }
  // With gaps of at most 7500 ms, 30 s has room for at least four reports.
  ASSERT_GE(reportTimes.size(), 4u);
  for (size_t i = 1; i < reportTimes.size(); ++i) {
    const uint32_t gap = reportTimes[i] - reportTimes[i - 1];
    // The bounds are half and one and a half times 5000 ms, since the report interval is spread at
    // random around its base.
    EXPECT_GE(gap, 2500u);
    EXPECT_LE(gap, 7500u);
  }
  char cname[kRtcpCnameSize] = {};
  ASSERT_EQ(pair.b->RemoteCNAME(pair.a->SSRC(), cname), 0);
  EXPECT_STREQ(cname, "alice@example");
  EXPECT_FALSE(pair.callbacksB.Events("sr " + std::to_string(pair.a->SSRC())).empty());
  const auto reports = pair.callbacksA.Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().fractionLost, 0);
  RTCPSenderInfo info;
  ASSERT_EQ(pair.b->RemoteRTCPStat(&info), 0);
  EXPECT_GT(info.sendPacketCount, 0u);
}

TEST(RTCPReceiver, NackFromTheFollowedPeerIsAnsweredWithTheStoredPacket) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);
  ASSERT_EQ(pair.a->SetStorePacketsStatus(true, 1000), 0);
  ASSERT_EQ(pair.b->SetNACKStatus(kNackRtcp), 0);
  uint32_t timestamp = 0;
  Talk(pair, 200, timestamp);
  // One frame is lost on the way.
  pair.SendFrameA(timestamp, 0x77);
  // SequenceNumber() is the number the next packet will get, so the frame just sent has the one
  // before it.
  const uint16_t lost = pair.a->SequenceNumber() - 1;
  // Clearing the transport before the pair runs again keeps the frame from reaching B.
  pair.transportA.Clear();
  timestamp += 160;
  Talk(pair, 100, timestamp);
  // Counted after the later frames have arrived, so that the one extra payload can only be the
  // resend. The 0x77 fill then tells it apart by content as well.
  const size_t before = pair.callbacksB.Payloads().size();
  ASSERT_EQ(pair.b->SendNACK(&lost, 1), 0);
  // Carries the NACK to A and the resent packet back to B.
  pair.Pump();
  const auto payloads = pair.callbacksB.Payloads();
  ASSERT_EQ(payloads.size(), before + 1);
  EXPECT_EQ(payloads.back().header.sequenceNumber, lost);
  EXPECT_EQ(payloads.back().bytes, std::vector<uint8_t>(160, 0x77));
}

TEST(RTCPReceiver, SpoofedFeedbackIsIgnored) {
  ModulePair pair;
  uint32_t timestamp = 0;
  TalkStoring(pair, 400, timestamp);
  // A follows B's stream.
  for (uint32_t i = 0; i < 3; ++i) {
    const std::vector<uint8_t> payload(160, 1);
    pair.b->SendOutgoingData(kAudioFrameSpeech, 0, i * 160, payload.data(), 160);
  }
  pair.Pump();
  ASSERT_EQ(pair.a->RemoteSSRC(), pair.b->SSRC());
  const uint32_t own = pair.a->SSRC();
  const uint32_t peer = pair.b->SSRC();
  // The third packet from the end, which A has already sent and stored. The cast keeps the
  // subtraction within 16 bits when the numbers wrap.
  const uint16_t seq = static_cast<uint16_t>(pair.a->SequenceNumber() - 3);
  pair.transportA.Clear();
  struct Case {
    const char* what;
    uint32_t sender;
    uint32_t media;
    bool answered;
  };
  // The first case changes only the media SSRC and the second only the sender. The last has both
  // right and shows that the same sequence number would have been resent.
  const Case cases[] = {
      {"another media source", peer, own + 1, false},
      {"a sender other than the followed peer", peer + 1, own, false},
      {"the peer about the own stream", peer, own, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pair.clock.AdvanceMs(1000);  // past the resend wait
    const std::vector<uint8_t> nack = Compound(c.sender, [&](uint8_t* buffer, int32_t& pos) {
      return RtcpPacketWriter::NACK(buffer, pos, c.sender, c.media, &seq, 1);
    });
    pair.transportA.Clear();
    // The call returns 0 for ignored feedback too, so the transport is what tells the cases apart.
    EXPECT_EQ(pair.a->IncomingPacket(nack.data(), static_cast<uint16_t>(nack.size())), 0);
    EXPECT_EQ(pair.transportA.Rtp().size(), c.answered ? 1u : 0u);
  }
}

TEST(RTCPReceiver, EveryNackPacketOfACompoundIsAnswered) {
  ModulePair pair;
  uint32_t timestamp = 0;
  TalkStoring(pair, 200, timestamp);
  const uint32_t own = pair.a->SSRC();
  const uint32_t peer = pair.b->SSRC();
  // Both numbers would fit one NACK item, but they go in two packets: if the second packet
  // replaced the list of the first, only the later number would be resent.
  const uint16_t lost[] = {static_cast<uint16_t>(pair.a->SequenceNumber() - 5),
                           static_cast<uint16_t>(pair.a->SequenceNumber() - 2)};
  const std::vector<uint8_t> compound = Compound(peer, [&](uint8_t* buffer, int32_t& pos) {
    const int32_t result = RtcpPacketWriter::NACK(buffer, pos, peer, own, &lost[0], 1);
    // A failure of the first write is passed on, so that Compound reports it.
    return result != 0 ? result : RtcpPacketWriter::NACK(buffer, pos, peer, own, &lost[1], 1);
  });
  pair.clock.AdvanceMs(1000);  // past the resend wait
  pair.transportA.Clear();
  ASSERT_EQ(pair.a->IncomingPacket(compound.data(), static_cast<uint16_t>(compound.size())), 0);
  std::vector<uint16_t> resent;
  // Bytes 2 and 3 of an RTP header hold the sequence number. The comparison below also fixes the
  // order: resends follow the order of the NACK packets.
  for (const test::SentPacket& packet : pair.transportA.Rtp())
    resent.push_back(Read16(packet.bytes, 2));
  EXPECT_EQ(resent, std::vector<uint16_t>(std::begin(lost), std::end(lost)));
}

// Key-frame requests pass a 17 ms repeat filter and must name the own stream, as must SLI (the
// old-style FIR counts always: it names no stream reliably, and its sender may not have reported
// yet); a REMB counts only when its list holds the own SSRC.
TEST(RTCPReceiver, FeedbackNamingTheOwnStreamPassesTheRepeatFilter) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);
  const uint32_t own = pair.a->SSRC();
  const uint32_t peer = 0x5150;
  using Write = std::function<int32_t(uint8_t*, int32_t&)>;
  auto fir = [&](uint32_t media, uint8_t number) -> Write {
    // Captures by copy, because the writer is stored in the case table and runs after this call
    // has returned and its parameters are gone.
    return [=](uint8_t* buffer, int32_t& pos) {
      return RtcpPacketWriter::FIR(buffer, pos, peer, media, number);
    };
  };
  auto rfc2032Fir = [&](uint32_t media) -> Write {
    return [=](uint8_t* buffer, int32_t& pos) {
      // Version 2 with a zero count, type 192, and a length of 1, which means two 32-bit words in
      // all. The SSRC follows in network byte order.
      const uint8_t bytes[8] = {0x80,
                                192,
                                0,
                                1,
                                static_cast<uint8_t>(media >> 24),
                                static_cast<uint8_t>(media >> 16),
                                static_cast<uint8_t>(media >> 8),
                                static_cast<uint8_t>(media)};
      std::memcpy(buffer + pos, bytes, sizeof(bytes));
      pos += 8;
      return 0;
    };
  };
  auto sli = [&](uint32_t media) -> Write {
    return [=](uint8_t* buffer, int32_t& pos) {
      return RtcpPacketWriter::SLI(buffer, pos, peer, media, 9);
    };
  };
  auto remb = [&](uint32_t listed) -> Write {
    return [=](uint8_t* buffer, int32_t& pos) {
      return RtcpPacketWriter::REMB(buffer, pos, peer, 300000, &listed, 1);
    };
  };
  struct Case {
    const char* what;
    // Time since the previous case, not since the start. The cases share one module and one clock,
    // so their order matters.
    uint32_t advanceMs;
    Write write;
    const char* event;  // the callback expected, or null
  };
  // On a running clock, FIR 1 passes at 0 ms and FIR 2 is dropped at 10. At 110 the time is long
  // past, so number 1 is dropped for being a repeat, which also shows that the dropped 2 did not
  // replace it. FIR 3 passes in the same millisecond, so a dropped request does not restart the
  // wait. Counted from 110, FIR 4 at 127 is 17 ms later and dropped, while FIR 5 at 128 is 18 ms
  // later and passes.
  const Case cases[] = {
      {"FIR", 0, fir(own, 1), "intra"},
      {"FIR within 17 ms", 10, fir(own, 2), nullptr},
      {"FIR repeating its number", 100, fir(own, 1), nullptr},
      {"FIR with a new number", 0, fir(own, 3), "intra"},
      {"FIR 17 ms later", 17, fir(own, 4), nullptr},
      {"FIR 18 ms later", 1, fir(own, 5), "intra"},
      {"FIR for another stream", 100, fir(own + 1, 6), nullptr},
      {"old-style FIR", 0, rfc2032Fir(own), "intra"},
      {"old-style FIR within 17 ms", 17, rfc2032Fir(own), "intra"},
      {"old-style FIR for another stream", 100, rfc2032Fir(own + 1), "intra"},
      {"old-style FIR carrying the reporting peer's own SSRC", 0, rfc2032Fir(peer), "intra"},
      {"SLI for another stream", 0, sli(own + 1), nullptr},
      {"SLI", 0, sli(own), "sli"},
      {"REMB without the own SSRC", 0, remb(own + 1), nullptr},
      {"REMB", 0, remb(own), "remb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pair.clock.AdvanceMs(c.advanceMs);
    const size_t before = pair.callbacksA.Events().size();
    const std::vector<uint8_t> compound = Compound(peer, c.write);
    EXPECT_EQ(pair.a->IncomingPacket(compound.data(), static_cast<uint16_t>(compound.size())), 0);
    const std::vector<std::string> events = pair.callbacksA.Events();
    std::vector<std::string> added;
    for (size_t i = before; i < events.size(); ++i) {
      for (const char* kind : {"intra", "sli", "remb"}) {
        // rfind with position 0 is a prefix test. Events of other kinds, such as those caused by
        // the RR in front, are passed over.
        if (events[i].rfind(kind, 0) == 0) added.push_back(kind);
      }
    }
    // Compares the whole list, so a doubled callback or one of another kind fails as well as a
    // missing one.
    EXPECT_EQ(added, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
  }
  // The old-style FIR as the RTP sender sends it: alone, from a stream that never reported.
  const size_t before = pair.callbacksA.Events("intra").size();
  const uint8_t alone[8] = {0x80, 192, 0, 1, 0x77, 0x66, 0x55, 0x44};
  EXPECT_EQ(pair.a->IncomingPacket(alone, sizeof(alone)), 0);
  EXPECT_EQ(pair.callbacksA.Events("intra").size(), before + 1);
}

TEST(RTCPReceiver, ApplicationDataAndMetricsReachThePeerOnce) {
  ModulePair pair;
  const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_EQ(pair.a->SetRTCPApplicationSpecificData(3, 0x41424344, data, 8), 0);
  // Seven bytes are not a multiple of four. The refused call must leave the data set before it in
  // place, since B is expected to get all 8 bytes.
  EXPECT_EQ(pair.a->SetRTCPApplicationSpecificData(3, 0x41424344, data, 7), -1)
      << "whole words only";
  RTCPVoIPMetricsRecord metrics;
  metrics.lossRate = 17;
  ASSERT_EQ(pair.a->SetRTCPVoIPMetrics(&metrics), 0);
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  pair.Pump();
  // The second report would bring the same data again if sending did not use it up; the exact
  // event lists below would then hold two entries.
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  pair.Pump();
  // Subtype, name and length; 1094861636 is 0x41424344 in decimal.
  EXPECT_EQ(pair.callbacksB.Events("app"), std::vector<std::string>{"app 3 1094861636 8"});
  EXPECT_EQ(pair.callbacksB.AppData(), std::vector<uint8_t>(data, data + 8));
  EXPECT_EQ(pair.callbacksB.Events("xr"), std::vector<std::string>{"xr 17"});
}

// The packet types of an RTCP compound, in order.
std::vector<int> PacketTypes(const std::vector<uint8_t>& compound) {
  std::vector<int> types;
  // The 16-bit length at offset 2 counts 32-bit words less one, so a length of 1 steps 8 bytes.
  // Adding one makes each step at least 4 bytes, so the loop ends even on a zero length.
  for (size_t at = 0; at + 4 <= compound.size(); at += 4 * (Read16(compound, at + 2) + 1u)) {
    types.push_back(compound[at + 1]);
  }
  return types;
}

// APP, XR and REMB stay pending through a compound that is abandoned, ride on the next one that
// goes out, and are sent once.
TEST(RTCPReceiver, OneShotDataWaitsForACompoundThatCarriesIt) {
  ModulePair pair;
  const uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(pair.a->SetRTCPApplicationSpecificData(1, 0x41424344, data, 4), 0);
  RTCPVoIPMetricsRecord metrics;
  ASSERT_EQ(pair.a->SetRTCPVoIPMetrics(&metrics), 0);
  ASSERT_EQ(pair.a->SetREMBStatus(true), 0);
  const uint32_t listed = pair.b->SSRC();
  ASSERT_EQ(pair.a->SetREMBData(200000, 1, &listed), 0);
  // No send payload type yet: an RPSI abandons the compound.
  EXPECT_EQ(pair.a->SendRTCP(kRtcpFlagRpsi), -1);
  EXPECT_TRUE(pair.transportA.Rtcp().empty());
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  const auto sent = pair.transportA.Rtcp();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<int> first = PacketTypes(sent[0].bytes);
  // 204 is APP, 206 payload-specific feedback, which carries REMB, and 207 XR. RPSI is of type 206
  // too, so a count of one leaves no room for the abandoned request beside the REMB.
  for (int type : {204, 206, 207}) {
    EXPECT_EQ(std::count(first.begin(), first.end(), type), 1) << type;
  }
  const std::vector<int> second = PacketTypes(sent[1].bytes);
  for (int type : {204, 206, 207}) {
    EXPECT_EQ(std::count(second.begin(), second.end(), type), 0) << type;
  }
}

using TmmbnItems = std::vector<std::array<uint32_t, 3>>;

// The TMMBN entries of an RTCP compound: SSRC, kbit/s, overhead.
TmmbnItems Tmmbn(const std::vector<uint8_t>& compound) {
  RTCPUtility::RTCPParser parser(compound.data(), static_cast<uint32_t>(compound.size()), false);
  TmmbnItems items;
  // The parser yields one element at a time, so packet headers and other packet kinds come by as
  // well and are skipped. A TMMBN without entries gives an empty list, just as no TMMBN does.
  for (auto kind = parser.Begin(); kind != RTCPUtility::kRtcpNotValidCode;
       kind = parser.Iterate()) {
    if (kind != RTCPUtility::kRtcpRtpfbTmmbnItemCode) continue;
    const RTCPUtility::RTCPPacketRTPFBTMMBRItem& item = parser.Packet().TMMBNItem;
    items.push_back({item.SSRC, item.MaxTotalMediaBitRate, item.MeasuredOverhead});
  }
  return items;
}

// A TMMBR naming A's stream, from `peer` after its RR.
std::vector<uint8_t> RequestTo(const ModulePair& pair, uint32_t peer, uint32_t kbit) {
  // The RR in front matters: rate requests are kept per source that has sent a report, and its
  // arrival is the report from which the 25 s are counted.
  return Compound(peer, [&](uint8_t* buffer, int32_t& pos) {
    return RtcpPacketWriter::TMMBR(buffer, pos, peer, pair.a->SSRC(), kbit, 40);
  });
}

// The answer to a rate request is one-shot data too: a compound that is abandoned leaves it
// pending, the next one carries it once.
TEST(RTCPReceiver, TmmbnAnswerWaitsForACompoundThatCarriesIt) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);  // a sender takes rate requests for its own stream
  const uint32_t peer = 0x5150;
  const std::vector<uint8_t> request = RequestTo(pair, peer, 450);
  ASSERT_EQ(pair.a->IncomingPacket(request.data(), static_cast<uint16_t>(request.size())), 0);
  // No send payload type yet: an RPSI abandons the compound.
  EXPECT_EQ(pair.a->SendRTCP(kRtcpFlagRpsi), -1);
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  const auto sent = pair.transportA.Rtcp();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Tmmbn(sent[0].bytes), (TmmbnItems{{peer, 450, 40}}));
  // The clock has not moved, so the request itself is still live; only its announcement has been
  // used up.
  EXPECT_TRUE(Tmmbn(sent[1].bytes).empty());
}

// A request lasts 25 s after the requester's last report; then the bounding set is announced
// again, empty.
TEST(RTCPReceiver, RateRequestTimesOutWithItsRequestersReports) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);
  const uint32_t peer = 0x5150;
  const std::vector<uint8_t> request = RequestTo(pair, peer, 450);
  ASSERT_EQ(pair.a->IncomingPacket(request.data(), static_cast<uint16_t>(request.size())), 0);
  // Uses up the answer to the request, so that a TMMBN seen later can only come from the time-out.
  ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
  ASSERT_EQ(Tmmbn(pair.transportA.Rtcp().back().bytes), (TmmbnItems{{peer, 450, 40}}));
  // The TMMBN packets of what A sends while its clock moves on by `ms`.
  auto announcements = [&](uint32_t ms) {
    pair.transportA.Clear();
    pair.clock.AdvanceMs(ms);
    // Process runs before the report is asked for and may send RTCP of its own, so the count
    // covers every compound sent since the clear.
    pair.a->Process();
    EXPECT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
    int count = 0;
    for (const test::SentPacket& packet : pair.transportA.Rtcp()) {
      for (size_t at = 0; at + 4 <= packet.bytes.size();
           at += 4 * (Read16(packet.bytes, at + 2) + 1u)) {
        // Type 205 with format 4 in the low five bits is TMMBN. Headers are counted because an
        // empty TMMBN has no entries by which Tmmbn could show it.
        if (packet.bytes[at + 1] == 205 && (packet.bytes[at] & 0x1F) == 4) {
          ++count;
          EXPECT_TRUE(Tmmbn(packet.bytes).empty());
        }
      }
    }
    return count;
  };
  // The steps add up to 20000, 25000, 25001 and 26001 ms after the report. The request still holds
  // at exactly 25000, is dropped one millisecond later with a single empty TMMBN, and is not
  // announced again after that.
  EXPECT_EQ(announcements(20000), 0);
  EXPECT_EQ(announcements(5000), 0) << "25 s after the report";
  EXPECT_EQ(announcements(1), 1);
  EXPECT_EQ(announcements(1000), 0);
}

// A video sender announces no more than the maximum of its codec, both in kbit/s.
TEST(RTCPReceiver, TmmbnCapsTheAnnouncedRateAtTheCodecMaximum) {
  struct Case {
    const char* what;
    uint32_t requestKbit;
    uint32_t announcedKbit;
  };
  // The codec maximum is 300 kbit/s, so 450 is announced as 300. The request for 200 comes back
  // unchanged, which shows a cap and not a fixed value.
  const Case cases[] = {
      {"request above the maximum", 450, 300},
      {"request below it", 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new pair for each case, so that the request of the case before is not in the set.
    ModulePair pair(/*audio=*/false);
    pair.a->SetSendingStatus(true);
    VideoCodec codec{};
    codec.codecType = kVideoCodecVP8;
    std::strcpy(codec.plName, "VP8");
    codec.plType = 120;
    codec.maxBitrate = 300;
    ASSERT_EQ(pair.a->RegisterSendPayload(codec), 0);
    RTPVideoHeader header{};
    // Names payload type 120, registered just above, with no payload bytes, so the module has been
    // asked to send with that codec before the rate request arrives.
    ASSERT_EQ(pair.a->SendOutgoingData(kFrameEmpty, 120, 0, nullptr, 0, nullptr, &header), 0);
    const uint32_t peer = 0x5150;
    const std::vector<uint8_t> request = RequestTo(pair, peer, c.requestKbit);
    ASSERT_EQ(pair.a->IncomingPacket(request.data(), static_cast<uint16_t>(request.size())), 0);
    pair.transportA.Clear();
    ASSERT_EQ(pair.a->SendRTCP(kRtcpFlagReport), 0);
    ASSERT_EQ(pair.transportA.Rtcp().size(), 1u);
    EXPECT_EQ(Tmmbn(pair.transportA.Rtcp()[0].bytes), (TmmbnItems{{peer, c.announcedKbit, 40}}));
  }
}

// IJ goes with the receiver's own statistics only: with report blocks added by the owner it is
// left out.
TEST(RTCPReceiver, IjIsLeftOutBesideAddedReportBlocks) {
  ModulePair pair;
  uint32_t timestamp = 0;
  ASSERT_EQ(pair.b->SetIJStatus(true), 0);
  pair.a->SetSendingStatus(true);
  // B needs received packets from A before it has statistics of its own to report.
  for (int i = 0; i < 3; ++i) {
    pair.SendFrameA(timestamp);
    timestamp += 160;
    pair.Pump();
  }
  pair.transportB.Clear();
  ASSERT_EQ(pair.b->SendRTCP(kRtcpFlagReport), 0);
  std::vector<int> types = PacketTypes(pair.transportB.Rtcp().back().bytes);
  // 195 is the packet type of the inter-arrival jitter report.
  EXPECT_EQ(std::count(types.begin(), types.end(), 195), 1);
  RTCPReportBlock block;
  // The IJ status stays on; the added block is the one thing that differs from the first report.
  ASSERT_EQ(pair.b->AddRTCPReportBlock(0x777, &block), 0);
  ASSERT_EQ(pair.b->SendRTCP(kRtcpFlagReport), 0);
  types = PacketTypes(pair.transportB.Rtcp().back().bytes);
  EXPECT_EQ(std::count(types.begin(), types.end(), 195), 0);
}

TEST(RTCPReceiver, ByeOfTheFollowedPeerIsHandledAndFloodsAreCapped) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);
  uint32_t timestamp = 0;
  Talk(pair, 200, timestamp);
  // Reports of many sources: the records stay bounded and the module keeps working.
  for (uint32_t ssrc = 1000; ssrc < 1000 + 4 * RTCPReceiver::kMaxRemoteSources; ++ssrc) {
    const std::vector<uint8_t> rr = Compound(ssrc, [&](uint8_t* buffer, int32_t& pos) {
      return RtcpPacketWriter::TMMBR(buffer, pos, ssrc, pair.b->SSRC(), 100 + ssrc, 40);
    });
    pair.b->IncomingPacket(rr.data(), static_cast<uint16_t>(rr.size()));
  }
  std::vector<RTCPReportBlock> blocks;
  pair.b->RemoteRTCPStat(&blocks);
  EXPECT_LE(blocks.size(), RTCPReceiver::kMaxRemoteSources);
  pair.a->SetSendingStatus(false);
  pair.Pump();
  // The timestamp carries on from the first Talk, so the same stream resumes after the flood and
  // the change of status. B must still be able to send a report at the end.
  Talk(pair, 100, timestamp);
  EXPECT_EQ(pair.b->SendRTCP(kRtcpFlagReport), 0);
}

}  // namespace
}  // namespace tessaromedia
