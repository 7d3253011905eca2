/*
 * Drives audio through a whole RTPSender and checks the exact bytes that reach a recording
 * transport, so the sender's dispatch and the audio part are tested together. Time is manual: RTP
 * timestamps come from the frames a test sends, and the millisecond clock moves only by AdvanceMs.
 * Event durations follow the timestamps, while the pause after an event follows the clock. The
 * tests cover marker bits, the audio-level extension, RED and telephone events.
 */
#include "module/rtp_rtcp/source/RTPSenderAudio.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/rtp_rtcp/source/RTPSender.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"

namespace tessaromedia {
namespace {

using test::Read16;
using test::Read32;
using test::SentPacket;

// An audio sender with PCMU (0), PCMA (8), CN (13) and telephone-event (106) registered.
struct AudioSender {
  AudioSender() : sender(3, true, clock, 5) {
    sender.SetTransport(&transport);
    sender.SetAudioFeedback(&callbacks);
    sender.RegisterPayload("PCMU", 0, 8000, 1, 64000);
    sender.RegisterPayload("PCMA", 8, 8000, 1, 64000);
    sender.RegisterPayload("CN", 13, 8000, 1, 0);
    sender.RegisterPayload("telephone-event", 106, 8000, 1, 0);
  }
  // The default 160 bytes are 20 ms of G.711 at 8 kHz, one byte per sample, which is why the tests
  // step the timestamp by 160.
  int32_t Send(PayloadFrameType type, int8_t payloadType, uint32_t timestamp,
               const RTPFragmentationHeader* fragmentation = nullptr, uint32_t size = 160) {
    const std::vector<uint8_t> payload(size, 0x33);
    return sender.SendOutgoingData(type, payloadType, timestamp, payload.data(), size,
                                   fragmentation);
  }
  // The marker is the top bit of the second RTP header byte; the payload type fills the other
  // seven.
  std::vector<bool> Markers() const {
    std::vector<bool> markers;
    for (const SentPacket& packet : transport.Rtp()) markers.push_back(packet.bytes[1] & 0x80);
    return markers;
  }

