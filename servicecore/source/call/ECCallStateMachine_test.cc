#include "servicecore/source/call/ECCallStateMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/call/CallTestEngine.h"
#include "servicecore/source/testsupport/EnginelessMediaInterface.h"
#include "servicecore/source/testsupport/CallMediaOrder.h"
#include "servicecore/source/testsupport/WireOffer.h"

// The call state machine alone, driven as the core drives it and fed call events as the server
// pushes them: the script, timers, reasons, ports, call ids, settings, media notifications and the
// sound forms of the incoming and outgoing roads. Two machines joined by an in-process relay
// agree on codecs, start media in order, switch media and decline video.

namespace {

using namespace std::chrono_literals;
using Sent = RecordingCallOwner::Sent;

// Event codes on the wire.
constexpr uint32_t kInvite = 1;
constexpr uint32_t kRinging = 2;
constexpr uint32_t kProceeding = 3;
constexpr uint32_t kAnswer = 4;
constexpr uint32_t kAck = 6;
constexpr uint32_t kBye = 7;
constexpr uint32_t kCancel = 8;
constexpr uint32_t kRefuse = 10;
constexpr uint32_t kTrying = 13;
constexpr uint32_t kProbe = 15;
constexpr uint32_t kProbeReply = 16;

// A peer's description: SILK 16 kHz and telephone-event at `port` of `address`, optionally VP8
// video at `port` + 2.
SessionDesProtocolInner peerSdp(const std::string& address = "127.0.0.2", int port = 20000,
                                bool video = false) {
  SessionDesProtocolInner sdp = wireoffer::AudioOffer(
      address, std::to_string(port), {{113, "SILK", 16000}, {106, "telephone-event", 8000}});
  MediaAttrInner* nack = sdp.add_audiomediaattribute();
  nack->set_mediaattrfielname("rtcp-fb");
  nack->set_mediaattrvalue("113 nack");
  if (video) {
    wireoffer::SetMediaLine(sdp, /*video=*/true, std::to_string(port + 2), {{120, "VP8", 90000}});
  }
  return sdp;
}

bool AnyStartsWith(const std::vector<std::string>& calls, const std::string& prefix) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const std::string& call) { return call.starts_with(prefix); });
}

class CallMachineTest : public ::testing::Test {
 protected:
  // A call event from the peer 1002 about a call between 1002 (caller) and 1001.
  CallEventDataInner event(uint32_t code, const std::string& callid,
                           const std::string& caller = "1002", const std::string& called = "1001") {
    CallEventDataInner made;
    made.set_callevent(code);
    made.set_callid(callid);
    made.set_caller(caller);
    made.set_called(called);
    return made;
  }

  void push(const CallEventDataInner& pushed) {
    const std::string frame = RecordingCallOwner::PushFrame(pushed);
    engine_.machine->TcpProtolBufEventReport(reinterpret_cast<const unsigned char*>(frame.data()),
                                             static_cast<int>(frame.size()));
    ASSERT_TRUE(engine_.idle());
  }

  // An incoming call from 1002 brought to `state` (1 ringing not yet sent, 3, 5 or 10).
  void incoming(const std::string& callid, uint32_t state, bool video = false,
                const std::string& address = "127.0.0.2") {
    CallEventDataInner invite = event(kInvite, callid);
    invite.set_calltype(video ? 1 : 0);
    *invite.mutable_sdp() = peerSdp(address, 20000, video);
    push(invite);
    if (state >= stSend180WaitUserAnswer) {
      engine_.machine->alertingCall(callid.c_str());
      ASSERT_TRUE(engine_.idle());
    }
    if (state >= stSend200WaitACK) {
      engine_.machine->acceptCall(callid.c_str(), video ? 1 : 0);
      ASSERT_TRUE(engine_.idle());
    }
    if (state >= stVoipTalking) push(event(kAck, callid));
    ASSERT_EQ(engine_.state(callid), static_cast<int>(state));
  }

  // An outgoing call to 1002 brought to `state` (8, 9 or 10), answered from `address`.
  void outgoing(const std::string& callid, uint32_t state, int callType = 0,
                const std::string& address = "127.0.0.2") {
    engine_.machine->makeCall(callid.c_str(), callType, "1002");
    ASSERT_TRUE(engine_.idle());
    if (state >= stOutRecv180WaitCTAnswer) push(event(kRinging, callid, "1001", "1002"));
    if (state >= stVoipTalking) {
      CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
      *answer.mutable_sdp() = peerSdp(address);
      push(answer);
    }
    ASSERT_EQ(engine_.state(callid), static_cast<int>(state));
  }

  // The running timers' durations from now, earliest first.
  std::vector<int64_t> timers() {
    const int64_t now = engine_.owner.manualClock().monotonicMilliseconds();
    std::vector<int64_t> durations;
    for (const auto& entry : engine_.machine->timers().entriesForTest()) {
      durations.push_back(entry.expiry - now);
    }
    std::sort(durations.begin(), durations.end());
    return durations;
  }

  // A video call from 1002 offered from 127.0.0.2 (audio at 20000, VP8 at 20002).
  CallEventDataInner videoInvite(const std::string& callid) {
    CallEventDataInner invite = event(kInvite, callid);
    invite.set_calltype(1);
    *invite.mutable_sdp() = peerSdp("127.0.0.2", 20000, /*video=*/true);
    return invite;
  }

  // Pushes `invite`, rings and accepts the call with video, then pushes the peer's ACK.
  void acceptWithVideo(const CallEventDataInner& invite) {
    push(invite);
    engine_.machine->alertingCall(invite.callid().c_str());
    engine_.machine->acceptCall(invite.callid().c_str(), 1);
    ASSERT_TRUE(engine_.idle());
    push(event(kAck, invite.callid()));
  }

  // A video call brought to talking with the peer's description `sdp`: this side calls 1002 and is
  // answered with it (`caller`), or 1002 calls with it and this side accepts with video.
  void talkWithVideo(const std::string& callid, bool caller, const SessionDesProtocolInner& sdp) {
    if (caller) {
      outgoing(callid, stOutRecv180WaitCTAnswer, /*callType=*/1);
      CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
      *answer.mutable_sdp() = sdp;
      push(answer);
    } else {
      CallEventDataInner invite = videoInvite(callid);
      *invite.mutable_sdp() = sdp;
      acceptWithVideo(invite);
    }
    ASSERT_EQ(engine_.state(callid), stVoipTalking);
  }

  // An outgoing call this side hung up at once on its answer: reported failed (171505), never
  // answered, its events the invite, the answer's ACK and the BYE; the BYE's answer ends it.
  void expectEndedOnItsAnswer(const std::string& callid) {
    EXPECT_EQ(engine_.owner.reportsStartingWith("released(" + callid + ","),
              std::vector<std::string>{"released(" + callid + ",171505)"});
    EXPECT_TRUE(engine_.owner.reportsStartingWith("answered(" + callid + ")").empty());
    std::vector<uint32_t> sent;
    for (const Sent& one : engine_.owner.sent()) {
      if (one.callid == callid) sent.push_back(one.event.callevent());
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{kInvite, kAck, kBye}));
    push(event(kAnswer, callid, "1001", "1002"));  // the BYE's answer
    EXPECT_EQ(engine_.state(callid), -1);
  }

  // Checks the audio formats of the last answer this side sent: the number of `codec` (as the
  // media calls name it, "NAME/TYPE/RATE") and then `events` when not -1.
  void expectAnsweredAudio(const std::string& codec, int events) {
    const std::vector<Sent> answers = engine_.owner.sentEvents(kAnswer);
    ASSERT_FALSE(answers.empty());
    std::vector<std::string> formats;
    for (const auto& format : answers.back().event.sdp().audiomediadesnameaddr().mediaformat()) {
      formats.push_back(format.formatcontent());
    }
    std::vector<std::string> agreed = {
        codec.substr(codec.find('/') + 1, codec.rfind('/') - codec.find('/') - 1)};
    if (events != -1) agreed.push_back(std::to_string(events));
    EXPECT_EQ(formats, agreed);
  }

  // Checks that `media` (the media calls since a mark) set `codec` to be sent and heard on the
  // audio channel 0, and the telephone events to go out as `events` (-1: none).
  static void expectAgreedAudio(const std::vector<std::string>& media, const std::string& codec,
                                int events) {
    for (const char* set :
         {"ECMedia_set_send_codec_audio(", "ECMedia_set_receive_playloadType_audio("}) {
      EXPECT_TRUE(AnyStartsWith(media, set + std::string("0,") + codec)) << set;
    }
    EXPECT_TRUE(AnyStartsWith(
        media, "ECMedia_set_send_telephone_event_payload_type(0," + std::to_string(events) + ")"));
  }

  std::vector<std::string> reports() { return engine_.owner.reports(); }
  void advance(std::chrono::milliseconds by) { ASSERT_TRUE(engine_.advance(by)); }

  CallTestEngine engine_{"1001"};
};

// --- Script

struct ExpectedRule {
  uint32_t state, msg, next;
};

// "Common" as written down once more, for the check of what the machine built.
constexpr ExpectedRule kCommon[] = {
    {0, 15, 8},   {0, 0, 1},    {1, 17, 3},   {1, 25, 7},   {1, 22, 7},   {1, 8, 7},   {1, 36, 16},
    {3, 19, 5},   {3, 25, 7},   {3, 22, 7},   {3, 8, 7},    {3, 35, 16},  {5, 6, 10},  {5, 35, 16},
    {5, 32, 16},  {5, 36, 16},  {5, 22, 16},  {7, 6, 16},   {7, 35, 16},  {7, 32, 16}, {8, 2, 9},
    {8, 3, 9},    {8, 23, 12},  {8, 10, 16},  {8, 35, 16},  {8, 22, 12},  {8, 32, 16}, {8, 36, 16},
    {9, 4, 10},   {9, 23, 12},  {9, 10, 16},  {9, 35, 16},  {9, 22, 12},  {10, 7, 16}, {10, 22, 13},
    {10, 36, 16}, {10, 29, 10}, {10, 0, 10},  {10, 30, 10}, {10, 4, 10},  {13, 4, 16}, {13, 35, 16},
    {13, 32, 16}, {12, 4, 16},  {12, 35, 16}, {12, 32, 16}, {17, 35, 16}, {16, 36, 16}};

class ScriptProbe : public fsm::CFsmObject<CallMsg> {
 public:
  using fsm::CFsmObject<CallMsg>::CFsmObject;
  bool OnUnexpectedEvent(CallMsg&) override {
    unexpected = true;
    return true;
  }
  bool unexpected = false;
};

TEST(CallScript, CommonHoldsItsRulesAndLeavesEveryOtherPairUnexpected) {
  RecordingCallOwner owner;
  ECCallStateMachine machine(owner, std::make_unique<RecordingMediaInterface>());
  const fsm::CScriptTable<CallMsg>* table = machine.commonTableForTest();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::size(kCommon), 48u);
  size_t states = 0;
  for (const auto& state : table->states()) {
    ++states;
    for (uint32_t id = 0; id <= CallSessionEvt_Undefine; ++id) {
      SCOPED_TRACE(state->GetStateName() + " " + std::to_string(id));
      const ExpectedRule* rule = nullptr;
      for (const ExpectedRule& candidate : kCommon) {
        if (candidate.state == state->GetStateID() && candidate.msg == id && !rule) {
          rule = &candidate;
        }
      }
      ScriptProbe probe(1, table);
      probe.SetState(state->GetStateID());
      CallMsg msg(id, 486);  // the status never selects a rule
      probe.Poll(msg);
      EXPECT_EQ(probe.unexpected, rule == nullptr);
      EXPECT_EQ(probe.GetState(), rule ? rule->next : state->GetStateID());
    }
  }
  EXPECT_EQ(states, 12u);
}

TEST(CallTimerList, EarliestFiresFirstAndOnlyAfterItsMillisecond) {
  ManualCoreClock clock;
  CallTimerList timers(clock);
  timers.StartTimer("late", 2000);
  const uint64_t early = timers.StartTimer("early", 1000);
  EXPECT_EQ(early, 2u);
  std::string callid;
  bool exist = false;
  clock.advance(1000ms);
  EXPECT_EQ(timers.GetTimerMessage(&callid, &exist), 1);  // at its millisecond: not yet
  EXPECT_TRUE(exist);
  clock.advance(1ms);
  EXPECT_EQ(timers.GetTimerMessage(&callid, &exist), 0);
  EXPECT_EQ(callid, "early");
  EXPECT_EQ(timers.GetTimerMessage(&callid, &exist), 1);
  timers.StopTimer(99);  // never started: nothing changes
  EXPECT_EQ(timers.entriesForTest().size(), 1u);
  clock.advance(1000ms);
  EXPECT_EQ(timers.GetTimerMessage(&callid, &exist), 0);
  EXPECT_EQ(callid, "late");
  EXPECT_EQ(timers.GetTimerMessage(&callid, &exist), 1);
  EXPECT_FALSE(exist);
}

