#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/client/ECCallBackEntity.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "engine/client/VoIPCall.h"
#include "engine/client/VoIPCallUserInfo.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIView.h"
#include "servicecore/source/CoreCallOwner.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "tests/calls/PeerCommands.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// Calls at the client level over real sockets: 1001 is the device in this process (the real core
// with the recording media stand-in), 1002 the core-level engine in a child process (call_peer),
// both at the loopback connector. Covers placing (ring-back, ringing, answer, the peer's
// release), answering and hanging up an incoming call (ring until answered), rejecting with the
// reason the peer then receives. ClientPeerCalls puts the device at the client level in the
// child too (call_peer --client).

namespace {

using testbed::PeerProcess;
using Journal = std::vector<std::string>;

constexpr uint32_t kCallEventBye = 7;

// The samples of a mono 16-bit WAVE file (its "data" chunk).
std::vector<int16_t> waveSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  const size_t data = bytes.find("data");
  std::vector<int16_t> samples;
  for (size_t i = data + 8; data != std::string::npos && i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return samples;
}

std::string lastOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::string last;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) last = line;
  }
  return last;
}

// Call events as lines, main thread.
class CallDelegate : public ECDeviceDelegate {
 public:
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller,
                                                    const std::string& phone,
                                                    const std::string& name,
                                                    int64_t callType) override {
    lines.push_back("incoming " + callid + " " + caller + " " + phone + " " + name + " " +
                    std::to_string(callType));
    return std::nullopt;
  }
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override {
    lines.push_back("event " + call->callID + " " + std::to_string(call->callStatus) + " " +
                    std::to_string(call->reason));
  }
  void onReceiveFrom(const std::string& callid, const std::string& dtmf) override {
    lines.push_back("dtmf " + callid + " " + dtmf);
  }
  std::optional<std::string> onMeetingCallReceived(const std::string& callid, int64_t callType,
                                                   const nlohmann::json& data) override {
    lines.push_back("meetingCall " + callid + " " + std::to_string(callType) + " " + data.dump());
    return std::nullopt;
  }
  void onSwitchCallMediaTypeResponse(const std::string& callid, int64_t type) override {
    lines.push_back("switchResponse " + callid + " " + std::to_string(type));
  }
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> lines;
};

class ClientCallEndToEnd : public EngineClientEndToEnd {
 protected:
  void prepareCore() override {
    server_.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
    serphone_core_environment().makeCallLayer = [this](SerphoneCore& core) {
      auto media = std::make_unique<RecordingMediaInterface>();
      media_ = media.get();
      return MakeCoreCallLayer(core, std::move(media));
    };
  }

  void start(const std::vector<std::string>& peerArguments = {"1002"}, bool peerLogin = true) {
    platform::AVAudioPlayer::clearJournal();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    calls_ = device_->VoIPManagerImp;
    ASSERT_TRUE(calls_);
    peer_ =
        std::make_unique<PeerProcess>(CALL_PEER_PROGRAM, server_.port(), nullptr, peerArguments);
    ASSERT_TRUE(peer_->started() && peer_->awaitStep("ready"));
    if (peerLogin) {
      ASSERT_TRUE(run("login"));
    }
  }
  void TearDown() override {
    peer_.reset();
    EngineClientEndToEnd::TearDown();
  }

