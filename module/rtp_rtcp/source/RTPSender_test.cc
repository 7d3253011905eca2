/*
 * Checks RTPSender from outside: each test sets up a sender, feeds it frames or hand-built
 * packets, and compares the bytes at a recording transport with worked-out values. Time comes from
 * a manual clock, so waiting, pacing and bit rates change only when a test advances it and calls
 * ProcessBitrate() or ProcessSendToNetwork(). The tests cover header layout, padding, stream
 * identity, payload lookup, counters, pacing, and the limits on answering NACKs. Resend tests have
 * to switch packet storage on before they send, since a resend is taken from the stored packets.
 */
#include "module/rtp_rtcp/source/RTPSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"

namespace tessaromedia {
namespace {

using test::Read16;
using test::Read32;
using test::SentPacket;

struct SenderFixture {
  explicit SenderFixture(bool audio) : sender(7, audio, clock, 99) {
    sender.SetTransport(&transport);
    // The rate counters start their first interval.
    sender.ProcessBitrate();
  }
  // Uses payload type 0, which the test has to register first. The default 160 bytes are 20 ms at
  // 8 kHz and make a packet of 172 bytes with the 12-byte header.
  int32_t SendPcmu(uint32_t timestamp, uint32_t size = 160) {
    const std::vector<uint8_t> payload(size, 0x11);
    return sender.SendOutgoingData(kAudioFrameSpeech, 0, timestamp, payload.data(), size, nullptr);
  }

  // Declared before the sender so that the clock exists when the sender is constructed and both
  // helpers are destroyed after it.
  test::ManualRtpClock clock;
  test::RecordingTransport transport;
  RTPSender sender;
};

TEST(RTPSender, WritesCsrcsAndTheTransmissionTimeOffsetElement) {
  SenderFixture f(false);
  const uint32_t csrcs[2] = {0x01020304, 0x05060708};
  ASSERT_EQ(f.sender.SetCSRCs(csrcs, 2), 0);
  ASSERT_EQ(f.sender.RegisterSendRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 3), 0);
  uint8_t buffer[kIpPacketSize];
  const int32_t length = f.sender.BuildRTPheader(buffer, 96, true, 1000);
  // 12 fixed bytes, 2 x 4 for the CSRCs, 4 for the extension header and 4 for its one element.
  ASSERT_EQ(length, 28);
  EXPECT_EQ(f.sender.HeaderLength(), 28);
  // Version 2 (0x80), the extension bit (0x10) and a CSRC count of 2.
  EXPECT_EQ(buffer[0], 0x92);
  EXPECT_EQ(buffer[1], 0x80 | 96);
  EXPECT_EQ(buffer[12 + 8 + 0], 0xBE);
  EXPECT_EQ(buffer[12 + 8 + 1], 0xDE);
  // The extension length counts 32-bit words and leaves out its own 4-byte header, so one element
  // gives 1.
  EXPECT_EQ(buffer[12 + 8 + 3], 1);
  const std::vector<uint8_t> element(buffer + 24, buffer + 28);
  // 0x32 holds id 3 in the upper four bits and the data length less one, 2, in the lower four. The
  // three offset bytes start at zero; a paced packet gets its waiting time there when it leaves.
  EXPECT_EQ(element, (std::vector<uint8_t>{0x32, 0x00, 0x00, 0x00}));
  f.sender.SetCSRCStatus(false);
  // Switching the CSRCs off takes away their 8 bytes, 28 - 8 = 20, and clears the count bits, but
  // the extension stays.
  EXPECT_EQ(f.sender.BuildRTPheader(buffer, 96, false, 1000), 20);
  EXPECT_EQ(buffer[0], 0x90);

