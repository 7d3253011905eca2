/*
 * Drives the device from the core's side: a test fires slots of the callback table, lets the parse
 * queue and main thread settle, then checks what came out. Results are read from four places: the
 * delegate's lines, the audio player's journal, the fake core's recorded calls and the shared
 * state. Outgoing calls start through the call manager, while incoming ones start with caller data
 * placed in the fake core. Time moves only when a test advances the manual clock, so delayed
 * releases and completions can be checked on both sides of their deadline.
 */
#include <gtest/gtest.h>

#include "engine/client/CallerData.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVAudioSession.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIView.h"

// Covers the call events against the fake core: the caller-data rule, an incoming call (ring,
// record, delegate, meeting invitations, a call during a meeting), the progress of an outgoing
// call (ring-back, ringing, answer), failures (busy and declined with the busy sound and the
// release 14 seconds later, other reasons), release, DTMF, media switch, the video size, the
// offline call id at login, and conference member video.

namespace {

using namespace std::chrono_literals;
using Journal = std::vector<std::string>;

// The table fixes the parsing rule: data is split at semicolons and a key counts only at the start
// of a piece. In "tel=1;nickname=x tel=5;" the second tel is part of the nickname, so tel stays 1.
// A confid makes the call a meeting. A missing conftype follows the call type, 0 giving 1 and 1
// giving 2, but one that is not a number gives 0, not the default.
TEST(CallerData, ReadsKeysAtTheStartOfEachPiece) {
  const struct {
    const char* label;
    const char* data;
    int64_t callType;
    const char* tel;
    const char* nickname;
    const char* confid;
    const char* dpname;
    int64_t conftype;
    bool meeting;
  } cases[] = {
      {"ordinary", "tel=138;nickname=Ann;", 0, "138", "Ann", "", "", 1, false},
      {"empty", "", 1, "", "", "", "", 2, false},
      {"invitation", "tel=1;nickname=A;confid=900;conftype=2;dpname=Room;", 0, "1", "A", "900",
       "Room", 2, true},
      {"video default", "confid=9;", 1, "", "", "9", "", 2, true},
      {"voice default", "confid=9;", 0, "", "", "9", "", 1, true},
      {"later piece wins", "tel=1;tel=2;nickname=a;nickname=b", 0, "2", "b", "", "", 1, false},
      {"key inside a nickname", "tel=1;nickname=x tel=5;", 0, "1", "x tel=5", "", "", 1, false},
      {"confid inside a nickname", "tel=;nickname=xconfid=9;", 0, "", "xconfid=9", "", "", 1,
       false},
      {"piece without a key", "hello;tel=3", 0, "3", "", "", "", 1, false},
      {"conftype not a number", "confid=1;conftype=x;", 1, "", "", "1", "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CallerData::Fields fields = CallerData::parse(c.data, c.callType);
    EXPECT_EQ(fields.tel, c.tel);
    EXPECT_EQ(fields.nickname, c.nickname);
    EXPECT_EQ(fields.confid, c.confid);
    EXPECT_EQ(fields.dpname, c.dpname);
    EXPECT_EQ(fields.conftype, c.conftype);
    EXPECT_EQ(fields.isMeeting, c.meeting);
  }
}

// Adds a started device and its call manager to the fake core setup. Both pointers belong to this
// class, so they are let go before the base's fake core and clock are destroyed.
class ECDeviceVoIPTest : public FakeCoreDeviceTest {
 protected:
  // The base setup must run first: it resets the shared data and installs the reachability maker
  // that the device should find when device() creates it. A missing call manager is a fatal
  // failure here, so the test body does not run with a null calls_.
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    platform::AVAudioPlayer::clearJournal();
    started_ = device();
    calls_ = started_->VoIPManagerImp;
    ASSERT_TRUE(calls_);
  }
  // The journal and the proximity switch belong to the process, not to the device, and would
  // otherwise carry over into the next test.
  void TearDown() override {
    platform::AVAudioPlayer::clearJournal();
    UIDevice::currentDevice()->proximityMonitoringEnabled = false;
    FakeCoreDeviceTest::TearDown();
  }

  void incoming(const std::string& callid, int callType, const std::string& callerData) {
    // The incoming slot carries just the type, call id and caller. The caller data has to be in
    // the core beforehand, because the engine fetches it with getUserData while handling the
    // event.
    core_.setIncomingUserData(callerData);
    fireAndDeliver([callid, callType](const ClientCallbackInterface& table) {
      table.onIncomingCallReceived(callType, callid.c_str(), "caller1");
    });
    // fireAndDeliver settles once; the extra rounds cover work that passes between the parse queue
    // and the main thread more than once.
    settleAll();
  }
  // The slot is a pointer to a data member that itself holds a function pointer, so one helper can
  // fire any callback that takes just a call id.
  void fireCallId(void (*ClientCallbackInterface::*slot)(const char*), const std::string& id) {
    fireAndDeliver([slot, id](const ClientCallbackInterface& table) { (table.*slot)(id.c_str()); });
    settleAll();
  }
  // One core callback reports both kinds of ending. The tests expect reason 0 to arrive as a
  // release (status 11) and another reason as a failure (status 2).
  void released(const std::string& callid, int reason) {
    fireAndDeliver([callid, reason](const ClientCallbackInterface& table) {
      table.onCallReleased(callid.c_str(), reason);
    });
    settleAll();
  }
  // Gives the whole history of speaker switches since the test began, "1" for on and "0" for off,
  // so an unwanted repeat shows up as an extra entry.
  std::vector<std::string> speaker() {
    std::vector<std::string> switched;
    for (const FakeCore::Call& call : core_.callsOf("enableLoudsSpeaker")) {
      switched.push_back(call.arguments[0]);
    }
    return switched;
  }
  bool proximity() { return UIDevice::currentDevice()->proximityMonitoringEnabled; }

  std::shared_ptr<ECDevice> started_;
  std::shared_ptr<ECVoIPManagerImplement> calls_;
};

TEST_F(ECDeviceVoIPTest, AnIncomingCallRingsUntilAnswered) {
  incoming("c1", 0, "tel=13800000000;nickname=Ann;");
  // The speaker switch is the last call the core sees, since it follows the start of the ring,
  // which itself waits for the delegate's answer.
  EXPECT_EQ(core_.calls().back().function, "enableLoudsSpeaker");
  EXPECT_EQ(core_.lastCall("alertingCall")->arguments, std::vector<std::string>{"c1"});
  EXPECT_EQ(core_.lastCall("getUserData")->arguments, (std::vector<std::string>{"2", "1024"}));
  EXPECT_EQ(delegate_->lines("onIncomingCallReceived"),
            std::vector<std::string>{"onIncomingCallReceived c1 caller1 13800000000 Ann 0"});
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ring.wav", "loops -1", "play ring.wav"}));
  EXPECT_EQ(speaker(), std::vector<std::string>{"1"});
  EXPECT_TRUE(proximity());
  EXPECT_TRUE(ECShareData::sharedInstance().getVoIPCallBackOfCallId("c1"));

  EXPECT_EQ(calls_->acceptCall("c1", 0), 0);
  // Accepting is what sets runningType to 1; the incoming event left it alone.
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 1u);
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ring.wav");
  // Exactly one "0" is expected here: the ring was stopped once.
  EXPECT_EQ(speaker(), (std::vector<std::string>{"1", "0"}));
  fireCallId(&ClientCallbackInterface::onCallAnswered, "c1");
  EXPECT_EQ(delegate_->lines("onCallEvents"), std::vector<std::string>{"onCallEvents c1 4 0"});