  bool run(const std::string& command) {
    const std::string sequence = std::to_string(++sequence_);
    return peer_->command(sequence + " " + command) && peer_->awaitRecord("done", sequence + ";");
  }
  bool heard(const std::string& line) {
    return pumpUntil([&] { return delegate_->has(line); });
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
  bool proximity() { return UIDevice::currentDevice()->proximityMonitoringEnabled; }

  // 1002 calls 1001; the call id once the device rang.
  std::string incomingCall(int type) {
    if (!run("call " + std::to_string(type) + " 1001")) return "";
    const std::string callid = peer_->texts("callid").back();
    EXPECT_TRUE(pumpUntil([&] {
      for (const std::string& line : delegate_->lines) {
        if (line.rfind("incoming " + callid + " 1002", 0) == 0) return true;
      }
      return false;
    }));
    return callid;
  }

  // The device alone, logged in as 1001, with no peer process.
  void startAlone() {
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    calls_ = device_->VoIPManagerImp;
    meetings_ = device_->meetingManagerImp;
    ASSERT_TRUE(calls_ && meetings_);
  }
  // A room of `type` made by the device; empty when it was not made.
  std::string createRoom(int64_t type) {
    auto params = std::make_shared<ECCreateMeetingParams>();
    params->meetingName = "weekly";
    params->meetingType = type;
    std::optional<std::string> room;
    int64_t code = -1;
    meetings_->createMultMeetingByType(
        params, [&](const ECError& error, const std::optional<std::string>& made) {
          code = error.errorCode;
          room = made;
        });
    EXPECT_TRUE(pumpUntil([&] { return code != -1; }));
    EXPECT_EQ(code, 200);
    return room.value_or("");
  }
  // Lists the room's members, as the application does; the answer carries the account prefix.
  void listMembers(int64_t type, const std::string& room) {
    int64_t code = -1;
    meetings_->queryMeetingMembersByMeetingType(
        type, room,
        [&](const ECError& error,
            const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>&) {
          code = error.errorCode;
        });
    EXPECT_TRUE(pumpUntil([&] { return code != -1; }));
    EXPECT_EQ(code, 200);
  }

  // Joins a new room of `type` through its server; the room once the join completed with 200.
  std::string joinRoom(int64_t type) {
    const std::string room = createRoom(type);
    std::optional<int64_t> code;
    meetings_->joinMeeting(room, type, "",
                           [&](const ECError& error, const std::optional<std::string>& number) {
                             code = error.errorCode;
                             EXPECT_EQ(number, room);
                           });
    EXPECT_EQ(ECShareData::sharedInstance().runningType, 2u);
    EXPECT_TRUE(pumpUntil([&] { return code.has_value(); }));
    EXPECT_EQ(code, 200);
    return room;
  }
  // The call events of `code` the server received from the device for `callid`.
  size_t eventsSent(uint32_t code, const std::string& callid) {
    size_t count = 0;
    for (const testbed::ConnectorServer::Received& request :
         server_.requests(kMsgTypeCallEventData)) {
      CallEventDataInner event;
      if (testbed::WireClient::parseLengthDelimited(request.body, &event) &&
          event.callevent() == code && event.callid() == callid) {
        ++count;
      }
    }
    return count;
  }

  std::shared_ptr<CallDelegate> delegate_ = std::make_shared<CallDelegate>();
  std::shared_ptr<ECVoIPManagerImplement> calls_;
  std::shared_ptr<ECMeetingManagerImplement> meetings_;
  RecordingMediaInterface* media_ = nullptr;
  std::unique_ptr<PeerProcess> peer_;
  int sequence_ = 0;
};

TEST_F(ClientCallEndToEnd, APlacedCallRingsBackIsAnsweredAndReleasedByThePeer) {
  start();
  VoIPCallUserInfo info;
  info.phoneNum = "13800000000";
  info.nickName = "Ann";
  calls_->setVoipCallUserInfo(info);
  const std::string callid = calls_->makeCallWithType(0, "1002");
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(peerEvent("incoming(0," + callid + ",1001)"));
  ASSERT_TRUE(run("alert " + callid));
  ASSERT_TRUE(heard("event " + callid + " 1 0"));
  EXPECT_TRUE(delegate_->has("event " + callid + " 0 0"));
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ringback.wav", "loops -1", "play ringback.wav"}));
  ASSERT_TRUE(run("accept " + callid + " 0"));
  ASSERT_TRUE(heard("event " + callid + " 4 0"));
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ringback.wav");
  EXPECT_TRUE(proximity());

  ASSERT_TRUE(run("release " + callid + " 0"));
  ASSERT_TRUE(heard("event " + callid + " 11 0"));
  EXPECT_FALSE(proximity());
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
}

TEST_F(ClientCallEndToEnd, AnIncomingCallRingsUntilAnsweredAndIsHungUpHere) {
  start();
  const std::string callid = incomingCall(0);
  ASSERT_FALSE(callid.empty());
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ring.wav", "loops -1", "play ring.wav"}));
  // The ring is heard: the device's playout carries ring.wav from its start (8 kHz, so each
  // sample twice at the device's 16 kHz).
  platform::media::VirtualAudioDevice& speaker = platform::media::VirtualAudioDevice::shared();
  const std::vector<int16_t> ring = waveSamples(*ECDevice::getResourceBundlePath("ring.wav"));
  ASSERT_GT(ring.size(), 1600u);
  ASSERT_TRUE(speaker.waitForPlayed(3200, std::chrono::seconds(10)));
  const std::vector<int16_t> played = speaker.played();
  for (size_t i = 0; i < 3200; ++i) ASSERT_EQ(played[i], ring[i / 2]) << i;
  ASSERT_EQ(calls_->acceptCall(callid, 0), 0);
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ring.wav");
  const uint64_t ringing = speaker.playedCount();
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 1u);
  ASSERT_TRUE(peerEvent("answered(" + callid + ")"));
  ASSERT_TRUE(heard("event " + callid + " 4 0"));