  uint32_t tooMany[kRtpCsrcSize + 1] = {};
  EXPECT_EQ(f.sender.SetCSRCs(tooMany, kRtpCsrcSize + 1), -1);
  uint32_t out[kRtpCsrcSize] = {};
  // The refused list did not replace the earlier one, and the two entries are still reported while
  // the CSRC status is off.
  EXPECT_EQ(f.sender.CSRCs(out), 2);
}

TEST(RTPSender, EveryHeaderTakesTheNextSequenceNumber) {
  SenderFixture f(false);
  f.sender.SetSequenceNumber(65535);
  uint8_t buffer[kIpPacketSize];
  f.sender.BuildRTPheader(buffer, 96, false, 0);
  EXPECT_EQ(Read16(std::vector<uint8_t>(buffer, buffer + 12), 2), 65535);
  f.sender.BuildRTPheader(buffer, 96, false, 0, false);  // no media time: the timestamp + 1
  // Numbers are 16 bits wide, so 65535 is followed by 0.
  EXPECT_EQ(Read16(std::vector<uint8_t>(buffer, buffer + 12), 2), 0);
  // The first header, at media time 0, stood at StartTimestamp() itself, so one step leads to + 1.
  EXPECT_EQ(f.sender.Timestamp(), f.sender.StartTimestamp() + 1);
  // This is the number the next header will take, not the last one used.
  EXPECT_EQ(f.sender.SequenceNumber(), 1);
}

TEST(RTPSender, PaddingFillsTheGapToTheTargetRate) {
  struct Case {
    const char* what;
    uint32_t target;
    std::vector<uint8_t> paddingSizes;
  };
  // The gap is what the target carries in 1/30 s: 300000 / 30 / 8 = 1250 bytes. Padding comes in
  // multiples of 32, at most 224 a packet: five of 224 leave 130, which becomes 128, and the last
  // 2 bytes are dropped. The sizes fit rounding to the nearest 32 with 16 going up, so 12 gives
  // nothing, while 16 and 45 give 32. The 12-byte headers are not counted against the gap.
  const Case cases[] = {
      {"300 kbit/s from nothing: 1250 bytes", 300000, {224, 224, 224, 224, 224, 128}},
      {"12 bytes: nothing", 3000, {}},
      {"16 bytes: one of 32", 4000, {32}},
      {"45 bytes: one of 32", 11000, {32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SenderFixture f(false);
    ASSERT_EQ(f.sender.RegisterPayload("VP8", 120, 90000, 0, 2000), 0);
    f.sender.SetTargetSendBitrate(c.target);
    // An empty frame has no data of its own, so a null payload is accepted and whatever is sent is
    // padding.
    EXPECT_EQ(f.sender.SendOutgoingData(kFrameEmpty, 120, 3000, nullptr, 0, nullptr), 0);
    const std::vector<SentPacket> sent = f.transport.Rtp();
    ASSERT_EQ(sent.size(), c.paddingSizes.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      const std::vector<uint8_t>& bytes = sent[i].bytes;
      // The padding bit of the RTP header. The last byte of the packet then holds the padding
      // length, which here is the whole payload.
      EXPECT_EQ(bytes[0] & 0x20, 0x20);
      EXPECT_EQ(bytes.size(), 12u + c.paddingSizes[i]);
      EXPECT_EQ(bytes.back(), c.paddingSizes[i]);
      EXPECT_EQ(Read32(bytes, 4), Read32(sent[0].bytes, 4)) << "one timestamp";
      EXPECT_EQ(Read16(bytes, 2), static_cast<uint16_t>(Read16(sent[0].bytes, 2) + i));
    }
  }
}

TEST(RTPSender, MaxPayloadLengthStaysWithinOneIpPacket) {
  SenderFixture f(true);
  EXPECT_EQ(f.sender.SetMaxPayloadLength(99, 28), -1);
  EXPECT_EQ(f.sender.SetMaxPayloadLength(1501, 28), -1);
  // Both refused calls left the initial value, 1500 - 28, untouched. The accepted 1500 below is
  // reported in full, so the second argument is not subtracted from it.
  EXPECT_EQ(f.sender.MaxPayloadLength(), 1472);
  EXPECT_EQ(f.sender.SetMaxPayloadLength(100, 28), 0);
  EXPECT_EQ(f.sender.SetMaxPayloadLength(1500, 28), 0);
  EXPECT_EQ(f.sender.MaxPayloadLength(), 1500);
}

TEST(RTPSender, StoppingStartsANewStreamUnlessItsIdentityWasSet) {
  SenderFixture free(true);
  const uint32_t ssrc = free.sender.SSRC();
  free.sender.SetSendingStatus(false);
  EXPECT_NE(free.sender.SSRC(), ssrc);
  // A random start in the lower half leaves at least 32768 numbers before the sequence wraps.
  EXPECT_LE(free.sender.SequenceNumber(), 32767);

  SenderFixture forced(true);
  forced.sender.SetSSRC(0x12345678);
  forced.sender.SetSequenceNumber(40000);
  forced.sender.SetSendingStatus(false);
  EXPECT_EQ(forced.sender.SSRC(), 0x12345678u);
  EXPECT_EQ(forced.sender.SequenceNumber(), 40000);
  // 0 tells that no new SSRC was drawn, because the set one is kept.
  EXPECT_EQ(forced.sender.RenewSSRC(), 0u);
}

TEST(RTPSender, TheFirstStreamStartsAtARandomSequenceNumber) {
  test::ManualRtpClock clock;
  std::vector<uint16_t> starts;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    RTPSender sender(7, false, clock, seed);
    EXPECT_LE(sender.SequenceNumber(), 32767);
    starts.push_back(sender.SequenceNumber());
  }
  RTPSender unseeded(7, false, clock);
  starts.push_back(unseeded.SequenceNumber());
  // std::unique only drops neighbours that are equal, hence the sort. Nine starts are compared and
  // eight must differ, which lets the unseeded sender hit one of the others by chance.
  std::sort(starts.begin(), starts.end());
  EXPECT_GE(std::unique(starts.begin(), starts.end()) - starts.begin(), 8) << "distinct starts";
}

TEST(RTPSender, PayloadCheckFollowsRegistrationsAndTheRtpRate) {
  SenderFixture f(true);
  ASSERT_EQ(f.sender.RegisterPayload("L16", 98, 16000, 1, 256000), 0);
  ASSERT_EQ(f.sender.RegisterPayload("CN", 13, 8000, 1, 0), 0);
  ASSERT_EQ(f.sender.RegisterPayload("G722", 9, 16000, 1, 64000), 0);
  EXPECT_EQ(f.sender.RegisterPayload("PCMA", 98, 8000, 1, 64000), -1) << "taken by another name";
  EXPECT_EQ(f.sender.RegisterPayload("l16", 98, 16000, 1, 0), 0) << "same codec, rate 0";
  // A known name and type do not help when the frequency does not fit.
  EXPECT_EQ(f.sender.RegisterPayload("CN", 13, 9000, 1, 0), -1);
  EXPECT_EQ(f.sender.SetSendREDPayloadType(127), 0);

  const std::vector<uint8_t> frame(80, 0);
  auto send = [&](int8_t payloadType, PayloadFrameType type = kAudioFrameSpeech) {
    return f.sender.SendOutgoingData(type, payloadType, 0, frame.data(), 80, nullptr);
  };
  EXPECT_EQ(send(127), 0) << "the RED type needs no registration";
  // The RED type passes the check without becoming the current payload type.
  EXPECT_EQ(f.sender.SendPayloadType(), -1);
  EXPECT_EQ(send(98), 0);
  EXPECT_EQ(f.sender.SendPayloadFrequency(), 16000);
  EXPECT_EQ(send(13, kAudioFrameCN), 0);
  EXPECT_EQ(f.sender.SendPayloadFrequency(), 16000) << "comfort noise keeps the RTP rate";
  EXPECT_EQ(send(9), 0);
  EXPECT_EQ(f.sender.SendPayloadFrequency(), 8000) << "G.722 runs an 8 kHz RTP clock";
  EXPECT_EQ(send(-3), -1);
  EXPECT_EQ(send(50), -1);

  // Removing the current type clears it: its frames no longer pass.
  ASSERT_EQ(f.sender.DeRegisterSendPayload(9), 0);
  EXPECT_EQ(f.sender.SendPayloadType(), -1);
  EXPECT_EQ(send(9), -1);
  EXPECT_EQ(f.sender.DeRegisterSendPayload(9), -1);
  f.sender.SetSendingMediaStatus(false);
  // Type 50 was refused above. It passes now because the media status is looked at before the
  // payload type.
  EXPECT_EQ(send(50), 0) << "media off drops every frame";
}

TEST(RTPSender, CountsWhatTheTransportTook) {
  SenderFixture f(true);
  ASSERT_EQ(f.sender.RegisterPayload("PCMU", 0, 8000, 1, 64000), 0);
  EXPECT_EQ(f.SendPcmu(0), 0);
  EXPECT_EQ(f.SendPcmu(160), 0);
  EXPECT_EQ(f.sender.PacketsSent(), 2u);
  // Payload bytes leave out the headers: 2 x 160.
  EXPECT_EQ(f.sender.PayloadBytesSent(), 320u);
  f.transport.SetFailing(true);
  EXPECT_EQ(f.SendPcmu(320), -1);
  EXPECT_EQ(f.sender.PacketsSent(), 2u);
  f.sender.SetTransport(nullptr);
  // The transport works again but is no longer attached, so the next failure comes from the
  // missing transport alone.
  f.transport.SetFailing(false);
  EXPECT_EQ(f.SendPcmu(480), -1);
  f.sender.ResetDataCounters();
  EXPECT_EQ(f.sender.PacketsSent(), 0u);
}

TEST(RTPSender, PacedPacketsCarryTheTimeTheyWaited) {
  SenderFixture f(false);
  ASSERT_EQ(f.sender.RegisterPayload("VP8", 120, 90000, 0, 2000), 0);
  f.sender.SetStorePacketsStatus(true, 100);
  f.sender.SetTransmissionSmoothingStatus(true);
  uint8_t buffer[kIpPacketSize];

  // Without the offset element registered the packet leaves unchanged.
  int32_t header = f.sender.BuildRTPheader(buffer, 120, false, 0);
  std::vector<uint8_t> plain(buffer, buffer + header + 10);
  // With smoothing on, 0 means that the packet was taken into the queue. It leaves only from
  // ProcessSendToNetwork().
  ASSERT_EQ(
      f.sender.SendPacketToNetwork(buffer, 10, static_cast<uint16_t>(header), kStorageNoResend), 0);
  EXPECT_TRUE(f.transport.Rtp().empty()) << "queued";
  f.clock.AdvanceMs(20);
  f.sender.ProcessSendToNetwork();
  ASSERT_EQ(f.transport.Rtp().size(), 1u) << "no target: what waits leaves";
  const std::vector<uint8_t> first = f.transport.Rtp()[0].bytes;
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + header),
            std::vector<uint8_t>(plain.begin(), plain.begin() + header));

