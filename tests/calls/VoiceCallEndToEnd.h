#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "engine/client/VoIPCall.h"
#include "module/audio_coding/main/test/PreferredJitterBuffer.h"
#include "module/interface/CodecInst.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "servicecore/source/testsupport/WireOffer.h"
#include "testing/connector/MediaRelay.h"
#include "testing/connector/WireClient.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/CallEngine.h"
#include "tests/calls/PeerCommands.h"
#include "tests/calls/VoiceCallMeasures.h"
#include "tests/engineclient/EngineClientEndToEnd.h"
#include "voice_engine/main/source/VoECodec.h"

namespace voicecall {

// Call events of the device here as lines, main thread: "incoming <id> <caller> ...",
// "event <id> <status> <reason>", "dtmf <id> <digit>".
class VoiceCallDelegate : public ECDeviceDelegate {
 public:
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller, const std::string&,
                                                    const std::string&, int64_t callType) override {
    lines.push_back("incoming " + callid + " " + caller + " " + std::to_string(callType));
    return std::nullopt;
  }
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override {
    lines.push_back("event " + call->callID + " " + std::to_string(call->callStatus) + " " +
                    std::to_string(call->reason));
  }
  void onReceiveFrom(const std::string& callid, const std::string& dtmf) override {
    lines.push_back("dtmf " + callid + " " + dtmf);
  }
  bool has(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  std::vector<std::string> lines;
};

// A voice call between the device here (1001, the real core and voice engine on this process's
// virtual audio device) and call_peer --media (1002, the same on its own device), through the
// loopback connector with its media relay on.
class VoiceCallEndToEnd : public EngineClientEndToEnd {
 protected:
  static constexpr auto kPatience = std::chrono::seconds(60);
  static constexpr uint8_t kTelephoneEventType = 106;
  static constexpr int64_t kEchoControl = 1;  // the call manager's audio configuration type
  static constexpr int64_t kNoiseSuppression = 2;

  VoiceCallEndToEnd() : EngineClientEndToEnd(relayOptions()) {}

  // The relay's capture: one file per test process.
  static std::string capturePath() {
    return (std::filesystem::temp_directory_path() /
            ("voice-call-" + std::to_string(::getpid()) + ".pcap"))
        .string();
  }
  static testbed::ConnectorServer::Options relayOptions() {
    testbed::ConnectorServer::Options options;
    options.relayMedia = true;
    options.mediaCapture = capturePath();
    return options;
  }

  // The peer logs in with the call tests' application.
  void prepareCore() override { server_.addApplication(CallEngine::kAppId, CallEngine::kAppToken); }

  // The device here logged in as 1001, without a peer.
  void startHere() {
    platform::media::resetAudioForTest();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    calls_ = device_->VoIPManagerImp;
    ASSERT_TRUE(calls_);
  }
  // The device here logged in as 1001 and the peer as 1002 (call_peer with `peerFlags`).
  void start(const std::vector<std::string>& peerFlags = {"--media"}) {
    startHere();
    if (HasFatalFailure()) return;
    std::vector<std::string> arguments = {"1002"};
    arguments.insert(arguments.end(), peerFlags.begin(), peerFlags.end());
    peer_ = std::make_unique<testbed::PeerProcess>(CALL_PEER_PROGRAM, server_.port(), nullptr,
                                                   arguments);
    ASSERT_TRUE(peer_->started() && peer_->awaitStep("ready"));
    ASSERT_TRUE(ask("login"));
  }
  void TearDown() override {
    peer_.reset();
    EngineClientEndToEnd::TearDown();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    std::error_code ignored;
    std::filesystem::remove(capturePath(), ignored);
  }

