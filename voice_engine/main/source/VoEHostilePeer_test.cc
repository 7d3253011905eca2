// A hostile peer against a receiving, playing channel: datagrams of odd sizes, telephone events
// hidden behind CSRCs and an extension or carrying codes outside the table, stereo PCMU into a
// mono device, STUN shapes and a receive transform that overflows. Run under the sanitizers:
// nothing may touch memory outside a buffer.

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using test::DrivenEngine;
using test::WaitUntil;
using testbed::RtpFields;
using testbed::RtpPeer;

// The callbacks are plain functions without a user pointer, so their results land in globals. The
// digits need a lock because a callback may add one while the test reads; the counters are atomic
// for the same reason.
std::mutex digitsLock;
std::string digits;
std::atomic<int> transformCalls{0};
std::atomic<int> stunCalls{0};

void VoEHostilePeerOnDigit(int, char digit) {
  std::lock_guard<std::mutex> hold(digitsLock);
  digits.push_back(digit);
}

void VoEHostilePeerOnStun(int, const void*, int, const char*, uint16_t, bool, bool) { ++stunCalls; }

// Claims far more than its room.
void OverflowingTransform(int, const uint8_t*, int, uint8_t* out, int& outLength, bool) {
  // On entry outLength is the room in out. The fill stays within it and only then is the length
  // raised to 2000, so what is tested is how the channel treats the claim, not a stray write from
  // here.
  ++transformCalls;
  std::memset(out, 0x7F, static_cast<size_t>(outLength));
  outLength = 2000;
}

// Gives each test a fresh engine with one receiving, playing channel and a peer that sends
// datagrams to its port. The globals outlive a test, so SetUp clears the digits, and tests that
// use a counter reset it themselves.
class VoEHostilePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(digitsLock);
      digits.clear();
    }
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(engine.Init(), 0);
    id = engine.ReceivingChannel(port);
    ASSERT_GE(id, 0);
    channel = engine.channel(id);
    ASSERT_EQ(engine.base->StartPlayout(id), 0);
    ASSERT_EQ(engine.base->SetDtmfCb(id, VoEHostilePeerOnDigit), 0);
  }

  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port), bytes));
  }

  // Takes the fields by value, so the caller's copy keeps its own ssrc. One fixed ssrc makes all
  // packets of a test look like a single stream.
  void Send(RtpFields fields) {
    fields.ssrc = 0x5EED;
    ASSERT_TRUE(peer.SendRtp(static_cast<uint16_t>(port), fields));
  }

  // Bytes received so far by the channel's own count. The tests expect 42 bytes on top of each
  // datagram's size and poll this value to learn that their packets have arrived.
  int64_t Received() {
    int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
    channel->getNetworkStatistic(start, mobileSent, mobileReceived, wifiSent, wifiReceived);
    return mobileReceived;
  }

  std::string Digits() {
    std::lock_guard<std::mutex> hold(digitsLock);
    return digits;
  }

  // Members are destroyed in reverse order, so the engine goes before the peer that sends to it.
  RtpPeer peer;
  DrivenEngine engine;
  int id = -1;
  int port = 0;
  voe::Channel* channel = nullptr;
};

TEST_F(VoEHostilePeer, OddSizedDatagramsAreCountedAndRefused) {
  int64_t expected = 0;
  // 11 is one byte short of the fixed 12-byte RTP header. With 42 added to each size, the expected
  // total is 43 + 53 + 2090 = 2186.
  for (size_t size : {1u, 11u, 2048u}) {
    std::vector<uint8_t> datagram(size, 0xA5);
    datagram[0] = 0x80;
    if (size > 1) datagram[1] = 106;  // a telephone-event type on a runt
    Send(datagram);
    expected += static_cast<int64_t>(size) + 42;
  }
  ASSERT_TRUE(WaitUntil([&] { return Received() == expected; }));
  engine.device.Tick();
  EXPECT_EQ(Digits(), "");
}

TEST_F(VoEHostilePeer, TelephoneEventsGiveDigitsOnlyFromInsideTheTable) {
  RtpFields event;
  event.payloadType = 106;
  struct Case {
    uint32_t timestamp;
    uint8_t code;
    int csrcs;
    bool extension;
  };
  // Codes 9 and 16 are the ones that give digits, '9' and 'F'. The case with code 9 also carries
  // 15 CSRCs, the most the four-bit count allows, which puts 60 bytes plus the extension before
  // the payload.
  const Case cases[] = {{100, 17, 0, false}, {200, 200, 0, false}, {300, 9, 15, true},
                        {400, 255, 15, true}, {500, 16, 0, false}};
  uint16_t sequenceNumber = 1;
  for (const Case& c : cases) {
    event.sequenceNumber = sequenceNumber++;
    // A new timestamp marks each packet as a separate event and not as a repeat of the one before.
    event.timestamp = c.timestamp;
    event.csrcs.assign(static_cast<size_t>(c.csrcs), 0xC0FFEE);
    event.extension = c.extension ? std::vector<uint8_t>{0x22, 1, 2, 3, 0x10, 9} : std::vector<uint8_t>{};
    event.payload = {c.code, 0x3F, 0x00, 0xA0};
    Send(event);
  }
  ASSERT_TRUE(WaitUntil([&] { return Digits().size() >= 2; }));
  // 16 is the smallest of these packets, 12 header bytes and 4 of payload, so this is a lower
  // bound on the bytes counted and not an exact total.
  ASSERT_TRUE(WaitUntil([&] {
    return channel->RtpRtcpModuleForTest() != nullptr && Received() >= 5 * 16;
  }));
  EXPECT_EQ(Digits(), "9F");
}