// --- Roads of one machine

TEST_F(CallMachineTest, IncomingCallRoadWithItsStateTimers) {
  incoming("in-1", stSend100TryWaitUserAlerting);
  EXPECT_EQ(reports(), std::vector<std::string>{"incoming(0,in-1,1002)"});
  ASSERT_EQ(engine_.owner.sentEvents(kTrying).size(), 1u);
  EXPECT_TRUE(timers().empty());  // waits for the application without limit

  engine_.machine->alertingCall("in-1");
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.sentEvents(kRinging).size(), 1u);
  EXPECT_EQ(timers(), std::vector<int64_t>{60000});

  engine_.machine->acceptCall("in-1", 0);
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(timers(), std::vector<int64_t>{35000});
  const std::vector<Sent> answers = engine_.owner.sentEvents(kAnswer);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].event.sdp().audiomediadesnameaddr().mediaport(), "7078");
  EXPECT_EQ(answers[0].callid, "in-1");
  EXPECT_EQ(answers[0].event.caller(), "1002");
  EXPECT_EQ(answers[0].event.called(), "1001");
  EXPECT_STREQ(engine_.machine->getCurrentCall(), "in-1");

  push(event(kAck, "in-1"));
  EXPECT_EQ(engine_.state("in-1"), stVoipTalking);
  EXPECT_TRUE(timers().empty());
  EXPECT_EQ(engine_.mediaNamesFrom("ECMedia_set_dtmf_cb"), kVoiceStartOrder);
  EXPECT_EQ(
      engine_.media->callsStartingWith("ECMedia_audio_set_send_destination"),
      std::vector<std::string>{"ECMedia_audio_set_send_destination(0,20000,127.0.0.2,-1,20001)"});
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_send_codec_audio"),
            std::vector<std::string>{"ECMedia_set_send_codec_audio(0,SILK/113/16000)"});

  push(event(kBye, "in-1"));
  EXPECT_EQ(engine_.state("in-1"), -1);
  EXPECT_EQ(engine_.owner.sentEvents(kAnswer).size(), 2u);  // the BYE's 200 OK
  EXPECT_EQ(engine_.owner.reportsStartingWith("released"),
            std::vector<std::string>{"released(in-1,0)"});
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_delete_channel(0,audio)").size(), 1u);
  EXPECT_EQ(engine_.machine->getCurrentCall(), nullptr);
}

TEST_F(CallMachineTest, OutgoingCallRoadWithItsStateTimers) {
  outgoing("out-1", stOutSendInviteWaitCTAlerting);
  EXPECT_EQ(timers(), std::vector<int64_t>{90000});
  const std::vector<Sent> invites = engine_.owner.sentEvents(kInvite);
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0].event.caller(), "1001");
  EXPECT_EQ(invites[0].event.called(), "1002");
  EXPECT_EQ(invites[0].event.isvoipcall(), 0u);
  EXPECT_TRUE(invites[0].event.has_sdp());
  EXPECT_FALSE(invites[0].event.sdp().has_videomediadesnameaddr());

  push(event(kProceeding, "out-1", "1001", "1002"));
  EXPECT_EQ(reports(), (std::vector<std::string>{"proceeding(out-1)", "alerting(out-1)"}));
  EXPECT_EQ(timers(), std::vector<int64_t>{70000});
  push(event(kRinging, "out-1", "1001", "1002"));  // no rule in state 9: nothing more
  EXPECT_EQ(reports().size(), 2u);

  engine_.machine->releaseCall("out-1", 0);  // a hang-up before the answer cancels
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("out-1"), stSendCancelWait200);
  EXPECT_EQ(engine_.owner.sentEvents(kCancel).size(), 1u);
  EXPECT_EQ(timers(), std::vector<int64_t>{35000});
  push(event(kAnswer, "out-1", "1001", "1002"));
  EXPECT_EQ(engine_.state("out-1"), -1);
  EXPECT_EQ(engine_.owner.reportsStartingWith("released"),
            std::vector<std::string>{"released(out-1,0)"});
}

TEST_F(CallMachineTest, HangUpMeansWhatTheStateMakesOfIt) {
  struct Case {
    const char* what;
    int reason;
    const char* cause;  // of the refusal sent; null: none
  };
  incoming("a", stSend100TryWaitUserAlerting);
  engine_.machine->releaseCall("a", 1486);  // 1486 is reason 486
  ASSERT_TRUE(engine_.idle());
  incoming("b", stSend180WaitUserAnswer);
  engine_.machine->releaseCall("b", -5);
  ASSERT_TRUE(engine_.idle());
  incoming("c", stSend180WaitUserAnswer);
  engine_.machine->rejectCall("c");
  ASSERT_TRUE(engine_.idle());
  const std::vector<Sent> refusals = engine_.owner.sentEvents(kRefuse);
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[0].event.cause(), "486");
  EXPECT_EQ(refusals[1].event.cause(), "603");
  EXPECT_EQ(refusals[2].event.cause(), "603");
  EXPECT_EQ(engine_.state("a"), stSendRefuseWaitACK);
  EXPECT_EQ(timers(), (std::vector<int64_t>{35000, 35000, 35000}));
  push(event(kAck, "a"));
  EXPECT_EQ(engine_.state("a"), -1);

  incoming("d", stSend200WaitACK);
  engine_.machine->releaseCall("d", 0);  // before the ACK: ends at once, BYE sent
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("d"), -1);
  EXPECT_EQ(engine_.owner.sentEvents(kBye).size(), 1u);

  incoming("e", stVoipTalking);
  engine_.machine->releaseCall("e", 0);
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("e"), stContinueWaitBye200);
  EXPECT_EQ(engine_.owner.sentEvents(kBye).size(), 2u);
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(e"),
            std::vector<std::string>{"released(e,0)"});
}

TEST_F(CallMachineTest, StateTimersEndCallsOnTheInjectedClock) {
  incoming("ring", stSend180WaitUserAnswer);
  advance(59999ms);
  EXPECT_EQ(engine_.state("ring"), stSend180WaitUserAnswer);
  advance(2ms);
  EXPECT_EQ(engine_.state("ring"), -1);  // straight to the end, not through state 7
  ASSERT_EQ(engine_.owner.sentEvents(kRefuse).size(), 1u);
  EXPECT_EQ(engine_.owner.sentEvents(kRefuse)[0].event.cause(), "408");
  EXPECT_EQ(engine_.owner.reportsStartingWith("released"),
            std::vector<std::string>{"released(ring,0)"});

  outgoing("silent", stOutSendInviteWaitCTAlerting);
  advance(90001ms);
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(silent"),
            std::vector<std::string>{"released(silent,171504)"});
  EXPECT_EQ(engine_.owner.sentEvents(kCancel).size(), 1u);

  outgoing("unanswered", stOutRecv180WaitCTAnswer);
  advance(70001ms);
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(unanswered"),
            std::vector<std::string>{"released(unanswered,171504)"});

  incoming("noack", stSend200WaitACK);
  advance(35001ms);
  EXPECT_EQ(engine_.owner.sentEvents(kRefuse).back().event.cause(), "603");
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(noack"),
            std::vector<std::string>{"released(noack,0)"});
}

// Each state timer of a call keeps its length when the wall clock is set forward or back while it
// runs (a phone's clock set by its network, or by hand): only time passing ends the call.
TEST_F(CallMachineTest, StateTimersKeepTheirLengthWhenTheWallClockIsSet) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> reach;  // brings a new call to the timed state
    uint32_t state;
    std::chrono::milliseconds length;
  };
  const auto hangUp = [&](const std::string& callid) {
    engine_.machine->releaseCall(callid.c_str(), 0);
    ASSERT_TRUE(engine_.idle());
  };
  const Case cases[] = {
      {"ringing", [&](const std::string& id) { incoming(id, stSend180WaitUserAnswer); },
       stSend180WaitUserAnswer, 60000ms},
      {"answered, waiting for the ACK",
       [&](const std::string& id) { incoming(id, stSend200WaitACK); }, stSend200WaitACK, 35000ms},
      {"refused, waiting for the ACK",
       [&](const std::string& id) {
         incoming(id, stSend180WaitUserAnswer);
         engine_.machine->rejectCall(id.c_str());
         ASSERT_TRUE(engine_.idle());
       },
       stSendRefuseWaitACK, 35000ms},
      {"invited, waiting for the ringing",
       [&](const std::string& id) { outgoing(id, stOutSendInviteWaitCTAlerting); },
       stOutSendInviteWaitCTAlerting, 90000ms},
      {"alerting, waiting for the answer",
       [&](const std::string& id) { outgoing(id, stOutRecv180WaitCTAnswer); },
       stOutRecv180WaitCTAnswer, 70000ms},
      {"cancelled, waiting for its answer",
       [&](const std::string& id) {
         outgoing(id, stOutRecv180WaitCTAnswer);
         hangUp(id);
       },
       stSendCancelWait200, 35000ms},
      {"hung up, waiting for the BYE's answer",
       [&](const std::string& id) {
         incoming(id, stVoipTalking);
         hangUp(id);
       },
       stContinueWaitBye200, 35000ms},
  };
  ManualCoreClock& clock = engine_.owner.manualClock();
  int n = 0;
  for (const std::chrono::milliseconds step : {60000ms, -60000ms}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", wall clock set by " + std::to_string(step.count()) +
                   " ms");
      const std::string callid = "timed-" + std::to_string(++n);
      c.reach(callid);
      ASSERT_EQ(engine_.state(callid), static_cast<int>(c.state));
      clock.stepWallClock(step);
      clock.wake(WakeupPipe::kCall);  // the call thread looks at its timers again
      ASSERT_TRUE(engine_.idle());
      EXPECT_EQ(engine_.state(callid), static_cast<int>(c.state));
      advance(c.length - 1ms);
      EXPECT_EQ(engine_.state(callid), static_cast<int>(c.state));
      advance(2ms);
      EXPECT_EQ(engine_.state(callid), -1);
    }
  }
}

TEST_F(CallMachineTest, PeerRefusalsAreReportedWithTheirCause) {
  struct Case {
    const char* cause;
    int reported;
  };
  const Case cases[] = {{"486", 175486}, {"603", 175603}, {"1000", 1000}, {"", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const std::string callid = "r" + std::to_string(++n);
    outgoing(callid, n % 2 ? stOutSendInviteWaitCTAlerting : stOutRecv180WaitCTAnswer);
    CallEventDataInner refuse = event(kRefuse, callid, "1001", "1002");
    if (*c.cause) refuse.set_cause(c.cause);
    push(refuse);
    EXPECT_EQ(engine_.state(callid), -1);
    EXPECT_EQ(engine_.owner.reportsStartingWith("released(" + callid).back(),
              "released(" + callid + "," + std::to_string(c.reported) + ")");
  }
  EXPECT_EQ(engine_.owner.sentEvents(kAck).size(), 4u);
}

TEST_F(CallMachineTest, UnknownCallsProbesAndConnectorReports) {
  engine_.machine->releaseCall("gone", 0);
  engine_.machine->acceptCall("gone", 0);
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(reports(), std::vector<std::string>{"released(gone,0)"});

  push(event(kProbe, "nobody", "1007", "1008"));
  ASSERT_EQ(engine_.owner.sentEvents(kProbeReply).size(), 1u);
  const CallEventDataInner reply = engine_.owner.sentEvents(kProbeReply)[0].event;
  EXPECT_EQ(reply.callid(), "nobody");
  EXPECT_EQ(reply.caller(), "1007");
  EXPECT_EQ(reply.called(), "1008");

  incoming("live", stSend180WaitUserAnswer);
  push(event(kProbe, "live", "", ""));  // answered for the call, whoever asks
  EXPECT_EQ(engine_.owner.sentEvents(kProbeReply).back().event.cause(), "0");
  EXPECT_EQ(engine_.owner.sentEvents(kProbeReply).back().event.caller(), "1002");
  EXPECT_EQ(engine_.state("live"), stSend180WaitUserAnswer);

  engine_.machine->PostCallMsg("live", CallMsg_Connector_Err);  // no rule in state 3
  engine_.machine->PostCallMsg("nobody", CallMsg_Connector_Err);
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("live"), stSend180WaitUserAnswer);
  engine_.machine->acceptCall("live", 0);
  engine_.machine->PostCallMsg("live", CallMsg_Connector_Err);
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("live"), -1);
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(live"),
            std::vector<std::string>{"released(live,0)"});
}

