#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioMeasures.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/CallEngine.h"
#include "tests/calls/MeetingLines.h"
#include "tests/calls/PeerCommands.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// Voice rooms and intercoms end to end, three engines in three processes: 1001 is the device in
// this process over the real core and voice engine on this process's virtual audio device, 1002
// and 1003 the devices of two call_peer --media, each on its own device with its own tone (440,
// 660 and 880 Hz); their room calls reach the loopback connector's rooms over real sockets on
// 127.0.0.1 and hear the mix the room's media sends each of them. Covers the refusals of a join
// (wrong password, dismissed room), each member hearing the others and never itself, a mute,
// leaving, removal (and the removed member's next join), invitations refused and accepted,
// dismissal; an intercom in which only the microphone's holder is heard, a take while held, the
// release, the holder's exit and the end of the intercom.

namespace {

using platform::media::VirtualAudioDevice;

constexpr auto kRoomPatience = std::chrono::seconds(30);
constexpr int kRoomRate = callaudio::kDeviceRateHz;
constexpr double kRoomHeardDb = -45;     // a tone heard, against a full-scale sine
constexpr double kRoomAbsentDb = 25;     // a tone absent: this far below the weakest heard
constexpr double kRoomSilentDb = -60;    // nothing of a tone
constexpr int64_t kRoomEchoControl = 1;  // the call manager's audio configuration types
constexpr int64_t kRoomNoiseSuppression = 2;

// Meeting notices and call events of the device here, as lines (MeetingLines.h for notices).
class VoiceRoomDelegate : public ECDeviceDelegate {
 public:
  void onReceiveMultiVoiceMeetingMsg(const std::shared_ptr<ECMultiVoiceMeetingMsg>& n) override {
    if (n) lines.push_back(meetinglines::VoiceLine(*n));
  }
  void onReceiveInterphoneMeetingMsg(const std::shared_ptr<ECInterphoneMeetingMsg>& n) override {
    if (n) lines.push_back(meetinglines::IntercomLine(*n));
  }
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> lines;
};

// Whether the last second of `samples` holds each tone of `wanted` within 0.5 % in pitch and
// none of `absent`.
bool voiceRoomHears(const std::vector<int16_t>& samples, const std::vector<double>& wanted,
                    const std::vector<double>& absent, std::string* seen) {
  if (samples.size() < static_cast<size_t>(kRoomRate)) return false;
  const int16_t* last = samples.data() + samples.size() - kRoomRate;
  double weakest = 0;
  bool met = true;
  *seen = "";
  for (double hz : wanted) {
    const tessaromedia::test::SineFit fit =
        tessaromedia::test::FitSine(last, kRoomRate, kRoomRate, hz);
    const double level = testbed::GoertzelDb(last, kRoomRate, hz, kRoomRate);
    *seen += std::to_string(fit.frequencyHz) + " Hz at " + std::to_string(level) + " dB; ";
    met = met && std::abs(fit.frequencyHz - hz) <= 0.005 * hz && level > kRoomHeardDb;
    weakest = std::min(weakest, level);
  }
  for (double hz : absent) {
    const double level = testbed::GoertzelDb(last, kRoomRate, hz, kRoomRate);
    *seen += "no " + std::to_string(hz) + " Hz: " + std::to_string(level) + " dB; ";
    met = met && level < (wanted.empty() ? kRoomSilentDb : weakest - kRoomAbsentDb);
  }
  return met;
}

class VoiceRoomEndToEnd : public EngineClientEndToEnd {
 protected:
  static constexpr int kPeers = 2;  // 1002 and 1003

  void prepareCore() override {
    server_.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
    server_.addAccount("1003");
  }

