#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "engine/client/ECShareData.h"
#include "module/audio_coding/main/test/AudioCodingModuleTestSupport.h"
#include "module/audio_coding/main/test/ModuleLink.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "system_wrappers/interface/Trace.h"
#include "testing/connector/MediaRelay.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/RtpPeer.h"
#include "servicecore/source/testsupport/WireOffer.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/VoiceCallEndToEnd.h"
#include "tests/calls/VoiceCallMeasures.h"

// Voice calls with sound end to end: 1001 is the device in this process over the real core and
// voice engine on this process's virtual audio device, 1002 the device in call_peer --media on its
// own; signalling and media pass the loopback connector and its media relay over real sockets on
// 127.0.0.1. Covers tones both ways (pitch, level against the negotiated codec's bare round trip,
// gaps, ring-back), keypad, mute and hands-free, the ends of a call (either side, while ringing,
// refusals, media cut by the relay, a link drop), hostile datagrams. Speech and the delay are in
// VoiceCallSpeech_e2e_test.cc.

namespace {

using platform::media::VirtualAudioDevice;
using voicecall::VoiceCallEndToEnd;

// A far end's codec at work, outside the engine: `codec` (under the far end's own payload type)
// encodes a tone of `hz` into RTP packets, and decodes what reaches the far end.
class FarEndCodec {
 public:
  explicit FarEndCodec(const tessaromedia::CodecInst& codec) : codec_(codec) {}

  // `seconds` of the tone, in the codec's packets.
  std::vector<testbed::RtpFields> Packets(double hz, int seconds) const {
    tessaromedia::acm_test::ModulePtr module = tessaromedia::acm_test::NewModule();
    tessaromedia::acm_test::RecordingTransport transport;
    module->RegisterTransportCallback(&transport);
    EXPECT_EQ(module->RegisterSendCodec(codec_), 0) << codec_.plname;
    const int block = codec_.plfreq / 100;
    const std::vector<int16_t> tone = tessaromedia::test::Sine(
        hz, codec_.plfreq, seconds * codec_.plfreq, callaudio::kToneAmplitude);
    for (size_t at = 0; at + static_cast<size_t>(block) <= tone.size(); at += block) {
      const std::vector<int16_t> samples(tone.begin() + static_cast<long>(at),
                                         tone.begin() + static_cast<long>(at) + block);
      module->Add10MsData(
          tessaromedia::acm_test::Frame(codec_.plfreq, 1, static_cast<uint32_t>(at), samples));
      module->ProcessEncode();
    }
    std::vector<testbed::RtpFields> packets;
    for (const auto& payload : transport.payloads) {
      testbed::RtpFields packet;
      packet.marker = packets.empty();
      packet.payloadType = static_cast<uint8_t>(codec_.pltype);
      packet.sequenceNumber = static_cast<uint16_t>(packets.size());
      packet.timestamp = payload.timestamp;
      packet.ssrc = 0xFA4E0001;
      packet.payload = payload.bytes;
      packets.push_back(packet);
    }
    return packets;
  }

  // The RTP packets of the codec's payload type among `datagrams`, decoded in arrival order on a
  // clock that moves with the playout, at the device's rate. Any other payload type is dropped;
  // `dropped` counts those packets.
  std::vector<int16_t> Hear(const std::vector<testbed::PeerDatagram>& datagrams, size_t* kept,
                            size_t* dropped) const {
    testbed::SimulatedClock clock;
    tessaromedia::acm_test::ModulePtr module = tessaromedia::acm_test::NewModule(6, &clock);
    module->UnregisterReceiveCodec(static_cast<int16_t>(codec_.pltype));  // comfort noise's, say
    EXPECT_EQ(module->RegisterReceiveCodec(codec_), 0) << codec_.plname;
    std::vector<int16_t> heard;
    std::optional<uint32_t> lastTimestamp;
    *kept = *dropped = 0;
    for (const testbed::PeerDatagram& datagram : datagrams) {
      const std::vector<uint8_t>& bytes = datagram.bytes;
      if (datagram.socket != testbed::RtpPeer::kRtp || bytes.size() < 12 || (bytes[0] >> 6) != 2) {
        continue;
      }
      size_t header = 12 + 4 * static_cast<size_t>(bytes[0] & 0x0F);
      if ((bytes[0] & 0x10) != 0 && bytes.size() >= header + 4) {
        header += 4 + 4 * static_cast<size_t>((bytes[header + 2] << 8) | bytes[header + 3]);
      }
      const size_t padding = (bytes[0] & 0x20) != 0 ? bytes.back() : 0;
      if (bytes.size() < header + padding) continue;
      const uint8_t payloadType = bytes[1] & 0x7F;
      if (payloadType != codec_.pltype) {
        ++*dropped;
        continue;
      }
      ++*kept;
      const uint16_t sequence = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
      const uint32_t timestamp = (static_cast<uint32_t>(bytes[4]) << 24) |
                                 (static_cast<uint32_t>(bytes[5]) << 16) |
                                 (static_cast<uint32_t>(bytes[6]) << 8) | bytes[7];
      module->IncomingPacket(
          bytes.data() + header, static_cast<int32_t>(bytes.size() - header - padding),
          tessaromedia::acm_test::RtpHeader(payloadType, sequence, timestamp), 0);
      const uint32_t samples =
          lastTimestamp ? timestamp - *lastTimestamp : static_cast<uint32_t>(codec_.pacsize);
      lastTimestamp = timestamp;
      const uint32_t blocks =
          std::clamp<uint32_t>(samples / static_cast<uint32_t>(codec_.plfreq / 100), 1, 10);
      for (uint32_t block = 0; block < blocks; ++block) {
        clock.nowMs += 10;
        tessaromedia::AudioFrame frame;
        if (module->PlayoutData10Ms(callaudio::kDeviceRateHz, frame) < 0) continue;
        heard.insert(heard.end(), frame.data_, frame.data_ + frame.samples_per_channel_);
      }
    }
    return heard;
  }