  // The sender is built on the clock and is handed the transport and callbacks, so it is declared
  // last: members are destroyed in reverse order, and it goes before what it uses.
  test::ManualRtpClock clock;
  test::RecordingTransport transport;
  test::RecordingCallbacks callbacks;
  RTPSender sender;
};

TEST(RTPSenderAudio, MarkerStartsTalkSpurtsAndCodecChanges) {
  struct Case {
    const char* what;
    std::vector<std::pair<PayloadFrameType, int8_t>> frames;
    std::vector<bool> markers;
  };
  // Comfort noise appears in two forms: a kAudioFrameCN frame under the speech type 0, and one
  // under the CN type 13. Neither sets the marker, and the first speech frame after either does.
  const Case cases[] = {
      {"first frame, speech", {{kAudioFrameSpeech, 0}, {kAudioFrameSpeech, 0}}, {true, false}},
      {"first frame comfort noise, then speech",
       {{kAudioFrameCN, 0}, {kAudioFrameCN, 0}, {kAudioFrameSpeech, 0}},
       {false, false, true}},
      {"codec change", {{kAudioFrameSpeech, 0}, {kAudioFrameSpeech, 8}}, {true, true}},
      {"to the CN type",
       {{kAudioFrameSpeech, 0}, {kAudioFrameCN, 13}, {kAudioFrameSpeech, 0}},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The marker depends on the frames sent before, so each case needs a fresh sender.
    AudioSender s;
    uint32_t timestamp = 0;
    for (const auto& [type, payloadType] : c.frames) {
      ASSERT_EQ(s.Send(type, payloadType, timestamp += 160), 0);
    }
    EXPECT_EQ(s.Markers(), c.markers);
  }
}

TEST(RTPSenderAudio, AudioLevelBlockFollowsTheHeader) {
  AudioSender s;
  EXPECT_EQ(s.sender.SetRTPAudioLevelIndicationStatus(true, 1), 0);
  EXPECT_EQ(s.sender.SetAudioLevel(128), -1);
  ASSERT_EQ(s.sender.SetAudioLevel(30), 0);
  ASSERT_EQ(s.Send(kAudioFrameSpeech, 0, 160), 0);
  ASSERT_EQ(s.Send(kAudioFrameCN, 0, 320), 0);
  const std::vector<SentPacket> sent = s.transport.Rtp();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<uint8_t> speech(sent[0].bytes.begin() + 12, sent[0].bytes.begin() + 20);
  // 0xBEDE opens a one-byte-header extension and 0x0001 says one 32-bit word follows. In that word
  // 0x10 is id 1 with a length field of 0, meaning one data byte; 0x9E is the voice flag 0x80 plus
  // level 30; two zero bytes pad the word.
  EXPECT_EQ(speech, (std::vector<uint8_t>{0xBE, 0xDE, 0x00, 0x01, 0x10, 0x9E, 0x00, 0x00}));
  // 0x90 is RTP version 2 (0x80) with the extension bit (0x10).
  EXPECT_EQ(sent[0].bytes[0], 0x90);
  EXPECT_EQ(sent[0].bytes.size(), 12u + 8u + 160u);
  // Byte 17 is the level byte: 12 header bytes, 4 extension header bytes, 1 id byte. Comfort noise
  // leaves the voice flag clear, so 30 stands alone as 0x1E.
  EXPECT_EQ(sent[1].bytes[17], 0x1E);
  // Turning it off with an invalid id is refused and leaves it on.
  EXPECT_EQ(s.sender.SetRTPAudioLevelIndicationStatus(false, 0), -1);
  EXPECT_EQ(s.sender.SetRTPAudioLevelIndicationStatus(false, 15), -1);
  bool enabled = false;
  uint8_t id = 0;
  s.sender.GetRTPAudioLevelIndicationStatus(enabled, id);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(id, 1);
}

// In the payload buffer the primary block comes first and the redundant one behind it, the reverse
// of their order in the RED packet.
RTPFragmentationHeader TwoFragments(uint32_t primaryLength, uint32_t redundantLength) {
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(2);
  fragmentation.fragmentationOffset[0] = 0;
  fragmentation.fragmentationLength[0] = primaryLength;
  fragmentation.fragmentationPlType[0] = 0;
  fragmentation.fragmentationOffset[1] = primaryLength;
  fragmentation.fragmentationLength[1] = redundantLength;
  fragmentation.fragmentationPlType[1] = 0;
  return fragmentation;
}

TEST(RTPSenderAudio, RedCarriesTheRedundantBlockFirst) {
  AudioSender s;
  ASSERT_EQ(s.sender.SetSendREDPayloadType(127), 0);
  EXPECT_EQ(s.sender.SetSendREDPayloadType(-2), -1);
  ASSERT_EQ(s.Send(kAudioFrameSpeech, 0, 0), 0);  // the marker frame goes without RED
  const RTPFragmentationHeader fragmentation = TwoFragments(160, 160);
  ASSERT_EQ(s.Send(kAudioFrameSpeech, 0, 160, &fragmentation, 320), 0);
  const std::vector<SentPacket> sent = s.transport.Rtp();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<uint8_t>& red = sent[1].bytes;
  EXPECT_EQ(red[1], 127);
  const std::vector<uint8_t> header(red.begin() + 12, red.begin() + 17);
  // 0x80 is the "another block follows" bit with type 0. The next 24 bits hold a 14-bit timestamp
  // offset and a 10-bit length: 160 << 10 | 160 = 0x0280A0. The last byte is the primary block's
  // type with the bit clear.
  EXPECT_EQ(header, (std::vector<uint8_t>{0x80, 0x02, 0x80, 0xA0, 0x00}));
  EXPECT_EQ(red.size(), 12u + 5u + 320u);

  // The size check counts the RED header and the blocks as written.
  ASSERT_EQ(s.sender.SetMaxPayloadLength(12 + 5 + 320, 28), 0);
  EXPECT_EQ(s.Send(kAudioFrameSpeech, 0, 320, &fragmentation, 320), 0);
  ASSERT_EQ(s.sender.SetMaxPayloadLength(12 + 5 + 319, 28), 0);
  EXPECT_EQ(s.Send(kAudioFrameSpeech, 0, 480, &fragmentation, 320), -1);
  // The limit is raised again so that the cases below fail for their fragments and not for their
  // size.
  ASSERT_EQ(s.sender.SetMaxPayloadLength(1472, 28), 0);

  struct Case {
    const char* what;
    RTPFragmentationHeader fragmentation;
    uint32_t payloadSize;
  };
  // In the first case 160 + 161 = 321 exceeds the 320 bytes given. In the second the fragments fit
  // the payload, but 1024 does not fit the 10-bit length field.
  Case bad[] = {
      {"a fragment past the payload", TwoFragments(160, 161), 320},
      {"a redundant block over 1023 bytes", TwoFragments(100, 1024), 1124},
  };
  for (Case& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.Send(kAudioFrameSpeech, 0, 640, &c.fragmentation, c.payloadSize), -1);
  }
  // The marker frame, the first RED frame and the one that fitted exactly; refused frames send
  // nothing.
  EXPECT_EQ(s.transport.Rtp().size(), 3u);
}

TEST(RTPSenderAudio, LongSilenceSendsOnlyThePrimaryBlock) {
  AudioSender s;
  ASSERT_EQ(s.sender.SetSendREDPayloadType(127), 0);
  ASSERT_EQ(s.Send(kAudioFrameSpeech, 0, 0), 0);
  const RTPFragmentationHeader fragmentation = TwoFragments(160, 160);
  // The offset 0x4000 is 16384, one more than the 14-bit field can hold, so the redundant block is
  // dropped and the frame still succeeds.
  ASSERT_EQ(s.Send(kAudioFrameSpeech, 0, 0x4000, &fragmentation, 320), 0);
  const std::vector<uint8_t> red = s.transport.Rtp()[1].bytes;
  EXPECT_EQ(red[12], 0x00) << "one byte: the primary block's type";
  EXPECT_EQ(red.size(), 12u + 1u + 160u);
}

TEST(RTPSenderAudio, TelephoneEventReplacesAudioWhileItLasts) {
  AudioSender s;
  EXPECT_EQ(s.sender.SendTelephoneEvent(5, 160, 64), -1) << "the volume field has six bits";
  ASSERT_EQ(s.sender.SendTelephoneEvent(5, 160, 10), 0);
  const uint32_t start = 16000;
  // 160 ms are 1280 samples at 8 kHz. The loop sends nine frames: one starts the event, seven
  // report 160 to 1120, and the ninth reaches 1280 and ends it.
  for (uint32_t t = start; t <= start + 1280; t += 160)
    ASSERT_EQ(s.Send(kAudioFrameSpeech, 0, t), 0);
  EXPECT_EQ(s.callbacks.Events("play"), std::vector<std::string>{"play 5 160 10"});

  const std::vector<SentPacket> sent = s.transport.Rtp();
  // Frame T starts the event and sends nothing; 7 packets of growing duration, then 3 ends.
  ASSERT_EQ(sent.size(), 10u);
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::vector<uint8_t>& bytes = sent[i].bytes;
    SCOPED_TRACE(i);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[1] & 0x7F, 106);
    EXPECT_EQ((bytes[1] & 0x80) != 0, i == 0);
    EXPECT_EQ(Read32(bytes, 4), start) << "the event's timestamp";
    EXPECT_EQ(bytes[12], 5);
    const bool end = i >= 7;
    // The top bit marks the end; the low six bits are the volume, 10.
    EXPECT_EQ(bytes[13], end ? 0x8A : 0x0A);
    EXPECT_EQ(Read16(bytes, 14), end ? 1280 : 160 * (i + 1));
    if (i > 0) {
      // The cast lets the expected number wrap from 65535 to 0.
      EXPECT_EQ(Read16(bytes, 2), static_cast<uint16_t>(Read16(sent[i - 1].bytes, 2) + 1));
    }
  }
  int8_t key = -1;
  EXPECT_TRUE(s.sender.SendTelephoneEventActive(key));
  EXPECT_EQ(key, 5);
  // The bound is exclusive: at exactly 100 ms the event no longer counts as active.
  s.clock.AdvanceMs(100);
  EXPECT_FALSE(s.sender.SendTelephoneEventActive(key));
}