  EXPECT_EQ(calls_->sendDTMF(callid, "12"), 0);

  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  ASSERT_TRUE(peerEvent("released(" + callid + ",0)"));
  EXPECT_FALSE(proximity());
  const size_t heardBefore = delegate_->lines.size();
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(delegate_->lines.size(), heardBefore);  // the releasing side hears nothing more
  EXPECT_EQ(speaker.playedCount(), ringing);        // nor did the ring after the answer
}

// An invitation into a meeting (caller data with "confid=", as a meeting's server calls) reaches
// the meeting-call delegate with its five keys, after the core's conference-type rewrite, and
// rings; no plain incoming call is told.
TEST_F(ClientCallEndToEnd, AMeetingInvitationReachesTheMeetingCallWithItsFiveKeys) {
  start();
  ASSERT_TRUE(
      run("invite 0 1001 tel=13900000000;nickname=Ann;confid=80000001;conftype=0;"
          "dpname=Weekly;"));
  const std::string callid = peer_->texts("callid").back();
  ASSERT_TRUE(pumpUntil([&] { return !delegate_->lines.empty(); }));
  const nlohmann::json keys = {{"ECMeetingDelegate_CallerAccount", "1002"},
                               {"ECMeetingDelegate_CallerPhone", "13900000000"},
                               {"ECMeetingDelegate_CallerName", "Weekly"},
                               {"ECMeetingDelegate_CallerConfId", "80000001"},
                               {"ECMeetingDelegate_CallerConfType", 1}};
  EXPECT_EQ(delegate_->lines, (Journal{"meetingCall " + callid + " 0 " + keys.dump()}));
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ring.wav", "loops -1", "play ring.wav"}));
  EXPECT_EQ(calls_->rejectCall(callid, 486), 0);
  EXPECT_TRUE(peer_->awaitRecord("event", "released(" + callid + ","));
  EXPECT_TRUE(
      pumpUntil([] { return platform::AVAudioPlayer::journal().back() == "stop ring.wav"; }));
}

TEST_F(ClientCallEndToEnd, ARejectionReachesThePeerWithItsCause) {
  start();
  for (const auto& [given, cause] : {std::pair<int, const char*>{486, "486"}, {0, "603"}}) {
    SCOPED_TRACE(given);
    const std::string callid = incomingCall(0);
    ASSERT_FALSE(callid.empty());
    EXPECT_EQ(calls_->rejectCall(callid, given), 0);
    EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
    ASSERT_TRUE(peer_->awaitRecord("event", "released(" + callid + ","));
    const std::vector<std::string> events = peer_->texts("event");
    std::string released;
    for (const std::string& line : events) {
      if (line.rfind("released(" + callid + ",", 0) == 0) released = line;
    }
    EXPECT_NE(released.find(cause), std::string::npos) << released;
  }
}