 private:
  tessaromedia::CodecInst codec_;
};

constexpr int64_t kAmr = 6;  // the call manager's codec number

// The payload type of an RTP datagram the far end received on its RTP socket; -1 for any other.
int PayloadTypeOf(const testbed::PeerDatagram& datagram) {
  const std::vector<uint8_t>& bytes = datagram.bytes;
  if (datagram.socket != testbed::RtpPeer::kRtp || bytes.size() < 12 || (bytes[0] >> 6) != 2) {
    return -1;
  }
  return bytes[1] & 0x7F;
}

// Whether `received` holds telephone event `digit` with its end bit on payload type `type`.
bool EventEnded(const std::vector<testbed::PeerDatagram>& received, int type, int digit) {
  for (const testbed::PeerDatagram& datagram : received) {
    const std::vector<uint8_t>& bytes = datagram.bytes;
    if (PayloadTypeOf(datagram) != type) continue;
    const size_t header = 12 + 4 * static_cast<size_t>(bytes[0] & 0x0F);
    if (bytes.size() >= header + 4 && bytes[header] == digit && (bytes[header + 1] & 0x80) != 0) {
      return true;
    }
  }
  return false;
}

// Telephone event `digit` from the far end to `port` here, on `type`: three packets, the last
// with its end bit.
void SendEvent(testbed::RtpPeer& far, uint16_t port, uint8_t type, uint8_t digit) {
  testbed::RtpFields event;
  event.payloadType = type;
  event.timestamp = 8000;
  event.ssrc = 0x5EED0101;
  for (uint16_t packet = 0; packet < 3; ++packet) {
    event.sequenceNumber = packet;
    event.marker = packet == 0;
    // -10 dB, 400 samples long.
    event.payload = {digit, static_cast<uint8_t>(packet == 2 ? 0x8A : 0x0A), 0x01, 0x90};
    ASSERT_TRUE(far.SendRtp(port, event));
  }
}

// The audio formats of a description, in their order.
std::vector<int> Formats(const SessionDesProtocolInner& sdp) {
  std::vector<int> formats;
  for (const auto& format : sdp.audiomediadesnameaddr().mediaformat()) {
    formats.push_back(std::stoi(format.formatcontent()));
  }
  return formats;
}

// The coding module's codec `agreed` names, under its number.
tessaromedia::CodecInst FarCodec(const wireoffer::Codec& agreed) {
  tessaromedia::CodecInst codec =
      tessaromedia::acm_test::TableCodec(agreed.name, 1, static_cast<int>(agreed.rate));
  codec.pltype = agreed.payloadType;
  return codec;
}

// A call between the device here (its audio port `port`) and the far end `far` whose codec is
// `codec` under the far end's number: the far end's 660 Hz, sent in the codec's packets paced by
// the device here, plays here; what reaches the far end decodes to the device's 440 Hz, on the
// codec's payload type only.
void ExpectTonesBothWays(testbed::RtpPeer& far, uint16_t port, const tessaromedia::CodecInst& codec,
                         const std::function<voicecall::Played()>& playedHere) {
  constexpr int kSeconds = 4;
  constexpr auto kPatience = std::chrono::seconds(60);
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const FarEndCodec farCodec(codec);
  // A packet per packet time of the codec (the engine's packets have the same).
  const uint64_t packetSamples =
      static_cast<uint64_t>(codec.pacsize) * callaudio::kDeviceRateHz / codec.plfreq;
  uint64_t due = device.playedCount();
  for (const testbed::RtpFields& packet : farCodec.Packets(660, kSeconds)) {
    ASSERT_TRUE(device.waitForPlayed(due, kPatience));
    ASSERT_TRUE(far.SendRtp(port, packet));
    due += packetSamples;
  }
  ASSERT_TRUE(device.waitForPlayed(due + callaudio::kDeviceRateHz / 10, kPatience));
  const uint64_t end = device.playedCount();
  voicecall::ExpectPitch(playedHere().from(end - 2 * callaudio::kDeviceRateHz, end), 660, "here");

  size_t kept = 0;
  size_t dropped = 0;
  const std::vector<int16_t> heard = farCodec.Hear(far.Received(), &kept, &dropped);
  EXPECT_EQ(dropped, 0u) << "packets on payload types the far end did not agree";
  EXPECT_GE(kept, static_cast<size_t>(kSeconds * codec.plfreq / codec.pacsize / 2));
  ASSERT_GE(heard.size(), 2u * callaudio::kDeviceRateHz);
  voicecall::ExpectPitch(
      std::vector<int16_t>(heard.end() - 2 * callaudio::kDeviceRateHz, heard.end()), 440,
      "at the far end");
}

TEST_F(VoiceCallEndToEnd, TonesGoBothWaysAtTheirPitchWithoutGapsRingBackOnlyBefore) {
  start();
  steadyTones();
  const Tones tones = tonesBothWays();
  ASSERT_FALSE(tones.callid.empty());
  // The ring-back sounded while the peer rang; after the answer the peer's tone alone.
  EXPECT_GT(voicecall::LoudestBlockDb(tones.here.from(tones.ringing, tones.answered)), -40.0);
  const std::vector<int16_t> heard = tones.here.from(tones.answered, tones.here.end());
  voicecall::ExpectPitch(heard, 660, "here");
  voicecall::ExpectPitch(tones.lastThere(), 440, "at the peer");
  // A gap is a real-time figure: a device held back makes the far jitter buffer run dry, or its
  // own drain it when it catches up, and both conceal. Gaps heard while a device ran late were not
  // measured.
  const double gapHereMs = voicecall::LongestGapMs(heard, 200);
  const double gapThereMs = voicecall::LongestGapMs(tones.lastThere(), 0);
  std::printf("longest gap here %.0f ms, at the peer %.0f ms\n", gapHereMs, gapThereMs);
  if ((gapHereMs <= 20.0 && gapThereMs <= 20.0) || devicesKeptPace("the gaps")) {
    EXPECT_LE(gapHereMs, 20.0) << "here";
    EXPECT_LE(gapThereMs, 20.0) << "at the peer";
  }
  EXPECT_EQ(calls_->releaseCall(tones.callid, 0), 0);
  EXPECT_TRUE(peerEvent("status " + tones.callid + " 11"));
}

// With echo control and noise suppression off (the suppressor takes a steady tone for noise and
// lowers it by some 25 dB within a second), each tone arrives at its codec's bare round-trip level.
TEST_F(VoiceCallEndToEnd, TonesKeepTheLevelOfTheCodecsBareRoundTrip) {
  start();
  echoControlOff();
  noiseSuppressionOff();
  const Tones tones = tonesBothWays();
  ASSERT_FALSE(tones.callid.empty());
  voicecall::ExpectTone(tones.here.from(tones.answered, tones.here.end()), 660,
                        voicecall::RoundTripLevelDb(receivedCodec(), 660), "here", 8);
  voicecall::ExpectTone(tones.lastThere(), 440, voicecall::RoundTripLevelDb(sentCodec(), 440),
                        "at the peer", 8);
}

// The mute acts after the capture's processing, so the steady tones go without it: with echo
// control on, its residual suppression took this side's tone for an echo of the peer's now and
// then, and its comfort noise, at the level the suppressor leaves a steady background, took its
// place (windows at about 0 dB SNR in one call in fifteen, once seven of ten).
TEST_F(VoiceCallEndToEnd, KeypadMuteAndHandsFreeAct) {
  start();
  steadyTones();
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const std::string callid = answeredToneCall();
  ASSERT_FALSE(callid.empty());

  // Keypad 5: the local tone here, the telephone event with its end bit on the wire.
  const uint64_t pressed = device.playedCount();
  ASSERT_EQ(calls_->sendDTMF(callid, "5"), 0);
  ASSERT_TRUE(device.waitForPlayed(pressed + callaudio::kDeviceRateHz / 2, kPatience));
  const std::vector<int16_t> keyed = playedHere().from(pressed, pressed + callaudio::kDeviceRateHz / 2);
  EXPECT_GT(voicecall::StrongestWindowDb(keyed, 770), -40.0);
  EXPECT_GT(voicecall::StrongestWindowDb(keyed, 1336), -40.0);
  EXPECT_TRUE(server_.media()->WaitFor([&] { return telephoneEventEnded(callid, 5); }))
      << "no telephone event 5 with its end bit from the caller";

  // Mute: the peer hears silence within 300 ms, and the tone again after.
  const uint64_t muted = peerPlayedCount();
  ASSERT_EQ(calls_->setMute(true), 0);
  EXPECT_TRUE(calls_->getMuteStatus());
  ASSERT_TRUE(awaitPeerPlayed(muted + 2 * callaudio::kDeviceRateHz));
  const uint64_t unmuted = peerPlayedCount();
  ASSERT_EQ(calls_->setMute(false), 0);
  // Two seconds of the tone after the first: a loaded machine may make a block late now and then.
  ASSERT_TRUE(awaitPeerPlayed(unmuted + 3 * callaudio::kDeviceRateHz));
  const voicecall::Played there = playedThere();
  const size_t within = callaudio::kDeviceRateHz * 3 / 10;
  EXPECT_LT(voicecall::LoudestBlockDb(there.from(muted + within, unmuted)), -50.0);
  voicecall::ExpectPitch(there.from(unmuted + callaudio::kDeviceRateHz, there.end()), 440,
                         "after the unmute");

  // Hands-free: the session's speaker override and the status follow it.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    ASSERT_EQ(calls_->enableLoudsSpeaker(on), 0);
    EXPECT_EQ(calls_->getLoudsSpeakerStatus(), on);
    uint32_t route = 2;
    uint32_t size = sizeof(route);
    ASSERT_EQ(AudioSessionGetProperty(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, &size,
                                      &route),
              kAudioSessionNoError);
    EXPECT_EQ(route, on ? 1u : 0u);
  }
}