  released("c1", 0);
  EXPECT_EQ(delegate_->lines("onCallEvents").back(), "onCallEvents c1 11 0");
  EXPECT_FALSE(proximity());
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
  EXPECT_FALSE(ECShareData::sharedInstance().getVoIPCallBackOfCallId("c1"));
}

TEST_F(ECDeviceVoIPTest, TheDelegateNamesTheRingOrSilencesIt) {
  // An empty string is an answer and means silence, unlike no answer, which would play the bundled
  // ring. The call must still be recorded and later reported as answered.
  delegate_->setRing(std::string(""));
  incoming("c1", 0, "");
  EXPECT_TRUE(platform::AVAudioPlayer::journal().empty());
  EXPECT_TRUE(ECShareData::sharedInstance().getVoIPCallBackOfCallId("c1"));
  fireCallId(&ClientCallbackInterface::onCallAnswered, "c1");
  EXPECT_EQ(delegate_->lines("onCallEvents"), std::vector<std::string>{"onCallEvents c1 4 0"});

  delegate_->setRing(*ECDevice::getResourceBundlePath("busy.wav"));
  incoming("c2", 0, "");
  // The full journal can be compared because the silent first call wrote nothing to it.
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open busy.wav", "loops -1", "play busy.wav"}));

  // No delegate: the call is kept, nothing rings.
  started_->stopSound();
  // Cleared after the stop, which writes a line of its own; otherwise the check for an empty
  // journal would fail.
  platform::AVAudioPlayer::clearJournal();
  started_->setDelegate({});
  incoming("c3", 0, "");
  EXPECT_TRUE(platform::AVAudioPlayer::journal().empty());
  EXPECT_TRUE(ECShareData::sharedInstance().getVoIPCallBackOfCallId("c3"));
}

