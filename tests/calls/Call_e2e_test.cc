#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/testsupport/CallMediaOrder.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"
#include "testing/connector/CallRelay.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "servicecore/source/testsupport/WireOffer.h"

// Two engines call each other through the loopback connector over real sockets on 127.0.0.1:
// 1001 in this process, 1002 (or 1003) in a child process (call_peer), each with the recording
// media stand-in (1002's refuses port 7078, so the two bind different ports). Covered: voice and
// video calls with their media order, codecs and destinations; reject, busy, cancel; timeouts on
// an injected clock; a callee without camera; the media switch; a link drop while talking;
// probes; a hang-up in a third account's name; an invite to an offline account.

namespace {

using namespace std::chrono_literals;
using testbed::ConnectorServer;
using testbed::PeerProcess;
using testbed::WireClient;

constexpr uint32_t kEventAnswer = 4;
constexpr uint32_t kEventBye = 7;
constexpr uint32_t kEventRefuse = 10;
// A failure guard for events that come at once.
constexpr auto kRefusalGuard = std::chrono::seconds(10);

std::vector<std::string> starting(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// The engine in the child process, driven by commands.
class RemoteEngine {
 public:
  RemoteEngine(int port, const std::vector<std::string>& arguments)
      : process_(CALL_PEER_PROGRAM, port, nullptr, arguments) {}

  bool started() { return process_.started() && process_.awaitStep("ready"); }
  bool run(const std::string& command) {
    const std::string sequence = std::to_string(++sequence_);
    return process_.command(sequence + " " + command) &&
           process_.awaitRecord("done", sequence + ";");
  }
  std::string call(int type, const std::string& called) {
    if (!run("call " + std::to_string(type) + " " + called)) return std::string();
    return process_.texts("callid").back();
  }
  bool awaitEvent(const std::string& prefix, size_t count = 1,
                  std::chrono::seconds patience = std::chrono::seconds(20)) {
    return process_.awaitRecord("event", prefix, count, patience);
  }
  bool awaitMedia(const std::string& prefix, size_t count = 1) {
    return process_.awaitRecord("media", prefix, count);
  }
  std::vector<std::string> events() { return process_.texts("event"); }
  std::vector<std::string> media() { return process_.texts("media"); }

 private:
  PeerProcess process_;
  int sequence_ = 0;
};

class CallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
    for (const char* account : {"1001", "1002", "1003", "1004"}) server_.addAccount(account);
  }

  // 1001 here, logged in.
  void startLocal(bool localManualClock = false) {
    CallEngine::Options options;
    options.account = "1001";
    options.manualClock = localManualClock;
    local_ = std::make_unique<CallEngine>(options);
    ASSERT_TRUE(local_->start(server_.port()));
    ASSERT_TRUE(local_->login());
  }
  // 1001 here and `account` in a child, both logged in.
  void start(bool localManualClock = false, std::vector<std::string> remoteFlags = {},
             const std::string& account = "1002") {
    startLocal(localManualClock);
    if (HasFatalFailure()) return;
    std::vector<std::string> arguments = {account, "--refuse-port", "7078"};
    arguments.insert(arguments.end(), remoteFlags.begin(), remoteFlags.end());
    remote_ = std::make_unique<RemoteEngine>(server_.port(), arguments);
    ASSERT_TRUE(remote_->started());
    ASSERT_TRUE(remote_->run("login"));
  }

  // 1001 calls 1002, which rings; returns the call id once 1001 heard the ringing.
  std::string ringingCall(int callType) {
    const size_t incoming = starting(remote_->events(), "incoming(").size();
    const std::string callid = local_->makeCall(callType, "1002");
    EXPECT_TRUE(remote_->awaitEvent("incoming(", incoming + 1));
    EXPECT_TRUE(remote_->run("alert " + callid));
    EXPECT_TRUE(local_->awaitEvent("alerting(" + callid + ")"));
    return callid;
  }

  std::string answeredCall(int callType, int acceptType) {
    const std::string callid = ringingCall(callType);
    EXPECT_TRUE(remote_->run("accept " + callid + " " + std::to_string(acceptType)));
    EXPECT_TRUE(local_->awaitEvent("answered(" + callid + ")"));
    EXPECT_TRUE(remote_->awaitEvent("answered(" + callid + ")"));
    return callid;
  }

