// A channel's receive path and playout, fed by a plain-socket peer: telephone-event digits on the
// registered type, the STUN shape, discarded payloads, received-byte counters, packet time,
// receive time-outs, dead-or-alive verdicts, output gain, pan and hold, and the playout timestamp.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using test::DrivenEngine;
using test::RecordingObserver;
using test::WaitUntil;
using testbed::RtpFields;
using testbed::RtpPeer;

// One source for all packets, so only the first packet of a test comes from a new source.
constexpr uint32_t kPeerSsrc = 0x1234ABCD;

// What the plain-function callbacks saw; one test at a time uses it.
struct CallbackLog {
  std::mutex lock;
  std::string digits;
  int stunCalls = 0;
  int stunLength = 0;
  bool stunIsRtcp = false;
  int timeouts = 0;
  VoEBase* base = nullptr;
  // Starts at 1, a value the tests never expect, so a -1 found later shows that the callback
  // really stored its result.
  int deleteResult = 1;
  int deleteError = 0;
};
// The callbacks are plain functions without a context argument, so they find the running test's
// log through this pointer. SetUp sets it and TearDown clears it.
CallbackLog* log_ = nullptr;

void VoEChannelReceiveOnDigit(int /*channel*/, char digit) {
  std::lock_guard<std::mutex> hold(log_->lock);
  log_->digits.push_back(digit);
}

// Tries to delete the channel from inside its own callback. The engine calls come before the lock
// is taken, so a test polling the log is not held up by them. The digit and both results are
// stored under one lock, so whoever sees the digit also sees the results.
void OnDigitDeleting(int channel, char digit) {
  const int result = log_->base->DeleteChannel(channel);
  const int error = log_->base->LastError();
  std::lock_guard<std::mutex> hold(log_->lock);
  log_->digits.push_back(digit);
  log_->deleteResult = result;
  log_->deleteError = error;
}

void VoEChannelReceiveOnStun(int, const void*, int length, const char*, uint16_t, bool isRTCP,
                             bool) {
  std::lock_guard<std::mutex> hold(log_->lock);
  ++log_->stunCalls;
  log_->stunLength = length;
  log_->stunIsRtcp = isRTCP;
}

void OnTimeoutDeleting(int channel) {
  const int result = log_->base->DeleteChannel(channel);
  std::lock_guard<std::mutex> hold(log_->lock);
  ++log_->timeouts;
  log_->deleteResult = result;
  log_->deleteError = log_->base->LastError();
}

// Gives each test an initialised engine with one receiving channel and a socket peer that sends to
// its port. Packets arrive asynchronously, so tests send, wait for a counter or a digit to show
// the arrival, and only then check.
class VoEChannelReceive : public ::testing::Test {
 protected:
  // The log is in place before the engine starts. A failed ASSERT here keeps the test body from
  // running, so tests can use id, port and channel without checking them.
  void SetUp() override {
    log_ = &log;
    log.base = engine.base;
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(engine.Init(), 0);
    id = engine.ReceivingChannel(port);
    ASSERT_GE(id, 0);
    channel = engine.channel(id);
  }
  void TearDown() override { log_ = nullptr; }

  // Payload type 0 is PCMU, one byte per sample at 8000 Hz, so the default 160 bytes last 20 ms
  // and the next packet's timestamp should be 160 higher. The default byte 0xFF decodes to
  // silence. A failed send ends only this helper, not the test.
  void SendPcmu(uint16_t sequenceNumber, uint32_t timestamp, uint8_t byte = 0xFF,
                size_t bytes = 160) {
    RtpFields fields;
    fields.payloadType = 0;
    fields.sequenceNumber = sequenceNumber;
    fields.timestamp = timestamp;
    fields.ssrc = kPeerSsrc;
    fields.payload.assign(bytes, byte);
    ASSERT_TRUE(peer.SendRtp(static_cast<uint16_t>(port), fields));
  }