TEST_F(VoiceCallEndToEnd, EitherSideHangsUpAndACallerCancelsWhileRinging) {
  start();
  const std::string hungUpHere = answeredCall();
  ASSERT_EQ(calls_->releaseCall(hungUpHere, 0), 0);
  EXPECT_TRUE(peerEvent("status " + hungUpHere + " 11"));

  const std::string hungUpThere = answeredCall();
  ASSERT_TRUE(ask("release " + hungUpThere + " 0"));
  EXPECT_TRUE(heard("event " + hungUpThere + " 11 0"));

  const std::string cancelled = calls_->makeCallWithType(0, "1002");
  ASSERT_TRUE(peerEvent("incoming " + cancelled + " 1001 "));
  ASSERT_EQ(calls_->releaseCall(cancelled, 0), 0);
  EXPECT_TRUE(peerEvent("status " + cancelled + " 11"));
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
  // The engines are free for the next call.
  const std::string next = answeredCall();
  EXPECT_FALSE(next.empty());
}

TEST_F(VoiceCallEndToEnd, RefusalsReachTheCallerWithTheirCauses) {
  start();
  for (const auto& [given, cause] : {std::pair<int, const char*>{486, "175486"}, {0, "175603"}}) {
    SCOPED_TRACE(given);
    const std::string callid = calls_->makeCallWithType(0, "1002");
    ASSERT_TRUE(peerEvent("incoming " + callid + " 1001 "));
    ASSERT_TRUE(ask("reject " + callid + " " + std::to_string(given)));
    ASSERT_TRUE(heard("event " + callid + " 2 " + cause));
    // The busy tone plays out before the call ends and the next may be placed.
    ASSERT_TRUE(heard("event " + callid + " 11 " + cause));
  }
}