  // The device here logged in as 1001 playing 440 Hz, the peers as 1002 (660 Hz) and 1003
  // (880 Hz); noise suppression (it fades steady tones) and echo control off everywhere.
  void start() {
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    calls_ = device_->VoIPManagerImp;
    meetings_ = device_->meetingManager;
    ASSERT_TRUE(calls_ && meetings_);
    ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kRoomNoiseSuppression, false, 0), 0);
    ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kRoomEchoControl, false, 0), 0);
    VirtualAudioDevice::shared().setSine(440, callaudio::kToneAmplitude);
    const char* tones[kPeers] = {"660", "880"};
    for (int i = 0; i < kPeers; ++i) {
      peers_[i] = std::make_unique<testbed::PeerProcess>(
          CALL_PEER_PROGRAM, server_.port(), nullptr,
          std::vector<std::string>{std::to_string(1002 + i), "--media"});
      ASSERT_TRUE(peers_[i]->started() && peers_[i]->awaitStep("ready"));
      ASSERT_TRUE(ask(i, "login"));
      ASSERT_TRUE(ask(i, "ns 0"));
      ASSERT_TRUE(ask(i, "echo 0"));
      ASSERT_TRUE(ask(i, std::string("mic tone ") + tones[i]));
    }
  }
  void TearDown() override {
    for (auto& peer : peers_) peer.reset();
    EngineClientEndToEnd::TearDown();
    VirtualAudioDevice::shared().resetForTest();
  }

  // Peer 0 is 1002, peer 1 is 1003.
  bool ask(int peer, const std::string& command) {
    return peercommands::Ask(*peers_[peer], sequence_, command);
  }
  // A meeting command's record: "<what> <code> <value>".
  std::string meeting(int peer, const std::string& command) {
    return peercommands::Answer(*peers_[peer], sequence_, command, "meeting");
  }
  bool noticeHere(const std::string& line) {
    return pumpUntil([&] { return delegate_->has(line); }, kRoomPatience);
  }
  bool noticeThere(int peer, const std::string& line) {
    return pumpUntil(
        [&] {
          const std::vector<std::string> notices = peers_[peer]->texts("notice");
          return std::find(notices.begin(), notices.end(), line) != notices.end();
        },
        kRoomPatience);
  }
  bool eventThere(int peer, const std::string& prefix) {
    return pumpUntil(
        [&] {
          for (const std::string& line : peers_[peer]->texts("event")) {
            if (line.rfind(prefix, 0) == 0) return true;
          }
          return false;
        },
        kRoomPatience);
  }
  std::string runningThere(int peer) {
    const std::string state = peercommands::Answer(*peers_[peer], sequence_, "state", "state");
    return state.substr(0, state.find(' '));
  }

  // A text completion of the meeting manager here: "<code> <text>".
  std::string awaitText(const std::function<void(ECMeetingManager::TextCompletion)>& call) {
    std::optional<std::string> outcome;
    call([&](const ECError& error, const std::optional<std::string>& text) {
      outcome = std::to_string(error.errorCode) + " " + text.value_or("");
    });
    EXPECT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kRoomPatience));
    return outcome.value_or("");
  }
  // A room created here, with auto-join; its number.
  std::string createRoomHere(const std::string& password) {
    auto params = std::make_shared<ECCreateMeetingParams>();
    params->meetingName = "room";
    params->meetingPwd = password;
    params->autoJoin = true;
    const std::string outcome = awaitText([&](ECMeetingManager::TextCompletion done) {
      meetings_->createMultMeetingByType(params, std::move(done));
    });
    EXPECT_EQ(outcome.rfind("200 ", 0), 0u) << outcome;
    return outcome.size() > 4 ? outcome.substr(4) : "";
  }

  // Invites 1002 from here; the call id of the meeting call it rang with (other than `before`).
  std::string invitedCall(const std::string& room, const std::string& before) {
    const std::string invited = awaitText([&](ECMeetingManager::TextCompletion done) {
      meetings_->inviteMembersJoinToVoiceMeeting(room, false, {"1002"}, std::move(done));
    });
    EXPECT_EQ(invited.rfind("200", 0), 0u) << invited;
    std::string callid;
    pumpUntil(
        [&] {
          for (const std::string& line : peers_[0]->texts("event")) {
            if (line.rfind("meetingCall ", 0) != 0) continue;
            const std::string id = line.substr(12, line.find(' ', 12) - 12);
            if (id != before) callid = id;
          }
          return !callid.empty();
        },
        kRoomPatience);
    return callid;
  }

  // What the device here (-1) or a peer played, and its count of samples played in all.
  std::pair<std::vector<int16_t>, uint64_t> played(int who) {
    if (who < 0) {
      VirtualAudioDevice& device = VirtualAudioDevice::shared();
      const uint64_t total = device.playedCount();
      return {device.played(), total};
    }
    const std::string path = folder_.path() + "/played-" + std::to_string(++sequence_) + ".raw";
    std::istringstream counts(
        peercommands::Answer(*peers_[who], sequence_, "played " + path, "played"));
    uint64_t held = 0;
    uint64_t total = 0;
    counts >> held >> total;
    return {tessaromedia::test::ReadSamples(path), total};
  }
  // Waits until the device here (-1) or a peer plays `wanted` and none of `absent` through a
  // whole second played after the call.
  bool hears(int who, const std::vector<double>& wanted, const std::vector<double>& absent) {
    std::string seen = "nothing new";
    const uint64_t from = played(who).second;
    const auto deadline = std::chrono::steady_clock::now() + kRoomPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto [samples, total] = played(who);
      if (total >= from + kRoomRate && voiceRoomHears(samples, wanted, absent, &seen)) return true;
      VirtualAudioDevice& device = VirtualAudioDevice::shared();
      device.waitForPlayed(device.playedCount() + kRoomRate / 4, kRoomPatience);
    }
    ADD_FAILURE() << (who < 0 ? "here" : "peer " + std::to_string(who)) << " heard " << seen;
    return false;
  }

  platform::test::TemporaryFolder folder_;
  std::shared_ptr<VoiceRoomDelegate> delegate_ = std::make_shared<VoiceRoomDelegate>();
  std::shared_ptr<ECVoIPManagerImplement> calls_;
  std::shared_ptr<ECMeetingManager> meetings_;
  std::unique_ptr<testbed::PeerProcess> peers_[kPeers];
  int sequence_ = 0;
};