  // With two CSRCs and the element, the stamp goes into bytes 25-27: 20 ms x 90.
  const uint32_t csrcs[2] = {1, 2};
  f.sender.SetCSRCs(csrcs, 2);
  ASSERT_EQ(f.sender.RegisterSendRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1), 0);
  header = f.sender.BuildRTPheader(buffer, 120, false, 0);
  ASSERT_EQ(header, 28);
  ASSERT_EQ(f.sender.SendPacketToNetwork(buffer, 10, 28, kStorageNoResend), 0);
  f.clock.AdvanceMs(20);
  f.sender.ProcessSendToNetwork();
  const std::vector<SentPacket> sent = f.transport.Rtp();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes[20], 0xBE);
  EXPECT_EQ(sent[1].bytes[24], 0x12);
  // 20 x 90 = 1800 ticks of the 90 kHz clock, 0x000708 in the element's three bytes.
  EXPECT_EQ(std::vector<uint8_t>(sent[1].bytes.begin() + 25, sent[1].bytes.begin() + 28),
            (std::vector<uint8_t>{0x00, 0x07, 0x08}));
}

TEST(RTPSender, PacingWithATargetReleasesByBudget) {
  SenderFixture f(false);
  f.sender.SetStorePacketsStatus(true, 100);
  f.sender.SetTransmissionSmoothingStatus(true);
  f.sender.SetTargetSendBitrate(800000);
  uint8_t buffer[kIpPacketSize];
  for (int i = 0; i < 4; ++i) {
    const int32_t header = f.sender.BuildRTPheader(buffer, 120, false, 0);
    // 988 bytes and the 12-byte header make packets of 1000. Payload type 120 is not registered
    // here: neither building the header nor sending the finished packet asks for that.
    ASSERT_EQ(f.sender.SendPacketToNetwork(buffer, 1000 - 12, static_cast<uint16_t>(header),
                                           kStorageNoResend),
              0);
  }
  f.clock.AdvanceMs(10);
  f.sender.ProcessSendToNetwork();
  // The first packet leaves free; 1050 bytes of budget take one more of 1000.
  EXPECT_EQ(f.transport.Rtp().size(), 2u);
  f.clock.AdvanceMs(10);
  f.sender.ProcessSendToNetwork();
  // Another 10 ms buy one more packet, and the fourth is still waiting.
  EXPECT_EQ(f.transport.Rtp().size(), 3u);
}