// 1002 is a device too: commands answer "done <n>;ok" or ";refused", its delegate's events come
// as "event" records.
class ClientPeerCalls : public ClientCallEndToEnd {
 protected:
  void startClients(const std::vector<std::string>& flags = {}, bool peerLogin = true) {
    std::vector<std::string> arguments = {"1002", "--client"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    start(arguments, peerLogin);
  }
  // The command's result: true for "ok".
  bool ask(const std::string& command) { return peercommands::Ask(*peer_, sequence_, command); }
  // The text of the record `tag` the command wrote.
  std::string answer(const std::string& command, const std::string& tag) {
    return peercommands::Answer(*peer_, sequence_, command, tag);
  }
  std::vector<std::string> peerEvents(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : peer_->texts("event")) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
  std::string peerState() { return answer("state", "state"); }
  std::string peerSounds() { return answer("sounds", "sounds"); }
  std::string placedCall(int64_t type) {
    const std::string callid = calls_->makeCallWithType(type, "1002");
    EXPECT_TRUE(peerEvent("incoming " + callid + " 1001 "));
    return callid;
  }
  std::string answeredCall(int64_t type) {
    const std::string callid = placedCall(type);
    EXPECT_TRUE(ask("accept " + callid + " " + std::to_string(type)));
    EXPECT_TRUE(heard("event " + callid + " 4 0"));
    return callid;
  }
  // Nothing more for the delegate here during a short while.
  void expectQuietHere() {
    const size_t before = delegate_->lines.size();
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(delegate_->lines.size(), before) << delegate_->lines.back();
  }
};

TEST_F(ClientPeerCalls, VoiceAndVideoCallsRingAnswerAndEndFromEitherSide) {
  startClients();
  VoIPCallUserInfo info;
  info.phoneNum = "13800000000";
  info.nickName = "Ann";
  calls_->setVoipCallUserInfo(info);
  for (const auto& [type, releaseHere] : {std::pair<int64_t, bool>{0, true}, {1, false}}) {
    SCOPED_TRACE(type);
    platform::AVAudioPlayer::clearJournal();
    ASSERT_TRUE(ask("sounds"));
    const std::string callid = calls_->makeCallWithType(type, "1002");
    ASSERT_TRUE(peerEvent("incoming " + callid + " 1001 13800000000 Ann " + std::to_string(type)));
    ASSERT_TRUE(heard("event " + callid + " 1 0"));
    EXPECT_TRUE(delegate_->has("event " + callid + " 0 0"));
    EXPECT_EQ(platform::AVAudioPlayer::journal(),
              (Journal{"open ringback.wav", "loops -1", "play ringback.wav"}));
    EXPECT_EQ(lastOf(media_->calls(), "ECMedia_set_loudspeaker_status("),
              "ECMedia_set_loudspeaker_status(1)");
    const std::string ringing = peerSounds();
    EXPECT_NE(ringing.rfind("open ring.wav,loops -1,play ring.wav"), std::string::npos) << ringing;

    ASSERT_TRUE(ask("accept " + callid + " " + std::to_string(type)));
    ASSERT_TRUE(heard("event " + callid + " 4 0"));
    EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ringback.wav");
    EXPECT_EQ(peerSounds().substr(ringing.size()), ",stop ring.wav");
    // The peer's screen state follows its own events on its main queue: wait for it.
    EXPECT_TRUE(pumpUntil([&] { return peerState() == "1 1"; })) << peerState();
    EXPECT_TRUE(proximity());

    if (releaseHere) {
      EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
      ASSERT_TRUE(peerEvent("status " + callid + " 11 0"));
      expectQuietHere();
    } else {
      ASSERT_TRUE(ask("release " + callid + " 0"));
      ASSERT_TRUE(heard("event " + callid + " 11 0"));
      EXPECT_TRUE(peerEvents("status " + callid + " 11").empty());
    }
    EXPECT_FALSE(proximity());
    EXPECT_TRUE(pumpUntil([&] { return peerState() == "0 0"; })) << peerState();
  }
}

TEST_F(ClientPeerCalls, ARejectedCallFailsWithItsCauseSoundsBusyAndEnds14SecondsLater) {
  platform::test::ScopedManualClock clock;
  startClients();
  for (const auto& [given, cause] : {std::pair<int, const char*>{486, "175486"}, {0, "175603"}}) {
    SCOPED_TRACE(given);
    platform::AVAudioPlayer::clearJournal();
    const std::string callid = placedCall(0);
    ASSERT_TRUE(ask("reject " + callid + " " + std::to_string(given)));
    ASSERT_TRUE(heard("event " + callid + " 2 " + cause));
    EXPECT_EQ(platform::AVAudioPlayer::journal(),
              (Journal{"open ringback.wav", "loops -1", "play ringback.wav", "stop ringback.wav",
                       "open busy.wav", "loops 1", "play busy.wav"}));
    expectQuietHere();
    clock.advanceAndRun(std::chrono::seconds(13));
    EXPECT_FALSE(delegate_->has("event " + callid + " 11 " + cause));
    clock.advanceAndRun(std::chrono::seconds(1));
    EXPECT_TRUE(heard("event " + callid + " 11 " + cause));
  }
}

TEST_F(ClientPeerCalls, AnUnansweredCallEndsAtTheCallersTimerWithoutSound) {
  startClients({"--manual-clock"});
  const std::string callid = answer("call 0 1001", "callid");
  ASSERT_TRUE(heard("incoming " + callid + " 1002   0"));
  ASSERT_TRUE(peerEvent("status " + callid + " 1 0"));
  const std::string ringBack = peerSounds();
  ASSERT_TRUE(ask("advance 70001"));
  ASSERT_TRUE(peerEvent("status " + callid + " 2 171504"));
  ASSERT_TRUE(heard("event " + callid + " 11 0"));
  EXPECT_EQ(peerSounds(), ringBack + ",stop ringback.wav");
  EXPECT_EQ(peerEvents("status " + callid).size(), 3u);  // 0, 1 and 2: nothing later
}

TEST_F(ClientPeerCalls, DigitsAndMediaSwitchesReachTheOtherSide) {
  startClients();
  const std::string callid = answeredCall(0);
  EXPECT_EQ(calls_->sendDTMF(callid, "12"), 0);
  EXPECT_TRUE(media_->awaitCall("ECMedia_send_dtmf(0,1)"));
  ASSERT_TRUE(ask("dtmf " + callid + " #"));
  EXPECT_TRUE(peer_->awaitRecord("media", "ECMedia_send_dtmf(0,#)"));
  // Digits the media engines heard, once they listen.
  ASSERT_TRUE(peer_->awaitRecord("media", "ECMedia_set_dtmf_cb("));
  ASSERT_TRUE(media_->awaitCall("ECMedia_set_dtmf_cb("));
  EXPECT_TRUE(ask("fire #"));
  EXPECT_TRUE(peerEvent("dtmf " + callid + " #"));
  EXPECT_TRUE(media_->fireDtmf(0, '7'));
  EXPECT_TRUE(heard("dtmf " + callid + " 7"));

  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  ASSERT_TRUE(peerEvent("status " + callid + " 11 0"));
  const std::string video = answeredCall(1);
  EXPECT_EQ(calls_->requestSwitchCallMediaType(video, 0), 0);
  ASSERT_TRUE(peerEvent("switchRequest " + video + " 0"));
  ASSERT_TRUE(ask("respond " + video + " 0"));
  EXPECT_TRUE(heard("switchResponse " + video + " 0"));
}

TEST_F(ClientPeerCalls, DuringAMeetingCallsAreKeptAway) {
  startClients();
  meetings_ = device_->meetingManagerImp;
  ASSERT_TRUE(meetings_);
  // Both engines here are at 127.0.0.1, where call ids differ only by a counter and the second:
  // the device's second join keeps its call id apart from the peer's first call.
  joinRoom(1);
  EXPECT_TRUE(meetings_->exitMeeting());
  joinRoom(1);
  platform::AVAudioPlayer::clearJournal();
  const std::string callid = answer("call 0 1001", "callid");
  ASSERT_TRUE(peerEvent("status " + callid + " 1 0"));  // alerted to the core only
  EXPECT_EQ(calls_->acceptCall(callid, 0), 170486);
  EXPECT_EQ(calls_->sendDTMF(callid, "1"), -1);
  EXPECT_FALSE(calls_->getNetworkStatisticWithCallId(callid));
  ASSERT_TRUE(ask("release " + callid + " 0"));
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(platform::AVAudioPlayer::journal().empty());
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 2u);