TEST_F(VoiceCallEndToEnd, MediaCutByTheRelayEndsTheCallOnBothSidesThenANewCallCarriesAudio) {
  start();
  steadyTones();
  ASSERT_TRUE(ask("mic tone 660"));
  const std::string cut = answeredCall();
  ASSERT_TRUE(server_.media()->WaitFor([&] { return server_.media()->ForwardedCount(cut) > 50; }));
  const auto cutAt = std::chrono::steady_clock::now();
  server_.media()->Cut(cut);
  ASSERT_TRUE(heard("event " + cut + " 11"));
  ASSERT_TRUE(peerEvent("status " + cut + " 11"));
  EXPECT_LE(std::chrono::steady_clock::now() - cutAt, std::chrono::seconds(25));

  EXPECT_FALSE(answeredCallCarryingTheTone("in the new call").empty());
}

TEST_F(VoiceCallEndToEnd, ALinkDropAndReloginLeaveTheAudioOnAndAHangUpEndsBoth) {
  start();
  steadyTones();
  ASSERT_TRUE(ask("mic tone 660"));
  const std::string callid = answeredCall();
  // The peer talks once it has this side's acknowledgement of its answer: a drop before that
  // would lose the acknowledgement in the closed link.
  ASSERT_TRUE(server_.media()->WaitFor([&] {
    const auto sent = server_.media()->Datagrams(callid);
    return std::any_of(sent.begin(), sent.end(),
                       [](const auto& datagram) { return !datagram.fromCaller; });
  }));
  server_.dropConnection("1001");
  ASSERT_TRUE(pumpUntil([&] { return server_.isOnline("1001"); }));
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const uint64_t back = device.playedCount();
  ASSERT_TRUE(device.waitForPlayed(back + 2 * callaudio::kDeviceRateHz, kPatience));
  voicecall::ExpectPitch(playedHere().from(back, device.playedCount()), 660, "after the relogin");
  ASSERT_EQ(calls_->releaseCall(callid, 0), 0);
  EXPECT_TRUE(peerEvent("status " + callid + " 11"));
}

TEST_F(VoiceCallEndToEnd, HostileDatagramsAtTheCallersPortLeaveTheCallGoing) {
  start();
  steadyTones();
  ASSERT_TRUE(ask("mic tone 660"));
  const std::string callid = answeredCall();
  const uint16_t port = offeredAudioPort(callid);
  ASSERT_NE(port, 0);
  testbed::RtpPeer hostile;
  ASSERT_TRUE(hostile.ok());
  for (size_t length : {size_t{1}, size_t{12}, size_t{2000}}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> bytes(length, 0x80);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(hostile.SendRaw(port, bytes));
  }
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const uint64_t after = device.playedCount();
  ASSERT_TRUE(device.waitForPlayed(after + 2 * callaudio::kDeviceRateHz, kPatience));
  voicecall::ExpectPitch(playedHere().from(after, device.playedCount()), 660, "after the datagrams");
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  EXPECT_TRUE(peerEvent("status " + callid + " 11"));
}