TEST(RTPSender, NackResendsWhatIsStoredOncePerRoundTrip) {
  SenderFixture f(true);
  ASSERT_EQ(f.sender.RegisterPayload("PCMU", 0, 8000, 1, 64000), 0);
  f.sender.SetStorePacketsStatus(true, 100);
  f.sender.SetSequenceNumber(100);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(f.SendPcmu(i * 160), 0);
  f.clock.AdvanceMs(1000);
  // Closes a second in which 50 packets were sent, so the resend limit of an audio sender has a
  // media rate to work with.
  f.sender.ProcessBitrate();
  f.transport.Clear();

  const uint16_t list[] = {5, 110, 111};  // 5 was never sent
  f.sender.OnReceivedNACK(3, list, 50);
  std::vector<SentPacket> sent = f.transport.Rtp();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Read16(sent[0].bytes, 2), 110);
  EXPECT_EQ(sent[0].bytes.size(), 172u);
  f.clock.AdvanceMs(54);
  f.sender.OnReceivedNACK(3, list, 50);
  EXPECT_EQ(f.transport.Rtp().size(), 2u) << "resent within RTT + 5 ms";
  // Now 55 ms have passed since the resend, the round trip of 50 plus 5, and the same two packets
  // may go again.
  f.clock.AdvanceMs(1);
  f.sender.OnReceivedNACK(3, list, 50);
  EXPECT_EQ(f.transport.Rtp().size(), 4u);
  // 50 sent and two resends of two packets each. Clearing the transport does not touch the
  // sender's counters.
  EXPECT_EQ(f.sender.PacketsSent(), 54u);
  EXPECT_EQ(f.sender.PayloadBytesSent(), 50u * 160) << "resends are not payload sent";
}