using IntercomEndToEnd = VoiceRoomEndToEnd;

TEST_F(VoiceRoomEndToEnd, MembersHearTheOthersNeverThemselvesUntilMutedOrGone) {
  start();
  const std::string room = createRoomHere("pw");
  ASSERT_FALSE(room.empty());
  // The room refuses a wrong password; the core reports the room's cause on its base.
  EXPECT_EQ(meeting(0, "join 1 " + room + " px"), "joined 175708 " + room);
  EXPECT_EQ(runningThere(0), "0");
  EXPECT_EQ(meeting(0, "join 1 " + room + " pw"), "joined 200 " + room);
  EXPECT_EQ(meeting(1, "join 1 " + room + " pw"), "joined 200 " + room);
  EXPECT_TRUE(noticeHere("voice 301 " + room + " 1002"));
  EXPECT_TRUE(noticeHere("voice 301 " + room + " 1003"));

  EXPECT_TRUE(hears(-1, {660, 880}, {440}));
  EXPECT_TRUE(hears(0, {440, 880}, {660}));
  EXPECT_TRUE(hears(1, {440, 660}, {880}));

  // A mute takes 440 Hz out of the others' playout within half a second.
  ASSERT_EQ(calls_->setMute(true), 0);
  const uint64_t muted =
      std::stoull("0" + peercommands::Answer(*peers_[0], sequence_, "playedcount", "playedcount"));
  VirtualAudioDevice::shared().waitForPlayed(
      VirtualAudioDevice::shared().playedCount() + 2 * kRoomRate, kRoomPatience);
  const std::string path = folder_.path() + "/muted.raw";
  std::istringstream counts(
      peercommands::Answer(*peers_[0], sequence_, "played " + path, "played"));
  uint64_t held = 0;
  uint64_t total = 0;
  counts >> held >> total;
  const std::vector<int16_t> played = tessaromedia::test::ReadSamples(path);
  const uint64_t from = muted + kRoomRate / 2;
  ASSERT_GE(total, from + kRoomRate);
  ASSERT_GE(played.size(), total - from);
  const std::vector<int16_t> afterMute(played.end() - static_cast<long>(total - from),
                                       played.end() - static_cast<long>(total - from - kRoomRate));
  std::string seen;
  EXPECT_TRUE(voiceRoomHears(afterMute, {880}, {440}, &seen)) << seen;
  ASSERT_EQ(calls_->setMute(false), 0);
  EXPECT_TRUE(hears(0, {440, 880}, {660}));

  // 1003 leaves: 302 here, and the list counts two.
  ASSERT_TRUE(ask(1, "exit"));
  EXPECT_TRUE(noticeHere("voice 302 " + room + " 1003"));
  EXPECT_TRUE(noticeThere(0, "voice 302 " + room + " 1003"));
  EXPECT_EQ(meeting(1, "rooms"), "rooms 200 " + room + "/2");
  EXPECT_TRUE(hears(-1, {660}, {440, 880}));
}