  // Sends a four-byte telephone-event payload: the event code, a byte with the end bit clear and
  // volume 10, and a duration of 0x0140, which is 320 timestamp units. The default type 106 is the
  // one a new channel has registered for events.
  void SendEvent(uint16_t sequenceNumber, uint32_t timestamp, uint8_t event,
                 std::vector<uint32_t> csrcs = {}, std::vector<uint8_t> extension = {},
                 uint8_t payloadType = 106) {
    RtpFields fields;
    fields.payloadType = payloadType;
    fields.sequenceNumber = sequenceNumber;
    fields.timestamp = timestamp;
    fields.ssrc = kPeerSsrc;
    fields.csrcs = std::move(csrcs);
    fields.extension = std::move(extension);
    fields.payload = {event, 0x0A, 0x01, 0x40};
    ASSERT_TRUE(peer.SendRtp(static_cast<uint16_t>(port), fields));
  }

  // The module fills all four counters at once; only the received packets matter here. As they
  // restart after the first packet of a new source, tests wait for one less than they sent.
  uint32_t ModulePacketsReceived() {
    uint32_t bytesSent = 0, packetsSent = 0, bytesReceived = 0, packetsReceived = 0;
    channel->RtpRtcpModuleForTest()->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived,
                                                     &packetsReceived);
    return packetsReceived;
  }

  // Received bytes as the channel accounts for them: the datagram's size plus 42 for each
  // datagram. The tests spell out that sum.
  int64_t MobileReceived() {
    int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
    channel->getNetworkStatistic(start, mobileSent, mobileReceived, wifiSent, wifiReceived);
    return mobileReceived;
  }

  // Returns a copy made under the lock, as the callback may be appending meanwhile. It must not be
  // called with the lock held, because std::mutex is not recursive.
  std::string Digits() {
    std::lock_guard<std::mutex> hold(log.lock);
    return log.digits;
  }

  CallbackLog log;
  RtpPeer peer;
  DrivenEngine engine;
  int id = -1;
  int port = 0;
  voe::Channel* channel = nullptr;
};

TEST_F(VoEChannelReceive, EachTelephoneEventGivesOneDigitAndEveryPacketReachesTheModule) {
  ASSERT_EQ(engine.base->SetDtmfCb(id, VoEChannelReceiveOnDigit), 0);
  struct Event {
    uint32_t timestamp;
    uint8_t code;
    std::vector<uint32_t> csrcs;
    std::vector<uint8_t> extension;
  };
  // Fifteen is the most CSRCs an RTP header can carry, as their count has four bits. They push the
  // payload 60 bytes further back.
  const std::vector<uint32_t> fifteen(15, 0x01020304);
  const Event events[] = {
      {1000, 11, {}, {}},                       // "#"
      {2000, 16, {}, {}},                       // "F"
      {3000, 200, {}, {}},                      // no digit
      {4000, 17, {}, {}},                       // past the table: no digit
      {5000, 5, fifteen, {0x10, 0xAA, 0x00}},  // read after the CSRCs and the extension
  };
  uint16_t sequenceNumber = 1;
  for (const Event& event : events) {
    // The three packets of an event share its timestamp and differ only in sequence number. They
    // must count as one event, giving "#F5" and not "###FFF555".
    for (int repeat = 0; repeat < 3; ++repeat) {
      SendEvent(sequenceNumber++, event.timestamp, event.code, event.csrcs, event.extension);
    }
  }
  // Five events of three packets leave the sequence number at 16, so 15 were sent and the wait
  // below is for at least 14.
  const uint32_t sent = sequenceNumber - 1;
  // Every packet went on to the module, none held back as a digit (the module's counters start
  // again after the first packet, whose new source resets them).
  ASSERT_TRUE(WaitUntil([&] { return Digits().size() >= 3 && ModulePacketsReceived() >= sent - 1; }));
  EXPECT_EQ(Digits(), "#F5");
  EXPECT_GE(ModulePacketsReceived(), sent - 1);
}