  const std::string placed = calls_->makeCallWithType(0, "1002");
  ASSERT_FALSE(placed.empty());
  EXPECT_TRUE(heard("event " + placed + " 2 170486"));
  EXPECT_TRUE(delegate_->lines.size() == 1) << delegate_->lines.front();
  EXPECT_TRUE(peerEvents("incoming").empty());
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 2u);
}

TEST_F(ClientPeerCalls, ACallMissedOfflineIsQueriedAtTheNextLogin) {
  testbed::ConnectorServer::LoginAnnouncements announcements;
  announcements.offlineCall = true;
  server_.setLoginAnnouncements(announcements);
  startClients({}, false);
  const std::string callid = calls_->makeCallWithType(0, "1002");
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(ask("offline " + callid));
  ASSERT_TRUE(ask("login"));
  ASSERT_TRUE(peerEvent("offlineCallId"));
  ASSERT_TRUE(pumpUntil([&] { return !server_.requests(73).empty(); }));
  const std::vector<testbed::ConnectorServer::Received> queries = server_.requests(73);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].account, "1002");
  EXPECT_NE(queries[0].body.find(callid), std::string::npos);
}

TEST_F(ClientCallEndToEnd, ACallBackCompletesWithItsEntityAndOneWithoutCallerFailsLater) {
  platform::test::ScopedManualClock clock;
  start();
  auto entity = std::make_shared<ECCallBackEntity>();
  entity->src = "13800000000";
  entity->dest = "13900000000";
  std::optional<int64_t> code;
  std::shared_ptr<ECCallBackEntity> answered;
  calls_->makeCallback(entity,
                       [&](const ECError& error, const std::shared_ptr<ECCallBackEntity>& back) {
                         code = error.errorCode;
                         answered = back;
                       });
  ASSERT_TRUE(pumpUntil([&] { return code.has_value(); }));
  EXPECT_EQ(*code, 200);
  EXPECT_EQ(answered, entity);

  auto noCaller = std::make_shared<ECCallBackEntity>();
  noCaller->dest = "13900000000";
  std::optional<ECError> refused;
  calls_->makeCallback(
      noCaller,
      [&](const ECError& error, const std::shared_ptr<ECCallBackEntity>&) { refused = error; });
  pumpUntil([&] { return refused.has_value(); }, std::chrono::milliseconds(100));
  EXPECT_FALSE(refused);
  clock.advanceAndRun(std::chrono::milliseconds(500));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->errorCode, 170002);
  EXPECT_EQ(refused->errorDescription, "主叫或被叫为空");
}