TEST(RTPSender, RetransmissionStreamRewrapsTheStoredPacket) {
  SenderFixture f(true);
  ASSERT_EQ(f.sender.RegisterPayload("PCMU", 0, 8000, 1, 64000), 0);
  f.sender.SetStorePacketsStatus(true, 100);
  f.sender.SetRTXSendStatus(true, true, 0xABCDEF01);
  f.sender.SetSequenceNumber(300);
  ASSERT_EQ(f.SendPcmu(0, 88), 0);
  f.clock.AdvanceMs(1000);
  f.sender.ProcessBitrate();
  const std::vector<uint8_t> original = f.transport.Rtp()[0].bytes;
  // The result is the size sent: the 12-byte header, 2 bytes for the original sequence number and
  // 88 of payload.
  EXPECT_EQ(f.sender.ResendPacket(300), 102);
  const std::vector<uint8_t> rtx = f.transport.Rtp()[1].bytes;
  ASSERT_EQ(rtx.size(), 102u);
  EXPECT_EQ(Read32(rtx, 8), 0xABCDEF01u);
  EXPECT_EQ(Read16(rtx, 12), 300) << "the original sequence number";
  // The marker, payload type and timestamp are kept. The payload moves back by the two inserted
  // bytes, from offset 12 to 14.
  EXPECT_EQ(rtx[1], original[1]);
  EXPECT_EQ(Read32(rtx, 4), Read32(original, 4));
  EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), rtx.begin() + 14));
  // 0 means that nothing was sent and is not an error: the minimum gap of 10 ms has not passed
  // yet, and an unknown number is simply passed over.
  EXPECT_EQ(f.sender.ResendPacket(300, 10), 0) << "resent just now";
  EXPECT_EQ(f.sender.ResendPacket(999), 0) << "never stored";
}

TEST(RTPSender, AudioResendsNeverOutgrowTheMediaOfTheLastSecond) {
  SenderFixture f(true);
  ASSERT_EQ(f.sender.RegisterPayload("PCMU", 0, 8000, 1, 64000), 0);
  f.sender.SetStorePacketsStatus(true, 1000);
  f.sender.SetSequenceNumber(0);
  // One second of 20 ms frames: 50 packets of 172 bytes, 68800 bit/s.
  for (uint32_t i = 0; i < 50; ++i) {
    ASSERT_EQ(f.SendPcmu(i * 160), 0);
    f.clock.AdvanceMs(20);
    // Every fifth frame, so once per 100 ms of media.
    if (i % 5 == 4) f.sender.ProcessBitrate();
  }
  f.transport.Clear();
  // A peer NACKs everything, again and again: what was sent in the last second is the budget.
  std::vector<uint16_t> all(50);
  for (uint16_t i = 0; i < 50; ++i) all[i] = i;
  size_t resentBytes = 0;
  for (int round = 0; round < 5; ++round) {
    // With a round trip of 0 a packet may go again after 5 ms, and the rounds are 10 ms apart.
    // Repetition therefore holds nothing back, and only the budget keeps the 5 x 8600 bytes asked
    // for down to 8600.
    f.sender.OnReceivedNACK(50, all.data(), 0);
    f.clock.AdvanceMs(10);
  }
  for (const SentPacket& packet : f.transport.Rtp()) resentBytes += packet.bytes.size();
  EXPECT_GT(resentBytes, 0u);
  EXPECT_LE(resentBytes, 50u * 172);
}