// Digits come on the type registered for telephone events (106 on a new channel), and only on it:
// another type may carry a codec of the far end's.
TEST_F(VoEChannelReceive, DigitsComeOnTheRegisteredTelephoneEventTypeOnly) {
  ASSERT_EQ(engine.base->SetDtmfCb(id, VoEChannelReceiveOnDigit), 0);
  // The unregistered type goes first. Once the digit 2 has arrived, a digit wrongly taken from
  // this packet would stand before it.
  SendEvent(1, 1000, 1, {}, {}, 101);
  SendEvent(2, 2000, 2, {}, {}, 106);
  ASSERT_TRUE(WaitUntil([&] { return Digits().find('2') != std::string::npos; }));
  EXPECT_EQ(Digits(), "2");

  CodecInst events;
  ASSERT_EQ(AudioCodingModule::Codec("telephone-event", events, 8000, 1), 0);
  events.pltype = 101;
  // The new type is registered while the channel is not listening, and receiving then starts
  // again. From here 101 gives digits and 106 does not; the log keeps the earlier 2, so "24" is
  // expected.
  ASSERT_EQ(engine.base->StopListen(id), 0);
  ASSERT_EQ(channel->SetRecPayloadType(events), 0);
  ASSERT_EQ(engine.base->StartReceive(id), 0);
  SendEvent(3, 3000, 3, {}, {}, 106);
  SendEvent(4, 4000, 4, {}, {}, 101);
  ASSERT_TRUE(WaitUntil([&] { return Digits().find('4') != std::string::npos; }));
  EXPECT_EQ(Digits(), "24");
}

// A codec registered under the events' type takes it from them: PCMU as 106 whose bytes read as
// digits gives none. Events come on the type registered for them after that, and on none once
// they are deregistered.
TEST_F(VoEChannelReceive, ACodecUnderTheTelephoneEventTypeTakesItFromTheEvents) {
  ASSERT_EQ(engine.base->SetDtmfCb(id, VoEChannelReceiveOnDigit), 0);
  // Registers a codec between a stop and a restart of receiving. The chain stops at the first step
  // that fails, and the caller's ASSERT then ends the test.
  const auto registered = [&](const CodecInst& codec) {
    return engine.base->StopListen(id) == 0 && channel->SetRecPayloadType(codec) == 0 &&
           engine.base->StartReceive(id) == 0;
  };
  CodecInst pcmu;
  ASSERT_EQ(AudioCodingModule::Codec("PCMU", pcmu, 8000, 1), 0);
  pcmu.pltype = 106;
  ASSERT_TRUE(registered(pcmu));
  uint16_t sequenceNumber = 1;
  constexpr int kPackets = 50;
  // Each packet has its own timestamp, so none could pass as a repeat of the one before: if they
  // were read as events, they would give up to fifty digits.
  for (int packet = 0; packet < kPackets; ++packet) {
    // PCMU whose first byte would be the digit 5.
    SendEvent(sequenceNumber++, 160 * static_cast<uint32_t>(packet + 1), 5, {}, {}, 106);
  }
  ASSERT_TRUE(WaitUntil([&] { return ModulePacketsReceived() >= kPackets - 1; }));
  EXPECT_EQ(Digits(), "") << Digits().size() << " digits from " << kPackets << " PCMU packets";

  CodecInst events;
  ASSERT_EQ(AudioCodingModule::Codec("telephone-event", events, 8000, 1), 0);
  // Each round sends the same three packets, 6 on 106, 7 on 101 and 9 on 102. With 101 registered
  // only the 7 counts, with -1 none does, and with 102 only the 9, which makes "79". The 6 never
  // shows, as 106 stays with PCMU.
  for (const int type : {101, -1, 102}) {
    events.pltype = type;
    ASSERT_TRUE(registered(events)) << type;
    // PCMU on 106, the digit 7 on 101 and 9 on 102, each taken in before the next setting.
    const int64_t before = MobileReceived();
    for (const auto& [digit, payloadType] :
         {std::pair<uint8_t, uint8_t>{6, 106}, {7, 101}, {9, 102}}) {
      // Rises with the sequence number, so each packet is an event of its own. The first here is
      // number 51 with timestamp 51000, past the 8000 reached by the PCMU packets.
      const uint32_t timestamp = 1000 * static_cast<uint32_t>(sequenceNumber);
      SendEvent(sequenceNumber++, timestamp, digit, {}, {}, payloadType);
    }
    // Three packets of a 12-byte RTP header and 4 payload bytes, with 42 added to each, make 174
    // more bytes. Only then may the next round change the registration, or a late packet would be
    // judged by the wrong type.
    ASSERT_TRUE(WaitUntil([&] { return MobileReceived() == before + 3 * (12 + 4 + 42); }));
  }
  ASSERT_TRUE(WaitUntil([&] { return Digits().find('9') != std::string::npos; }));
  EXPECT_EQ(Digits(), "79");
}