TEST_F(VoEHostilePeer, StereoPcmuFitsTheMonoDevicesBlock) {
  RtpFields stereo;
  stereo.payloadType = 110;
  for (uint16_t i = 0; i < 50; ++i) {
    stereo.sequenceNumber = i;
    stereo.timestamp = 160u * i;
    // 320 bytes hold 160 samples for each of two channels, matching the timestamp step of 160. The
    // two fill values differ only in the top bit, the sign in PCMU, so the signal swings between
    // packets.
    stereo.payload.assign(320, static_cast<uint8_t>(i % 2 == 0 ? 0x90 : 0x10));
    Send(stereo);
  }
  ASSERT_TRUE(WaitUntil([&] { return Received() >= 50 * (12 + 320 + 42); }));
  for (int tick = 0; tick < 60; ++tick) {
    engine.device.Tick();
    // Checked on every tick, since a stereo block passed on without mixing down would exceed the
    // 160 samples.
    ASSERT_LE(engine.device.LastSamplesOut(), 160u);
  }
  EXPECT_EQ(engine.device.Played().size(), 60u * 160);
}

TEST_F(VoEHostilePeer, StunShapesOfEverySizeReachOnlyTheStunCallback) {
  ASSERT_EQ(engine.base->SetStunCb(id, VoEHostilePeerOnStun), 0);
  stunCalls = 0;
  int64_t expected = 0;
  // The largest body makes a datagram of 20 + 2028 = 2048 bytes. The length goes in high byte
  // first, so 500 is written as 0x01 and 0xF4.
  for (uint16_t body : {0, 8, 500, 2028}) {
    std::vector<uint8_t> stun(20u + body, 0);
    stun[0] = 0x01;
    stun[2] = static_cast<uint8_t>(body >> 8);
    stun[3] = static_cast<uint8_t>(body);
    Send(stun);
    expected += 20 + body + 42;
  }
  ASSERT_TRUE(WaitUntil([&] { return Received() == expected; }));
  EXPECT_EQ(stunCalls, 4);
}

TEST_F(VoEHostilePeer, OverflowingReceiveTransformDropsThePacket) {
  ASSERT_EQ(engine.base->SetReceivePayloadCb(id, OverflowingTransform), 0);
  transformCalls = 0;
  RtpFields big;
  big.payloadType = 0;
  big.payload.assign(2000, 0x55);
  Send(big);
  ASSERT_TRUE(WaitUntil([&] { return transformCalls == 1; }));
  // The datagram still counts as network traffic, 2054 bytes, while the RTP counters below must
  // show no packet: the drop happens after the transform has run.
  ASSERT_TRUE(WaitUntil([&] { return Received() == 12 + 2000 + 42; }));
  uint32_t bytesSent = 0, packetsSent = 0, bytesReceived = 0, packetsReceived = 0;
  channel->RtpRtcpModuleForTest()->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived,
                                                   &packetsReceived);
  EXPECT_EQ(packetsReceived, 0u);
}

TEST_F(VoEHostilePeer, ObservedPayloadCopyStopsAtItsBuffer) {
  class Observer : public PayloadProcessor {
   public:
    void ProcessOutgoingPayload(const char*, const uint8_t*, int, uint8_t*, int&, bool) override {}
    void ProcessData(const char*, const void* data, int length, int, int, bool) override {
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      uint32_t sum = 0;
      for (int i = 0; i < length; ++i) sum += bytes[i];  // the sanitizers check every byte read
      checksum += sum;
      // Stored last, so the waiting test goes on only after every byte has been read. The initial
      // -1 lets even a length of 0 count as a call.
      lastLength = length;
    }
    void OnDtmfDigit(const char*, char) override {}
    std::atomic<int> lastLength{-1};
    std::atomic<uint32_t> checksum{0};
  };
  Observer observer;
  ASSERT_EQ(engine.base->SetPayloadProcessor(id, &observer, "watch", 0), 0);
  ASSERT_EQ(engine.base->setProcessData(id, false, true), 1);
  RtpFields big;
  big.payloadType = 0;
  // With the 12-byte header the datagram is 2048 bytes; the observer must be handed only
  // kProcessingBufferSize of the payload.
  big.payload.assign(2048 - 12, 0x33);
  Send(big);
  ASSERT_TRUE(WaitUntil([&] { return observer.lastLength >= 0; }));
  EXPECT_EQ(observer.lastLength, voe::Channel::kProcessingBufferSize);
  // The observer lives on this test's stack, so it is detached before it goes out of scope.
  engine.base->SetPayloadProcessor(id, nullptr, "", 0);
}

TEST_F(VoEHostilePeer, TelephoneEventsTheGeneratorCannotPlayGiveNoLocalTone) {
  channel->SetPlayDtmfEventsForTest(/*outband=*/true, /*inband=*/false);
  voe::OutputMixer& mixer = *engine.shared().output_mixer();
  struct Case {
    uint8_t event;
    uint16_t lengthMs;
    uint8_t volume;
    bool tone;
  };
  // The last case plays, and the others each spoil one thing about it: volume 63, a length of 50
  // or 80 ms, or event 16.
  for (const Case& c : {Case{5, 200, 63, false}, Case{5, 50, 10, false}, Case{5, 80, 10, false},
                        Case{16, 200, 10, false}, Case{5, 200, 36, true}}) {
    SCOPED_TRACE(c.lengthMs);
    channel->OnPlayTelephoneEvent(0, c.event, c.lengthMs, c.volume);
    // A continuous tone starts only when no tone is being added.
    const bool toneRunning = mixer.StartPlayingDtmfTone(1, 0) != 0;
    EXPECT_EQ(toneRunning, c.tone);
    // Also ends the tone the probe may have started itself, so the next case begins in silence.
    mixer.StopPlayingDtmfTone();
  }
}

}  // namespace
}  // namespace tessaromedia