// A video sender at 100 kbit/s that stored the `count` packets it sent, numbered from 0.
void SendStoredVideoPackets(SenderFixture& f, int count) {
  ASSERT_EQ(f.sender.RegisterPayload("VP8", 120, 90000, 0, 2000), 0);
  f.sender.SetStorePacketsStatus(true, 1000);
  // The target becomes the measure for the resend budget. Smoothing stays off, so the packets go
  // out at once and do not wait in the queue.
  f.sender.SetTargetSendBitrate(100000);
  f.sender.SetSequenceNumber(0);
  uint8_t buffer[kIpPacketSize];
  for (int i = 0; i < count; ++i) {
    const int32_t header = f.sender.BuildRTPheader(buffer, 120, false, 0);
    // 88 bytes and the 12-byte header give the 100 bytes per packet that the callers count with.
    ASSERT_EQ(
        f.sender.SendPacketToNetwork(buffer, 88, static_cast<uint16_t>(header), kStorageResendable),
        0);
  }
  // From here on the transport holds resends only.
  f.transport.Clear();
}

TEST(RTPSender, NackBudgetOfATargetCountsTheLastSecondsBursts) {
  SenderFixture f(false);
  SendStoredVideoPackets(f, 200);
  // 60 bursts of 100 bytes within 400 ms: 48000 bits against 100 kbit/s x 400 ms = 40000.
  for (uint16_t i = 0; i < 60; ++i) {
    const uint16_t one[] = {i};
    f.sender.OnReceivedNACK(1, one, 0);
    // Six packets per 40 ms are 4800 bits where the target allows 4000, so the debt grows with
    // each group until the budget is overrun.
    if (i % 6 == 5) f.clock.AdvanceMs(40);
  }
  const size_t answered = f.transport.Rtp().size();
  EXPECT_LE(answered, 60u);
  // Packet 100 has not been resent before, so only the budget can hold it back. After a quiet
  // second the bursts no longer count and the same request is answered.
  const uint16_t more[] = {100};
  f.sender.OnReceivedNACK(1, more, 0);
  EXPECT_EQ(f.transport.Rtp().size(), answered) << "over budget: the list is ignored";
  f.clock.AdvanceMs(1000);
  f.sender.OnReceivedNACK(1, more, 0);
  EXPECT_EQ(f.transport.Rtp().size(), answered + 1);
}

// A target caps one NACK list at what it carries until the next list can come: a round trip, and
// no less than the 50 ms a receiver waits before asking for the same numbers again. On a LAN's
// round trip of a few milliseconds one list would bring a single packet, and a frame that lost
// more than the asks it gets would never be whole.
TEST(RTPSender, ATargetCapsANackListAtWhatItCarriesUntilTheNextList) {
  struct Case {
    uint16_t rttMs;
    uint32_t capBytes;  // 100 kbit/s over the span
  };
  // 100 kbit/s are 12.5 bytes per ms. A round trip of 5 ms is raised to 50, which gives 625; 100
  // ms give 1250 and 300 ms give 3750.
  const Case cases[] = {{5, 625}, {100, 1250}, {300, 3750}};
  for (const Case& c : cases) {
    SCOPED_TRACE("round trip " + std::to_string(c.rttMs) + " ms");
    SenderFixture f(false);
    SendStoredVideoPackets(f, 100);
    std::vector<uint16_t> all(100);
    for (uint16_t i = 0; i < all.size(); ++i) all[i] = i;
    // Makes the stored packets older than the longest round trip plus 5 ms, so that none is
    // skipped as sent too recently.
    f.clock.AdvanceMs(1000);
    f.sender.OnReceivedNACK(static_cast<uint16_t>(all.size()), all.data(), c.rttMs);
    const std::vector<SentPacket> resent = f.transport.Rtp();
    ASSERT_FALSE(resent.empty());
    size_t bytes = 0;
    for (const SentPacket& packet : resent) bytes += packet.bytes.size();
    // The packet that crosses the cap still goes, and the list ends there. With 100-byte packets
    // 625 allows seven: 600 is still within the cap, 700 is over it. Even 3750 needs only 38 of
    // the 100 packets asked for, so the cap ends the list before the numbers run out.
    EXPECT_GT(bytes, c.capBytes);
    EXPECT_LE(bytes - resent.back().bytes.size(), c.capBytes) << "stops once over the cap";
  }
}

}  // namespace
}  // namespace tessaromedia