TEST_F(ClientPeerCalls, ANicknameHoldingAMeetingKeyStaysAPlainCall) {
  startClients();
  ASSERT_TRUE(ask("caller 13900000000 x;confid=9;tel=1"));
  const std::string callid = answer("call 0 1001", "callid");
  ASSERT_TRUE(pumpUntil([&] { return !delegate_->lines.empty(); }));
  // The nickname goes out without its ";": no meeting invitation, the number unchanged.
  EXPECT_EQ(delegate_->lines,
            (Journal{"incoming " + callid + " 1002 13900000000 xconfid=9tel=1 0"}));
}

// Member video over the real core: a request for a member of a video conference goes to the
// conference server with the meeting number shortened and the accounts completed by the prefix
// the member listing taught; the server's acceptance on a member's channel (fired by the media
// stand-in) completes that member's request with 200, the full number and the completed account,
// and a cancel completes the same way.
TEST_F(ClientCallEndToEnd, MemberVideoRequestsCompleteEachWithItsOwnMember) {
  server_.setVoipPrefix("123456");
  startAlone();
  listMembers(2, joinRoom(2));
  ASSERT_EQ(meetings_->setVideoConferenceAddr("127.0.0.1"), 0);
  const std::string number = "0123456789ABCDEFGHIJKLMNOPQRSTUV";  // 32 characters
  const std::string shortNumber = number.substr(14, 16);
  const auto request = [&](const std::string& member, char type) {
    return "kalvendropyt[client_id:123456$1001,conf_id:" + shortNumber + ",member_id:123456$" +
           member + ",conf_pass:pw,req_type:" + type + "]";
  };
  auto view = std::make_shared<UIView>();
  std::vector<std::string> done;
  const auto noting = [&done](const ECError& error, const std::string& meeting,
                              const std::string& member) {
    done.push_back(std::to_string(error.errorCode) + " " + meeting + " " + member);
  };
  for (const char* member : {"1002", "1003"}) {
    meetings_->requestMemberVideoWithAccount(member, view.get(), number, "pw", 9000, noting);
  }
  // A channel per member, each request to the server port (and its type-3 twin to the next).
  const std::vector<std::string> channels = media_->callsStartingWith("ECMedia_set_video_conf_cb(");
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(media_->sentPackets(), (Journal{request("1002", '1'), request("1002", '3'),
                                            request("1003", '1'), request("1003", '3')}));
  const auto channelOf = [&](size_t i) {
    return std::stoi(channels[i].substr(channels[i].find('(') + 1));
  };
  EXPECT_TRUE(media_->fireConferenceReply(channelOf(1), 0, 96));
  EXPECT_TRUE(media_->fireConferenceReply(channelOf(0), 0, 96));
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 2; }));
  EXPECT_EQ(done, (Journal{"200 " + number + " 123456$1003", "200 " + number + " 123456$1002"}));

  // The cancel completes with the member's release.
  meetings_->cancelMemberVideoWithAccount("1002", number, "pw", noting);
  EXPECT_EQ(media_->sentPackets().back(), request("1002", '0'));
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 3; }));
  EXPECT_EQ(done.back(), "200 " + number + " 123456$1002");
}