  void hangUpFromHere(const std::string& callid) {
    local_->release(callid, 0);
    EXPECT_TRUE(local_->awaitEvent("released(" + callid + ",0)"));
    EXPECT_TRUE(remote_->awaitEvent("released(" + callid + ",0)"));
  }

  // True once 1002's link carries a probe there and its reply back: a relogin is complete.
  bool remoteLinkWorks() {
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (!server_.waitFor([&] { return server_.isOnline("1002"); })) return false;
      const size_t replies = server_.calls().probeReplies().size();
      if (server_.calls().pushProbe("1002", "link-check", "1001", "1002") &&
          server_.waitFor([&] { return server_.calls().probeReplies().size() > replies; },
                          std::chrono::seconds(5))) {
        return true;
      }
    }
    return false;
  }

  // The call events 1002 sent with `code`, as the connector received them.
  std::vector<CallEventDataInner> sentBy(const std::string& account, uint32_t code) {
    std::vector<CallEventDataInner> found;
    for (const ConnectorServer::Received& request : server_.requests(kMsgTypeCallEventData)) {
      CallEventDataInner event;
      if (request.account == account && WireClient::parseLengthDelimited(request.body, &event) &&
          event.callevent() == code) {
        found.push_back(event);
      }
    }
    return found;
  }

  // The first call event of `callid` with `code` that reaches the bare `client` (taken; others
  // stay).
  static CallEventDataInner receivedBy(WireClient& client, const std::string& callid,
                                       uint32_t code) {
    CallEventDataInner event;
    const bool came = client
                          .take(
                              [&](const MsgLiteInner& envelope) {
                                return WireClient::parseBody(envelope, &event) &&
                                       event.callid() == callid && event.callevent() == code;
                              },
                              kRefusalGuard)
                          .has_value();
    EXPECT_TRUE(came) << "no event " << code << " for " << callid;
    return event;
  }

  ConnectorServer server_;
  std::unique_ptr<CallEngine> local_;
  std::unique_ptr<RemoteEngine> remote_;
};

TEST_F(CallEndToEnd, VoiceCallStartsMediaInOrderWithTheSameCodecsAndHangsUp) {
  start();
  const std::string callid = answeredCall(0, 0);
  EXPECT_EQ(local_->events().size(), 5u);  // connect twice, then the call's three
  EXPECT_EQ(starting(local_->events(), "p").front(), "proceeding(" + callid + ")");
  EXPECT_EQ(remote_->events()[2], "incoming(0," + callid + ",1001)");

  const std::vector<std::string> localMedia = local_->media().calls();
  const std::vector<std::string> remoteMedia = remote_->media();
  EXPECT_EQ(MediaNamesFrom(localMedia, "ECMedia_set_dtmf_cb"), kVoiceStartOrder);
  EXPECT_EQ(MediaNamesFrom(remoteMedia, "ECMedia_set_dtmf_cb"), kVoiceStartOrder);
  const std::vector<std::string> silk = {"ECMedia_set_send_codec_audio(0,SILK/113/16000)"};
  EXPECT_EQ(starting(localMedia, "ECMedia_set_send_codec_audio"), silk);
  EXPECT_EQ(starting(remoteMedia, "ECMedia_set_send_codec_audio"), silk);
  EXPECT_EQ(
      starting(localMedia, "ECMedia_audio_set_send_destination"),
      std::vector<std::string>{"ECMedia_audio_set_send_destination(0,9082,127.0.0.1,-1,9083)"});
  EXPECT_EQ(
      starting(remoteMedia, "ECMedia_audio_set_send_destination"),
      std::vector<std::string>{"ECMedia_audio_set_send_destination(0,7078,127.0.0.1,-1,7079)"});
  const std::vector<CallEventDataInner> answers = sentBy("1002", kEventAnswer);
  ASSERT_EQ(answers.size(), 1u);
  const MediaDesNameAddrInner& audio = answers[0].sdp().audiomediadesnameaddr();
  ASSERT_EQ(audio.mediaformat_size(), 2);
  EXPECT_EQ(audio.mediaformat(0).formatcontent(), "113");
  EXPECT_EQ(audio.mediaformat(1).formatcontent(), "106");  // telephone-event

  hangUpFromHere(callid);
  EXPECT_EQ(starting(local_->events(), "released").size(), 1u);
}