TEST_F(ECDeviceVoIPTest, AnInvitationReachesTheMeetingMethodWithItsData) {
  incoming("c1", 1, "tel=1;nickname=Ann;confid=900;dpname=Boss;");
  EXPECT_TRUE(delegate_->lines("onIncomingCallReceived").empty());
  ASSERT_EQ(delegate_->lines("onMeetingCallReceived").size(), 1u);
  const std::string line = delegate_->lines("onMeetingCallReceived")[0];
  // The delegate line ends in the dumped JSON, so the text from the first brace is parsed back.
  // Comparing parsed values keeps the test independent of key order.
  const nlohmann::json data = nlohmann::json::parse(line.substr(line.find('{')));
  // The data has no conftype, so the 2 comes from call type 1. "Boss" from dpname takes precedence
  // over the nickname "Ann".
  EXPECT_EQ(data, (nlohmann::json{{"ECMeetingDelegate_CallerAccount", "caller1"},
                                  {"ECMeetingDelegate_CallerPhone", "1"},
                                  {"ECMeetingDelegate_CallerName", "Boss"},
                                  {"ECMeetingDelegate_CallerConfId", "900"},
                                  {"ECMeetingDelegate_CallerConfType", 2}}));

  incoming("c2", 0, "tel=;nickname=x;confid=9;");  // an older caller's unsanitised nickname
  EXPECT_EQ(delegate_->lines("onMeetingCallReceived").size(), 2u);
  incoming("c3", 0, "tel=;nickname=xconfid=9;");  // what this engine sends for "x;confid=9"
  // The count stays at 2 because "xconfid=9" is one piece with the nickname key; the confid inside
  // it does not turn the call into a meeting.
  EXPECT_EQ(delegate_->lines("onMeetingCallReceived").size(), 2u);
  // The two spaces after caller1 are the empty tel.
  EXPECT_EQ(delegate_->lines("onIncomingCallReceived"),
            std::vector<std::string>{"onIncomingCallReceived c3 caller1  xconfid=9 0"});
}

TEST_F(ECDeviceVoIPTest, ACallDuringAMeetingIsOnlyAlertedToTheCore) {
  ECShareData& share = ECShareData::sharedInstance();
  // Puts the engine in a meeting directly, without running a join.
  share.runningType = 2;
  incoming("c1", 0, "tel=1;nickname=A;");
  EXPECT_EQ(core_.lastCall("alertingCall")->arguments, std::vector<std::string>{"c1"});
  EXPECT_TRUE(delegate_->lines("onIncomingCallReceived").empty());
  EXPECT_TRUE(platform::AVAudioPlayer::journal().empty());
  EXPECT_FALSE(share.getVoIPCallBackOfCallId("c1"));
  // The ignored call left no record, so the manager's methods refuse its id, each in its own way:
  // an error code, -1 or an empty result.
  EXPECT_EQ(calls_->acceptCall("c1"), 170486);
  EXPECT_EQ(calls_->sendDTMF("c1", "1"), -1);
  EXPECT_FALSE(calls_->getNetworkStatisticWithCallId("c1"));

  released("c1", 175603);  // the ignored call's failure leaves the meeting's guard alone
  EXPECT_EQ(share.runningType, 2u);
  released("c1", 0);
  EXPECT_EQ(share.runningType, 2u);
  EXPECT_TRUE(delegate_->lines("onCallEvents").empty());
}