// Joining a room is a call to its number that the room's server answers: the join completes with
// 200, the running type is 2 while the device is in the room and no call reaches the delegate;
// leaving sends the room a BYE, which takes the account out of the room, and frees the running
// type.
TEST_F(ClientCallEndToEnd, AJoinIsAnsweredByTheRoomsServerAndEndsWithTheExit) {
  startAlone();
  for (int64_t type : {1, 2}) {
    SCOPED_TRACE(type);
    const std::string room = joinRoom(type);
    const std::string callid = meetings_->curCallingMeetingId;
    EXPECT_EQ(server_.roomMembers(room), (Journal{"1001"}));
    EXPECT_EQ(ECShareData::sharedInstance().runningType, 2u);
    EXPECT_TRUE(delegate_->lines.empty());
    EXPECT_TRUE(meetings_->exitMeeting());
    EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
    EXPECT_TRUE(pumpUntil([&] { return eventsSent(kCallEventBye, callid) == 1; }));
    EXPECT_TRUE(server_.waitFor([&] { return server_.roomMembers(room).empty(); }))
        << "the room keeps an account that left";
  }
}

// An invitation into a room: the room's server calls the invitee with the room in its caller
// data; the device hands it to the meeting-call delegate with its five keys and rings, and its
// answer puts the device into the room.
TEST_F(ClientCallEndToEnd, ARoomsInvitationReachesTheMeetingCallAndItsAnswerJoins) {
  startAlone();
  testbed::WireClient inviter(server_.port());
  ASSERT_EQ(inviter.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
  CreateMultimediaMeetingInner create;
  create.set_meetingtype(2);
  create.set_roomname("Weekly");
  CreateMultimediaMeetingRespInner made;
  ASSERT_TRUE(testbed::WireClient::parseBody(
      *inviter.answer(inviter.request(kMsgTypeCreateMultimediaMeeting, create)), &made));
  const std::string room = made.meetingid();
  InviteJoinChatRoomInner invitation;
  invitation.set_meetingtype(2);
  invitation.set_roomid(room);
  InviteMemberInner* member = invitation.add_members();
  member->set_member("1001");
  member->set_type(2);
  ASSERT_EQ(
      inviter.answer(inviter.request(kMsgTypeInviteJoinChatRoom, invitation))->protoerrorcode(),
      200u);

  ASSERT_TRUE(pumpUntil([&] { return !delegate_->lines.empty(); }));
  const std::string line = delegate_->lines.front();
  const std::string callid = line.substr(12, line.find(' ', 12) - 12);  // "meetingCall <id> "
  const nlohmann::json keys = {{"ECMeetingDelegate_CallerAccount", "1002"},
                               {"ECMeetingDelegate_CallerPhone", ""},
                               {"ECMeetingDelegate_CallerName", "Weekly"},
                               {"ECMeetingDelegate_CallerConfId", room},
                               {"ECMeetingDelegate_CallerConfType", 2}};
  EXPECT_EQ(delegate_->lines, (Journal{"meetingCall " + callid + " 1 " + keys.dump()}));
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ring.wav", "loops -1", "play ring.wav"}));
  ASSERT_EQ(calls_->acceptCall(callid, 1), 0);
  EXPECT_TRUE(pumpUntil([&] { return server_.roomMembers(room) == Journal{"1001"}; }));
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ring.wav");
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  EXPECT_TRUE(pumpUntil([&] { return eventsSent(kCallEventBye, callid) == 1; }));
}

}  // namespace