TEST_F(CallEndToEnd, VideoCallStartsVideoBeforeAudioWithVp8AndNack) {
  start();
  const std::string callid = answeredCall(1, 1);
  EXPECT_EQ(remote_->events()[2], "incoming(1," + callid + ",1001)");
  const std::vector<std::string> expected = VideoCallStartOrder();
  for (const std::vector<std::string>& media : {local_->media().calls(), remote_->media()}) {
    EXPECT_EQ(MediaNamesFrom(media, "ECMedia_set_dtmf_cb"), expected);
    ASSERT_EQ(starting(media, "ECMedia_set_send_codec_video").size(), 1u);
    EXPECT_EQ(starting(media, "ECMedia_set_send_codec_video")[0].rfind(
                  "ECMedia_set_send_codec_video(0,VP8/120/", 0),
              0u);
    EXPECT_EQ(starting(media, "ECMedia_set_NACK_status_video"),
              std::vector<std::string>{"ECMedia_set_NACK_status_video(0,1)"});
    EXPECT_EQ(
        starting(media, "ECMedia_video_set_send_destination"),
        std::vector<std::string>{"ECMedia_video_set_send_destination(0,127.0.0.1,9078,9079)"});
  }
  hangUpFromHere(callid);
}

TEST_F(CallEndToEnd, RefusalsReachTheCallerWithTheirCause) {
  start();
  const std::string rejected = ringingCall(0);
  ASSERT_TRUE(remote_->run("release " + rejected + " 603"));
  EXPECT_TRUE(local_->awaitEvent("released(" + rejected + ",175603)"));

  const std::string busy = local_->makeCall(0, "1002");
  ASSERT_TRUE(remote_->awaitEvent("incoming(0," + busy));
  ASSERT_TRUE(remote_->run("release " + busy + " 486"));
  EXPECT_TRUE(local_->awaitEvent("released(" + busy + ",175486)"));
}

TEST_F(CallEndToEnd, CancelBeforeTheAnswerIsReportedOnceOnEachSide) {
  start();
  const std::string callid = ringingCall(0);
  local_->release(callid, 0);
  ASSERT_TRUE(local_->awaitEvent("released(" + callid + ",0)"));
  ASSERT_TRUE(remote_->awaitEvent("released(" + callid + ",0)"));
  // A call made afterwards goes through both machines after every event of the cancel.
  hangUpFromHere(answeredCall(0, 0));
  EXPECT_EQ(starting(local_->events(), "released(" + callid).size(), 1u);
  EXPECT_EQ(starting(remote_->events(), "released(" + callid).size(), 1u);
}

// After the caller's cancel the callee answers it, refuses the call (603) and waits 35 s for an
// acknowledgement the caller never sends. Meanwhile it holds no channel and no port: the next call
// rings, is answered and talks, and the waiting call's end at 35 s, which has no channel to
// delete, leaves that call and its channel alone.
TEST_F(CallEndToEnd, ACalleeWaitingAfterACancelTakesTheNextCall) {
  start(/*localManualClock=*/false, {"--manual-clock"});
  const size_t before = remote_->media().size();
  const std::string cancelled = ringingCall(0);
  local_->release(cancelled, 0);
  ASSERT_TRUE(local_->awaitEvent("released(" + cancelled + ",0)"));
  ASSERT_TRUE(remote_->awaitEvent("released(" + cancelled + ",0)"));
  ASSERT_TRUE(server_.waitFor([&] { return sentBy("1002", kEventRefuse).size() == 1; }));
  EXPECT_EQ(sentBy("1002", kEventRefuse)[0].cause(), "603");
  EXPECT_EQ(remote_->media().size(), before) << "the cancelled call took media resources";

  const std::string next = answeredCall(0, 0);
  const size_t talking = remote_->media().size();
  ASSERT_TRUE(remote_->run("advance 35001"));  // the cancelled call's wait ends
  const std::vector<std::string> media = remote_->media();
  EXPECT_EQ(std::vector<std::string>(media.begin() + static_cast<long>(talking), media.end()),
            std::vector<std::string>{});
  EXPECT_TRUE(starting(remote_->events(), "released(" + next).empty());
  hangUpFromHere(next);
}