// The peer hangs up while the main thread here mutes, switches the loudspeaker and reads the
// call's figures without a pause: the call layer stops and deletes the channel on its own thread
// meanwhile (the sanitizer builds watch this). Each answer is the engine's, the call ends on both
// sides and the next call carries audio.
TEST_F(VoiceCallEndToEnd, MuteAndLoudspeakerFromTheMainThreadWhileThePeerHangsUp) {
  start();
  steadyTones();
  const std::string callid = answeredToneCall();
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(ask("release " + callid + " 0"));
  int rounds = 0;
  std::set<int64_t> answers;
  ASSERT_TRUE(pumpUntil([&] {
    const bool on = rounds++ % 2 == 0;
    answers.insert(calls_->setMute(on));
    answers.insert(calls_->enableLoudsSpeaker(on));
    (void)calls_->getMuteStatus();
    (void)calls_->getLoudsSpeakerStatus();
    (void)calls_->getCallStatisticsWithCallid(callid, 0);
    return delegate_->has("event " + callid + " 11");
  }));
  EXPECT_GT(rounds, 1);
  EXPECT_EQ(answers, std::set<int64_t>{0});
  ASSERT_EQ(calls_->setMute(false), 0);
  EXPECT_FALSE(calls_->getMuteStatus());

  const std::string next = answeredCallCarryingTheTone("in the next call");
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(calls_->releaseCall(next, 0), 0);
}

// The media trace switched on and off while the call's media threads trace every block and
// packet: no line meets a closed file (the sanitizer builds watch this); their lines reach the
// file while it is on and the call goes on.
TEST_F(VoiceCallEndToEnd, TheMediaTraceSwitchesWhileTheCallsThreadsTrace) {
  start();
  steadyTones();
  const std::string callid = answeredToneCall();
  ASSERT_FALSE(callid.empty());
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  EngineMediaInterface flat;
  const std::string path = folder_.path() + "/media-trace.log";
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(flat.ECMedia_set_trace(path.c_str(), nullptr), 0);
    // Every level: the capture, playout, socket and process threads trace at stream level.
    tessaromedia::Trace::SetLevelFilter(tessaromedia::kLevelAll);
    ASSERT_TRUE(device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz / 50, kPatience));
    ASSERT_EQ(flat.ECMedia_unset_trace(), 0);
  }
  tessaromedia::Trace::SetLevelFilter(tessaromedia::kLevelStateInfo | tessaromedia::kLevelWarning |
                                      tessaromedia::kLevelError | tessaromedia::kLevelCritical |
                                      tessaromedia::kLevelApiCall);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("ECMedia_unset_trace begins"), std::string::npos);
  // The transmit mixer's line for each captured block, from the capture thread.
  EXPECT_NE(text.str().find("PrepareDemux"), std::string::npos);

  const uint64_t after = device.playedCount();
  ASSERT_TRUE(device.waitForPlayed(after + 2 * callaudio::kDeviceRateHz, kPatience));
  voicecall::ExpectPitch(playedHere().from(after, device.playedCount()), 660, "after the switches");
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
}

// tshark's reading of the relay's capture of a call with a keypad digit.
class VoiceCallCapture : public VoiceCallEndToEnd {
 protected:
  // The lines tshark prints for the capture with `options`, telephone events read on `eventType`.
  std::vector<std::string> tshark(const std::string& options,
                                  int eventType = kTelephoneEventType) {
    const std::string type = std::to_string(eventType);
    const auto output = testbed::CommandOutput(
        "tshark -o rtp.heuristic_rtp:TRUE -o rtpevent.event_payload_type_value:" + type +
        " -d rtp.pt==" + type + ",rtpevent -r " + capturePath() + " " + options + " 2>/dev/null");
    EXPECT_TRUE(output) << options;
    std::vector<std::string> lines;
    std::istringstream in(output.value_or(""));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(VoiceCallCapture, TsharkReadsOneCleanRtpStreamEachWayWithRtcpAndTheKeypadEvent) {
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  start();
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const std::string callid = answeredToneCall();
  ASSERT_FALSE(callid.empty());
  const tessaromedia::CodecInst codec = sentCodec();
  ASSERT_GT(codec.pacsize, 0);
  ASSERT_EQ(calls_->sendDTMF(callid, "5"), 0);
  // RTCP goes every few seconds.
  ASSERT_TRUE(device.waitForPlayed(device.playedCount() + 6 * callaudio::kDeviceRateHz, kPatience));
  ASSERT_EQ(calls_->releaseCall(callid, 0), 0);
  ASSERT_TRUE(peerEvent("status " + callid + " 11"));

  EXPECT_TRUE(tshark("-Y _ws.malformed").empty()) << "malformed datagrams in the capture";
  // Per SSRC: consecutive numbers, audio timestamps stepping by a packet's samples, the codec's
  // payload type or the telephone event's.
  std::map<std::string, std::vector<std::vector<std::string>>> streams;
  for (const std::string& line :
       tshark("-Y rtp -T fields -E separator=, -e rtp.ssrc -e rtp.seq -e rtp.timestamp -e rtp.p_type")) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u) << line;
    streams[fields[0]].push_back(fields);
  }
  std::string seen;
  for (const auto& [ssrc, packets] : streams) {
    seen += " " + ssrc + ": " + std::to_string(packets.size()) + " from " + packets.front()[1] + ";";
  }
  ASSERT_EQ(streams.size(), 2u) << "one stream each way:" << seen;
  for (const auto& [ssrc, packets] : streams) {
    SCOPED_TRACE(ssrc);
    ASSERT_GT(packets.size(), 100u);
    for (size_t i = 1; i < packets.size(); ++i) {
      const std::vector<std::string>& before = packets[i - 1];
      const std::vector<std::string>& now = packets[i];
      ASSERT_EQ((std::stoul(before[1]) + 1) % 65536, std::stoul(now[1])) << "after " << before[1];
      const int type = std::stoi(now[3]);
      ASSERT_TRUE(type == codec.pltype || type == kTelephoneEventType) << type;
      if (type == codec.pltype && std::stoi(before[3]) == codec.pltype) {
        ASSERT_EQ(std::stoul(now[2]) - std::stoul(before[2]), static_cast<unsigned long>(codec.pacsize))
            << "at " << now[1];
      }
    }
  }
  // Both SSRCs report over RTCP.
  std::set<std::string> reporting;
  for (const std::string& ssrc : tshark("-Y rtcp -T fields -e rtcp.senderssrc")) {
    reporting.insert(ssrc.substr(0, ssrc.find(',')));
  }
  for (const auto& [ssrc, packets] : streams) EXPECT_EQ(reporting.count(ssrc), 1u) << ssrc;
  // The keypad's 5 with its end bit on 106.
  bool ended = false;
  for (const std::string& line :
       tshark("-Y rtpevent -T fields -E separator=, -e rtp.p_type -e rtpevent.event_id"
              " -e rtpevent.end_of_event")) {
    ended = ended || line == "106,5,1" || line == "106,5,True";
  }
  EXPECT_TRUE(ended) << "no telephone event 5 with its end bit on 106";
  // No loss in either stream.
  int streamLines = 0;
  for (const std::string& line : tshark("-q -z rtp,streams")) {
    if (line.find("127.0.0.1") == std::string::npos) continue;
    ++streamLines;
    EXPECT_NE(line.find(" 0 (0.0%)"), std::string::npos) << line;
  }
  EXPECT_EQ(streamLines, 2);
}