TEST(RTPSenderAudio, NextEventWaitsAPauseAfterTheLast) {
  AudioSender s;
  // 20 ms are 160 samples, so each event ends on the frame after the one that starts it.
  ASSERT_EQ(s.sender.SendTelephoneEvent(1, 20, 0), 0);
  ASSERT_EQ(s.sender.SendTelephoneEvent(2, 20, 0), 0);
  uint32_t t = 0;
  s.Send(kAudioFrameSpeech, 0, t);         // event 1 starts
  s.Send(kAudioFrameSpeech, 0, t += 160);  // and ends: three end packets
  ASSERT_EQ(s.transport.Rtp().size(), 3u);
  s.clock.AdvanceMs(100);
  s.Send(kAudioFrameSpeech, 0, t += 160);  // 100 ms after: audio, event 2 waits
  EXPECT_EQ(s.transport.Rtp().back().bytes[1] & 0x7F, 0);
  s.clock.AdvanceMs(1);
  s.Send(kAudioFrameSpeech, 0, t += 160);  // event 2 starts: nothing sent
  EXPECT_EQ(s.transport.Rtp().size(), 4u);
  EXPECT_EQ(s.callbacks.Events("play").size(), 2u);

  // At most 20 wait.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(s.sender.SendTelephoneEvent(3, 40, 0), 0);
  // Both earlier events have left the queue, so the 20 just added fill it and the 21st is refused.
  EXPECT_EQ(s.sender.SendTelephoneEvent(3, 40, 0), -1);
}