TEST_F(ECDeviceVoIPTest, AnOutgoingCallHearsRingBackUntilAnswered) {
  const std::string callid = calls_->makeCallWithType(0, "alice");
  fireCallId(&ClientCallbackInterface::onCallProceeding, callid);
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ringback.wav", "loops -1", "play ringback.wav"}));
  EXPECT_EQ(platform::AVAudioSession::sharedInstance().category(),
            platform::AVAudioSession::kCategoryPlayAndRecord);
  EXPECT_EQ(platform::AVAudioSession::sharedInstance().categoryOptions(),
            platform::AVAudioSession::kCategoryOptionDefaultToSpeaker);
  EXPECT_EQ(speaker(), std::vector<std::string>{"1"});
  fireCallId(&ClientCallbackInterface::onCallAlerting, callid);
  // Three lines are the open, loops and play of the ring-back. A stop would make four, so this
  // shows that alerting does not end the sound for call type 0.
  EXPECT_EQ(platform::AVAudioPlayer::journal().size(), 3u);  // still ringing back
  fireCallId(&ClientCallbackInterface::onCallAnswered, callid);
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ringback.wav");
  EXPECT_EQ(speaker(), (std::vector<std::string>{"1", "0"}));
  EXPECT_TRUE(proximity());
  EXPECT_EQ(delegate_->lines("onCallEvents"),
            (std::vector<std::string>{"onCallEvents " + callid + " 0 0",
                                      "onCallEvents " + callid + " 1 0",
                                      "onCallEvents " + callid + " 4 0"}));

  // Hung up here: the core's own report of the end finds nothing to report.
  EXPECT_EQ(calls_->releaseCall(callid), 0);
  released(callid, 0);
  // Still the three earlier reports: with the record gone, the core's report has no call to hand
  // to the delegate.
  EXPECT_EQ(delegate_->lines("onCallEvents").size(), 3u);
  EXPECT_FALSE(proximity());
}

TEST_F(ECDeviceVoIPTest, ALandingCallStopsTheRingBackWhenThePhoneRings) {
  // Type 2 is the one call type for which alerting stops the ring-back; the test before this one
  // shows type 0 keeping it.
  const std::string callid = calls_->makeCallWithType(2, "13800000000");
  fireCallId(&ClientCallbackInterface::onCallProceeding, callid);
  fireCallId(&ClientCallbackInterface::onCallAlerting, callid);
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ringback.wav");
}

TEST_F(ECDeviceVoIPTest, BusyAndDeclinedPlayTheBusySoundAndReleaseFourteenSecondsLater) {
  for (int reason : {175486, 175603}) {
    SCOPED_TRACE(reason);
    // Each pass compares the whole journal, so the lines of the previous reason have to go first.
    platform::AVAudioPlayer::clearJournal();
    const std::string callid = calls_->makeCallWithType(0, "alice");
    fireCallId(&ClientCallbackInterface::onCallProceeding, callid);
    released(callid, reason);
    EXPECT_EQ(delegate_->lines("onCallEvents").back(),
              "onCallEvents " + callid + " 2 " + std::to_string(reason));
    // "loops 1" means the busy sound is heard twice. The ring-back is stopped before the busy file
    // is opened, because the failure event stops sound before doing anything else.
    EXPECT_EQ(platform::AVAudioPlayer::journal(),
              (Journal{"open ringback.wav", "loops -1", "play ringback.wav", "stop ringback.wav",
                       "open busy.wav", "loops 1", "play busy.wav"}));
    // The record has to outlive the failure report, or the release 14 seconds later would have
    // nothing to report.
    EXPECT_TRUE(ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid));
    // Stops one second short of the deadline: the last report is still the failure. One more
    // second makes 14 and brings status 11 with the same reason.
    clock_.advanceAndRun(13s);
    EXPECT_EQ(delegate_->lines("onCallEvents").back(),
              "onCallEvents " + callid + " 2 " + std::to_string(reason));
    clock_.advanceAndRun(1s);
    EXPECT_EQ(delegate_->lines("onCallEvents").back(),
              "onCallEvents " + callid + " 11 " + std::to_string(reason));
    // "finish" and not "stop" as the last line shows that the busy sound ran to its end before the
    // release.
    EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "finish busy.wav");
    EXPECT_FALSE(ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid));
  }
}

TEST_F(ECDeviceVoIPTest, OtherFailuresEndTheCallAtOnceAndSilently) {
  const std::string callid = calls_->makeCallWithType(0, "alice");
  // Set by hand so that the return to 0 below can be seen. No proceeding event is fired either, so
  // an empty journal means that this failure played nothing.
  ECShareData::sharedInstance().runningType = 1;
  released(callid, 171504);
  EXPECT_EQ(delegate_->lines("onCallEvents"),
            std::vector<std::string>{"onCallEvents " + callid + " 2 171504"});
  EXPECT_TRUE(platform::AVAudioPlayer::journal().empty());
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
  EXPECT_FALSE(ECShareData::sharedInstance().getVoIPCallBackOfCallId(callid));
  // Fifteen seconds is past the 14 of a busy release, so an unchanged count shows that none was
  // scheduled.
  clock_.advanceAndRun(15s);
  EXPECT_EQ(delegate_->lines("onCallEvents").size(), 1u);
}