TEST_F(CallMachineTest, EventsFromOutsideTheCallAreDropped) {
  incoming("c", stVoipTalking);
  push(event(kBye, "c", "1003", "1001"));  // a third account's hang-up
  push(event(kBye, "c", "1002", "1003"));
  CallEventDataInner empty = event(kInvite, "");
  *empty.mutable_sdp() = peerSdp();
  push(empty);
  EXPECT_EQ(engine_.state("c"), stVoipTalking);
  EXPECT_EQ(engine_.machine->sessionCountForTest(), 1u);
  EXPECT_TRUE(engine_.owner.reportsStartingWith("released").empty());
  push(event(kBye, "c"));
  EXPECT_EQ(engine_.state("c"), -1);
}

TEST_F(CallMachineTest, PeerCancelWhileRingingIsReportedOnce) {
  incoming("c", stSend180WaitUserAnswer);
  push(event(kCancel, "c"));
  EXPECT_EQ(engine_.state("c"), stSendRefuseWaitACK);
  EXPECT_EQ(engine_.owner.sentEvents(kAnswer).size(), 1u);  // the cancel's 200 OK
  ASSERT_EQ(engine_.owner.sentEvents(kRefuse).size(), 1u);
  EXPECT_EQ(engine_.owner.sentEvents(kRefuse)[0].event.cause(), "603");
  EXPECT_EQ(engine_.owner.reportsStartingWith("released"),
            std::vector<std::string>{"released(c,0)"});
}

// Every end of a call deletes the channels it holds once; an end that holds none (a cancelled
// callee, whose wait for the acknowledgement runs out) asks the engine to delete nothing.
TEST_F(CallMachineTest, EachEndDeletesOnlyTheChannelsItHolds) {
  incoming("cancelled", stSend180WaitUserAnswer);
  push(event(kCancel, "cancelled"));
  advance(35001ms);
  EXPECT_EQ(engine_.state("cancelled"), -1);
  EXPECT_TRUE(engine_.media->callsStartingWith("ECMedia_delete_channel").empty());

  outgoing("withdrawn", stOutRecv180WaitCTAnswer, /*callType=*/1);
  engine_.machine->releaseCall("withdrawn", 0);
  ASSERT_TRUE(engine_.idle());
  push(event(kAnswer, "withdrawn", "1001", "1002"));  // the cancel's 200 OK
  EXPECT_EQ(engine_.state("withdrawn"), -1);
  incoming("talked", stVoipTalking);
  push(event(kBye, "talked"));
  outgoing("refused", stOutSendInviteWaitCTAlerting);
  push(event(kRefuse, "refused", "1001", "1002"));
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_delete_channel"),
            (std::vector<std::string>{
                "ECMedia_delete_channel(0,audio)", "ECMedia_delete_channel(0,video)",
                "ECMedia_delete_channel(0,audio)", "ECMedia_delete_channel(0,audio)"}));
}

TEST_F(CallMachineTest, MediaNotificationsReachTheCallOfTheirChannel) {
  incoming("first", stVoipTalking);   // audio channel 0
  incoming("second", stVoipTalking);  // audio channel 1, the current call
  EXPECT_STREQ(engine_.machine->getCurrentCall(), "second");
  ASSERT_TRUE(engine_.media->fireDtmf(0, '5'));
  ASSERT_TRUE(engine_.media->fireDtmf(1, '#'));
  EXPECT_EQ(engine_.owner.reportsStartingWith("dtmf"),
            (std::vector<std::string>{"dtmf(first,5)", "dtmf(second,#)"}));
  ASSERT_TRUE(engine_.media->firePacketTimeout(0));
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("first"), stContinueWaitBye200);
  EXPECT_EQ(engine_.state("second"), stVoipTalking);
  EXPECT_EQ(engine_.machine->sendDTMF("second", '7'), 0);
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_send_dtmf"),
            std::vector<std::string>{"ECMedia_send_dtmf(1,7)"});

  // The peer's hang-up and the media time-out of the same call race: one report either way.
  const std::string frame = RecordingCallOwner::PushFrame(event(kBye, "second"));
  engine_.machine->TcpProtolBufEventReport(reinterpret_cast<const unsigned char*>(frame.data()),
                                           static_cast<int>(frame.size()));
  engine_.media->firePacketTimeout(1);
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(second"),
            std::vector<std::string>{"released(second,0)"});
}

// Two engines on one address whose clocks and counters run alike: a join, a leave and a join of
// one meet the other's first call in the same second.
TEST(CallIds, TwoEnginesOnOneAddressNeverMakeTheSameId) {
  CallTestEngine one("1001");
  CallTestEngine other("1002");
  const std::string first = one.machine->GenerateCallID();
  const std::string second = one.machine->GenerateCallID();
  const std::string theirs = other.machine->GenerateCallID();
  EXPECT_NE(theirs, first);
  EXPECT_NE(other.machine->GenerateCallID(), second);
  // The engine's digits stay its own: only the counter moves.
  const std::regex format("EC(\\d)(\\d{6})(\\d{6})@127\\.0\\.0\\.1");
  std::smatch mine, next;
  ASSERT_TRUE(std::regex_match(first, mine, format)) << first;
  ASSERT_TRUE(std::regex_match(second, next, format)) << second;
  EXPECT_EQ(mine[3], next[3]);
  EXPECT_LE(first.size(), 64u);
}

TEST_F(CallMachineTest, PortsCallIdsAndUserData) {
  ECCallStateMachine& machine = *engine_.machine;
  EXPECT_EQ(machine.AllocLocalPort(ECCallStateMachine::kAnyPort), 9082);
  EXPECT_EQ(machine.AllocLocalPort(ECCallStateMachine::kAnyPort), 9084);
  EXPECT_EQ(machine.AllocLocalPort(ECCallStateMachine::kAudioPort), 7078);
  EXPECT_EQ(machine.AllocLocalPort(ECCallStateMachine::kVideoPort), 9078);
  for (int i = 0; i < 30000; ++i) machine.AllocLocalPort(ECCallStateMachine::kAnyPort);
  const int wrapped = machine.AllocLocalPort(ECCallStateMachine::kAnyPort);
  EXPECT_GE(wrapped, 9080);
  EXPECT_LE(wrapped, 65534);
  EXPECT_EQ(wrapped % 2, 0);

  const std::regex format("EC(\\d+)(\\d\\d)(\\d\\d)(\\d\\d)(\\d{6})@127\\.0\\.0\\.1");
  std::smatch parts;
  const std::string first = machine.GenerateCallID();
  ASSERT_TRUE(std::regex_match(first, parts, format)) << first;
  EXPECT_EQ(parts[1], "1");
  EXPECT_NE(machine.GenerateCallID(), first);

  // User data: outgoing is sent with invites; incoming comes from the last invite.
  EXPECT_EQ(machine.setUserData(2, "conftype=0"), 0);
  EXPECT_EQ(machine.setUserData(2, nullptr), kErrCallInvalidArgument);
  EXPECT_EQ(machine.setUserData(0, "x"), 0);
  EXPECT_EQ(machine.setUserData(5, "x"), kErrCallUserDataType);
  CallEventDataInner invite = event(kInvite, "u");
  invite.set_userdata("a;conftype=3;b");
  *invite.mutable_sdp() = peerSdp();
  push(invite);
  char buffer[32];
  ASSERT_EQ(machine.getUserData(2, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "a;conftype=2;b");
  ASSERT_EQ(machine.getUserData(2, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "a;conftype=2;b");  // the rewrite is kept
  ASSERT_EQ(machine.getUserData(2, buffer, 5), 0);
  EXPECT_STREQ(buffer, "a;co");
  EXPECT_EQ(machine.getUserData(7, buffer, sizeof buffer), kErrCallUserDataType);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(machine.getUserData(2, buffer, 0), kErrCallInvalidArgument);
  EXPECT_EQ(machine.getUserData(2, nullptr, 4), kErrCallInvalidArgument);
  outgoing("o", stOutSendInviteWaitCTAlerting);
  EXPECT_EQ(engine_.owner.sentEvents(kInvite).back().event.userdata(), "conftype=0");
}

TEST_F(CallMachineTest, CodecAudioAndCameraSettings) {
  ECCallStateMachine& machine = *engine_.machine;
  EXPECT_FALSE(machine.getCodecEnabled(6));  // AMR
  EXPECT_TRUE(machine.getCodecEnabled(0));   // iLBC: offered only when the engine lists it
  EXPECT_FALSE(machine.getCodecEnabled(9));
  EXPECT_EQ(machine.setCodecEnabled(9, true), 0);
  EXPECT_FALSE(machine.getCodecEnabled(9));
  machine.setCodecNack(false, true);
  bool audio = true, video = false;
  machine.getCodecNack(&audio, &video);
  EXPECT_FALSE(audio);
  EXPECT_TRUE(video);

  // Start-up set EC on mode 4, NS on mode 6, AGC off mode 3, in this order.
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_"),
            (std::vector<std::string>{"ECMedia_set_EcStatus(1,4)", "ECMedia_set_NsStatus(1,6)",
                                      "ECMedia_set_AgcStatus(0,3)"}));
  EXPECT_EQ(machine.setAudioConfigEnabled(1, false, 0), 0);  // mode 0 keeps the mode
  bool enabled = true;
  int mode = 0;
  EXPECT_EQ(machine.getAudioConfigEnabled(1, &enabled, &mode), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(mode, 4);
  EXPECT_EQ(machine.setAudioConfigEnabled(3, true, 1), -1);
  EXPECT_EQ(machine.getAudioConfigEnabled(3, &enabled, &mode), -1);

  CameraInfo* cameras = nullptr;
  ASSERT_EQ(machine.getCameraInfo(&cameras), 1);
  EXPECT_STREQ(cameras[0].id, RecordingMediaInterface::kCameraId);
  ASSERT_EQ(cameras[0].capabilityCount, 1);
  EXPECT_EQ(cameras[0].capability[0].width, 640);
  const size_t before = engine_.media->calls().size();
  EXPECT_EQ(machine.selectCamera(0, 0, 15, 2, false), 0);  // no call: only stored
  EXPECT_EQ(engine_.media->calls().size(), before);

  CallTestEngine bare("1003", /*camera=*/false);
  CameraInfo* untouched = reinterpret_cast<CameraInfo*>(0x1);
  EXPECT_EQ(bare.machine->getCameraInfo(&untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<CameraInfo*>(0x1));
}

TEST_F(CallMachineTest, CallsThatCannotSetUpMediaEndWithTheInternalError) {
  engine_.machine->makeCall("dup", 0, "1002");
  engine_.machine->makeCall("dup", 0, "1002");  // the id of a live call: no second session
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.sentEvents(kInvite).size(), 1u);
  EXPECT_EQ(engine_.machine->sessionCountForTest(), 1u);

  outgoing("two", stOutSendInviteWaitCTAlerting);
  engine_.machine->makeCall("three", 0, "1002");  // a third voice channel does not exist
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.state("three"), -1);
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(three"),
            std::vector<std::string>{"released(three,171505)"});
  EXPECT_EQ(engine_.owner.sentEvents(kInvite).size(), 2u);

  engine_.machine->releaseCall("dup", 0);
  engine_.machine->releaseCall("two", 0);
  const size_t binds = engine_.media->callsStartingWith("ECMedia_set_local_receiver").size();
  engine_.media->setResult("ECMedia_set_local_receiver", -1);
  engine_.machine->makeCall("unbound", 0, "1002");  // no port could be bound
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(unbound"),
            std::vector<std::string>{"released(unbound,171505)"});
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_local_receiver").size(),
            binds + 1 + ECCallStateMachine::kPortBindRetries);
}