TEST_F(CallEndToEnd, UnansweredCallsEndOnTheInjectedClock) {
  start(/*localManualClock=*/true, {"--manual-clock"});
  const std::string ringing = ringingCall(0);
  ASSERT_TRUE(remote_->run("advance 60001"));  // the callee refuses with 408
  EXPECT_TRUE(local_->awaitEvent("released(" + ringing + ",175408)"));
  EXPECT_TRUE(remote_->awaitEvent("released(" + ringing + ",0)"));

  const std::string silent = local_->makeCall(0, "1002");
  ASSERT_TRUE(remote_->awaitEvent("incoming(0," + silent));
  ASSERT_TRUE(local_->advance(90001ms));  // no ringing: the caller cancels
  EXPECT_TRUE(local_->awaitEvent("released(" + silent + ",171504)"));
  EXPECT_TRUE(remote_->awaitEvent("released(" + silent + ",0)"));
}

TEST_F(CallEndToEnd, VideoCallToACalleeWithoutCameraRunsAsVoice) {
  start(false, {"--no-camera"});
  const std::string callid = answeredCall(1, 1);
  EXPECT_EQ(remote_->events()[2], "incoming(0," + callid + ",1001)");
  EXPECT_TRUE(starting(remote_->media(), "ECMedia_video_start_send").empty());
  EXPECT_TRUE(starting(local_->media().calls(), "ECMedia_video_start_send").empty());
  EXPECT_EQ(starting(local_->media().calls(), "ECMedia_delete_channel(0,video)").size(), 1u);
  hangUpFromHere(callid);
}

TEST_F(CallEndToEnd, SwitchVideoToVoiceAndBackKeepsTheAudioRunning) {
  start();
  const std::string callid = answeredCall(1, 1);
  ASSERT_EQ(local_->requestSwitch(callid, 0), 0);
  ASSERT_TRUE(remote_->awaitEvent("switchRequest(" + callid + ",0)"));
  ASSERT_TRUE(remote_->run("respond " + callid + " 0"));
  ASSERT_TRUE(local_->awaitEvent("switchResponse(" + callid + ",0)"));
  ASSERT_EQ(local_->requestSwitch(callid, 1), 0);
  ASSERT_TRUE(remote_->awaitEvent("switchRequest(" + callid + ",1)"));
  ASSERT_TRUE(remote_->run("respond " + callid + " 1"));
  ASSERT_TRUE(local_->awaitEvent("switchResponse(" + callid + ",1)"));
  ASSERT_TRUE(remote_->awaitMedia("ECMedia_video_start_send", 2));  // after its 200 OK
  for (const std::vector<std::string>& media : {local_->media().calls(), remote_->media()}) {
    EXPECT_EQ(starting(media, "ECMedia_video_start_send").size(), 2u);
    EXPECT_EQ(starting(media, "ECMedia_stop_capture").size(), 1u);
    EXPECT_TRUE(starting(media, "ECMedia_audio_stop").empty());
  }
  hangUpFromHere(callid);
}

TEST_F(CallEndToEnd, HangUpAfterALinkDropEndsBothSidesOnceThenANewCallWorks) {
  start();
  for (bool waitForRelogin : {false, true}) {
    SCOPED_TRACE(waitForRelogin ? "after the relogin" : "right after the drop");
    const std::string callid = answeredCall(0, 0);
    const size_t logins = starting(remote_->events(), "connect(200").size();
    server_.dropConnection("1002");
    if (waitForRelogin) {
      // A relogin waits for the link to come back; slow builds take their time.
      ASSERT_TRUE(remote_->awaitEvent("connect(200", logins + 1, std::chrono::seconds(60)));
      ASSERT_TRUE(remoteLinkWorks());
    }
    ASSERT_TRUE(remote_->run("release " + callid + " 0"));
    ASSERT_TRUE(remote_->awaitEvent("released(" + callid + ",0)"));
    if (!waitForRelogin) local_->firePacketTimeout();  // the silent side's media time-out
    ASSERT_TRUE(local_->awaitEvent("released(" + callid + ",0)"));
    ASSERT_TRUE(remoteLinkWorks());
    hangUpFromHere(answeredCall(0, 0));
    EXPECT_EQ(starting(local_->events(), "released(" + callid).size(), 1u);
    EXPECT_EQ(starting(remote_->events(), "released(" + callid).size(), 1u);
  }
}