TEST_F(VoiceRoomEndToEnd, RemovalInvitationsAndDismissalEndTheRoomCalls) {
  start();
  const std::string room = createRoomHere("");
  ASSERT_FALSE(room.empty());
  EXPECT_EQ(meeting(0, "join 1 " + room + " -"), "joined 200 " + room);
  EXPECT_EQ(meeting(1, "join 1 " + room + " -"), "joined 200 " + room);
  EXPECT_TRUE(hears(0, {440, 880}, {660}));

  // Removed: 304 everywhere, its room call ended by the room; its next join goes through.
  auto member = std::make_shared<ECVoIPAccount>();
  member->account = "1002";
  member->isVoIP = true;
  std::optional<int64_t> removed;
  meetings_->removeMemberFromMultMeetingByMeetingType(
      1, room, member, [&](const ECError& error, const std::shared_ptr<ECVoIPAccount>&) {
        removed = error.errorCode;
      });
  ASSERT_TRUE(pumpUntil([&] { return removed.has_value(); }, kRoomPatience));
  EXPECT_EQ(*removed, 200);
  EXPECT_TRUE(noticeHere("voice 304 " + room + " 1002"));
  EXPECT_TRUE(noticeThere(0, "voice 304 " + room + " 1002"));
  EXPECT_TRUE(noticeThere(1, "voice 304 " + room + " 1002"));
  EXPECT_TRUE(pumpUntil([&] { return runningThere(0) == "0"; }, kRoomPatience));
  EXPECT_TRUE(hears(1, {440}, {660}));
  EXPECT_EQ(meeting(0, "join 1 " + room + " -"), "joined 200 " + room);
  EXPECT_TRUE(hears(1, {440, 660}, {880}));
  ASSERT_TRUE(ask(0, "exit"));
  EXPECT_TRUE(noticeHere("voice 302 " + room + " 1002"));

  // An invitation refused: 306 to the inviter; one accepted joins (301).
  const std::string refusedCall = invitedCall(room, "");
  ASSERT_FALSE(refusedCall.empty());
  ASSERT_TRUE(ask(0, "reject " + refusedCall + " 603"));
  EXPECT_TRUE(noticeHere("voice 306 " + room + " 1002"));
  const std::string second = invitedCall(room, refusedCall);
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(ask(0, "accept " + second + " 0"));
  EXPECT_TRUE(noticeHere("voice 301 " + room + " 1002"));
  EXPECT_TRUE(eventThere(0, "status " + second + " 4 "))
      << runningThere(0) << ": " << meetinglines::Joined(peers_[0]->texts("event"));
  EXPECT_TRUE(hears(0, {440, 880}, {660}));

  // The dismissal ends every room call: 303 to every member, the creator included, nothing runs
  // anywhere, no room left.
  EXPECT_EQ(awaitText([&](ECMeetingManager::TextCompletion done) {
              meetings_->deleteMultMeetingByMeetingType(1, room, std::move(done));
            }).rfind("200", 0),
            0u);
  EXPECT_TRUE(noticeHere("voice 303 " + room + " "));
  EXPECT_TRUE(noticeThere(0, "voice 303 " + room + " "));
  EXPECT_TRUE(noticeThere(1, "voice 303 " + room + " "));
  for (int peer = 0; peer < kPeers; ++peer) {
    EXPECT_TRUE(pumpUntil([&] { return runningThere(peer) == "0"; }, kRoomPatience))
        << peer << ": " << meetinglines::Joined(peers_[peer]->texts("event"));
  }
  EXPECT_TRUE(
      pumpUntil([] { return ECShareData::sharedInstance().runningType == 0u; }, kRoomPatience));
  EXPECT_EQ(meeting(1, "rooms"), "rooms 200 ");
  EXPECT_EQ(meeting(1, "join 1 " + room + " -"), "joined 175707 " + room);
}