// A bare client calls the device here with an offer naming telephone-event 101: the answer names
// 101 and the keypad's events go out on 101, as tshark reads them in the relay's capture.
TEST_F(VoiceCallCapture, KeypadEventsGoOutWithTheTypeTheOfferNamed) {
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  constexpr int kOfferedType = 101;
  startHere();
  testbed::RtpPeer far;
  ASSERT_TRUE(far.ok());
  testbed::WireClient caller(server_.port());
  ASSERT_EQ(caller.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
  const std::string callid = "offer-101";
  const CallEventDataInner answer =
      answeredFromBareClient(caller, callid, far.port(testbed::RtpPeer::kRtp),
                             {{0, "PCMU", 8000}, {kOfferedType, "telephone-event", 8000}});
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> formats;
  for (const auto& format : answer.sdp().audiomediadesnameaddr().mediaformat()) {
    formats.push_back(format.formatcontent());
  }
  EXPECT_EQ(formats, (std::vector<std::string>{"0", "101"}));

  ASSERT_EQ(calls_->sendDTMF(callid, "5"), 0);
  // Waited for on either type: which one carried it is tshark's to read.
  ASSERT_TRUE(server_.media()->WaitFor([&] {
    return telephoneEventEnded(callid, 5, /*fromCaller=*/false, kOfferedType) ||
           telephoneEventEnded(callid, 5, /*fromCaller=*/false, kTelephoneEventType);
  })) << "no telephone event 5 with its end bit from the device";
  // The relay writes a datagram to the capture after it shows it; one more datagram, and the
  // event's packets are in the file.
  const size_t forwarded = server_.media()->ForwardedCount(callid);
  ASSERT_TRUE(server_.media()->WaitFor(
      [&] { return server_.media()->ForwardedCount(callid) > forwarded; }));
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);

  bool ended = false;
  for (const std::string& line :
       tshark("-Y rtpevent -T fields -E separator=, -e rtp.p_type -e rtpevent.event_id"
              " -e rtpevent.end_of_event",
              kOfferedType)) {
    ended = ended || line == "101,5,1" || line == "101,5,True";
  }
  EXPECT_TRUE(ended) << "no telephone event 5 with its end bit on 101";
  EXPECT_TRUE(tshark("-Y rtp.p_type==106 -T fields -e rtp.p_type", kOfferedType).empty())
      << "telephone events on 106, which the offer did not name";
}

// A far end that lists its codec under a number of its own (PCMU, a static codec, as 97; SILK
// 16 kHz as 100 or 98) and drops every packet of another payload type: the device here answers the
// codec under that number and sends its tone on it, and hears the far end's tone sent on it.
TEST_F(VoiceCallEndToEnd, AFarEndsOwnPayloadTypesCarryAudioBothWays) {
  startHere();
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kEchoControl, false, 0), 0);
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kNoiseSuppression, false, 0), 0);
  VirtualAudioDevice::shared().setSine(440, callaudio::kToneAmplitude);
  struct Case {
    const char* what;
    wireoffer::Codec offered;
  };
  // The third takes the number the engine gives comfort noise at 16 kHz.
  for (const Case& c : {Case{"PCMU as 97", {97, "PCMU", 8000}},
                        Case{"SILK 16 kHz as 100", {100, "SILK", 16000}},
                        Case{"SILK 16 kHz as 98", {98, "SILK", 16000}}}) {
    SCOPED_TRACE(c.what);
    testbed::RtpPeer far;
    ASSERT_TRUE(far.ok());
    testbed::WireClient caller(server_.port());
    ASSERT_EQ(caller.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
    const std::string callid = "numbers-" + std::to_string(c.offered.payloadType);
    const CallEventDataInner answer =
        answeredFromBareClient(caller, callid, far.port(testbed::RtpPeer::kRtp),
                               {c.offered, {101, "telephone-event", 8000}});
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Formats(answer.sdp()), (std::vector<int>{c.offered.payloadType, 101}));
    const auto port =
        static_cast<uint16_t>(std::stoi("0" + answer.sdp().audiomediadesnameaddr().mediaport()));
    ASSERT_NE(port, 0);
    ExpectTonesBothWays(far, port, FarCodec(c.offered), [&] { return playedHere(); });
    hangUpTowards(caller, callid);
  }
}