TEST_F(CallEndToEnd, ProbesAreAnsweredAndAHangUpInAThirdNameIsIgnored) {
  start();
  const std::string callid = answeredCall(0, 0);
  ASSERT_TRUE(server_.calls().pushProbe("1001", callid, "1001", "1002"));
  ASSERT_TRUE(server_.calls().pushProbe("1001", "no-such-call", "1004", "1001"));
  ASSERT_TRUE(server_.waitFor([&] { return server_.calls().probeReplies().size() == 2; }));
  CallEventDataInner bye;
  bye.set_callevent(kEventBye);
  bye.set_callid(callid);
  bye.set_caller("1003");
  bye.set_called("1002");
  ASSERT_TRUE(server_.calls().pushEvent("1002", bye));
  ASSERT_TRUE(server_.calls().pushProbe("1002", callid, "1001", "1002"));
  ASSERT_TRUE(server_.waitFor([&] { return server_.calls().probeReplies().size() == 3; }));
  const std::vector<CallEventDataInner> replies = server_.calls().probeReplies();
  EXPECT_EQ(replies[0].cause(), "0");  // answered by the live call
  EXPECT_EQ(replies[1].callid(), "no-such-call");
  EXPECT_EQ(replies[1].caller(), "1004");
  // The probe after the forged hang-up was answered by a call still up.
  EXPECT_EQ(replies[2].cause(), "0");
  EXPECT_TRUE(starting(remote_->events(), "released").empty());
  hangUpFromHere(callid);
}

TEST_F(CallEndToEnd, InviteToAnOfflineAccountIsFlaggedAtItsNextLogin) {
  CallEngine::Options options;
  options.account = "1001";
  local_ = std::make_unique<CallEngine>(options);
  ASSERT_TRUE(local_->start(server_.port()));
  ASSERT_TRUE(local_->login());
  const std::string callid = local_->makeCall(0, "1003");
  ASSERT_TRUE(server_.waitFor([&] { return !server_.calls().partiesOf(callid).first.empty(); }));
  remote_ = std::make_unique<RemoteEngine>(server_.port(), std::vector<std::string>{"1003"});
  ASSERT_TRUE(remote_->started());
  ASSERT_TRUE(remote_->run("login"));
  const std::vector<std::string> connects = starting(remote_->events(), "connect(200");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_NE(connects[0].find("\"offlinecall\":\t1"), std::string::npos) << connects[0];
  EXPECT_TRUE(starting(local_->events(), "released").empty());  // the caller hears nothing
}