// The callback's attempt to delete must come back with an error. Were it to wait for its own
// thread instead, the digit would never be logged and the wait below would run out.
TEST_F(VoEChannelReceive, DeletingFromTheDigitCallbackIsRefusedWithoutHanging) {
  ASSERT_EQ(engine.base->SetDtmfCb(id, OnDigitDeleting), 0);
  SendEvent(1, 1000, 3);
  ASSERT_TRUE(WaitUntil([&] { return Digits() == "3"; }));
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.deleteResult, -1);
  EXPECT_EQ(log.deleteError, kVeInvalidOperation);
}

TEST_F(VoEChannelReceive, StunShapedDatagramGoesOnlyToTheStunCallback) {
  // Type 0x0001, a binding request, with a body length of 8: 20 + 8 gives the 28 bytes of the
  // datagram. The leading zero bits set it apart from RTP, whose version 2 starts a packet with
  // binary 10.
  std::vector<uint8_t> stun(28, 0);
  stun[1] = 0x01;
  stun[3] = 0x08;  // body of 8 bytes after the 20-byte header
  ASSERT_EQ(engine.base->SetStunCb(id, VoEChannelReceiveOnStun), 0);
  ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port), stun));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(log.lock);
    return log.stunCalls == 1;
  }));
  EXPECT_EQ(log.stunLength, 28);
  EXPECT_FALSE(log.stunIsRtcp);
  // The datagram counts as received traffic although the callback took it: 28 + 42 = 70 bytes.
  EXPECT_EQ(MobileReceived(), 28 + 42);

  // Without the callback the datagram goes on, and the module refuses it.
  ASSERT_EQ(engine.base->SetStunCb(id, nullptr), 0);
  ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port), stun));
  // The second datagram brings the total to 140 bytes, which shows that it arrived. The last error
  // then shows that it went on to the module, and the call count must still be 1.
  ASSERT_TRUE(WaitUntil([&] { return MobileReceived() == 2 * (28 + 42); }));
  ASSERT_TRUE(WaitUntil([&] { return engine.base->LastError() == kVeSocketTransportModuleError; }));
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.stunCalls, 1);
}

TEST_F(VoEChannelReceive, PayloadsAreDiscardedUntilPlayoutAndCountedAgainFromStartReceive) {
  // The channel receives but does not play, so the three payloads are dropped. Their bytes count
  // all the same: 3 * (12 + 160 + 42) = 642.
  for (uint16_t i = 0; i < 3; ++i) SendPcmu(i, i * 160u);
  ASSERT_TRUE(WaitUntil([&] { return channel->NumberOfDiscardedPacketsForTest() == 3; }));
  EXPECT_EQ(MobileReceived(), 3 * (12 + 160 + 42));
  // Stopping and starting again must clear the discard counter; no playout is involved.
  ASSERT_EQ(engine.base->StopListen(id), 0);
  ASSERT_EQ(engine.base->StartReceive(id), 0);
  EXPECT_EQ(channel->NumberOfDiscardedPacketsForTest(), 0u);
}

TEST_F(VoEChannelReceive, PacketTimeFollowsConsecutivePacketsUpToSixtyMilliseconds) {
  ASSERT_EQ(engine.base->StartPlayout(id), 0);
  EXPECT_EQ(channel->RecPacketDelayMsForTest(), 20);
  // Consecutive sequence numbers 320 timestamps apart are 40 ms at 8000 Hz, so the packet time
  // moves from its initial 20 to 40.
  SendPcmu(10, 1000, 0xFF, 320);
  SendPcmu(11, 1320, 0xFF, 320);
  ASSERT_TRUE(WaitUntil([&] { return channel->RecPacketDelayMsForTest() == 40; }));
  // From 1320 to 1960 and from there to 2600 is 640 timestamps each, or 80 ms. That is above the
  // limit of 60, so the packet time must stay at 40.
  SendPcmu(12, 1960, 0xFF, 640);
  SendPcmu(13, 2600, 0xFF, 640);
  // Four packets were sent, of which the module's counter shows at least three. Waiting for the
  // counter and the average delay first keeps the last check from passing merely because the
  // packets had not arrived.
  ASSERT_TRUE(WaitUntil([&] { return ModulePacketsReceived() >= 3; }));
  ASSERT_TRUE(WaitUntil([&] { return channel->AverageDelayMsForTest() > 0; }));
  EXPECT_EQ(channel->RecPacketDelayMsForTest(), 40);
}