  // Echo control off at both ends, before a call.
  void echoControlOff() {
    ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kEchoControl, false, 0), 0);
    ASSERT_TRUE(ask("echo 0"));
  }
  // Noise suppression off at both ends, before a call: it takes a steady tone for noise and
  // lowers it by some 25 dB within a second.
  void noiseSuppressionOff() {
    ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kNoiseSuppression, false, 0), 0);
    ASSERT_TRUE(ask("ns 0"));
  }
  // Both off, before a call whose steady tones are measured: besides the suppressor, the echo
  // control's residual suppression now and then takes one side's tone for an echo of the other's
  // and fills a frame with comfort noise at the tone's level (one to three 200 ms windows in ten
  // at about 0 dB SNR, at any time of the call).
  void steadyTones() {
    echoControlOff();
    noiseSuppressionOff();
  }

  // The peer's answer to a command: true for "ok".
  bool ask(const std::string& command) { return peercommands::Ask(*peer_, sequence_, command); }
  std::string answer(const std::string& command, const std::string& tag) {
    return peercommands::Answer(*peer_, sequence_, command, tag);
  }
  bool heard(const std::string& prefix) {
    return pumpUntil([&] { return delegate_->has(prefix); });
  }
  // The call event lines of `callid` so far, for a failure's message.
  std::string linesOf(const std::string& callid) const {
    std::string lines;
    for (const std::string& line : delegate_->lines) {
      if (line.find(" " + callid + " ") != std::string::npos) lines += line + "; ";
    }
    return lines;
  }
  // Pumps the main run loop meanwhile: the device here may have to act first.
  bool peerEvent(const std::string& prefix) {
    return pumpUntil([&] {
      for (const std::string& line : peer_->texts("event")) {
        if (line.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }

  // A call to the device here from a bare client logged in as 1002, whose offer names `codecs` and
  // the RTP port `farPort` on 127.0.0.1: accepted here and acknowledged; the answer (empty when it
  // did not come).
  CallEventDataInner answeredFromBareClient(testbed::WireClient& caller, const std::string& callid,
                                            uint16_t farPort,
                                            const std::vector<wireoffer::Codec>& codecs) {
    caller.request(
        kMsgTypeCallEventData,
        wireoffer::Invite(callid, "1002", "1001",
                          wireoffer::AudioOffer("127.0.0.1", std::to_string(farPort), codecs)));
    CallEventDataInner answer;
    if (!heard("incoming " + callid + " 1002 ") || calls_->acceptCall(callid, 0) != 0 ||
        !caller.take([&](const MsgLiteInner& envelope) {
          return testbed::WireClient::parseBody(envelope, &answer) &&
                 answer.callevent() == wireoffer::kAnswer && answer.callid() == callid;
        })) {
      ADD_FAILURE() << "the call " << callid << " was not answered here";
      return CallEventDataInner();
    }
    caller.request(kMsgTypeCallEventData, wireoffer::Ack(callid, "1002", "1001"));
    EXPECT_TRUE(heard("event " + callid + " 4 0"));
    return answer;
  }

  // The event `callevent` of `callid` that `client` receives; empty when none came.
  static CallEventDataInner takeEvent(testbed::WireClient& client, const std::string& callid,
                                      uint32_t callevent) {
    CallEventDataInner event;
    if (!client.take([&](const MsgLiteInner& envelope) {
          return testbed::WireClient::parseBody(envelope, &event) &&
                 event.callevent() == callevent && event.callid() == callid;
        })) {
      return CallEventDataInner();
    }
    return event;
  }

  // A call from here to a bare client logged in as 1002, which rings and answers with `codecs` at
  // the RTP port `farPort` on 127.0.0.1; the invite it received (empty when none came).
  CallEventDataInner answeredByBareClient(testbed::WireClient& callee, uint16_t farPort,
                                          const std::vector<wireoffer::Codec>& codecs) {
    const std::string callid = calls_->makeCallWithType(0, "1002");
    const CallEventDataInner invite = takeEvent(callee, callid, wireoffer::kInvite);
    if (callid.empty() || invite.callid() != callid) {
      ADD_FAILURE() << "no invite of " << callid << " came";
      return CallEventDataInner();
    }
    CallEventDataInner reply = invite;
    reply.clear_sdp();
    reply.set_callevent(wireoffer::kRinging);
    callee.request(kMsgTypeCallEventData, reply);
    reply.set_callevent(wireoffer::kAnswer);
    *reply.mutable_sdp() = wireoffer::AudioOffer("127.0.0.1", std::to_string(farPort), codecs);
    callee.request(kMsgTypeCallEventData, reply);
    return invite;
  }
  // Ends `callid` here and answers the BYE that `client` receives for it.
  void hangUpTowards(testbed::WireClient& client, const std::string& callid) {
    EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
    CallEventDataInner bye = takeEvent(client, callid, wireoffer::kBye);
    ASSERT_EQ(bye.callid(), callid) << "no BYE";
    bye.set_callevent(wireoffer::kAnswer);
    bye.clear_sdp();
    client.request(kMsgTypeCallEventData, bye);
  }

  // A call from here that the peer answered; its id.
  std::string answeredCall() {
    const std::string callid = calls_->makeCallWithType(0, "1002");
    if (callid.empty() || !peerEvent("incoming " + callid + " 1001 ") ||
        !ask("accept " + callid + " 0") || !heard("event " + callid + " 4 0")) {
      ADD_FAILURE() << "the call " << callid << " was not answered";
      return "";
    }
    return callid;
  }

  // An answered call with 440 Hz here and 660 Hz at the peer, a second after the answer; its id.
  std::string answeredToneCall() {
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    device.setSine(440, callaudio::kToneAmplitude);
    if (!ask("mic tone 660")) return "";
    const std::string callid = answeredCall();
    if (!callid.empty()) {
      EXPECT_TRUE(device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz, kPatience));
    }
    return callid;
  }

  // A new call the peer answers, whose 660 Hz plays here from its second second on; its id.
  std::string answeredCallCarryingTheTone(const char* when) {
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    const std::string callid = answeredCall();
    if (callid.empty()) return "";
    const uint64_t answered = device.playedCount();
    EXPECT_TRUE(device.waitForPlayed(answered + 3 * callaudio::kDeviceRateHz, kPatience));
    voicecall::ExpectPitch(playedHere().from(answered + callaudio::kDeviceRateHz, device.playedCount()),
                           660, when);
    return callid;
  }

  // What the device here played: the window and its place, read at one moment.
  Played playedHere() {
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    Played played;
    for (int attempt = 0; attempt < 10; ++attempt) {
      const uint64_t count = device.playedCount();
      played.samples = device.played();
      if (device.playedCount() == count) {
        played.first = count - played.samples.size();
        break;
      }
    }
    return played;
  }
  Played playedThere() {
    const std::string path = folder_.path() + "/played-" + std::to_string(++sequence_) + ".raw";
    std::istringstream counts(answer("played " + path, "played"));
    uint64_t size = 0;
    uint64_t total = 0;
    counts >> size >> total;
    Played played;
    played.samples = tessaromedia::test::ReadSamples(path);
    played.first = total - std::min<uint64_t>(total, played.samples.size());
    return played;
  }
  uint64_t peerPlayedCount() { return std::stoull("0" + answer("playedcount", "playedcount")); }
  // Whether both devices kept their pace so far for `figures` to be measured, else the test is
  // reported skipped (platform::test::AudioKeptPace).
  bool devicesKeptPace(std::string_view figures) {
    return platform::test::AudioKeptPace(
        std::max(platform::media::VirtualAudioDevice::shared().longestLateCycle(),
                 std::chrono::microseconds(std::atoll(answer("late", "late").c_str()))),
        figures);
  }
  // Waits until the peer played `count` samples in all; the device here keeps the pace.
  bool awaitPeerPlayed(uint64_t count) {
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    for (int round = 0; round < 10; ++round) {
      const uint64_t there = peerPlayedCount();
      if (there >= count) return true;
      if (!device.waitForPlayed(device.playedCount() + (count - there), kPatience)) return false;
    }
    return false;
  }

  // A call from here with 440 Hz here and 660 Hz at the peer, rung for a second before the peer
  // answers, then 9 s long; what both devices played.
  struct Tones {
    std::string callid;
    uint64_t ringing = 0;   // the count played here when the peer rang
    uint64_t answered = 0;  // and when it answered
    Played here;
    Played there;
    // The peer's last 8 s: its count at the answer is not known here.
    std::vector<int16_t> lastThere() const {
      return there.from(there.end() - std::min<uint64_t>(there.end(), 8 * callaudio::kDeviceRateHz),
                        there.end());
    }
  };
  Tones tonesBothWays() {
    Tones tones;
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    device.setSine(440, callaudio::kToneAmplitude);
    if (!ask("mic tone 660")) return tones;
    const std::string callid = calls_->makeCallWithType(0, "1002");
    if (!peerEvent("incoming " + callid + " 1001 ") || !heard("event " + callid + " 1 0")) {
      return tones;
    }
    tones.ringing = device.playedCount();
    if (!device.waitForPlayed(tones.ringing + callaudio::kDeviceRateHz, kPatience) ||
        !ask("accept " + callid + " 0") || !heard("event " + callid + " 4 0")) {
      return tones;
    }
    tones.answered = device.playedCount();
    if (!device.waitForPlayed(tones.answered + 9 * callaudio::kDeviceRateHz, kPatience)) {
      return tones;
    }
    tones.here = playedHere();
    tones.there = playedThere();
    tones.callid = callid;
    return tones;
  }

  // In an answered call whose peer reflects (mic reflect, echo control off at both ends): clicks
  // from here come back after twice the mouth-to-ear delay plus one of the peer's device cycles.
  // The median delay in ms; -1 when no click came back. With `spreadMs`, the latest click's delay
  // minus the earliest's there.
  double reflectedMouthToEarMs(int clicks, double* spreadMs = nullptr) {
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    const std::vector<int16_t> train = callaudio::ClickTrain(clicks);
    const uint64_t started = device.playedCount();
    device.setSourceSamples(train);
    if (!device.waitForPlayed(started + train.size() + callaudio::kDeviceRateHz, kPatience)) {
      return -1;
    }
    std::vector<double> trips = ClickRoundTrips(playedHere(), started, clicks);
    if (trips.empty()) return -1;
    std::sort(trips.begin(), trips.end());
    const double roundTrip = trips[trips.size() / 2];
    if (roundTrip <= 0) return -1;
    const double peerCycle = std::stod("0" + answer("cycle", "cycle"));
    constexpr double kOneWayMsPerSample = 1000.0 / 2 / callaudio::kDeviceRateHz;
    if (spreadMs != nullptr) *spreadMs = (trips.back() - trips.front()) * kOneWayMsPerSample;
    return (roundTrip - peerCycle) * kOneWayMsPerSample;
  }
  // Where a tone of `hz` first holds a 20 ms window of `samples` (its power near the window's
  // whole level: a ring-back or another tone before it holds other frequencies), in ms from the
  // first sample; -1 when it never does.
  static double firstToneMs(const std::vector<int16_t>& samples, double hz) {
    constexpr int kWindow = callaudio::kDeviceRateHz / 50;
    constexpr double kHeardDb = -55;
    constexpr double kDominanceDb = 6;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow / 4) {
      const double tone =
          testbed::GoertzelDb(samples.data() + at, kWindow, hz, callaudio::kDeviceRateHz);
      const double level = tessaromedia::test::LevelDb(samples.data() + at, kWindow);
      if (tone > kHeardDb && tone > level - kDominanceDb) {
        return 1000.0 * static_cast<double>(at) / callaudio::kDeviceRateHz;
      }
    }
    return -1;
  }

  // Releases `callid` here and waits until the peer saw it end.
  void hangUp(const std::string& callid) {
    if (callid.empty()) return;
    (void)calls_->releaseCall(callid, 0);
    peerEvent("status " + callid + " 11");
  }
  // makeCallWithType to the first 20 ms played here holding the peer's tone of `hz` (the peer
  // answers at once: autoaccept), in ms; -1 when it never did.
  double callFirstToneMs(double hz) {
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    const uint64_t placed = device.playedCount();
    const std::string callid = calls_->makeCallWithType(0, "1002");
    if (callid.empty() || !heard("event " + callid + " 4 0") ||
        !device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz, kPatience)) {
      return -1;
    }
    const std::vector<int16_t> played = playedHere().from(placed, device.playedCount());
    hangUp(callid);
    return firstToneMs(played, hz);
  }
  // A call's mouth-to-ear, its peer reflecting (mic reflect, echo control off at both ends): a
  // call answered, a second played, then `clicks` clicks; in ms, -1 when none came back (and the
  // spread of the clicks' delays, as reflectedMouthToEarMs gives it).
  double callMouthToEarMs(int clicks, double* spreadMs = nullptr) {
    const std::string callid = answeredCall();
    if (callid.empty()) return -1;
    platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
    device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz, kPatience);
    const double ms = reflectedMouthToEarMs(clicks, spreadMs);
    hangUp(callid);
    return ms;
  }

  // The delay budget: the packet time of the codec sent, the jitter buffer a bare pair of coding
  // modules settles on over a plain socket (measured now, 4 s), one capture and one playout block.
  // -1 when a part cannot be had.
  double delayBudgetMs() {
    const tessaromedia::CodecInst sent = sentCodec();
    const int jitterBufferMs = testbed::PreferredJitterBufferMs(std::chrono::seconds(4));
    if (sent.plfreq <= 0 || jitterBufferMs < 0) return -1;
    const double packetMs = 1000.0 * sent.pacsize / sent.plfreq;
    const double blockMs = 1000.0 * callaudio::DeviceCycleFrames() / callaudio::kDeviceRateHz;
    return packetMs + jitterBufferMs + 2 * blockMs;
  }

  // The codec the engine here receives, and the one it sends, on the call's channel.
  tessaromedia::CodecInst receivedCodec() { return channelCodec(/*received=*/true); }
  tessaromedia::CodecInst sentCodec() { return channelCodec(/*received=*/false); }

  // Whether the caller (else the called party) sent telephone event `digit` with its end bit on
  // payload type `type`.
  bool telephoneEventEnded(const std::string& callid, int digit, bool fromCaller = true,
                           uint8_t type = kTelephoneEventType) {
    for (const testbed::MediaRelay::Datagram& datagram : server_.media()->Datagrams(callid)) {
      const std::vector<uint8_t>& bytes = datagram.bytes;
      if (datagram.fromCaller != fromCaller || datagram.rtcp || bytes.size() < 12) continue;
      const size_t header = 12 + 4 * (bytes[0] & 0x0F);
      if ((bytes[1] & 0x7F) != type || bytes.size() < header + 4) continue;
      if (bytes[header] == digit && (bytes[header + 1] & 0x80) != 0) return true;
    }
    return false;
  }
  // The audio port the caller's offer of `callid` named (where the caller receives).
  uint16_t offeredAudioPort(const std::string& callid) {
    for (const testbed::ConnectorServer::Received& request :
         server_.requests(kMsgTypeCallEventData)) {
      CallEventDataInner event;
      if (!testbed::WireClient::parseLengthDelimited(request.body, &event) ||
          event.callid() != callid || !event.has_sdp() || request.account != "1001") {
        continue;
      }
      return static_cast<uint16_t>(
          std::stoi("0" + event.sdp().audiomediadesnameaddr().mediaport()));
    }
    return 0;
  }

  platform::test::TemporaryFolder folder_;
  std::shared_ptr<VoiceCallDelegate> delegate_ = std::make_shared<VoiceCallDelegate>();
  std::shared_ptr<ECVoIPManagerImplement> calls_;
  std::unique_ptr<testbed::PeerProcess> peer_;
  int sequence_ = 0;

 private:
  tessaromedia::CodecInst channelCodec(bool received) {
    tessaromedia::CodecInst codec;
    tessaromedia::VoECodec* codecs = tessaromedia::VoECodec::GetInterface(ECMediaVoiceEngineForTest());
    if (codecs == nullptr) return codec;
    constexpr int kChannels = 32;
    for (int channel = kChannels - 1; channel >= 0; --channel) {
      tessaromedia::CodecInst found;
      const int result =
          received ? codecs->GetRecCodec(channel, found) : codecs->GetSendCodec(channel, found);
      if (result == 0) {
        codec = found;
        break;
      }
    }
    codecs->Release();
    return codec;
  }
};

}  // namespace voicecall