// An offer from the held address is answered (offers from the others are refused), and so is an
// answer from it. An answer from an address this side cannot send to (IPv6 ones among them: the
// media sockets send over IPv4 only) never connects a call silent one way: the call is
// acknowledged, hung up at once and reported failed (171505), never answered. None is sent to.
TEST_F(CallMachineTest, PeerAddressesThatAreNoDestinationAreNotSentTo) {
  incoming("held", stVoipTalking, false, "0.0.0.0");
  engine_.machine->releaseCall("held", 0);
  push(event(kAnswer, "held"));
  outgoing("held-answer", stVoipTalking, 0, "0.0.0.0");
  engine_.machine->releaseCall("held-answer", 0);
  push(event(kAnswer, "held-answer", "1001", "1002"));
  EXPECT_EQ(engine_.owner.reportsStartingWith("released(held"),
            (std::vector<std::string>{"released(held,0)", "released(held-answer,0)"}));

  const char* addresses[] = {
      "224.0.0.5", "255.255.255.255",  "not-an-address", "::",        "::ffff:224.0.0.5",
      "::1",       "::ffff:127.0.0.1", "2001:db8::2",    "fe80::1%lo"};
  int n = 0;
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    const std::string callid = "x" + std::to_string(++n);
    outgoing(callid, stContinueWaitBye200, 0, address);
    expectEndedOnItsAnswer(callid);
  }
  EXPECT_TRUE(engine_.media->callsStartingWith("ECMedia_audio_set_send_destination").empty());
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_audio_start_receive").size(), 2u);
  const std::vector<std::string> deleted =
      engine_.media->callsStartingWith("ECMedia_delete_channel");
  EXPECT_EQ(std::count_if(deleted.begin(), deleted.end(),
                          [](const std::string& call) { return call.ends_with(",audio)"); }),
            static_cast<std::ptrdiff_t>(2 + std::size(addresses)));
}

// A peer's description whose video this side cannot send to while its audio is on IPv4: an IPv6
// or other unusable address on the video line alone, or a video port that is none.
struct VideoSpoil {
  const char* what;
  std::function<void(SessionDesProtocolInner&)> spoil;
};

std::vector<VideoSpoil> UnusableVideoDestinations() {
  const auto videoAddress = [](const char* type, const char* address) {
    return [type, address](SessionDesProtocolInner& sdp) {
      ConnInfoInner* connection = sdp.mutable_conninfovideo();
      connection->set_connnettype("IN");
      connection->set_connaddrtype(type);
      connection->set_connaddr(address);
    };
  };
  return {
      {"IPv6 loopback", videoAddress("IP6", "::1")},
      {"IPv4-mapped address", videoAddress("IP6", "::ffff:127.0.0.2")},
      {"IPv6 address typed IP4", videoAddress("IP4", "2001:db8::2")},
      {"multicast address", videoAddress("IP4", "224.0.0.5")},
      {"empty address", videoAddress("IP4", "")},
      {"video port 70000",
       [](SessionDesProtocolInner& sdp) {
         sdp.mutable_videomediadesnameaddr()->set_mediaport("70000");
       }},
      {"IPv6 on the video line, IPv4 on the audio line, none for the session",
       [videoAddress](SessionDesProtocolInner& sdp) {
         *sdp.mutable_conninfoaudio() = sdp.conninfo();
         sdp.clear_conninfo();
         videoAddress("IP6", "::1")(sdp);
       }},
  };
}

// The called side declines such video: the call rings and is answered as a voice call whatever the
// user accepts it as, its audio goes out, and neither side can switch it to video. Video at a
// usable address of its own line is sent there.
TEST_F(CallMachineTest, OfferedVideoThisSideCannotSendToIsDeclinedAndTheCallRingsAsVoice) {
  int n = 0;
  for (const VideoSpoil& c : UnusableVideoDestinations()) {
    SCOPED_TRACE(c.what);
    const std::string callid = "video-in-" + std::to_string(++n);
    const size_t mark = engine_.media->calls().size();
    CallEventDataInner invite = videoInvite(callid);
    c.spoil(*invite.mutable_sdp());
    acceptWithVideo(invite);
    EXPECT_EQ(engine_.owner.reportsStartingWith("incoming(").back(),
              "incoming(0," + callid + ",1002)");
    ASSERT_EQ(engine_.state(callid), stVoipTalking);
    EXPECT_EQ(
        engine_.owner.sentEvents(kAnswer).back().event.sdp().videomediadesnameaddr().mediaport(),
        "0");
    EXPECT_EQ(engine_.owner.reportsStartingWith("answered(" + callid + ")").size(), 1u);

    EXPECT_EQ(engine_.machine->requestSwitchCallMediaType(callid.c_str(), 1), kErrCallNoVideo);
    push(videoInvite(callid));
    EXPECT_TRUE(engine_.owner.reportsStartingWith("switchRequest(" + callid).empty());
    EXPECT_EQ(engine_.machine->responseSwitchCallMediaType(callid.c_str(), 1), kErrCallNoVideo);
    ASSERT_TRUE(engine_.idle());

    const std::vector<std::string> all = engine_.media->calls();
    const std::vector<std::string> media(all.begin() + static_cast<std::ptrdiff_t>(mark),
                                         all.end());
    EXPECT_TRUE(AnyStartsWith(media, "ECMedia_audio_set_send_destination(0,20000,127.0.0.2,"));
    EXPECT_TRUE(AnyStartsWith(media, "ECMedia_audio_start_send("));
    for (const char* video : {"ECMedia_audio_create_channel(0,video)", "ECMedia_video_start_",
                              "ECMedia_allocate_capture_device", "ECMedia_set_send_codec_video"}) {
      EXPECT_FALSE(AnyStartsWith(media, video)) << video;
    }
    push(event(kBye, callid));
    ASSERT_EQ(engine_.state(callid), -1);
  }

  CallEventDataInner invite = videoInvite("video-own-line");
  *invite.mutable_sdp()->mutable_conninfovideo() = invite.sdp().conninfo();
  invite.mutable_sdp()->mutable_conninfovideo()->set_connaddr("127.0.0.3");
  acceptWithVideo(invite);
  EXPECT_EQ(engine_.owner.reportsStartingWith("incoming(").back(),
            "incoming(1,video-own-line,1002)");
  EXPECT_EQ(
      engine_.media->callsStartingWith("ECMedia_video_set_send_destination"),
      std::vector<std::string>{"ECMedia_video_set_send_destination(0,127.0.0.3,20002,20003)"});
  push(event(kBye, "video-own-line"));

  // Video this side cannot code, with neither H264 nor VP8 enabled, is declined likewise: the call
  // is talked as voice, not ended once answered.
  ASSERT_EQ(engine_.machine->setCodecEnabled(4, false), 0);
  ASSERT_EQ(engine_.machine->setCodecEnabled(7, false), 0);
  acceptWithVideo(videoInvite("no-video-codec"));
  EXPECT_EQ(engine_.owner.reportsStartingWith("incoming(").back(),
            "incoming(0,no-video-codec,1002)");
  EXPECT_EQ(engine_.state("no-video-codec"), stVoipTalking);
  EXPECT_EQ(engine_.owner.reportsStartingWith("answered(no-video-codec)").size(), 1u);
}

// The calling side never connects a video call whose answer gives such a video destination, the
// audio's being usable: the answer is acknowledged, the call hung up at once and reported failed
// (171505), never answered, and no video starts. An answer without a video line takes no video:
// the call goes on as a voice call.
TEST_F(CallMachineTest, AnAnswerWhoseVideoThisSideCannotSendToEndsTheCall) {
  int n = 0;
  for (const VideoSpoil& c : UnusableVideoDestinations()) {
    SCOPED_TRACE(c.what);
    const std::string callid = "video-out-" + std::to_string(++n);
    outgoing(callid, stOutRecv180WaitCTAnswer, /*callType=*/1);
    const size_t mark = engine_.media->calls().size();
    CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
    *answer.mutable_sdp() = peerSdp("127.0.0.2", 20000, /*video=*/true);
    c.spoil(*answer.mutable_sdp());
    push(answer);
    EXPECT_EQ(engine_.state(callid), stContinueWaitBye200);
    const std::vector<std::string> all = engine_.media->calls();
    const std::vector<std::string> media(all.begin() + static_cast<std::ptrdiff_t>(mark),
                                         all.end());
    EXPECT_FALSE(AnyStartsWith(media, "ECMedia_video_start_send"));
    EXPECT_FALSE(AnyStartsWith(media, "ECMedia_audio_start_send"));
    EXPECT_TRUE(std::any_of(media.begin(), media.end(), [](const std::string& call) {
      return call.starts_with("ECMedia_delete_channel(") && call.ends_with(",video)");
    }));
    expectEndedOnItsAnswer(callid);
  }

  outgoing("no-video-line", stOutRecv180WaitCTAnswer, /*callType=*/1);
  CallEventDataInner answer = event(kAnswer, "no-video-line", "1001", "1002");
  *answer.mutable_sdp() = peerSdp("127.0.0.2");
  push(answer);
  ASSERT_EQ(engine_.state("no-video-line"), stVoipTalking);
  EXPECT_EQ(engine_.owner.reportsStartingWith("answered(no-video-line)").size(), 1u);
  EXPECT_TRUE(engine_.media->callsStartingWith("ECMedia_video_start_send").empty());
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_audio_start_send").size(), 1u);
  EXPECT_EQ(engine_.machine->requestSwitchCallMediaType("no-video-line", 1), kErrCallNoVideo);
}

// A media switch keeps the payload types the call agreed, whichever side placed the call and
// whichever side asks: the switch's offer and answer list the call's audio codec, telephone events
// and video codec under the agreed numbers only, and the video a switch starts is sent and heard
// under its agreed number. A peer that takes only its own numbers goes on hearing this side.
TEST_F(CallMachineTest, ASwitchKeepsThePayloadTypesTheCallAgreed) {
  ASSERT_EQ(engine_.machine->setCodecEnabled(6, true), 0);  // AMR, answerable under another number
  struct Case {
    const char* what;
    bool caller;
    wireoffer::Codec audio;
    wireoffer::Codec video;
    const char* audioCodec;  // as the media calls name it
  };
  const Case cases[] = {
      {"called side, PCMU offered as 97, VP8 as 100",
       false,
       {97, "PCMU", 8000},
       {100, "VP8", 90000},
       "PCMU/97/8000"},
      {"calling side, AMR answered as 107, VP8 as 100",
       true,
       {107, "AMR", 8000},
       {100, "VP8", 90000},
       "AMR/107/8000"},
  };
  constexpr int kEvents = 101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callid = c.caller ? "switch-out" : "switch-in";
    const std::string caller = c.caller ? "1001" : "1002";
    const std::string called = c.caller ? "1002" : "1001";
    // The peer's description; video port "0" asks for (or grants) voice only.
    const auto peerDescription = [&](const char* videoPort) {
      SessionDesProtocolInner sdp = wireoffer::AudioOffer(
          "127.0.0.2", "20000", {c.audio, {kEvents, "telephone-event", 8000}});
      wireoffer::SetMediaLine(sdp, /*video=*/true, videoPort, {c.video});
      return sdp;
    };
    const size_t mark = engine_.media->calls().size();
    talkWithVideo(callid, c.caller, peerDescription("20002"));
    if (HasFatalFailure()) return;

    const auto formats = [](const MediaDesNameAddrInner& line) {
      std::vector<int> found;
      for (const auto& format : line.mediaformat()) {
        found.push_back(std::stoi(format.formatcontent()));
      }
      return found;
    };
    // Every number of a description this side sent is one the call agreed.
    const auto expectAgreedNumbers = [&](const Sent& sent, const char* what) {
      SCOPED_TRACE(what);
      const SessionDesProtocolInner& sdp = sent.event.sdp();
      const std::vector<int> audio = formats(sdp.audiomediadesnameaddr());
      ASSERT_FALSE(audio.empty());
      EXPECT_EQ(audio[0], c.audio.payloadType);
      for (int type : audio) EXPECT_TRUE(type == c.audio.payloadType || type == kEvents) << type;
      EXPECT_EQ(formats(sdp.videomediadesnameaddr()), std::vector<int>{c.video.payloadType});
      for (bool video : {false, true}) {
        const std::vector<int> listed = video ? formats(sdp.videomediadesnameaddr()) : audio;
        for (const MediaAttrInner& attribute :
             video ? sdp.videomediaattribute() : sdp.audiomediaattribute()) {
          int type = -1;
          if (attribute.mediaattrfielname() == "rtpmap") type = attribute.mdeiaformat();
          if (attribute.mediaattrfielname() == "rtcp-fb") {
            type = std::stoi(attribute.mediaattrvalue());
          }
          if (attribute.mediaattrfielname() == "fmtp") type = std::stoi(attribute.mediaattrvalue());
          if (type < 0) continue;
          EXPECT_NE(std::find(listed.begin(), listed.end(), type), listed.end())
              << attribute.mediaattrfielname() << " " << type;
        }
      }
    };
    const auto lastSent = [&](uint32_t code) {
      const std::vector<Sent> sent = engine_.owner.sentEvents(code);
      for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
        if (it->callid == callid) return *it;
      }
      ADD_FAILURE() << "nothing sent with " << code;
      return Sent{};
    };
    for (int wanted : {0, 1}) {
      SCOPED_TRACE("this side asks for " + std::to_string(wanted));
      ASSERT_EQ(engine_.machine->requestSwitchCallMediaType(callid.c_str(), wanted), 0);
      ASSERT_TRUE(engine_.idle());
      expectAgreedNumbers(lastSent(kInvite), "the switch offer");
      CallEventDataInner granted = event(kAnswer, callid, caller, called);
      *granted.mutable_sdp() = peerDescription(wanted ? "20002" : "0");
      push(granted);
      EXPECT_EQ(engine_.owner.reportsStartingWith("switchResponse(" + callid).back(),
                "switchResponse(" + callid + "," + std::to_string(wanted) + ")");
    }
    for (int wanted : {0, 1}) {
      SCOPED_TRACE("the peer asks for " + std::to_string(wanted));
      CallEventDataInner ask = event(kInvite, callid, caller, called);
      *ask.mutable_sdp() = peerDescription(wanted ? "20002" : "0");
      push(ask);
      EXPECT_EQ(engine_.owner.reportsStartingWith("switchRequest(" + callid).back(),
                "switchRequest(" + callid + "," + std::to_string(wanted) + ")");
      ASSERT_EQ(engine_.machine->responseSwitchCallMediaType(callid.c_str(), wanted), 0);
      ASSERT_TRUE(engine_.idle());
      expectAgreedNumbers(lastSent(kAnswer), "the switch answer");
    }
    ASSERT_EQ(engine_.state(callid), stVoipTalking);

    const std::vector<std::string> all = engine_.media->calls();
    const std::vector<std::string> media(all.begin() + static_cast<std::ptrdiff_t>(mark),
                                         all.end());
    const std::string video = "VP8/" + std::to_string(c.video.payloadType) + "/";
    size_t videoCodecs = 0;
    for (const std::string& call : media) {
      if (call.starts_with("ECMedia_set_send_codec_video(") ||
          call.starts_with("ECMedia_set_receive_codec_video(")) {
        ++videoCodecs;
        EXPECT_NE(call.find("," + video), std::string::npos) << call;
      }
      if (call.starts_with("ECMedia_set_send_codec_audio(") ||
          (call.starts_with("ECMedia_set_receive_playloadType_audio(") &&
           call.find("telephone-event") == std::string::npos)) {
        EXPECT_NE(call.find(std::string(",") + c.audioCodec), std::string::npos) << call;
      }
    }
    EXPECT_EQ(videoCodecs, 6u) << "the call's start and two switches to video, sent and heard";
    push(event(kBye, callid, caller, called));
    ASSERT_EQ(engine_.state(callid), -1);
  }
}

