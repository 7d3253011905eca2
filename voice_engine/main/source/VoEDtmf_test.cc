// The DTMF interface on a driven device: refusals and argument ranges, the send payload type,
// playout and feedback settings, local tones and the unsupported detection.

#include "voice_engine/main/source/VoEDtmf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoECodec.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// An engine with its DTMF interface and one channel sending to a peer (not yet started).
struct DtmfEngine {
  // The initialiser reads driven.engine, so driven has to stay declared above dtmf: members are
  // initialised in the order of their declaration.
  DtmfEngine() : dtmf(VoEDtmf::GetInterface(driven.engine)) {}
  // The body runs before the members are destroyed, so the interface is given back while driven
  // still exists.
  ~DtmfEngine() { dtmf->Release(); }
  // Makes a channel that receives and points its sending side at the peer's RTP port on loopback.
  // Sending is left off, so a test calls StartSend itself once it has tried the refusals or set
  // the codec. The check is EXPECT because a fatal assertion cannot stand in a function that
  // returns a value.
  int SendingChannel() {
    int localPort = 0;
    const int id = driven.ReceivingChannel(localPort);
    EXPECT_EQ(driven.base->SetSendDestination(id, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"),
              0);
    return id;
  }
  int LastError() { return driven.base->LastError(); }

  testbed::RtpPeer peer;
  test::DrivenEngine driven;
  VoEDtmf* dtmf;
};

// Gives the detection call an observer to refer to; its callbacks stay empty because the
// registration is refused.
class DtmfUnusedObserver : public VoETelephoneEventObserver {
 public:
  void OnReceivedTelephoneEventInband(int, int, bool) override {}
  void OnReceivedTelephoneEventOutOfBand(int, int, bool) override {}
};

// The same calls run before Init and, for those that take a channel, again after it. The refusal
// stays -1 while the stored code moves from "not initialized" to "channel not valid", which shows
// the order of the two checks.
TEST(VoEDtmf, RefusalsBeforeInitAndForUnknownChannels) {
  DtmfEngine e;
  VoEDtmf& d = *e.dtmf;
  unsigned char type = 0;
  bool flag = false;
  // The order matters: the five calls that take a channel come first, and the loop after Init
  // picks them by index. A new channel call belongs among them, with the bound of that loop
  // raised.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"SendTelephoneEvent", [&] { return d.SendTelephoneEvent(0, 5, true, 160, 10); }},
      {"SetSendTelephoneEventPayloadType", [&] { return d.SetSendTelephoneEventPayloadType(0, 101); }},
      {"GetSendTelephoneEventPayloadType", [&] { return d.GetSendTelephoneEventPayloadType(0, type); }},
      {"SetDtmfPlayoutStatus", [&] { return d.SetDtmfPlayoutStatus(0, true); }},
      {"GetDtmfPlayoutStatus", [&] { return d.GetDtmfPlayoutStatus(0, flag); }},
      {"PlayDtmfTone", [&] { return d.PlayDtmfTone(5, 200, 10); }},
      {"StartPlayingDtmfTone", [&] { return d.StartPlayingDtmfTone(5, 10); }},
      {"StopPlayingDtmfTone", [&] { return d.StopPlayingDtmfTone(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(operation(), -1);
    EXPECT_EQ(e.LastError(), kVeNotInitialized);
  }
  // The feedback flags need no engine: on, not direct, until changed.
  bool enabled = false;
  // Both variables start opposite to the value expected, so a getter that left either one
  // untouched would fail.
  bool direct = true;
  ASSERT_EQ(d.GetDtmfFeedbackStatus(enabled, direct), 0);
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(direct);
  ASSERT_EQ(d.SetDtmfFeedbackStatus(false, true), 0);
  ASSERT_EQ(d.GetDtmfFeedbackStatus(enabled, direct), 0);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(direct);

  ASSERT_EQ(e.driven.Init(), 0);
  // No channel has been created yet, so 0 names none. The tone calls are left out because they
  // take no channel.
  for (size_t i = 0; i < 5; ++i) {  // the channel operations
    SCOPED_TRACE(operations[i].first);
    EXPECT_EQ(operations[i].second(), -1);
    EXPECT_EQ(e.LastError(), kVeChannelNotValid);
  }
  // Detection is never offered, whatever the state.
  DtmfUnusedObserver observer;
  // A marker value: the refused status call must leave its output alone, so 7 has to be there
  // afterwards.
  int method = 7;
  EXPECT_EQ(d.RegisterTelephoneEventDetection(0, 1, observer), -1);
  EXPECT_EQ(e.LastError(), kVeFuncNotSupported);
  EXPECT_EQ(d.DeRegisterTelephoneEventDetection(0), -1);
  EXPECT_EQ(d.GetTelephoneEventDetectionStatus(0, flag, method), -1);
  EXPECT_EQ(e.LastError(), kVeFuncNotSupported);
  EXPECT_EQ(method, 7);
}

TEST(VoEDtmf, EventArgumentsAreCheckedOnASendingChannel) {
  DtmfEngine e;
  ASSERT_TRUE(e.peer.ok());
  ASSERT_EQ(e.driven.Init(), 0);
  const int channel = e.SendingChannel();
  // Valid, but the channel does not send yet.
  EXPECT_EQ(e.dtmf->SendTelephoneEvent(channel, 5, true, 160, 10), -1);
  // The arguments are all in range, so only the sending state can be the reason for this refusal.
  EXPECT_EQ(e.LastError(), kVeNotSending);
  ASSERT_EQ(e.driven.base->StartSend(channel), 0);

  struct Case {
    int event;
    bool outOfBand;
    int lengthMs;
    int attenuationDb;
    int result;
  };
  // The rows sit on both sides of each limit, and a refused row breaks just one: events end at 15
  // in band and at 255 out of band, lengths run from 100 to 60000 ms, attenuation from 0 to 36 dB.
  // Event 16 thus fails in band and passes out of band.
  const Case cases[] = {
      {16, false, 160, 10, -1},   {16, true, 160, 10, 0},     {255, true, 160, 10, 0},
      {256, true, 160, 10, -1},   {-1, true, 160, 10, -1},    {15, false, 160, 10, 0},
      {5, true, 99, 10, -1},      {5, true, 60001, 10, -1},   {5, true, 100, 10, 0},
      {5, false, 60000, 10, 0},   {5, true, 160, -1, -1},     {5, true, 160, 37, -1},
      {5, true, 160, 0, 0},       {5, false, 160, 36, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.event << (c.outOfBand ? " out " : " in ") << c.lengthMs
                                    << " ms " << c.attenuationDb << " dB");
    // Cleared for each row, so that a code left by the row before cannot be taken for this one's.
    e.driven.shared().statistics().SetLastError(0);
    EXPECT_EQ(e.dtmf->SendTelephoneEvent(channel, c.event, c.outOfBand, c.lengthMs,
                                         c.attenuationDb),
              c.result);
    EXPECT_EQ(e.LastError(), c.result == 0 ? 0 : kVeInvalidArgument);
  }

  unsigned char type = 0;
  ASSERT_EQ(e.dtmf->GetSendTelephoneEventPayloadType(channel, type), 0);
  EXPECT_EQ(type, 106);
  // An RTP payload type has seven bits, so 127 is the highest and 128 the first to be refused.
  EXPECT_EQ(e.dtmf->SetSendTelephoneEventPayloadType(channel, 128), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidArgument);
  ASSERT_EQ(e.dtmf->SetSendTelephoneEventPayloadType(channel, 101), 0);
  ASSERT_EQ(e.dtmf->GetSendTelephoneEventPayloadType(channel, type), 0);
  EXPECT_EQ(type, 101);

  bool enabled = false;
  // The sequence covers switching off and switching on again. Each value is read back twice,
  // through the interface and from the channel's audio coding module, so a setting that never
  // reached the module would fail.
  for (bool wanted : {true, false, true}) {
    ASSERT_EQ(e.dtmf->SetDtmfPlayoutStatus(channel, wanted), 0);
    ASSERT_EQ(e.dtmf->GetDtmfPlayoutStatus(channel, enabled), 0);
    EXPECT_EQ(enabled, wanted);
    EXPECT_EQ(e.driven.channel(channel)->AudioCodingModuleForTest()->AVTPlayout(), wanted);
  }
}

// Events go out under a type of their own only: a send codec set under theirs (106 on a new
// channel) takes it, and none go out until a type is set again, nor after it is deregistered.
TEST(VoEDtmf, EventsGoOutOnlyUnderATypeOfTheirOwn) {
  DtmfEngine e;
  ASSERT_TRUE(e.peer.ok());
  ASSERT_EQ(e.driven.Init(), 0);
  const int channel = e.SendingChannel();
  VoECodec* codecs = VoECodec::GetInterface(e.driven.engine);
  CodecInst pcmu;
  ASSERT_EQ(AudioCodingModule::Codec("PCMU", pcmu, 8000, 1), 0);
  // Puts the codec on the number the events hold by default, which makes the clash under test.
  pcmu.pltype = 106;
  ASSERT_EQ(codecs->SetSendCodec(channel, pcmu), 0);
  codecs->Release();
  ASSERT_EQ(e.driven.base->StartSend(channel), 0);
  unsigned char type = 0;
  // A key, then 300 ms of audio: the event would be whole in it.
  const auto key = [&](int digit) {
    const int result = e.dtmf->SendTelephoneEvent(channel, digit, true, 160, 10);
    // A tick is 10 ms, so 30 of them outlast the 160 ms event and keys do not overlap.
    for (int block = 0; block < 30; ++block) e.driven.device.Tick();
    return result;
  };

  EXPECT_EQ(e.dtmf->GetSendTelephoneEventPayloadType(channel, type), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);
  // Each phase has its own digit (5, 6, 7), so an event that slipped out would tell which phase
  // sent it.
  EXPECT_EQ(key(5), -1);
  EXPECT_EQ(e.LastError(), kVeSendDtmfFailed);
  ASSERT_EQ(e.dtmf->SetSendTelephoneEventPayloadType(channel, 101), 0);
  EXPECT_EQ(key(6), 0);
  ASSERT_EQ(e.dtmf->DeRegisterSendTelephoneEventPayloadType(channel), 0);
  EXPECT_EQ(e.dtmf->GetSendTelephoneEventPayloadType(channel, type), -1);
  EXPECT_EQ(key(7), -1);
  EXPECT_EQ(e.LastError(), kVeSendDtmfFailed);

  // On the wire, once every packet sent has come: the digit 6 on 101, and only PCMU's 20 ms
  // packets on 106.
  uint32_t bytesSent = 0, packetsSent = 0, bytesReceived = 0, packetsReceived = 0;
  e.driven.channel(channel)->RtpRtcpModuleForTest()->DataCountersRTP(
      &bytesSent, &packetsSent, &bytesReceived, &packetsReceived);
  std::vector<std::string> events;
  size_t rtpPackets = 0;
  // The condition may run several times, each time over the whole list of datagrams, so the events
  // and the count are rebuilt from nothing.
  ASSERT_TRUE(e.peer.WaitFor([&](const std::vector<testbed::PeerDatagram>& received) {
    events.clear();
    rtpPackets = 0;
    for (const testbed::PeerDatagram& datagram : received) {
      test::SentRtp rtp;
      if (datagram.socket != testbed::RtpPeer::kRtp || !test::ParseSentRtp(datagram.bytes, rtp)) {
        continue;
      }
      ++rtpPackets;
      // PCMU takes one byte a sample at 8000 Hz, so 20 ms make 160 bytes. Whatever differs in type
      // or size is noted as type and first payload byte, which in a telephone event is the digit:
      // "101:6" for the key that may go out.
      if (rtp.payloadType != 106 || rtp.payload.size() != 160) {
        events.push_back(std::to_string(rtp.payloadType) + ":" +
                         (rtp.payload.empty() ? "" : std::to_string(rtp.payload[0])));
      }
    }
    return rtpPackets >= packetsSent;
  })) << rtpPackets
      << " of " << packetsSent << " packets came";
  // Without this the loop below would pass on an empty list, even if the digit 6 had never been
  // sent.
  ASSERT_FALSE(events.empty());
  for (const std::string& event : events) EXPECT_EQ(event, "101:6");
}

TEST(VoEDtmf, LocalTonesNeedPlayoutAndAKey) {
  DtmfEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  const int channel = e.driven.base->CreateChannel();
  EXPECT_EQ(e.dtmf->PlayDtmfTone(5, 200, 10), -1);
  EXPECT_EQ(e.LastError(), kVeNotPlaying);
  EXPECT_EQ(e.dtmf->StartPlayingDtmfTone(5, 10), -1);
  EXPECT_EQ(e.LastError(), kVeNotPlaying);
  ASSERT_EQ(e.driven.base->StartPlayout(channel), 0);
  struct Case {
    int event;
    int lengthMs;
    int attenuationDb;
    int result;
  };
  // The one valid row must stay last: its 200 ms tone is what the checks after the loop find still
  // playing.
  for (const Case& c : {Case{16, 200, 10, -1}, Case{-1, 200, 10, -1}, Case{5, 99, 10, -1},
                        Case{5, 200, 37, -1}, Case{5, 200, 10, 0}}) {
    SCOPED_TRACE(testing::Message() << c.event << " " << c.lengthMs << " " << c.attenuationDb);
    EXPECT_EQ(e.dtmf->PlayDtmfTone(c.event, c.lengthMs, c.attenuationDb), c.result);
    if (c.result != 0) {
      EXPECT_EQ(e.LastError(), kVeInvalidArgument);
    }
  }
  // The tone is still sounding here, yet the code is the one for a bad argument, so the event is
  // checked before the playing state.
  EXPECT_EQ(e.dtmf->StartPlayingDtmfTone(16, 10), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidArgument);

  // The 200 ms tone still plays; once it is over a started tone sounds until stopped.
  EXPECT_EQ(e.dtmf->StartPlayingDtmfTone(9, 0), -1);
  EXPECT_EQ(e.LastError(), kVeStillPlayingPrevDtmf);
  // 25 ticks are 250 ms, enough for the 200 ms tone to end.
  for (int i = 0; i < 25; ++i) e.driven.device.Tick();
  ASSERT_EQ(e.dtmf->StartPlayingDtmfTone(9, 0), 0);  // 852 + 1477 Hz
  for (int i = 0; i < 30; ++i) e.driven.device.Tick();
  const std::vector<int16_t> during = e.driven.device.Played();
  ASSERT_EQ(e.dtmf->StopPlayingDtmfTone(), 0);
  for (int i = 0; i < 30; ++i) e.driven.device.Tick();
  const std::vector<int16_t> all = e.driven.device.Played();
  // The last ten blocks of 160 samples are 100 ms at 16 kHz. After the stop 300 ms were played, so
  // this piece lies well clear of the tone's end.
  const std::vector<int16_t> tail(all.end() - 160 * 10, all.end());
  const std::vector<int16_t> toneTail(during.end() - 160 * 10, during.end());
  // Both frequencies of the key must be strong while it sounds; after the stop, the power at 852
  // Hz must lie at least a hundredfold below that bound.
  EXPECT_GT(test::GoertzelPower(toneTail, 852, 16000), 1e5);
  EXPECT_GT(test::GoertzelPower(toneTail, 1477, 16000), 1e5);
  EXPECT_LT(test::GoertzelPower(tail, 852, 16000), 1e3);
}

}  // namespace
}  // namespace tessaromedia