TEST_F(ECDeviceVoIPTest, DigitsSwitchesAndVideoSizesReachTheDelegate) {
  // No call with these ids has been recorded; the events reach the delegate all the same.
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onDtmfReceived("c1", 0x23);
    table.onSwitchCallMediaTypeRequest("c1", 1);
    table.onSwitchCallMediaTypeResponse("c1", 0);
    table.onRemoteVideoRatio("conf", 640, 480, true, nullptr);
  });
  settleAll();
  // 0x23 is 35, the ASCII code of '#': the core sends a number and the delegate gets the character
  // as text.
  EXPECT_TRUE(delegate_->has("onReceiveFrom c1 #"));
  EXPECT_TRUE(delegate_->has("onSwitchCallMediaTypeRequest c1 1"));
  EXPECT_TRUE(delegate_->has("onSwitchCallMediaTypeResponse c1 0"));
  // The double space is the member, passed as a null pointer by the core and received as an empty
  // string.
  EXPECT_TRUE(delegate_->has("onCallVideoRatioChanged conf  1 640 480"));
}

TEST_F(ECDeviceVoIPTest, MemberVideoChecksItsArgumentsInOrder) {
  std::shared_ptr<ECMeetingManagerImplement> meetings = started_->meetingManagerImp;
  ASSERT_TRUE(meetings);
  auto view = std::make_shared<UIView>();
  std::vector<std::string> seen;
  auto noting = [&seen](const ECError& error, const std::string& meeting,
                        const std::string& member) {
    seen.push_back(std::to_string(error.errorCode) + " " + error.errorDescription + " " + meeting +
                   " " + member);
  };
  // The first call has everything wrong and each of the next three puts one more argument right,
  // so the errors reveal the order of the checks: meeting, member, view, port. The cancel has
  // neither view nor port to check.
  meetings->requestMemberVideoWithAccount("", nullptr, "", std::nullopt, 0, noting);
  meetings->requestMemberVideoWithAccount("", nullptr, "m", std::nullopt, 0, noting);
  meetings->requestMemberVideoWithAccount("a", nullptr, "m", std::nullopt, 0, noting);
  meetings->requestMemberVideoWithAccount("a", view.get(), "m", std::nullopt, 0, noting);
  meetings->cancelMemberVideoWithAccount("", "m", std::nullopt, noting);
  // Even argument errors are not reported from within the call; they arrive once the clock has
  // moved half a second.
  EXPECT_TRUE(seen.empty());
  clock_.advanceAndRun(500ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"170002 会议id为空  ", "170002 成员账号为空 m ",
                                            "170002 显示UIView为空 m a", "170002 视频端口为空 m a",
                                            "170002 成员账号为空 m "}));
  EXPECT_TRUE(core_.callsOf("requestMemberVideo").empty());
  EXPECT_TRUE(core_.callsOf("stopMemberVideo").empty());

  // Makes the core refuse the request itself. The error takes the same delayed road, and the
  // member comes back in the form sent to the core, with prefix and dollar sign.
  core_.setResult("requestMemberVideo", 171003);
  ECShareData::sharedInstance().appPrefix = "8001";
  meetings->requestMemberVideoWithAccount("bob", view.get(), "m", std::nullopt, 7, noting);
  clock_.advanceAndRun(500ms);
  EXPECT_EQ(seen.back(), "171003  m 8001$bob");
}