// Each codec is answered under the payload type the offer gave it, and the call sends and hears it
// under that type: a peer that listed only its own numbers drops any other. Static codecs under
// dynamic numbers too.
TEST_F(CallMachineTest, CodecsAreAnsweredSentAndHeardUnderTheOffersPayloadTypes) {
  struct Case {
    const char* what;
    wireoffer::Codec audio;
    const char* audioCodec;  // as the media calls name it
    std::optional<wireoffer::Codec> video;
    const char* videoCodec;
  };
  const Case cases[] = {
      {"PCMU as 97", {97, "PCMU", 8000}, "PCMU/97/8000", std::nullopt, nullptr},
      {"SILK 16 kHz as 100", {100, "SILK", 16000}, "SILK/100/16000", std::nullopt, nullptr},
      {"PCMU as 8", {8, "PCMU", 8000}, "PCMU/8/8000", std::nullopt, nullptr},
      {"SILK 8 kHz as 113, VP8 as 100",
       {113, "SILK", 8000},
       "SILK/113/8000",
       wireoffer::Codec{100, "VP8", 90000},
       "VP8/100/"},
      {"PCMA as 0, H264 as 97",
       {0, "PCMA", 8000},
       "PCMA/0/8000",
       wireoffer::Codec{97, "H264", 90000},
       "H264/97/"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callid = "numbers-" + std::to_string(++n);
    CallEventDataInner invite = event(kInvite, callid);
    *invite.mutable_sdp() =
        wireoffer::AudioOffer("127.0.0.2", "20000", {c.audio, {101, "telephone-event", 8000}});
    if (c.video) {
      invite.set_calltype(1);
      wireoffer::SetMediaLine(*invite.mutable_sdp(), /*video=*/true, "20002", {*c.video});
    }
    const size_t calls = engine_.media->calls().size();
    push(invite);
    engine_.machine->alertingCall(callid.c_str());
    engine_.machine->acceptCall(callid.c_str(), c.video ? 1 : 0);
    ASSERT_TRUE(engine_.idle());
    push(event(kAck, callid));
    ASSERT_EQ(engine_.state(callid), stVoipTalking);

    const std::vector<Sent> answers = engine_.owner.sentEvents(kAnswer);
    ASSERT_FALSE(answers.empty());
    const SessionDesProtocolInner& answer = answers.back().event.sdp();
    ASSERT_GT(answer.audiomediadesnameaddr().mediaformat_size(), 0);
    EXPECT_EQ(answer.audiomediadesnameaddr().mediaformat(0).formatcontent(),
              std::to_string(c.audio.payloadType));
    ASSERT_GT(answer.audiomediaattribute_size(), 0);
    EXPECT_EQ(answer.audiomediaattribute(0).mdeiaformat(), c.audio.payloadType);
    std::vector<std::string> media = engine_.media->calls();
    media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(calls));
    const auto called = [&](const std::string& name, const std::string& codec) {
      return std::any_of(media.begin(), media.end(), [&](const std::string& call) {
        return call.starts_with(name + "(") && call.find("," + codec) != std::string::npos;
      });
    };
    EXPECT_TRUE(called("ECMedia_set_send_codec_audio", c.audioCodec));
    EXPECT_TRUE(called("ECMedia_set_receive_playloadType_audio", c.audioCodec));
    if (c.video) {
      ASSERT_GT(answer.videomediadesnameaddr().mediaformat_size(), 0);
      EXPECT_EQ(answer.videomediadesnameaddr().mediaformat(0).formatcontent(),
                std::to_string(c.video->payloadType));
      EXPECT_TRUE(called("ECMedia_set_send_codec_video", c.videoCodec));
      EXPECT_TRUE(called("ECMedia_set_receive_codec_video", c.videoCodec));
    }
    push(event(kBye, callid));
    ASSERT_EQ(engine_.state(callid), -1);
  }
}

// The calling side reads the answer's audio codec by its name (any case) and clock rate, among the
// codecs it offered, and sends and hears it under the answer's number, whatever number the offer
// gave it. An answer with no such codec never connects a silent call and never ends one the peer
// does not hear of: the answer is acknowledged, the call hung up at once (a BYE) and reported
// failed (171505), never answered.
TEST_F(CallMachineTest, TheCallerTakesTheAnswersCodecByNameAndRateUnderTheAnswersNumber) {
  ASSERT_EQ(engine_.machine->setCodecEnabled(6, true), 0);  // AMR
  struct Case {
    const char* what;
    std::vector<wireoffer::Codec> answered;
    const char* audioCodec;  // as the media calls name it; null: the call ends
  };
  const Case cases[] = {
      {"PCMU as 97", {{97, "PCMU", 8000}}, "PCMU/97/8000"},
      {"pcmu in lower case", {{0, "pcmu", 8000}}, "PCMU/0/8000"},
      {"PCMA as 0", {{0, "PCMA", 8000}}, "PCMA/0/8000"},
      {"SILK 8 kHz as 100", {{100, "SILK", 8000}}, "SILK/100/8000"},
      {"SILK 16 kHz as 111", {{111, "SILK", 16000}}, "SILK/111/16000"},
      {"G729 as 96", {{96, "G729", 8000}}, "G729/96/8000"},
      {"AMR as 107", {{107, "AMR", 8000}}, "AMR/107/8000"},
      {"an unknown codec listed before PCMU as 97",
       {{50, "FOO", 8000}, {97, "PCMU", 8000}},
       "PCMU/97/8000"},
      {"an unknown codec", {{50, "FOO", 8000}}, nullptr},
      {"PCMU at 16 kHz", {{0, "PCMU", 16000}}, nullptr},
      {"G722, which was not offered", {{9, "G722", 8000}}, nullptr},
      {"telephone events only", {{101, "telephone-event", 8000}}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callid = "answered-" + std::to_string(++n);
    outgoing(callid, stOutRecv180WaitCTAnswer);
    const size_t mark = engine_.media->calls().size();
    CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
    *answer.mutable_sdp() = wireoffer::AudioOffer("127.0.0.2", "20000", c.answered);
    push(answer);
    std::vector<std::string> media = engine_.media->calls();
    media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(mark));
    if (!c.audioCodec) {
      EXPECT_FALSE(AnyStartsWith(media, "ECMedia_audio_start_send"));
      expectEndedOnItsAnswer(callid);
      continue;
    }
    EXPECT_EQ(engine_.state(callid), stVoipTalking);
    if (engine_.state(callid) != stVoipTalking) continue;
    for (const char* set :
         {"ECMedia_set_send_codec_audio(", "ECMedia_set_receive_playloadType_audio("}) {
      EXPECT_TRUE(AnyStartsWith(media, set + std::string("0,") + c.audioCodec)) << set;
    }
    EXPECT_EQ(engine_.owner.reportsStartingWith("answered(" + callid + ")").size(), 1u);
    push(event(kBye, callid, "1001", "1002"));
    ASSERT_EQ(engine_.state(callid), -1);
  }
}

// A talking call that cannot go on is hung up towards the peer (a BYE) and reported failed
// (171505), never released unheard: an answer without a description, an answer whose video names
// no codec this side has, and a switch offer or answer without a description.
TEST_F(CallMachineTest, ATalkingCallThatCannotGoOnIsHungUpTowardsThePeer) {
  struct Case {
    const char* what;
    std::function<void(const std::string& callid)> fault;
    bool caller;
  };
  const Case cases[] = {
      {"an answer without a description",
       [&](const std::string& callid) {
         outgoing(callid, stOutRecv180WaitCTAnswer);
         push(event(kAnswer, callid, "1001", "1002"));
       },
       true},
      {"an answer whose video names no codec this side has",
       [&](const std::string& callid) {
         outgoing(callid, stOutRecv180WaitCTAnswer, /*callType=*/1);
         CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
         *answer.mutable_sdp() = peerSdp();
         wireoffer::SetMediaLine(*answer.mutable_sdp(), /*video=*/true, "20002",
                                 {{100, "FOO", 90000}});
         push(answer);
       },
       true},
      {"the peer's switch offer without a description",
       [&](const std::string& callid) {
         incoming(callid, stVoipTalking, /*video=*/true);
         push(event(kInvite, callid));
       },
       false},
      {"the peer's switch answer without a description",
       [&](const std::string& callid) {
         incoming(callid, stVoipTalking, /*video=*/true);
         ASSERT_EQ(engine_.machine->requestSwitchCallMediaType(callid.c_str(), 0), 0);
         ASSERT_TRUE(engine_.idle());
         push(event(kAnswer, callid));
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string callid = "cannot-go-on-" + std::to_string(++n);
    c.fault(callid);
    EXPECT_EQ(engine_.owner.reportsStartingWith("released(" + callid + ","),
              std::vector<std::string>{"released(" + callid + ",171505)"});
    std::vector<uint32_t> sent;
    for (const Sent& one : engine_.owner.sent()) {
      if (one.callid == callid) sent.push_back(one.event.callevent());
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), kBye);
    EXPECT_EQ(engine_.state(callid), stContinueWaitBye200);
    push(c.caller ? event(kAnswer, callid, "1001", "1002") : event(kAnswer, callid));
    EXPECT_EQ(engine_.state(callid), -1);
  }
}

// Telephone events go out and are heard with the type the offer (called side) or the answer
// (calling side) named; the channel's own 106 needs no setting.
TEST_F(CallMachineTest, TelephoneEventsGoOutWithTheNegotiatedType) {
  const auto naming = [](int type) {
    SessionDesProtocolInner sdp = peerSdp();
    sdp.mutable_audiomediadesnameaddr()->mutable_mediaformat(1)->set_formatcontent(
        std::to_string(type));
    sdp.mutable_audiomediaattribute(1)->set_mdeiaformat(type);
    return sdp;
  };
  CallEventDataInner invite = event(kInvite, "in");
  *invite.mutable_sdp() = naming(101);
  push(invite);
  engine_.machine->alertingCall("in");
  engine_.machine->acceptCall("in", 0);
  ASSERT_TRUE(engine_.idle());
  push(event(kAck, "in"));
  ASSERT_EQ(engine_.state("in"), static_cast<int>(stVoipTalking));
  engine_.machine->releaseCall("in", 0);
  push(event(kAnswer, "in"));

  outgoing("out", stOutRecv180WaitCTAnswer);
  CallEventDataInner answer = event(kAnswer, "out", "1001", "1002");
  *answer.mutable_sdp() = naming(102);
  push(answer);
  ASSERT_EQ(engine_.state("out"), static_cast<int>(stVoipTalking));
  engine_.machine->releaseCall("out", 0);
  push(event(kAnswer, "out", "1001", "1002"));

  incoming("plain", stVoipTalking);
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_send_telephone_event_payload_type"),
            (std::vector<std::string>{"ECMedia_set_send_telephone_event_payload_type(0,101)",
                                      "ECMedia_set_send_telephone_event_payload_type(0,102)"}));
  EXPECT_EQ(
      engine_.media->callsStartingWith("ECMedia_set_receive_playloadType_audio(0,telephone-event"),
      (std::vector<std::string>{
          "ECMedia_set_receive_playloadType_audio(0,telephone-event/101/8000)",
          "ECMedia_set_receive_playloadType_audio(0,telephone-event/102/8000)"}));
}