TEST_F(IntercomEndToEnd, OnlyTheHolderIsHeardAndTheLastExitEndsTheIntercom) {
  start();
  const std::string created = awaitText([&](ECMeetingManager::TextCompletion done) {
    meetings_->createInterphoneMeetingWithMembers({"1002", "1003"}, std::move(done));
  });
  ASSERT_EQ(created.rfind("200 ", 0), 0u) << created;
  const std::string intercom = created.substr(4);
  for (int peer = 0; peer < kPeers; ++peer) {
    EXPECT_TRUE(noticeThere(peer, "intercom 201 " + intercom + " ")) << peer;
    EXPECT_EQ(meeting(peer, "join 3 " + intercom + " -"), "joined 200 " + intercom);
  }
  EXPECT_TRUE(noticeHere("intercom 202 " + intercom + " 1002"));
  EXPECT_TRUE(noticeHere("intercom 202 " + intercom + " 1003"));

  // 1002 holds the microphone: the others hear it alone; a take meanwhile is refused.
  EXPECT_EQ(meeting(0, "floor take " + intercom), "floor 200 1002");
  EXPECT_TRUE(noticeHere("intercom 205 " + intercom + " 1002"));
  EXPECT_TRUE(hears(-1, {660}, {440, 880}));
  EXPECT_TRUE(hears(1, {660}, {440, 880}));
  // (the engine reports a refusal's code alone: no holder comes with it)
  EXPECT_EQ(meeting(1, "floor take " + intercom), "floor 560018 ");

  // The release brings silence.
  EXPECT_EQ(meeting(0, "floor release " + intercom), "floor 200 1002");
  EXPECT_TRUE(noticeHere("intercom 206 " + intercom + " 1002"));
  EXPECT_TRUE(hears(-1, {}, {660, 880}));

  // The holder's exit frees the microphone (206, then 203).
  EXPECT_EQ(meeting(1, "floor take " + intercom), "floor 200 1003");
  EXPECT_TRUE(hears(-1, {880}, {440, 660}));
  ASSERT_TRUE(ask(1, "exit"));
  EXPECT_TRUE(noticeHere("intercom 203 " + intercom + " 1003"));
  const auto released = std::find(delegate_->lines.begin(), delegate_->lines.end(),
                                  "intercom 206 " + intercom + " 1003");
  const auto left = std::find(delegate_->lines.begin(), delegate_->lines.end(),
                              "intercom 203 " + intercom + " 1003");
  EXPECT_TRUE(released < left);
  EXPECT_TRUE(hears(-1, {}, {660, 880}));

  // The last exit ends the intercom for every member.
  ASSERT_TRUE(meetings_->exitMeeting());
  ASSERT_TRUE(ask(0, "exit"));
  EXPECT_TRUE(noticeHere("intercom 204 " + intercom + " "));
  EXPECT_TRUE(noticeThere(0, "intercom 204 " + intercom + " "));
  EXPECT_TRUE(noticeThere(1, "intercom 204 " + intercom + " "));
}

}  // namespace