TEST_F(VoEChannelReceive, ReceiveTimeOutReachesObserverAndCallbackAndRestartReachesTheObserver) {
  RecordingObserver observer;
  ASSERT_EQ(engine.base->RegisterVoiceEngineObserver(observer), 0);
  channel->RtpRtcpModuleForTest()->SetPacketTimeout(300, 0);
  ASSERT_EQ(engine.base->SetMediaTimeoutCb(id, OnTimeoutDeleting), 0);
  // One packet followed by silence: the time-out needs reception to have begun, and nothing more
  // is sent until both the observer and the callback have reported.
  SendPcmu(1, 160);
  ASSERT_TRUE(observer.WaitFor(kVeReceivePacketTimeout));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> hold(log.lock);
    return log.timeouts >= 1;
  }));
  {
    std::lock_guard<std::mutex> hold(log.lock);
    // The callback runs on the process thread: deleting there is refused, not waited for.
    EXPECT_EQ(log.deleteResult, -1);
    EXPECT_EQ(log.deleteError, kVeInvalidOperation);
  }
  // The refused deletion left the channel in place, so a new packet can end the time-out. The
  // observer's first call must carry this channel's id.
  SendPcmu(2, 320);
  EXPECT_TRUE(observer.WaitFor(kVePacketReceiptRestarted));
  EXPECT_EQ(observer.Calls()[0].channel, id);
}

TEST_F(VoEChannelReceive, DeadOrAliveVerdictsAreCountedWhileDetectionIsOn) {
  class Verdicts : public DeadOrAliveObserver {
   public:
    void OnPeriodicDeadOrAlive(int, bool alive) override { verdicts.push_back(alive); }
    std::vector<bool> verdicts;
  };
  Verdicts verdicts;
  int32_t dead = -1;
  int32_t alive = -1;
  // With detection off the call fails and leaves its arguments alone, which the starting value -1
  // makes visible.
  EXPECT_EQ(channel->GetDeadOrAliveCounters(dead, alive), -1);
  EXPECT_EQ(dead, -1);
  ASSERT_EQ(channel->RtpRtcpModuleForTest()->SetPeriodicDeadOrAliveStatus(true, 30), 0);
  channel->OnPeriodicDeadOrAlive(0, kRtpAlive);  // no observer: nothing counted
  channel->SetDeadOrAliveObserverForTest(&verdicts);
  // One dead, one alive and one without RTP, taken as alive, give the counts 1 and 2. The verdict
  // before the observer was set is in neither.
  channel->OnPeriodicDeadOrAlive(0, kRtpDead);
  channel->OnPeriodicDeadOrAlive(0, kRtpAlive);
  channel->OnPeriodicDeadOrAlive(0, kRtpNoRtp);  // not playing: taken as alive
  EXPECT_EQ(verdicts.verdicts, (std::vector<bool>{false, true, true}));
  ASSERT_EQ(channel->GetDeadOrAliveCounters(dead, alive), 0);
  EXPECT_EQ(dead, 1);
  EXPECT_EQ(alive, 2);
  // The observer is local to the test, so the channel must let go of it before it goes out of
  // scope.
  channel->SetDeadOrAliveObserverForTest(nullptr);
}

// Pulls playout frames until two in a row are equal and not silent (the jitter buffer then plays
// the constant payload as it is).
bool SteadyFrame(voe::Channel& channel, AudioFrame& frame) {
  AudioFrame previous;
  // Gives up after 200 frames, and at once if a pull fails; the caller sees false in both cases.
  for (int i = 0; i < 200; ++i) {
    // Set anew before each pull, because the same frame object carries the request in and the
    // result out.
    frame.sample_rate_hz_ = 8000;
    if (channel.GetAudioFrame(0, frame) != 0) return false;
    const size_t count = static_cast<size_t>(frame.samples_per_channel_ * frame.num_channels_);
    // The first round has no earlier frame to compare with, and an empty frame or one starting
    // with 0 does not count as steady. The sizes are compared before the contents, so memcmp looks
    // at samples that both frames filled.
    if (i > 0 && count > 0 && frame.data_[0] != 0 &&
        previous.samples_per_channel_ == frame.samples_per_channel_ &&
        std::memcmp(previous.data_, frame.data_, count * sizeof(int16_t)) == 0) {
      return true;
    }
    previous = frame;
  }
  return false;
}