// The device here calls a far end that answers each audio codec under a number of its own (PCMA
// as PCMU's 0, SILK 16 kHz as comfort noise's 98, ...) and the keypad's events as 101, and drops
// every packet of another payload type: the device sends and hears the codec under the answer's
// number, and its keypad goes out on 101.
TEST_F(VoiceCallEndToEnd, AnAnswerUnderAFarEndsOwnNumbersCarriesAudioAndKeypadBothWays) {
  startHere();
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kEchoControl, false, 0), 0);
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kNoiseSuppression, false, 0), 0);
  calls_->setCodecEnabledWithCodec(kAmr, true);
  VirtualAudioDevice::shared().setSine(440, callaudio::kToneAmplitude);
  constexpr uint8_t kEvents = 101;
  struct Case {
    const char* what;
    wireoffer::Codec answered;
  };
  for (const Case& c :
       {Case{"PCMU as 97", {97, "PCMU", 8000}}, Case{"PCMA as 0", {0, "PCMA", 8000}},
        Case{"SILK 8 kHz as 100", {100, "SILK", 8000}},
        Case{"SILK 16 kHz as 98", {98, "SILK", 16000}}, Case{"G729 as 96", {96, "G729", 8000}},
        Case{"AMR as 107", {107, "AMR", 8000}}}) {
    SCOPED_TRACE(c.what);
    testbed::RtpPeer far;
    ASSERT_TRUE(far.ok());
    testbed::WireClient callee(server_.port());
    ASSERT_EQ(callee.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
    std::string live;  // the row's call until it is hung up
    [&] {
      const CallEventDataInner invite =
          answeredByBareClient(callee, far.port(testbed::RtpPeer::kRtp),
                               {c.answered, {kEvents, "telephone-event", 8000}});
      const std::string callid = live = invite.callid();
      ASSERT_FALSE(callid.empty());
      EXPECT_EQ(takeEvent(callee, callid, wireoffer::kAck).callid(), callid) << "no ACK";
      ASSERT_TRUE(heard("event " + callid + " 4 0")) << linesOf(callid);
      const auto port =
          static_cast<uint16_t>(std::stoi("0" + invite.sdp().audiomediadesnameaddr().mediaport()));
      ASSERT_NE(port, 0);
      const tessaromedia::CodecInst codec = FarCodec(c.answered);
      // The answer's codec, not another heard alike (A-law sent as mu-law keeps the pitch).
      const tessaromedia::CodecInst sent = sentCodec();
      EXPECT_STRCASEEQ(sent.plname, codec.plname);
      EXPECT_EQ(sent.plfreq, codec.plfreq);
      EXPECT_EQ(sent.pltype, codec.pltype);
      ExpectTonesBothWays(far, port, codec, [&] { return playedHere(); });

      ASSERT_EQ(calls_->sendDTMF(callid, "5"), 0);
      EXPECT_TRUE(far.WaitFor(
          [&](const std::vector<testbed::PeerDatagram>& received) {
            return EventEnded(received, kEvents, 5);
          },
          kPatience))
          << "no telephone event 5 with its end bit on 101";
      for (const testbed::PeerDatagram& datagram : far.Received()) {
        const int type = PayloadTypeOf(datagram);
        EXPECT_TRUE(type < 0 || type == codec.pltype || type == kEvents) << type;
      }
      SendEvent(far, port, kEvents, 7);
      EXPECT_TRUE(heard("dtmf " + callid + " 7"));
      hangUpTowards(callee, callid);
      live.clear();
    }();
    if (!live.empty()) hangUpTowards(callee, live);
  }
}