// Telephone events go and are heard under the type the call agreed, on either side, and not at
// all when it agreed none: a channel takes them as 106 until told otherwise, so a call that agreed
// none turns them off both ways, and a codec's number (106 among them) never doubles as theirs.
TEST_F(CallMachineTest, TelephoneEventsGoAndAreHeardOnlyUnderTheTypeTheCallAgreed) {
  constexpr int kNone = -1;
  constexpr int kChannels = 106;  // a channel's own type: nothing to set
  // The offer's codecs on the called side, the answer's on the calling side.
  struct Case {
    const char* what;
    std::vector<wireoffer::Codec> codecs;
    int events;  // the agreed type, kNone or kChannels
  };
  const Case cases[] = {
      {"PCMU as 106", {{106, "PCMU", 8000}}, kNone},
      {"PCMU as 106, events as 101", {{106, "PCMU", 8000}, {101, "telephone-event", 8000}}, 101},
      {"PCMU as 101", {{101, "PCMU", 8000}}, kNone},
      {"PCMU as 101, events as 106",
       {{101, "PCMU", 8000}, {106, "telephone-event", 8000}},
       kChannels},
      {"PCMU and events both as 101", {{101, "PCMU", 8000}, {101, "telephone-event", 8000}}, kNone},
      {"events at 16 kHz", {{0, "PCMU", 8000}, {101, "telephone-event", 16000}}, kNone},
  };
  int n = 0;
  for (const bool caller : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(caller ? "answer of " : "offer of ") + c.what);
      const std::string callid = "events-" + std::to_string(++n);
      const size_t mark = engine_.media->calls().size();
      const SessionDesProtocolInner sdp = wireoffer::AudioOffer("127.0.0.2", "20000", c.codecs);
      if (caller) {
        outgoing(callid, stOutRecv180WaitCTAnswer);
        CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
        *answer.mutable_sdp() = sdp;
        push(answer);
      } else {
        CallEventDataInner invite = event(kInvite, callid);
        *invite.mutable_sdp() = sdp;
        push(invite);
        engine_.machine->alertingCall(callid.c_str());
        engine_.machine->acceptCall(callid.c_str(), 0);
        ASSERT_TRUE(engine_.idle());
        push(event(kAck, callid));
        // The answer names the agreed type, or no telephone events.
        const std::vector<Sent> answers = engine_.owner.sentEvents(kAnswer);
        ASSERT_FALSE(answers.empty());
        const SessionDesProtocolInner& answer = answers.back().event.sdp();
        std::vector<std::string> formats;
        for (const auto& format : answer.audiomediadesnameaddr().mediaformat()) {
          formats.push_back(format.formatcontent());
        }
        std::vector<std::string> agreed = {std::to_string(c.codecs[0].payloadType)};
        if (c.events != kNone) agreed.push_back(std::to_string(c.events));
        EXPECT_EQ(formats, agreed);
      }
      EXPECT_EQ(engine_.state(callid), stVoipTalking);
      if (engine_.state(callid) != stVoipTalking) continue;
      std::vector<std::string> media = engine_.media->calls();
      media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(mark));
      std::vector<std::string> events;
      for (const std::string& call : media) {
        if (call.starts_with("ECMedia_set_send_telephone_event_payload_type(") ||
            call.starts_with("ECMedia_set_receive_playloadType_audio(0,telephone-event")) {
          events.push_back(call);
        }
      }
      std::vector<std::string> expected;
      if (c.events != kChannels) {
        const std::string type = std::to_string(c.events);
        expected = {"ECMedia_set_send_telephone_event_payload_type(0," + type + ")",
                    "ECMedia_set_receive_playloadType_audio(0,telephone-event/" + type + "/8000)"};
      }
      EXPECT_EQ(events, expected);
      if (!expected.empty()) {
        // Set before the channel receives.
        const auto at = [&](const std::string& prefix) {
          return std::find_if(media.begin(), media.end(),
                              [&](const std::string& call) { return call.starts_with(prefix); });
        };
        EXPECT_LT(at("ECMedia_set_receive_playloadType_audio(0,telephone-event"),
                  at("ECMedia_audio_start_receive"));
      }
      push(event(kBye, callid, caller ? "1001" : "1002", caller ? "1002" : "1001"));
      ASSERT_EQ(engine_.state(callid), -1);
    }
  }
}

// An rtpmap entry names a format of its own m= line, and RTP carries payload types of 7 bits: an
// entry whose number its line does not list, or a number above 127 (on the line or not), names no
// format the call may agree to, on either side. An offer is answered as if the entry were not
// there, and refused (488, never rung) when no audio codec is left; an answer is read so, and a
// call whose answer leaves no audio codec is hung up on it (171505).
TEST_F(CallMachineTest, FormatsRtpCannotCarryOrTheirOwnLineDoesNotListAreNotAgreed) {
  constexpr int kNone = -1;
  struct Case {
    const char* what;
    std::vector<std::string> formats;  // the audio m= line
    std::vector<wireoffer::Codec> rtpmaps;
    const char* audioCodec;  // agreed, as the media calls name it; null: none
    int events;              // the agreed telephone-event type, or kNone
  };
  const Case cases[] = {
      {"PCMU as 200", {"200"}, {{200, "PCMU", 8000}}, nullptr, kNone},
      {"PCMU as 256, a byte's 0", {"256"}, {{256, "PCMU", 8000}}, nullptr, kNone},
      {"PCMU as 128 before PCMA as 8",
       {"128", "8"},
       {{128, "PCMU", 8000}, {8, "PCMA", 8000}},
       "PCMA/8/8000",
       kNone},
      {"PCMU as 127", {"127"}, {{127, "PCMU", 8000}}, "PCMU/127/8000", kNone},
      {"PCMU as 97, which the line does not list", {"96"}, {{97, "PCMU", 8000}}, nullptr, kNone},
      {"PCMU as 97 off the line, static PCMA on it",
       {"8"},
       {{97, "PCMU", 8000}},
       "PCMA/8/8000",
       kNone},
      {"PCMU as -1 off the line, PCMA as 8",
       {"8"},
       {{-1, "PCMU", 8000}, {8, "PCMA", 8000}},
       "PCMA/8/8000",
       kNone},
      {"events as 200 on the line",
       {"0", "200"},
       {{0, "PCMU", 8000}, {200, "telephone-event", 8000}},
       "PCMU/0/8000",
       kNone},
      {"events as 128 on the line",
       {"0", "128"},
       {{0, "PCMU", 8000}, {128, "telephone-event", 8000}},
       "PCMU/0/8000",
       kNone},
      {"events as 101, which the line does not list",
       {"0"},
       {{0, "PCMU", 8000}, {101, "telephone-event", 8000}},
       "PCMU/0/8000",
       kNone},
      {"events as 101 off the line, as 102 on it",
       {"0", "102"},
       {{0, "PCMU", 8000}, {101, "telephone-event", 8000}, {102, "telephone-event", 8000}},
       "PCMU/0/8000",
       102},
      {"events as 127",
       {"0", "127"},
       {{0, "PCMU", 8000}, {127, "telephone-event", 8000}},
       "PCMU/0/8000",
       127},
  };
  int n = 0;
  for (const bool caller : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(caller ? "answer: " : "offer: ") + c.what);
      const std::string callid = "formats-" + std::to_string(++n);
      SessionDesProtocolInner sdp = wireoffer::AudioOffer("127.0.0.2", "20000", {});
      sdp.clear_audiomediaattribute();
      wireoffer::SetMediaLine(sdp, /*video=*/false, "20000", c.formats, c.rtpmaps);
      const size_t mark = engine_.media->calls().size();
      if (caller) {
        outgoing(callid, stOutRecv180WaitCTAnswer);
        CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
        *answer.mutable_sdp() = sdp;
        push(answer);
        if (!c.audioCodec) {
          expectEndedOnItsAnswer(callid);
          continue;
        }
      } else {
        CallEventDataInner invite = event(kInvite, callid);
        *invite.mutable_sdp() = sdp;
        push(invite);
        if (!c.audioCodec) {
          const std::vector<Sent> refusals = engine_.owner.sentEvents(kRefuse);
          if (refusals.empty() || refusals.back().callid != callid) {
            ADD_FAILURE() << "not refused";
            engine_.machine->rejectCall(callid.c_str());
            ASSERT_TRUE(engine_.idle());
            continue;
          }
          EXPECT_EQ(refusals.back().event.cause(), "488");
          EXPECT_TRUE(engine_.owner.reportsStartingWith("incoming(0," + callid).empty());
          push(event(kAck, callid));  // the refusal's acknowledgement ends it
          EXPECT_EQ(engine_.state(callid), -1);
          continue;
        }
        engine_.machine->alertingCall(callid.c_str());
        engine_.machine->acceptCall(callid.c_str(), 0);
        ASSERT_TRUE(engine_.idle());
        push(event(kAck, callid));
        expectAnsweredAudio(c.audioCodec, c.events);
      }
      ASSERT_EQ(engine_.state(callid), stVoipTalking);
      std::vector<std::string> media = engine_.media->calls();
      media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(mark));
      expectAgreedAudio(media, c.audioCodec, c.events);
      EXPECT_EQ(engine_.owner.reportsStartingWith("answered(" + callid + ")").size(), 1u);
      push(event(kBye, callid, caller ? "1001" : "1002", caller ? "1002" : "1001"));
      ASSERT_EQ(engine_.state(callid), -1);
    }
  }
}

// The same holds for video: a video codec under a number above 127, or whose rtpmap its line does
// not list, is none. An offer with no other is rung and answered as voice, its video declined; a
// video call whose answer has no other is hung up on it.
TEST_F(CallMachineTest, VideoFormatsRtpCannotCarryOrTheirOwnLineDoesNotListAreNotAgreed) {
  struct Case {
    const char* what;
    std::vector<std::string> formats;  // the video m= line
    std::vector<wireoffer::Codec> rtpmaps;
    const char* videoCodec;  // agreed, as the media calls name it; null: none
  };
  const Case cases[] = {
      {"VP8 as 200", {"200"}, {{200, "VP8", 90000}}, nullptr},
      {"VP8 as 100, which the line does not list", {"98"}, {{100, "VP8", 90000}}, nullptr},
      {"VP8 as 227 before H264 as 97",
       {"227", "97"},
       {{227, "VP8", 90000}, {97, "H264", 90000}},
       "H264/97/"},
      {"VP8 as 100", {"100"}, {{100, "VP8", 90000}}, "VP8/100/"},
      // Encoding names are read in any case; a video codec runs at 90 kHz only.
      {"vp8 in lower case as 100", {"100"}, {{100, "vp8", 90000}}, "VP8/100/"},
      {"H264 at 8 kHz", {"97"}, {{97, "H264", 8000}}, nullptr},
      {"VP8 at 8 kHz before h264 as 97",
       {"100", "97"},
       {{100, "VP8", 8000}, {97, "h264", 90000}},
       "H264/97/"},
  };
  int n = 0;
  for (const bool caller : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(caller ? "answer: " : "offer: ") + c.what);
      const std::string callid = "video-formats-" + std::to_string(++n);
      SessionDesProtocolInner sdp = peerSdp();
      wireoffer::SetMediaLine(sdp, /*video=*/true, "20002", c.formats, c.rtpmaps);
      const size_t mark = engine_.media->calls().size();
      if (caller) {
        outgoing(callid, stOutRecv180WaitCTAnswer, /*callType=*/1);
        CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
        *answer.mutable_sdp() = sdp;
        push(answer);
        if (!c.videoCodec) {
          expectEndedOnItsAnswer(callid);
          continue;
        }
      } else {
        CallEventDataInner invite = videoInvite(callid);
        *invite.mutable_sdp() = sdp;
        push(invite);
        const std::string rung = c.videoCodec ? "incoming(1," : "incoming(0,";
        EXPECT_EQ(engine_.owner.reportsStartingWith(rung + callid).size(), 1u);
        engine_.machine->alertingCall(callid.c_str());
        engine_.machine->acceptCall(callid.c_str(), 1);
        ASSERT_TRUE(engine_.idle());
        push(event(kAck, callid));
        const std::vector<Sent> answers = engine_.owner.sentEvents(kAnswer);
        ASSERT_FALSE(answers.empty());
        const MediaDesNameAddrInner& video = answers.back().event.sdp().videomediadesnameaddr();
        EXPECT_EQ(video.mediaport() == "0", c.videoCodec == nullptr) << "declined";
      }
      ASSERT_EQ(engine_.state(callid), stVoipTalking);
      std::vector<std::string> media = engine_.media->calls();
      media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(mark));
      if (c.videoCodec) {
        for (const char* set :
             {"ECMedia_set_send_codec_video(", "ECMedia_set_receive_codec_video("}) {
          EXPECT_TRUE(std::any_of(media.begin(), media.end(), [&](const std::string& call) {
            return call.starts_with(set) &&
                   call.find(std::string(",") + c.videoCodec) != std::string::npos;
          })) << set;
        }
      } else {
        EXPECT_FALSE(AnyStartsWith(media, "ECMedia_set_send_codec_video("));
      }
      push(event(kBye, callid, caller ? "1001" : "1002", caller ? "1002" : "1001"));
      ASSERT_EQ(engine_.state(callid), -1);
    }
  }
}