TEST_F(ECDeviceVoIPTest, MemberVideoAnswersCompleteTheirOwnRequests) {
  std::shared_ptr<ECMeetingManagerImplement> meetings = started_->meetingManagerImp;
  ECShareData& share = ECShareData::sharedInstance();
  share.appPrefix = "8001";
  auto view = std::make_shared<UIView>();
  std::vector<std::string> seen;
  auto noting = [&seen](const char* label) {
    return [&seen, label](const ECError& error, const std::string& meeting,
                          const std::string& member) {
      seen.push_back(std::string(label) + " " + std::to_string(error.errorCode) + " " + meeting +
                     " " + member);
    };
  };
  const std::string longNumber = "0123456789ABCDEFGHIJKLMNOPQRSTUV";  // 32 characters
  // The core is given 16 characters of the 32, from position 14: "EFGHIJKLMNOPQRST".
  const std::string shortNumber = longNumber.substr(14, 16);
  // This 16-character account begins with the prefix 8001 and goes out unchanged. The next one
  // begins the same way but has 15 characters, and goes out as "8001$800123456789012".
  meetings->requestMemberVideoWithAccount("8001234567890123", view.get(), longNumber, "pw", 5000,
                                          noting("first"));
  EXPECT_EQ(core_.lastCall("requestMemberVideo")->arguments,
            (std::vector<std::string>{shortNumber, "pw", "8001234567890123", "view", "5000"}));
  meetings->requestMemberVideoWithAccount("800123456789012", view.get(), longNumber, std::nullopt,
                                          5000, noting("second"));
  EXPECT_EQ(core_.lastCall("requestMemberVideo")->arguments[1], "");
  EXPECT_EQ(core_.lastCall("requestMemberVideo")->arguments[2], "8001$800123456789012");

  // The answers come in the opposite order to the requests, and the second request is answered
  // twice. Each completion must be found by its member account, since both share a meeting number,
  // and must run once.
  fireAndDeliver([shortNumber](const ClientCallbackInterface& table) {
    table.onRequestConferenceMemberVideo(0, shortNumber.c_str(), "8001$800123456789012");
    table.onRequestConferenceMemberVideo(0, shortNumber.c_str(), "8001$800123456789012");
    table.onRequestConferenceMemberVideo(175100, shortNumber.c_str(), "8001234567890123");
  });
  settleAll();
  // The completions get the long number back although the core answered with the short one. Code 0
  // from the core becomes 200, while 175100 passes through.
  EXPECT_EQ(seen, (std::vector<std::string>{"second 200 " + longNumber + " 8001$800123456789012",
                                            "first 175100 " + longNumber + " 8001234567890123"}));

  const std::string middle = "0123456789ABCDEFGHIJKL";  // 22 characters: 8 from position 14
  meetings->cancelMemberVideoWithAccount("bob", middle, std::nullopt, noting("cancel"));
  EXPECT_EQ(core_.lastCall("stopMemberVideo")->arguments,
            (std::vector<std::string>{"EFGHIJKL", "", "8001$bob"}));
  const std::string plain = "012345678901234567890";  // 21 characters: as given
  meetings->cancelMemberVideoWithAccount("bob", plain, std::nullopt, noting("plain"));
  EXPECT_EQ(core_.lastCall("stopMemberVideo")->arguments[0], plain);
  // A number sent as given needs no mapping back, so none is kept for it.
  EXPECT_FALSE(share.longMeetingDic.contains(plain));
  fireAndDeliver([plain](const ClientCallbackInterface& table) {
    table.onCancelConferenceMemberVideo(0, "EFGHIJKL", "8001$bob", nullptr);
    table.onCancelConferenceMemberVideo(0, plain.c_str(), "8001$bob", nullptr);
    table.onRequestConferenceMemberVideo(0, "never", "asked");
  });
  settleAll();
  // Two requests and two cancels make four; the last answer fired, for a meeting and member nobody
  // asked about, completes nothing.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], "cancel 200 " + middle + " 8001$bob");
  EXPECT_EQ(seen[3], "plain 200 " + plain + " 8001$bob");
}

TEST_F(ECDeviceVoIPTest, ACallMissedOfflineIsQueriedAtLogin) {
  // The delegate's answer must be in place before the login, because the engine asks for the call
  // id while handling the connect answer.
  delegate_->setOfflineCallId(std::string("missed-1"));
  ECLoginInfo info;
  info.username = "1001";
  info.appKey = "appkey";
  info.appToken = "apptoken";
  started_->login(info, [](const ECError&) {});
  // The offlinecall entry in the connect answer leads the engine to ask the delegate for the
  // missed call's id, which then goes to the core unchanged as the query.
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onConnect(1, 200, R"({"offlinecall":1})");
  });
  settleAll();
  EXPECT_TRUE(delegate_->has("onGetOfflineCallId"));
  ASSERT_TRUE(core_.lastCall("queryOfflineCall"));
  EXPECT_EQ(core_.lastCall("queryOfflineCall")->arguments, std::vector<std::string>{"missed-1"});
}

}  // namespace