// Telephone events go and are heard under the type a call agreed, whichever side placed it, and
// not at all when it agreed none; a codec's number (106, a channel's own type for events, among
// them) never doubles as theirs. The far end sends a digit on the agreed type (on 106 when none was
// agreed), then 4 s of its PCMU tone under its number; the device here keys 5.
TEST_F(VoiceCallEndToEnd, KeypadEventsGoAndAreHeardOnlyUnderTheTypeTheCallAgreed) {
  startHere();
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kEchoControl, false, 0), 0);
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kNoiseSuppression, false, 0), 0);
  VirtualAudioDevice::shared().setSine(440, callaudio::kToneAmplitude);
  constexpr int kNone = -1;
  struct Case {
    const char* what;
    bool hereCalls;
    int codecType;  // PCMU's number
    int events;
  };
  const Case cases[] = {
      {"offer of PCMU as 106", false, 106, kNone},
      {"offer of PCMU as 106, events as 101", false, 106, 101},
      {"offer of PCMU as 101", false, 101, kNone},
      {"offer of PCMU as 101, events as 106", false, 101, 106},
      {"answer of PCMU as 106", true, 106, kNone},
      {"answer of PCMU as 106, events as 101", true, 106, 101},
      {"answer of PCMU as 101", true, 101, kNone},
      {"answer of PCMU as 101, events as 106", true, 101, 106},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::RtpPeer far;
    ASSERT_TRUE(far.ok());
    testbed::WireClient peer(server_.port());
    ASSERT_EQ(peer.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
    const wireoffer::Codec pcmu{c.codecType, "PCMU", 8000};
    std::vector<wireoffer::Codec> codecs = {pcmu};
    if (c.events != kNone) codecs.push_back({c.events, "telephone-event", 8000});
    std::string live;  // the row's call until it is hung up
    [&] {
      std::string callid;
      uint16_t port = 0;
      if (c.hereCalls) {
        const CallEventDataInner invite =
            answeredByBareClient(peer, far.port(testbed::RtpPeer::kRtp), codecs);
        callid = live = invite.callid();
        ASSERT_FALSE(callid.empty());
        ASSERT_EQ(takeEvent(peer, callid, wireoffer::kAck).callid(), callid) << "no ACK";
        ASSERT_TRUE(heard("event " + callid + " 4 0")) << linesOf(callid);
        port = static_cast<uint16_t>(
            std::stoi("0" + invite.sdp().audiomediadesnameaddr().mediaport()));
      } else {
        callid = live = "keypad-" + std::to_string(++n);
        const CallEventDataInner answer =
            answeredFromBareClient(peer, callid, far.port(testbed::RtpPeer::kRtp), codecs);
        ASSERT_TRUE(answer.has_sdp());
        std::vector<int> agreed = {c.codecType};
        if (c.events != kNone) agreed.push_back(c.events);
        EXPECT_EQ(Formats(answer.sdp()), agreed);
        port = static_cast<uint16_t>(
            std::stoi("0" + answer.sdp().audiomediadesnameaddr().mediaport()));
      }
      ASSERT_NE(port, 0);
      // The digit goes first: the tone played after it shows that the device took it in.
      SendEvent(far, port, static_cast<uint8_t>(c.events == kNone ? 106 : c.events), 7);
      ExpectTonesBothWays(far, port, FarCodec(pcmu), [&] { return playedHere(); });

      const size_t before = far.Received().size();
      ASSERT_EQ(calls_->sendDTMF(callid, "5"), 0);
      if (c.events != kNone) {
        EXPECT_TRUE(far.WaitFor(
            [&](const std::vector<testbed::PeerDatagram>& received) {
              return EventEnded(received, c.events, 5);
            },
            kPatience))
            << "no telephone event 5 with its end bit on " << c.events;
      } else {
        // Half a second of the codec's packets: an event of 160 ms would be in it.
        ASSERT_TRUE(far.WaitFor(
            [&](const std::vector<testbed::PeerDatagram>& received) {
              return received.size() >= before + 25;
            },
            kPatience));
      }
      size_t events = 0;
      size_t eventsOnOtherTypes = 0;
      for (const testbed::PeerDatagram& datagram : far.Received()) {
        const int type = PayloadTypeOf(datagram);
        if (type < 0) continue;
        if (type == c.events) {
          ++events;
          continue;
        }
        // 12 bytes of header and 4 of an event, or another type than the codec's.
        if (type != c.codecType || datagram.bytes.size() <= 16) ++eventsOnOtherTypes;
      }
      EXPECT_EQ(events > 0, c.events != kNone) << events << " packets on " << c.events;
      EXPECT_EQ(eventsOnOtherTypes, 0u) << "telephone events not on the agreed type";
      // The far end hangs up: its release reaches the application after every digit before it.
      peer.request(kMsgTypeCallEventData,
                   wireoffer::Event(wireoffer::kBye, callid, c.hereCalls ? "1001" : "1002",
                                    c.hereCalls ? "1002" : "1001"));
      live.clear();
      ASSERT_TRUE(heard("event " + callid + " 11")) << linesOf(callid);
      std::vector<std::string> digits;
      for (const std::string& line : delegate_->lines) {
        if (line.starts_with("dtmf " + callid + " ")) digits.push_back(line);
      }
      EXPECT_EQ(digits, c.events == kNone ? std::vector<std::string>{}
                                          : std::vector<std::string>{"dtmf " + callid + " 7"})
          << digits.size() << " digits";
    }();
    if (!live.empty()) hangUpTowards(peer, live);
  }
}

// The far end of a call whose offer named telephone-event 101 presses its keypad on 101, as the
// answer agreed: the device here hears the digit.
TEST_F(VoiceCallEndToEnd, KeypadOfAFarEndOnTheTypeItsOfferNamedIsHeard) {
  startHere();
  testbed::RtpPeer far;
  ASSERT_TRUE(far.ok());
  testbed::WireClient caller(server_.port());
  ASSERT_EQ(caller.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
  const std::string callid = "keypad-101";
  const CallEventDataInner answer =
      answeredFromBareClient(caller, callid, far.port(testbed::RtpPeer::kRtp),
                             {{0, "PCMU", 8000}, {101, "telephone-event", 8000}});
  ASSERT_FALSE(HasFailure());
  const auto port =
      static_cast<uint16_t>(std::stoi("0" + answer.sdp().audiomediadesnameaddr().mediaport()));
  ASSERT_NE(port, 0);
  SendEvent(far, port, 101, 7);
  EXPECT_TRUE(heard("dtmf " + callid + " 7"));
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
}

}  // namespace