// A switch answer names each line's codec as the call agreed it, on either side, where the audio
// and video lines of the call use the same number for their own formats.
TEST_F(CallMachineTest, ASwitchAnswerNamesTheCodecsTheCallAgreed) {
  for (const bool caller : {false, true}) {
    SCOPED_TRACE(caller ? "calling side" : "called side");
    const std::string callid = caller ? "names-out" : "names-in";
    const std::string from = caller ? "1001" : "1002";
    const std::string to = caller ? "1002" : "1001";
    const auto peerDescription = [&](const char* videoPort) {
      SessionDesProtocolInner sdp = wireoffer::AudioOffer(
          "127.0.0.2", "20000", {{96, "SILK", 16000}, {101, "telephone-event", 8000}});
      wireoffer::SetMediaLine(sdp, /*video=*/true, videoPort, {{96, "VP8", 90000}});
      return sdp;
    };
    talkWithVideo(callid, caller, peerDescription("20002"));
    if (HasFatalFailure()) return;
    for (int wanted : {0, 1}) {
      SCOPED_TRACE("the peer asks for " + std::to_string(wanted));
      CallEventDataInner ask = event(kInvite, callid, from, to);
      *ask.mutable_sdp() = peerDescription(wanted ? "20002" : "0");
      push(ask);
      ASSERT_EQ(engine_.machine->responseSwitchCallMediaType(callid.c_str(), wanted), 0);
      ASSERT_TRUE(engine_.idle());
      const std::vector<Sent> sent = engine_.owner.sentEvents(kAnswer);
      ASSERT_FALSE(sent.empty());
      const SessionDesProtocolInner& sdp = sent.back().event.sdp();
      std::vector<std::string> names;
      for (bool video : {false, true}) {
        for (const MediaAttrInner& attribute :
             video ? sdp.videomediaattribute() : sdp.audiomediaattribute()) {
          if (attribute.mediaattrfielname() != "rtpmap") continue;
          names.push_back(std::string(video ? "video " : "audio ") +
                          std::to_string(attribute.mdeiaformat()) + " " + attribute.mimetype() +
                          "/" + std::to_string(attribute.samplerate()));
        }
      }
      EXPECT_EQ(names,
                (std::vector<std::string>{"audio 96 SILK/16000", "audio 101 telephone-event/8000",
                                          "video 96 VP8/90000"}));
    }
    push(event(kBye, callid, from, to));
    ASSERT_EQ(engine_.state(callid), -1);
  }
}

// An rtpmap entry names a format of its own m= line only: an audio codec or telephone events named
// on the video line, or a video codec named on the audio line, is no format of the other line,
// whatever the numbers the lines list. Audio numbers are the audio line's and video numbers the
// video line's, so the same number may stand for a different format on each.
TEST_F(CallMachineTest, AFormatNamedOnTheOtherMediaLineIsNotAgreed) {
  constexpr int kNone = -1;
  struct Case {
    const char* what;
    std::vector<std::string> audioFormats;
    std::vector<wireoffer::Codec> audioMaps;
    std::vector<std::string> videoFormats;
    std::vector<wireoffer::Codec> videoMaps;
    const char* audioCodec;  // agreed, as the media calls name it; null: none (the call ends)
    int events;              // the agreed telephone-event type, or kNone
    const char* videoCodec;  // agreed, as the media calls name it; null: none
  };
  const Case cases[] = {
      {"PCMU named on the video line as 96, PCMA on the audio line",
       {"8"},
       {{8, "PCMA", 8000}},
       {"96", "120"},
       {{96, "PCMU", 8000}, {120, "VP8", 90000}},
       "PCMA/8/8000",
       kNone,
       "VP8/120/"},
      {"events named on the video line only",
       {"0"},
       {{0, "PCMU", 8000}},
       {"101", "120"},
       {{101, "telephone-event", 8000}, {120, "VP8", 90000}},
       "PCMU/0/8000",
       kNone,
       "VP8/120/"},
      {"VP8 named on the audio line as 100, which the video line lists bare",
       {"0", "100"},
       {{0, "PCMU", 8000}, {100, "VP8", 90000}},
       {"100"},
       {},
       "PCMU/0/8000",
       kNone,
       nullptr},
      {"96 SILK on the audio line, 96 VP8 on the video line",
       {"96", "101"},
       {{96, "SILK", 16000}, {101, "telephone-event", 8000}},
       {"96"},
       {{96, "VP8", 90000}},
       "SILK/96/16000",
       101,
       "VP8/96/"},
  };
  int n = 0;
  for (const bool caller : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(caller ? "answer: " : "offer: ") + c.what);
      const std::string callid = "other-line-" + std::to_string(++n);
      SessionDesProtocolInner sdp = wireoffer::AudioOffer("127.0.0.2", "20000", {});
      sdp.clear_audiomediaattribute();
      wireoffer::SetMediaLine(sdp, /*video=*/false, "20000", c.audioFormats, c.audioMaps);
      wireoffer::SetMediaLine(sdp, /*video=*/true, "20002", c.videoFormats, c.videoMaps);
      const size_t mark = engine_.media->calls().size();
      if (caller) {
        outgoing(callid, stOutRecv180WaitCTAnswer, /*callType=*/1);
        CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
        *answer.mutable_sdp() = sdp;
        push(answer);
        if (!c.audioCodec || !c.videoCodec) {
          expectEndedOnItsAnswer(callid);
          continue;
        }
      } else {
        CallEventDataInner invite = event(kInvite, callid);
        invite.set_calltype(1);
        *invite.mutable_sdp() = sdp;
        push(invite);
        engine_.machine->alertingCall(callid.c_str());
        engine_.machine->acceptCall(callid.c_str(), 1);
        ASSERT_TRUE(engine_.idle());
        push(event(kAck, callid));
        expectAnsweredAudio(c.audioCodec, c.events);
        const std::vector<Sent> answers = engine_.owner.sentEvents(kAnswer);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().event.sdp().videomediadesnameaddr().mediaport() == "0",
                  c.videoCodec == nullptr)
            << "declined";
      }
      ASSERT_EQ(engine_.state(callid), stVoipTalking);
      std::vector<std::string> media = engine_.media->calls();
      media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(mark));
      expectAgreedAudio(media, c.audioCodec, c.events);
      const bool video = std::any_of(media.begin(), media.end(), [&](const std::string& call) {
        return call.starts_with("ECMedia_set_send_codec_video(") && c.videoCodec &&
               call.find(std::string(",") + c.videoCodec) != std::string::npos;
      });
      EXPECT_EQ(video, c.videoCodec != nullptr);
      if (!c.videoCodec) {
        EXPECT_FALSE(AnyStartsWith(media, "ECMedia_set_send_codec_video("));
      }
      push(event(kBye, callid, caller ? "1001" : "1002", caller ? "1002" : "1001"));
      ASSERT_EQ(engine_.state(callid), -1);
    }
  }
}

// A setting of the agreed media that the engine refuses at the media start (the audio codec sent
// or heard under its number, the telephone events' number, the video codec sent or heard) ends
// the call towards the peer (a BYE) and reports it failed (171505), never answered: a call never
// runs on other settings than agreed, on either side.
TEST_F(CallMachineTest, ASettingTheEngineRefusesAtTheMediaStartEndsTheCall) {
  struct Case {
    const char* refused;
    bool video;
  };
  const Case cases[] = {
      {"ECMedia_set_send_codec_audio", false},
      {"ECMedia_set_receive_playloadType_audio", false},
      {"ECMedia_set_send_telephone_event_payload_type", false},
      {"ECMedia_set_send_codec_video", true},
      {"ECMedia_set_receive_codec_video", true},
  };
  int n = 0;
  for (const bool caller : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(caller ? "calling side, " : "called side, ") + c.refused);
      const std::string callid = "refused-" + std::to_string(++n);
      SessionDesProtocolInner sdp = wireoffer::AudioOffer(
          "127.0.0.2", "20000", {{97, "PCMU", 8000}, {101, "telephone-event", 8000}});
      if (c.video) wireoffer::SetMediaLine(sdp, /*video=*/true, "20002", {{100, "VP8", 90000}});
      const size_t mark = engine_.media->calls().size();
      if (caller) {
        outgoing(callid, stOutRecv180WaitCTAnswer, c.video ? 1 : 0);
        engine_.media->setResult(c.refused, -1);
        CallEventDataInner answer = event(kAnswer, callid, "1001", "1002");
        *answer.mutable_sdp() = sdp;
        push(answer);
      } else {
        CallEventDataInner invite = event(kInvite, callid);
        invite.set_calltype(c.video ? 1 : 0);
        *invite.mutable_sdp() = sdp;
        push(invite);
        engine_.machine->alertingCall(callid.c_str());
        engine_.machine->acceptCall(callid.c_str(), c.video ? 1 : 0);
        ASSERT_TRUE(engine_.idle());
        engine_.media->setResult(c.refused, -1);
        push(event(kAck, callid));
      }
      engine_.media->setResult(c.refused, 0);
      std::vector<std::string> media = engine_.media->calls();
      media.erase(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(mark));
      EXPECT_TRUE(AnyStartsWith(media, c.refused)) << "the setting was made";
      EXPECT_FALSE(AnyStartsWith(media, "ECMedia_audio_start_send"));
      EXPECT_EQ(engine_.owner.reportsStartingWith("released(" + callid + ","),
                std::vector<std::string>{"released(" + callid + ",171505)"});
      EXPECT_TRUE(engine_.owner.reportsStartingWith("answered(" + callid + ")").empty());
      std::vector<uint32_t> sent;
      for (const Sent& one : engine_.owner.sent()) {
        if (one.callid == callid) sent.push_back(one.event.callevent());
      }
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), kBye);
      if (engine_.state(callid) == stVoipTalking) {
        engine_.machine->releaseCall(callid.c_str(), 0);
        ASSERT_TRUE(engine_.idle());
      }
      EXPECT_EQ(engine_.state(callid), stContinueWaitBye200);
      push(caller ? event(kAnswer, callid, "1001", "1002") : event(kAnswer, callid));
      EXPECT_EQ(engine_.state(callid), -1);
    }
  }
}