TEST(RTPSenderAudio, LongEventContinuesInANewSegment) {
  AudioSender s;
  // 9 s at 8 kHz: 72000 samples, beyond the 16-bit duration.
  ASSERT_EQ(s.sender.SendTelephoneEvent(9, 9000, 0), 0);
  uint32_t t = 0;
  s.Send(kAudioFrameSpeech, 0, t);
  for (int i = 0; i < 410; ++i) s.Send(kAudioFrameSpeech, 0, t += 160);
  const std::vector<SentPacket> sent = s.transport.Rtp();
  // Frame 0 only starts the event, frames 1 to 409 send one packet each, and frame 410 sends two.
  ASSERT_EQ(sent.size(), 411u);
  // 409 x 160 = 65440; the next frame passes 65535: a full segment, then the new one.
  EXPECT_EQ(Read32(sent[408].bytes, 4), 0u);
  EXPECT_EQ(Read16(sent[408].bytes, 14), 65440);
  EXPECT_EQ(Read32(sent[409].bytes, 4), 0u);
  EXPECT_EQ(Read16(sent[409].bytes, 14), 65535);
  EXPECT_EQ(Read32(sent[410].bytes, 4), 410u * 160);
  EXPECT_EQ(Read16(sent[410].bytes, 14), 410 * 160 - 65535);
  s.Send(kAudioFrameSpeech, 0, t += 160);
  const std::vector<SentPacket> more = s.transport.Rtp();
  ASSERT_EQ(more.size(), 412u);
  // The new segment's timestamp is now the base: 65760 - 65600 = 160.
  EXPECT_EQ(Read32(more[411].bytes, 4), 410u * 160);
  EXPECT_EQ(Read16(more[411].bytes, 14), 160);
}

TEST(RTPSenderAudio, EmptyFramesDriveEventsAtThePacketSize) {
  AudioSender s;
  ASSERT_EQ(s.sender.SendTelephoneEvent(4, 100, 0), 0);
  ASSERT_EQ(s.sender.SetAudioPacketSize(160), 0);
  // Frames come every 80 samples, so every second one falls short of the packet size and sends
  // nothing.
  for (uint32_t t = 0; t <= 800; t += 80) {
    s.sender.SendOutgoingData(kFrameEmpty, 0, t, nullptr, 0, nullptr);
  }
  // Events every 160 samples: durations 160, 320, 480, 640, then three ends at 800.
  const std::vector<SentPacket> sent = s.transport.Rtp();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(Read16(sent[0].bytes, 14), 160);
  EXPECT_EQ(Read16(sent[6].bytes, 14), 800);
  // With the event over, an empty frame is accepted without sending, whereas a speech frame
  // without data is an error.
  EXPECT_EQ(s.sender.SendOutgoingData(kFrameEmpty, 0, 900, nullptr, 0, nullptr), 0);
  EXPECT_EQ(s.sender.SendOutgoingData(kAudioFrameSpeech, 0, 900, nullptr, 0, nullptr), -1);
}

TEST(RTPSenderAudio, EventsNeedTheTelephoneEventType) {
  test::ManualRtpClock clock;
  RTPSender sender(3, true, clock, 5);
  EXPECT_EQ(sender.SendTelephoneEvent(1, 100, 0), -1);
  // The second constructor argument selects audio; with false, audio calls are refused.
  RTPSender video(4, false, clock, 6);
  EXPECT_EQ(video.SendTelephoneEvent(1, 100, 0), -1);
  EXPECT_EQ(video.SetAudioPacketSize(160), -1);
}

}  // namespace
}  // namespace tessaromedia