TEST_F(VoEChannelReceive, OutputGainPanAndHoldShapeThePlayoutFrame) {
  ASSERT_EQ(engine.base->StartPlayout(id), 0);
  // A constant payload (about 8000 when decoded) for two seconds.
  for (uint16_t i = 0; i < 100; ++i) SendPcmu(i, i * 160u, 0x9F);
  ASSERT_TRUE(WaitUntil([&] { return ModulePacketsReceived() >= 99; }));
  AudioFrame frame;
  ASSERT_TRUE(SteadyFrame(*channel, frame));
  const int16_t level = frame.data_[0];
  // The bounds keep the cases telling: twice a level below 16384 still fits 16 bits, so only the
  // gain of 4 can clip. A level of 8300 gives 4150, 16600 and, from 33200, the limit 32767.
  ASSERT_GT(std::abs(level), 4000);
  ASSERT_LT(std::abs(level), 16384);
  auto scaled = [&](double gain) {
    return static_cast<int16_t>(std::clamp(static_cast<int>(level * gain), -32768, 32767));
  };

  struct Case {
    float gain;
    float left;
    float right;
    int channels;
    int16_t expectedLeft;
    int16_t expectedRight;
  };
  // A gain as near to 1 as 1.005 must leave the samples alone: applied to 8300 it would give 8341,
  // far outside the tolerance of 1. The last case pans, which turns the mono frame into stereo
  // with only the left side halved.
  const Case cases[] = {
      {1.005f, 1.0f, 1.0f, 1, level, level},
      {0.5f, 1.0f, 1.0f, 1, scaled(0.5), scaled(0.5)},
      {2.0f, 1.0f, 1.0f, 1, scaled(2.0), scaled(2.0)},
      {4.0f, 1.0f, 1.0f, 1, scaled(4.0), scaled(4.0)},
      {1.0f, 0.5f, 1.0f, 2, scaled(0.5), level},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    channel->SetOutputGainAndPanForTest(c.gain, c.left, c.right);
    frame.sample_rate_hz_ = 8000;
    ASSERT_EQ(channel->GetAudioFrame(0, frame), 0);
    ASSERT_EQ(frame.num_channels_, c.channels);
    EXPECT_NEAR(frame.data_[0], c.expectedLeft, 1);
    // Index 0 again for mono and 1 for stereo, where left and right samples alternate.
    EXPECT_NEAR(frame.data_[c.channels - 1], c.expectedRight, 1);
  }
  channel->SetOutputGainAndPanForTest(1.0f, 1.0f, 1.0f);
  // Held: silence, and the level decays from the clipped peaks above to 0.
  ASSERT_EQ(engine.base->SetOnHoldStatus(id, true, 2), 0);
  // Silence is required from the first held frame on, while the level falls gradually and is
  // therefore read only after all 88 pulls.
  for (int i = 0; i < 88; ++i) {
    frame.sample_rate_hz_ = 8000;
    ASSERT_EQ(channel->GetAudioFrame(0, frame), 0);
    for (int s = 0; s < frame.samples_per_channel_; ++s) ASSERT_EQ(frame.data_[s], 0);
  }
  EXPECT_EQ(channel->OutputLevelForTest(), 0);
}