TEST_F(CallMachineTest, VideoCallSettingsActOnTheRunningCall) {
  ECCallStateMachine& machine = *engine_.machine;
  void* const remote = reinterpret_cast<void*>(0x10);
  void* const local = reinterpret_cast<void*>(0x20);
  machine.setVideoView(remote, local);
  incoming("v", stVoipTalking, /*video=*/true);
  ASSERT_TRUE(engine_.media->fireFrameSize(0, 320, 240));
  // Applied on the call thread, never on the decoder's.
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.reportsStartingWith("videoRatio"),
            std::vector<std::string>{"videoRatio(v,320,240,0,)"});
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_receive_codec_video").back(),
            "ECMedia_set_receive_codec_video(0,VP8/120/320x240@15/161-80-241)");

  // The same camera and format only turns the frames; rotate 2 is 90 degrees.
  const size_t before = engine_.media->calls().size();
  EXPECT_EQ(machine.selectCamera(0, 0, 15, 2, false), 0);
  const std::vector<std::string> rotated = engine_.media->calls();
  EXPECT_EQ(std::vector<std::string>(rotated.begin() + static_cast<long>(before), rotated.end()),
            std::vector<std::string>{"ECMedia_set_rotate_captured_frames(0,90)"});
  // Forced, the camera is opened again and follows its own orientation with rotate 0.
  engine_.media->setOrientation(270);
  const size_t mark = engine_.media->calls().size();
  EXPECT_EQ(machine.selectCamera(0, 0, 15, 0, true), 0);
  std::vector<std::string> names;
  const std::vector<std::string> forced = engine_.media->calls();
  for (size_t i = mark; i < forced.size(); ++i) {
    names.push_back(forced[i].substr(0, forced[i].find('(')));
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ECMedia_get_capture_device", "ECMedia_stop_capture",
                       "ECMedia_allocate_capture_device", "ECMedia_connect_capture_device",
                       "ECMedia_getOrientation", "ECMedia_set_rotate_captured_frames",
                       "ECMedia_start_capture", "ECMedia_set_local_video_window",
                       "ECMedia_get_send_codec_video", "ECMedia_set_send_codec_video"}));
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_rotate_captured_frames").back(),
            "ECMedia_set_rotate_captured_frames(1,270)");

  EXPECT_EQ(machine.resetVideoView("v", remote, nullptr), 0);
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_stop_render").back(),
            "ECMedia_stop_render(0,-1)");
  machine.setNetworkType(1);
  machine.setNetworkType(5);  // still Wi-Fi: the calls are not told again
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_network_type").back(),
            "ECMedia_set_network_type(0,0,wifi)");
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_network_type").size(), 2u);

  EXPECT_EQ(machine.sendDTMF("none", '1'), kErrCallInvalidArgument);
  serphone::CallStatisticsInfo statistics;
  EXPECT_EQ(machine.getCallStatistics("none", false, &statistics), kErrCallInvalidArgument);
  EXPECT_EQ(machine.getCallStatistics("v", true, &statistics), 0);
  long long duration = 0;
  EXPECT_EQ(machine.getNetworkStatistic("none", &duration, nullptr, nullptr, nullptr, nullptr),
            kErrCallInvalidArgument);
}

TEST_F(CallMachineTest, EarlyAudioCallSendsOnlyOnceTheRingingGaveADestination) {
  outgoing("early", stOutSendInviteWaitCTAlerting, kCallTypeEarlyAudio);
  EXPECT_TRUE(engine_.media->callsStartingWith("ECMedia_audio_set_send_destination").empty());
  EXPECT_TRUE(engine_.media->callsStartingWith("ECMedia_audio_start_send").empty());
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_audio_start_playout").size(), 1u);
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_send_codec_audio"),
            std::vector<std::string>{"ECMedia_set_send_codec_audio(0,PCMU/0/8000)"});
  CallEventDataInner ringing = event(kRinging, "early", "1001", "1002");
  *ringing.mutable_sdp() = peerSdp();
  push(ringing);
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_audio_stop_playout").size(), 1u);
  EXPECT_EQ(
      engine_.media->callsStartingWith("ECMedia_audio_set_send_destination"),
      std::vector<std::string>{"ECMedia_audio_set_send_destination(0,20000,127.0.0.2,-1,20001)"});
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_set_send_codec_audio").back(),
            "ECMedia_set_send_codec_audio(0,SILK/113/16000)");
  EXPECT_EQ(engine_.media->callsStartingWith("ECMedia_audio_start_send").size(), 1u);
}

TEST(EnginelessCallLayer, AnOutgoingCallEndsWithTheInternalError) {
  RecordingCallOwner owner;
  ECCallStateMachine machine(owner, std::make_unique<EnginelessMediaInterface>());
  machine.startCallStateMachine();
  machine.makeCall("c", 0, "1002");
  ASSERT_TRUE(owner.awaitReport("released"));
  EXPECT_EQ(owner.reports(), std::vector<std::string>{"released(c,171505)"});
  EXPECT_TRUE(owner.sent().empty());
  CameraInfo* cameras = nullptr;
  EXPECT_EQ(machine.getCameraInfo(&cameras), 0);
}

// --- Two machines

class CallPairTest : public ::testing::Test {
 protected:
  CallPairTest() : caller_("1001"), callee_("1002") {
    caller_.owner.relayTo(callee_.machine.get());
    callee_.owner.relayTo(caller_.machine.get());
    callee_.media->refusePort(7078);
  }
  ~CallPairTest() override {
    caller_.machine->StopCallEventThread();
    callee_.machine->StopCallEventThread();
  }

  void answeredCall(int callType, int acceptType) {
    caller_.machine->makeCall("c", callType, "1002");
    ASSERT_TRUE(callee_.owner.awaitReport("incoming"));
    callee_.machine->alertingCall("c");
    ASSERT_TRUE(caller_.owner.awaitReport("alerting(c)"));
    callee_.machine->acceptCall("c", acceptType);
    ASSERT_TRUE(caller_.owner.awaitReport("answered(c)"));
    ASSERT_TRUE(callee_.owner.awaitReport("answered(c)"));
  }

  CallTestEngine caller_;
  CallTestEngine callee_;
};

TEST_F(CallPairTest, VoiceCallAgreesOnCodecsAndPorts) {
  answeredCall(0, 0);
  EXPECT_EQ(callee_.owner.reports()[0], "incoming(0,c,1001)");
  EXPECT_EQ(caller_.owner.reports(),
            (std::vector<std::string>{"proceeding(c)", "alerting(c)", "answered(c)"}));
  for (CallTestEngine* engine : {&caller_, &callee_}) {
    EXPECT_EQ(engine->mediaNamesFrom("ECMedia_set_dtmf_cb"), kVoiceStartOrder);
    EXPECT_EQ(engine->media->callsStartingWith("ECMedia_set_send_codec_audio"),
              std::vector<std::string>{"ECMedia_set_send_codec_audio(0,SILK/113/16000)"});
  }
  // Each sends to the other's bound port; the callee could not have 7078.
  EXPECT_EQ(
      caller_.media->callsStartingWith("ECMedia_audio_set_send_destination"),
      std::vector<std::string>{"ECMedia_audio_set_send_destination(0,9082,127.0.0.1,-1,9083)"});
  EXPECT_EQ(
      callee_.media->callsStartingWith("ECMedia_audio_set_send_destination"),
      std::vector<std::string>{"ECMedia_audio_set_send_destination(0,7078,127.0.0.1,-1,7079)"});
  caller_.machine->releaseCall("c", 0);
  ASSERT_TRUE(callee_.owner.awaitReport("released(c,0)"));
  ASSERT_TRUE(caller_.owner.awaitReport("released(c,0)"));
  ASSERT_TRUE(caller_.idle());
  EXPECT_EQ(caller_.state("c"), -1);
}

// An answer without video NACK: the caller asks for nothing again, and still shows no damaged
// picture (its channel is shielded, as every call's video channel is).
TEST_F(CallPairTest, ACallerWhoseAnswerHasNoVideoNackIsShieldedAllTheSame) {
  callee_.machine->setCodecNack(true, false);
  answeredCall(1, 1);
  EXPECT_TRUE(caller_.media->callsStartingWith("ECMedia_set_NACK_status_video").empty());
  EXPECT_EQ(caller_.media->callsStartingWith("ECMedia_set_shield_mosaic_video"),
            std::vector<std::string>{"ECMedia_set_shield_mosaic_video(0,1)"});
}

TEST_F(CallPairTest, VideoCallStartsVideoBeforeAudioAndSwitchesWithoutStoppingAudio) {
  answeredCall(1, 1);
  EXPECT_EQ(callee_.owner.reports()[0], "incoming(1,c,1001)");
  for (CallTestEngine* engine : {&caller_, &callee_}) {
    EXPECT_EQ(engine->mediaNamesFrom("ECMedia_set_dtmf_cb"), VideoCallStartOrder());
    EXPECT_EQ(
        engine->media->callsStartingWith("ECMedia_set_send_codec_video"),
        std::vector<std::string>{"ECMedia_set_send_codec_video(0,VP8/120/640x480@15/645-322-967)"});
    EXPECT_EQ(engine->media->callsStartingWith("ECMedia_set_NACK_status_video"),
              std::vector<std::string>{"ECMedia_set_NACK_status_video(0,1)"});
    EXPECT_EQ(engine->media->callsStartingWith("ECMedia_set_shield_mosaic_video"),
              std::vector<std::string>{"ECMedia_set_shield_mosaic_video(0,1)"});
  }

  EXPECT_EQ(caller_.machine->requestSwitchCallMediaType("c", 0), 0);
  ASSERT_TRUE(callee_.owner.awaitReport("switchRequest(c,0)"));
  EXPECT_EQ(callee_.machine->responseSwitchCallMediaType("c", 0), 0);
  ASSERT_TRUE(caller_.owner.awaitReport("switchResponse(c,0)"));
  for (CallTestEngine* engine : {&caller_, &callee_}) {
    ASSERT_TRUE(engine->idle());
    EXPECT_EQ(engine->media->callsStartingWith("ECMedia_stop_capture").size(), 1u)
        << "the camera is released when video stops";
  }
  EXPECT_EQ(caller_.machine->requestSwitchCallMediaType("c", 1), 0);
  ASSERT_TRUE(callee_.owner.awaitReport("switchRequest(c,1)"));
  EXPECT_EQ(callee_.machine->responseSwitchCallMediaType("c", 1), 0);
  ASSERT_TRUE(caller_.owner.awaitReport("switchResponse(c,1)"));
  for (CallTestEngine* engine : {&caller_, &callee_}) {
    ASSERT_TRUE(engine->idle());
    EXPECT_EQ(engine->media->callsStartingWith("ECMedia_video_start_send").size(), 2u);
    EXPECT_TRUE(engine->media->callsStartingWith("ECMedia_audio_stop").empty());
    EXPECT_EQ(engine->state("c"), stVoipTalking);
  }
  EXPECT_EQ(caller_.machine->requestSwitchCallMediaType("none", 1), kErrCallNoVideo);
}

TEST_F(CallPairTest, VideoDeclinedByTheCalleeTurnsTheCallIntoVoice) {
  answeredCall(1, 0);  // answered as a voice call
  EXPECT_EQ(callee_.owner.reports()[0], "incoming(1,c,1001)");
  const std::vector<Sent> answers = callee_.owner.sentEvents(kAnswer);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].event.sdp().videomediadesnameaddr().mediaport(), "0");
  for (CallTestEngine* engine : {&caller_, &callee_}) {
    EXPECT_TRUE(engine->media->callsStartingWith("ECMedia_allocate_capture_device").empty());
    EXPECT_TRUE(engine->media->callsStartingWith("ECMedia_video_start_send").empty());
  }
  EXPECT_EQ(caller_.media->callsStartingWith("ECMedia_delete_channel(0,video)").size(), 1u);
  EXPECT_EQ(caller_.machine->requestSwitchCallMediaType("c", 1), kErrCallNoVideo);
  EXPECT_EQ(caller_.machine->resetVideoView("c", nullptr, nullptr), kErrCallNoVideo);
  EXPECT_EQ(caller_.machine->resetVideoView("", nullptr, nullptr), kErrCallInvalidArgument);
}

TEST(CallPairWithoutCamera, AVideoCallToACalleeWithoutCameraRunsAsVoice) {
  CallTestEngine caller("1001");
  CallTestEngine callee("1002", /*camera=*/false);
  caller.owner.relayTo(callee.machine.get());
  callee.owner.relayTo(caller.machine.get());
  caller.machine->makeCall("c", 1, "1002");
  ASSERT_TRUE(callee.owner.awaitReport("incoming"));
  EXPECT_EQ(callee.owner.reports()[0], "incoming(0,c,1001)");
  callee.machine->alertingCall("c");
  callee.machine->acceptCall("c", 1);
  ASSERT_TRUE(caller.owner.awaitReport("answered(c)"));
  ASSERT_TRUE(callee.owner.awaitReport("answered(c)"));
  EXPECT_TRUE(callee.media->callsStartingWith("ECMedia_audio_create_channel(0,video)").empty());
  EXPECT_TRUE(caller.media->callsStartingWith("ECMedia_video_start_send").empty());
  caller.machine->StopCallEventThread();
  callee.machine->StopCallEventThread();
}

}  // namespace