// A bare client offers 1001 calls it cannot answer: an audio port that is no port, an address it
// cannot send to (an IPv6 one among them), no audio codec in common. Each is refused at once with
// 488 and never rings. An offer whose only video codec is unknown, or whose video line alone names
// an IPv6 address, rings as a voice call and is answered with the video declined.
TEST_F(CallEndToEnd, OffersThatCannotBeAnsweredAreRefusedAtOnceWith488) {
  startLocal();
  WireClient caller(server_.port());
  ASSERT_EQ(caller.login(CallEngine::kAppId, CallEngine::kAppToken, "1002")->protoerrorcode(),
            200u);
  const auto received = [&](const std::string& callid, uint32_t code) {
    return receivedBy(caller, callid, code);
  };
  const auto port = [](const char* text) {
    return [text](SessionDesProtocolInner& sdp) {
      sdp.mutable_audiomediadesnameaddr()->set_mediaport(text);
    };
  };
  const auto address = [](const char* text) {
    return [text](SessionDesProtocolInner& sdp) { sdp.mutable_conninfo()->set_connaddr(text); };
  };
  struct Case {
    const char* what;
    std::function<void(SessionDesProtocolInner&)> spoil;
  };
  const Case cases[] = {
      {"port abc", port("abc")},
      {"port -1", port("-1")},
      {"port 0", port("0")},
      {"port 70000", port("70000")},
      {"address abc", address("abc")},
      {"multicast address", address("224.0.0.1")},
      {"broadcast address", address("255.255.255.255")},
      {"mapped multicast address", address("::ffff:224.0.0.1")},
      {"mapped broadcast address", address("::ffff:255.255.255.255")},
      {"mapped unspecified address", address("::ffff:0.0.0.0")},
      // The media sockets send over IPv4 only.
      {"mapped loopback address", address("::ffff:127.0.0.1")},
      {"IPv6 loopback typed IP4", address("::1")},
      {"IPv6 loopback typed IP6",
       [](SessionDesProtocolInner& sdp) {
         sdp.mutable_conninfo()->set_connaddrtype("IP6");
         sdp.mutable_conninfo()->set_connaddr("::1");
       }},
      {"no address", [](SessionDesProtocolInner& sdp) { sdp.clear_conninfo(); }},
      {"only codec FOO",
       [](SessionDesProtocolInner& sdp) {
         sdp = wireoffer::AudioOffer("127.0.0.1", "40000", {{50, "FOO", 8000}});
       }},
      {"audio line typed video",
       [](SessionDesProtocolInner& sdp) {
         sdp.mutable_audiomediadesnameaddr()->set_mediatype("video");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callid = "unanswerable-" + std::to_string(++n);
    SessionDesProtocolInner offer = wireoffer::AudioOffer(
        "127.0.0.1", "40000", {{0, "PCMU", 8000}, {106, "telephone-event", 8000}});
    c.spoil(offer);
    caller.request(kMsgTypeCallEventData, wireoffer::Invite(callid, "1002", "1001", offer));
    EXPECT_EQ(received(callid, wireoffer::kRefuse).cause(), "488");
    CallEventDataInner ack;
    ack.set_callevent(wireoffer::kAck);
    ack.set_callid(callid);
    caller.request(kMsgTypeCallEventData, ack);
  }

  // The answer to an offer that rings, accepted with `callType`.
  const auto answered = [&](const CallEventDataInner& invite, int callType) {
    caller.request(kMsgTypeCallEventData, invite);
    EXPECT_TRUE(local_->awaitEvent("incoming(0," + invite.callid() + ",1002)"));
    local_->alert(invite.callid());
    local_->accept(invite.callid(), callType);
    return received(invite.callid(), kEventAnswer);
  };
  // Offered video that 1001 declines: the call rings, is answered and talks as a voice call.
  const auto declinedVideo = [&](const std::string& callid, const wireoffer::Codec& video,
                                 const std::function<void(SessionDesProtocolInner&)>& spoil) {
    SCOPED_TRACE(callid);
    SessionDesProtocolInner offer =
        wireoffer::AudioOffer("127.0.0.1", "40000", {{0, "PCMU", 8000}});
    wireoffer::SetMediaLine(offer, /*video=*/true, "40002", {video});
    spoil(offer);
    CallEventDataInner invite = wireoffer::Invite(callid, "1002", "1001", offer);
    invite.set_calltype(1);
    const CallEventDataInner answer = answered(invite, 1);
    EXPECT_TRUE(starting(local_->events(), "released(" + callid).empty());
    ASSERT_GT(answer.sdp().audiomediadesnameaddr().mediaformat_size(), 0);
    EXPECT_EQ(answer.sdp().audiomediadesnameaddr().mediaformat(0).formatcontent(), "0");
    EXPECT_EQ(answer.sdp().videomediadesnameaddr().mediaport(), "0");
    caller.request(kMsgTypeCallEventData, wireoffer::Ack(callid, "1002", "1001"));
    ASSERT_TRUE(local_->awaitEvent("answered(" + callid));
    EXPECT_TRUE(local_->media().callsStartingWith("ECMedia_video_start_send").empty());
    local_->release(callid, 0);
    ASSERT_TRUE(local_->awaitEvent("released(" + callid));
  };
  declinedVideo("foo-video", {51, "FOO", 90000}, [](SessionDesProtocolInner&) {});
  EXPECT_EQ(starting(local_->events(), "incoming(").size(), 1u) << "an unanswerable offer rang";
  declinedVideo("ipv6-video", {120, "VP8", 90000}, [](SessionDesProtocolInner& sdp) {
    ConnInfoInner* video = sdp.mutable_conninfovideo();
    video->set_connnettype("IN");
    video->set_connaddrtype("IP6");
    video->set_connaddr("::1");
  });

  // PCMU under a dynamic type is the engine's PCMU, answered under the offer's type.
  const CallEventDataInner dynamic =
      answered(wireoffer::Invite("pcmu-97", "1002", "1001",
                                 wireoffer::AudioOffer("127.0.0.1", "40000", {{97, "PCMU", 8000}})),
               0);
  ASSERT_GT(dynamic.sdp().audiomediadesnameaddr().mediaformat_size(), 0);
  EXPECT_EQ(dynamic.sdp().audiomediadesnameaddr().mediaformat(0).formatcontent(), "97");
  EXPECT_EQ(dynamic.sdp().audiomediaattribute(0).mdeiaformat(), 97);
  EXPECT_EQ(dynamic.sdp().audiomediaattribute(0).mimetype(), "PCMU");
}

// A bare client answers 1001's call from an IPv6 address (the media sockets send over IPv4
// only), for the whole call or for the video line of a video call alone: the call never connects
// silent one way. 1001 acknowledges the answer, hangs up at once and reports the call failed with
// 171505 (media could not be set up), never answered.
TEST_F(CallEndToEnd, AnAnswerFromAnIpv6AddressEndsTheCallAtOnce) {
  startLocal();
  WireClient callee(server_.port());
  ASSERT_EQ(callee.login(CallEngine::kAppId, CallEngine::kAppToken, "1002")->protoerrorcode(),
            200u);
  const auto received = [&](const std::string& callid, uint32_t code) {
    return receivedBy(callee, callid, code);
  };
  struct Case {
    const char* what;
    const char* type;
    const char* address;
    bool videoLine;  // the address of a video call's video line; the audio's is 127.0.0.1
  };
  for (const Case& c :
       {Case{"IPv6 loopback", "IP6", "::1", false},
        Case{"IPv6 address typed IP4", "IP4", "2001:db8::1", false},
        Case{"IPv4-mapped address", "IP6", "::ffff:127.0.0.1", false},
        Case{"IPv6 loopback on the video line", "IP6", "::1", true},
        Case{"IPv4-mapped address on the video line", "IP6", "::ffff:127.0.0.1", true}}) {
    SCOPED_TRACE(c.what);
    const std::string callid = local_->makeCall(c.videoLine ? 1 : 0, "1002");
    const CallEventDataInner invite = received(callid, wireoffer::kInvite);
    CallEventDataInner ringing = invite;
    ringing.set_callevent(2);
    ringing.clear_sdp();
    callee.request(kMsgTypeCallEventData, ringing);
    ASSERT_TRUE(local_->awaitEvent("alerting(" + callid + ")"));
    CallEventDataInner answer = ringing;
    answer.set_callevent(kEventAnswer);
    SessionDesProtocolInner& sdp = *answer.mutable_sdp();
    if (c.videoLine) {
      sdp = wireoffer::AudioOffer("127.0.0.1", "40000", {{0, "PCMU", 8000}});
      wireoffer::SetMediaLine(sdp, /*video=*/true, "40002", {{120, "VP8", 90000}});
      *sdp.mutable_conninfovideo() = sdp.conninfo();
      sdp.mutable_conninfovideo()->set_connaddrtype(c.type);
      sdp.mutable_conninfovideo()->set_connaddr(c.address);
    } else {
      sdp = wireoffer::AudioOffer(c.address, "40000", {{0, "PCMU", 8000}});
      sdp.mutable_conninfo()->set_connaddrtype(c.type);
    }
    callee.request(kMsgTypeCallEventData, answer);

    received(callid, wireoffer::kAck);
    CallEventDataInner bye = received(callid, kEventBye);
    ASSERT_TRUE(local_->awaitEvent("released(" + callid + ","));
    EXPECT_EQ(starting(local_->events(), "released(" + callid + ","),
              std::vector<std::string>{"released(" + callid + ",171505)"});
    EXPECT_TRUE(starting(local_->events(), "answered(" + callid).empty());
    EXPECT_TRUE(local_->media().callsStartingWith("ECMedia_audio_start_send").empty());
    EXPECT_TRUE(local_->media().callsStartingWith("ECMedia_video_start_send").empty());
    bye.set_callevent(kEventAnswer);  // the BYE's answer
    callee.request(kMsgTypeCallEventData, bye);
  }
}

}  // namespace