TEST_F(VoEChannelReceive, PlayoutTimestampIsTheJitterBufferPositionLessTheDeviceDelay) {
  engine.device.SetPlayoutDelayMs(60);
  ASSERT_EQ(engine.base->StartPlayout(id), 0);
  // Timestamps run from 14400 to 17440 in steps of 160, so the eleventh packet starts at 16000,
  // the position the loop below looks for.
  for (uint16_t i = 0; i < 20; ++i) SendPcmu(i, 14400u + i * 160u);
  ASSERT_TRUE(WaitUntil([&] { return ModulePacketsReceived() >= 19; }));
  AudioFrame frame;
  uint32_t jitterBufferPosition = 0;
  // Play until the jitter buffer stands at timestamp 16000, when the sound leaving the device is
  // 60 ms (480 timestamps) older.
  for (int i = 0; i < 100 && jitterBufferPosition != 16000; ++i) {
    frame.sample_rate_hz_ = 8000;
    channel->GetAudioFrame(0, frame);
    ASSERT_EQ(channel->AudioCodingModuleForTest()->PlayoutTimestamp(jitterBufferPosition), 0);
  }
  uint32_t timestamp = 0;
  ASSERT_EQ(channel->GetPlayoutTimeStamp(timestamp), 0);
  // The loop can also end after 100 pulls without meeting 16000 exactly. The fixed figure, 16000 -
  // 480 = 15520, is checked only if it was met; the relation below has to hold in either case.
  if (jitterBufferPosition == 16000) {
    EXPECT_EQ(timestamp, 15520u);
  }
  EXPECT_EQ(timestamp, jitterBufferPosition - 8 * 60);
}

// NACK requests travel in RTCP packets, so switching NACK on must fail while RTCP is off and leave
// the module's setting unchanged. With RTCP on it can be switched both ways.
TEST_F(VoEChannelReceive, NackNeedsRtcp) {
  RtpRtcp& rtp = *channel->RtpRtcpModuleForTest();
  ASSERT_EQ(rtp.SetRTCPStatus(kRtcpOff), 0);
  EXPECT_EQ(channel->SetNACKStatus(true), -1);
  EXPECT_EQ(rtp.NACK(), kNackOff);
  ASSERT_EQ(rtp.SetRTCPStatus(kRtcpCompound), 0);
  EXPECT_EQ(channel->SetNACKStatus(true), 0);
  EXPECT_EQ(rtp.NACK(), kNackRtcp);
  EXPECT_EQ(channel->SetNACKStatus(false), 0);
  EXPECT_EQ(rtp.NACK(), kNackOff);
}

TEST_F(VoEChannelReceive, LocalReceiverIsRefusedWhileReceivingOrSending) {
  // The fixture's channel is already receiving, which gives the first refusal. Listening is then
  // stopped before sending starts, so that the second refusal can only come from sending.
  EXPECT_EQ(engine.base->SetLocalReceiver(id, port), -1);
  EXPECT_EQ(engine.base->LastError(), kVeAlreadyListening);
  ASSERT_EQ(engine.base->StopListen(id), 0);
  ASSERT_EQ(engine.base->SetSendDestination(id, peer.port(RtpPeer::kRtp), "127.0.0.1"), 0);
  ASSERT_EQ(engine.base->StartSend(id), 0);
  EXPECT_EQ(engine.base->SetLocalReceiver(id, port), -1);
  EXPECT_EQ(engine.base->LastError(), kVeAlreadySending);

  // A fresh channel has no local receiver yet, so it has no sockets to receive on.
  const int second = engine.base->CreateChannel();
  EXPECT_EQ(engine.base->StartReceive(second), -1);
  EXPECT_EQ(engine.base->LastError(), kVeSocketsNotInitialized);
}

TEST_F(VoEChannelReceive, SocketErrorsMapToTheEnginesCodes) {
  const int second = engine.base->CreateChannel();
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  };
  // The peer's own RTP port is already bound, so a second bind to it fails. "1.2.3" has only three
  // parts, and 300 is beyond the 255 that one part can hold.
  const Case cases[] = {
      {"receiver on a port in use",
       [&] { return engine.base->SetLocalReceiver(second, peer.port(RtpPeer::kRtp)); },
       kVeBindingSocketToLocalAddressFailed},
      {"receiver on an invalid address",
       [&] { return engine.base->SetLocalReceiver(second, port + 10, -1, "1.2.3"); },
       kVeInvalidIpAddress},
      {"destination with an invalid address",
       [&] { return engine.base->SetSendDestination(second, 5000, "300.1.1.1"); },
       kVeInvalidIpAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(engine.base->LastError(), c.code);
  }
}

}  // namespace
}  // namespace tessaromedia
