/*
 * Runs the manager inside a started device whose core is a fake that records calls with their
 * arguments as text and answers with codes set per function name. Tests place a call, move the
 * manual clock or fire a core callback, then compare the recorded arguments, the delegate's lines
 * and the state in ECShareData. That state is shared by the whole process, so tests set
 * runningType directly to play a meeting or an idle client. The fake names successful calls
 * callid-1, callid-2 and so on within a test.
 */
#include "engine/client/ECVoIPManagerImplement.h"

#include <gtest/gtest.h>

#include "engine/client/CallStatisticsInfo.h"
#include "engine/client/CameraDeviceInfo.h"
#include "engine/client/ECAudioConfig.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCallBackEntity.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/NetworkStatistic.h"
#include "engine/client/VoIPCallUserInfo.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIView.h"

// Covers the call manager against the fake core: its set-up of the core, placing a call (the
// refusals that come back as failed calls 0.5 seconds later, the caller data, a core failure),
// answering, rejecting and hanging up (the reason rule), DTMF, the call-back request, the camera
// check, and the settings and statistics read back from the core.

namespace {

using namespace std::chrono_literals;

class ECVoIPManagerTest : public FakeCoreDeviceTest {
 protected:
  // The base class has to prepare the fake core and the clock before device() starts, because the
  // manager configures the core as it is built.
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    platform::AVCaptureDevice::resetForTest();
    started_ = device();
    // Held by its concrete type, since setSelfName is not part of the ECVoIPManager interface.
    calls_ = started_->VoIPManagerImp;
    ASSERT_TRUE(calls_);
  }
  void TearDown() override {
    // The camera status and its counters are static, so they are reset here too, or they would
    // reach the next test.
    platform::AVCaptureDevice::resetForTest();
    FakeCoreDeviceTest::TearDown();
  }

  // Exactly the delay of a queued refusal; the clock is manual, so no real time passes.
  void afterHalfASecond() { clock_.advanceAndRun(500ms); }
  // Gives the arguments of the latest call of that function, or an empty list if there was none.
  // Tests that index the result rely on a call having been made.
  std::vector<std::string> argumentsOf(const std::string& function) {
    std::optional<FakeCore::Call> call = core_.lastCall(function);
    return call ? call->arguments : std::vector<std::string>();
  }
  // Builds the same millisecond text as makeCallWithType. The two agree because the manual clock
  // stands still between them.
  std::string timeText() {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              platform::Clock::current().date().time_since_epoch())
                              .count());
  }

  std::shared_ptr<ECDevice> started_;
  std::shared_ptr<ECVoIPManagerImplement> calls_;
};

TEST_F(ECVoIPManagerTest, StartUpMakesTheManagerAndConfiguresTheCoreOnce) {
  EXPECT_EQ(started_->VoIPManager, calls_);
  std::vector<std::string> order;
  // Picks out three functions and keeps their order, so other core calls made during start-up do
  // not disturb the comparison.
  for (const FakeCore::Call& call : core_.calls()) {
    if (call.function == "setCallOptionFlag" || call.function == "setCodecNack" ||
        call.function == "setAudioConfigEnabled") {
      std::string line = call.function;
      for (const std::string& argument : call.arguments) line += " " + argument;
      order.push_back(line);
    }
  }
  // Booleans are recorded as 1: the last line reads type 1, enabled, mode 4.
  EXPECT_EQ(order, (std::vector<std::string>{"setCallOptionFlag 1", "setCodecNack 1 1",
                                             "setAudioConfigEnabled 1 1 4"}));
}

// Stands outside the fixture, whose SetUp asserts that a manager exists.
TEST(ECVoIPManagerStartUp, NoManagerWithoutCallSupport) {
  platform::test::ScopedTemporaryHome home;
  platform::test::ScopedManualClock clock;
  FakeCore core;
  // Has to precede sharedInstance(), which decides at start-up whether to make the manager.
  core.setVoipEnabled(0);
  ECShareData::sharedInstance().resetForTest();
  std::shared_ptr<ECDevice> started = ECDevice::sharedInstance();
  EXPECT_EQ(started->VoIPManager, nullptr);
  EXPECT_EQ(started->VoIPManagerImp, nullptr);
  // The device is a singleton, so it is let go here while the fake core and clock still exist; the
  // shared state is reset after it.
  ECDevice::releaseSharedInstanceForTest();
  ECShareData::sharedInstance().resetForTest();
}

TEST_F(ECVoIPManagerTest, RefusedCallsArriveHalfASecondLaterAsFailedCalls) {
  constexpr const char* kNoVoice = "5.2.2.6#iOS#arm#voice=false#video=true#x";
  constexpr const char* kNoVideo = "5.2.2.6#iOS#arm#voice=true#video=false#x";
  // `running` is the runningType in force when the call is placed, `reason` the code expected in
  // the failed call.
  struct Case {
    const char* label;
    const char* version;
    int64_t callType;
    uint64_t running;
    int64_t reason;
  } cases[] = {
      {"no voice", kNoVoice, 0, 0, 170013},
      {"video call without video", kNoVideo, 1, 0, 170013},
      {"landing call without voice", kNoVoice, 2, 0, 170013},
      {"in a meeting", kNoVideo, 0, 2, 170486},
      {"in a meeting, no voice either", kNoVoice, 0, 2, 170486},
  };
  // The row "in a meeting" places a voice call on a core that has voice, so the meeting alone
  // refuses it. The last row has both causes and shows that the meeting's code wins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core_.setVersion(c.version);
    ECShareData::sharedInstance().runningType = c.running;
    // The delegate's lines pile up over the rows, so each row counts from where the last one
    // ended.
    const size_t before = delegate_->lines("onCallEvents").size();
    // Taken before the call; the returned id must be this very time text, as the core never named
    // the call.
    const std::string expected = timeText();
    const std::string callid = calls_->makeCallWithType(c.callType, "alice");
    EXPECT_EQ(callid, expected);
    EXPECT_EQ(delegate_->lines("onCallEvents").size(), before);  // never inside the call
    afterHalfASecond();
    ASSERT_EQ(delegate_->lines("onCallEvents").size(), before + 1);
    // The line holds the call id, the status 2 for failed and the reason.
    EXPECT_EQ(delegate_->lines("onCallEvents").back(),
              "onCallEvents " + callid + " 2 " + std::to_string(c.reason));
  }
  // None of the five rows got as far as the core, not even to hand over the caller data.
  EXPECT_TRUE(core_.callsOf("makeCall").empty());
  EXPECT_TRUE(core_.callsOf("setUserData").empty());
}

TEST_F(ECVoIPManagerTest, AVoiceCallGoesOnWithoutVideoAndARefusalWithoutDelegateIsSilent) {
  core_.setVersion("5.2.2.6#iOS#arm#voice=true#video=false#x");
  EXPECT_EQ(calls_->makeCallWithType(0, "alice"), "callid-1");

  // Takes the delegate away from the device; the fixture's own delegate_ stays and can show that
  // it heard nothing.
  started_->setDelegate({});
  // A video call on a core without video is refused, and the caller still gets an id.
  const std::string callid = calls_->makeCallWithType(1, "alice");
  EXPECT_FALSE(callid.empty());
  afterHalfASecond();
  EXPECT_TRUE(delegate_->lines("onCallEvents").empty());
}

TEST_F(ECVoIPManagerTest, PlacingSendsTheCallerDataAndKeepsTheCall) {
  EXPECT_EQ(calls_->makeCallWithType(0, "alice"), "callid-1");
  // Type 2 is the caller data; with no user information set, both fields are there but empty.
  EXPECT_EQ(argumentsOf("setUserData"), (std::vector<std::string>{"2", "tel=;nickname=;"}));
  EXPECT_EQ(argumentsOf("makeCall"), (std::vector<std::string>{"0", "alice"}));
  std::shared_ptr<ECCallBackBlock> record =
      ECShareData::sharedInstance().getVoIPCallBackOfCallId("callid-1");
  ASSERT_TRUE(record);
  // This form of any_cast throws when another type is stored, so it also proves the type that
  // hasCall depends on.
  auto call = std::any_cast<std::shared_ptr<VoIPCall>>(record->argv1);
  EXPECT_EQ(call->callee, "alice");
  EXPECT_EQ(call->callDirect, 0u);
  EXPECT_EQ(call->callStatus, 0u);
  // The mark must be stored as int64_t; a plain int would make this cast throw.
  EXPECT_EQ(std::any_cast<int64_t>(record->argv2), 1);
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);  // placing changes nothing

  VoIPCallUserInfo info;
  info.phoneNum = "13800000000";
  info.nickName = "Ann";
  // Given after the first call, so just the second call's caller data shows the new values.
  calls_->setVoipCallUserInfo(info);
  (void)calls_->makeCallWithType(1, "bob");
  EXPECT_EQ(argumentsOf("setUserData")[1], "tel=13800000000;nickname=Ann;");

  // No name adds a field: a nickname cannot make the call an invitation.
  calls_->setSelfName("x;confid=9");
  calls_->setSelfPhoneNumber("1;tel=2");
  (void)calls_->makeCallWithType(0, "bob");
  // The semicolons are gone but the rest stays: "1;tel=2" is sent as "1tel=2", and "x;confid=9" as
  // "xconfid=9".
  EXPECT_EQ(argumentsOf("setUserData")[1], "tel=1tel=2;nickname=xconfid=9;");
}

TEST_F(ECVoIPManagerTest, ACoreFailureIsAFailedCallWithTheCoresCode) {
  core_.setResult("makeCall", 171003);
  const std::string callid = calls_->makeCallWithType(0, "alice");
  // The fake writes no id when makeCall fails, so the returned id is empty.
  EXPECT_EQ(callid, "");
  afterHalfASecond();
  // The two spaces stand around the empty call id; the core's 171003 becomes the reason unchanged.
  EXPECT_EQ(delegate_->lines("onCallEvents"), (std::vector<std::string>{"onCallEvents  2 171003"}));
}

TEST_F(ECVoIPManagerTest, RejectAndReleaseSendBusyAsGivenAndEverythingElseAsDeclined) {
  // The two busy codes pass as given; the other rows, among them 0 and 999, have to arrive as
  // 175603.
  const struct {
    int64_t given;
    int64_t sent;
  } cases[] = {{175486, 175486}, {486, 486},    {0, 175603},     {1, 175603},
               {603, 175603},    {999, 175603}, {175603, 175603}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // A new call for each row, because releaseCall at the end of the row before removed the record
    // that rejectCall needs.
    const std::string callid = calls_->makeCallWithType(0, "alice");
    EXPECT_EQ(calls_->rejectCall(callid, c.given), 0);
    EXPECT_EQ(argumentsOf("releaseCall"),
              (std::vector<std::string>{callid, std::to_string(c.sent)}));
    // Works on the call just rejected, since a rejection leaves its record in place.
    EXPECT_EQ(calls_->releaseCall(callid, c.given), 0);
    EXPECT_EQ(argumentsOf("releaseCall")[1], std::to_string(c.sent));
  }
  const std::string callid = calls_->makeCallWithType(0, "alice");
  (void)calls_->releaseCall(callid);
  // The form without a reason sends the same code as a declined call.
  EXPECT_EQ(argumentsOf("releaseCall")[1], "175603");
}

TEST_F(ECVoIPManagerTest, RejectKeepsTheRecordAndReleaseRemovesIt) {
  ECShareData& share = ECShareData::sharedInstance();
  // An id without a record is answered locally, and the next line shows that the core heard
  // nothing.
  EXPECT_EQ(calls_->rejectCall("nothing", 486), -1);
  EXPECT_TRUE(core_.callsOf("releaseCall").empty());

  const std::string callid = calls_->makeCallWithType(0, "alice");
  share.runningType = 1;
  // Switched on by hand so that leaving the call flow can be seen to switch it off.
  UIDevice::currentDevice()->proximityMonitoringEnabled = true;
  // With a failing core the code comes back, yet the running type and the proximity sensor must be
  // reset all the same.
  core_.setResult("releaseCall", 171003);
  EXPECT_EQ(calls_->rejectCall(callid, 486), 171003);
  EXPECT_EQ(share.runningType, 0u);
  EXPECT_FALSE(UIDevice::currentDevice()->proximityMonitoringEnabled);
  EXPECT_TRUE(share.getVoIPCallBackOfCallId(callid));

  core_.setResult("releaseCall", 0);
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  // Releasing removes the record that the rejection left behind.
  EXPECT_FALSE(share.getVoIPCallBackOfCallId(callid));
}

TEST_F(ECVoIPManagerTest, AnsweringNeedsACallRecordAndNoMeeting) {
  ECShareData& share = ECShareData::sharedInstance();
  // Both forms answer -1 before a record exists; no meeting is running, so the missing record is
  // the cause.
  EXPECT_EQ(calls_->acceptCall("nothing"), -1);
  EXPECT_EQ(calls_->acceptCall("nothing", 1), -1);
  const std::string callid = calls_->makeCallWithType(0, "alice");
  // Now the record exists and the meeting is the cause, so the code changes to 170486.
  share.runningType = 2;
  EXPECT_EQ(calls_->acceptCall(callid), 170486);
  EXPECT_EQ(calls_->acceptCall(callid, 1), 170486);
  EXPECT_TRUE(core_.callsOf("acceptCall").empty());

  share.runningType = 0;
  EXPECT_EQ(calls_->acceptCall(callid), 0);
  // The form without a media type answers as voice, 0.
  EXPECT_EQ(argumentsOf("acceptCall"), (std::vector<std::string>{callid, "0"}));
  EXPECT_EQ(share.runningType, 1u);

  // Put back to idle so that a failed answer can be seen leaving it alone; the earlier success had
  // set it to 1.
  share.runningType = 0;
  core_.setResult("acceptCall", 171003);
  EXPECT_EQ(calls_->acceptCall(callid, 1), 171003);
  // Alerting went out even though the answer after it failed.
  EXPECT_EQ(argumentsOf("alertingCall"), std::vector<std::string>{callid});
  EXPECT_EQ(argumentsOf("acceptCall"), (std::vector<std::string>{callid, "1"}));
  EXPECT_EQ(share.runningType, 0u);
}

TEST_F(ECVoIPManagerTest, DtmfSendsTheFirstDigitOnly) {
  const std::string callid = calls_->makeCallWithType(0, "alice");
  EXPECT_EQ(calls_->sendDTMF(callid, "12"), 0);
  // The "2" of "12" is dropped, not sent in a second call.
  EXPECT_EQ(argumentsOf("sendDTMF"), (std::vector<std::string>{callid, "1"}));
  // Three refusals follow: an empty text, an unknown call and a running meeting. The count at the
  // end stays at the one digit sent before.
  EXPECT_EQ(calls_->sendDTMF(callid, ""), -1);
  EXPECT_EQ(calls_->sendDTMF("nothing", "1"), -1);
  ECShareData::sharedInstance().runningType = 2;
  EXPECT_EQ(calls_->sendDTMF(callid, "2"), -1);
  EXPECT_EQ(core_.callsOf("sendDTMF").size(), 1u);
}

TEST_F(ECVoIPManagerTest, CallBackRefusalsComeLaterAndAnAcceptedOneWaitsForItsAnswer) {
  std::vector<std::string> seen;
  // Writes each completion as "code description src>dest", so order and content can be compared in
  // one list.
  auto noting = [&seen](const ECError& error, const std::shared_ptr<ECCallBackEntity>& entity) {
    seen.push_back(std::to_string(error.errorCode) + " " + error.errorDescription + " " +
                   (entity ? entity->src + ">" + entity->dest : "none"));
  };
  auto entity = std::make_shared<ECCallBackEntity>();
  // The destination stays empty, so the request is refused before it reaches the core.
  entity->src = "1380";
  calls_->makeCallback(entity, noting);
  // The completion must not run inside makeCallback, even when the refusal is known at once.
  EXPECT_TRUE(seen.empty());
  afterHalfASecond();
  EXPECT_EQ(seen, std::vector<std::string>{"170002 主叫或被叫为空 1380>"});
  EXPECT_TRUE(core_.callsOf("makeCallback").empty());

  entity->dest = "1390";
  // Both numbers are set now, so this refusal comes from the core and carries its code.
  core_.setResult("makeCallback", 171003);
  calls_->makeCallback(entity, noting);
  afterHalfASecond();
  ASSERT_EQ(seen.size(), 2u);
  // Just the code is compared; the text after it is made by ECError.
  EXPECT_EQ(seen[1].substr(0, 7), "171003 ");

  core_.setResult("makeCallback", 0);
  calls_->makeCallback(entity, noting);
  // The two empty texts are the unset serial numbers; "(null)" and "0" are the fixed last
  // arguments of the core call.
  EXPECT_EQ(argumentsOf("makeCallback"),
            (std::vector<std::string>{"1380", "1390", "", "", "(null)", "0"}));
  // The number the fake gave this request; the answer has to carry it, as the waiting record is
  // stored under it.
  const unsigned int clientNo = core_.lastCall("makeCallback")->clientNo;
  fireAndDeliver(
      [clientNo](const ClientCallbackInterface& table) { table.onMakeCallBack(clientNo, 200); });
  // Lets the core's answer travel to the completion before the third entry is checked.
  settleAll();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], "200 " + ECError::errorWithCode(200).errorDescription + " 1380>1390");
  // The record is used once and is gone after the answer.
  EXPECT_FALSE(ECShareData::sharedInstance().getCallbackOfNSClientNo(clientNo));
}

TEST_F(ECVoIPManagerTest, ADeniedCameraShowsTheAlertAndTheCallGoesOn) {
  platform::AVCaptureDevice::setAuthorizationStatus(platform::AVCaptureDevice::kDenied);
  ECShareData::sharedInstance().isDisplayAuthWarn = false;
  // Checked with the warning off first: the denied status must not even be asked for.
  EXPECT_EQ(calls_->makeCallWithType(1, "alice"), "callid-1");
  EXPECT_EQ(platform::AVCaptureDevice::statusAsks(), 0);  // the warning is off

  ECShareData::sharedInstance().isDisplayAuthWarn = true;
  EXPECT_EQ(calls_->makeCallWithType(0, "alice"), "callid-2");
  EXPECT_EQ(platform::AVCaptureDevice::statusAsks(), 0);  // voice calls are not checked
  // The third call is the first that is a video call with the warning on, hence one question and
  // one alert. It still gets its id from the core.
  EXPECT_EQ(calls_->makeCallWithType(1, "alice"), "callid-3");
  EXPECT_EQ(platform::AVCaptureDevice::statusAsks(), 1);
  std::vector<std::shared_ptr<UIAlertView>> alerts = UIAlertView::visibleAlertViews();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title, "无法使用相机");
  EXPECT_EQ(alerts[0]->message, "请在“设置-隐私-相机”选项中允许【" +
                                    ECShareData::getBundleDisplayName() + "】访问你的相机");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
  // Closed so that the wait further down cannot be satisfied by this old alert.
  alerts[0]->dismissWithClickedButtonIndex(0, false);

  // Undecided and then refused: the alert comes on the main thread after the answer.
  platform::AVCaptureDevice::setAuthorizationStatus(platform::AVCaptureDevice::kNotDetermined);
  platform::AVCaptureDevice::setAccessAnswer(false);
  EXPECT_EQ(calls_->makeCallWithType(1, "alice"), "callid-4");
  EXPECT_EQ(platform::AVCaptureDevice::accessRequests(), 1);
  // The alert is posted to the main thread, so the loop has to turn until it shows.
  EXPECT_TRUE(pumpUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
  UIAlertView::visibleAlertViews()[0]->dismissWithClickedButtonIndex(0, false);
}

TEST_F(ECVoIPManagerTest, SettingsAndStatisticsComeFromTheCore) {
  EXPECT_EQ(calls_->getCameraInfo(), std::nullopt);  // no cameras: none, not an empty list
  // The first camera has two formats and the second has none, to cover both states of
  // capabilityArray.
  core_.setCameras({{"front", {{640, 480, 30}, {1280, 720, 15}}}, {"back", {}}});
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> cameras = calls_->getCameraInfo();
  ASSERT_TRUE(cameras);
  ASSERT_EQ(cameras->size(), 2u);
  EXPECT_EQ((*cameras)[0]->name, "front");
  ASSERT_TRUE((*cameras)[0]->capabilityArray);
  EXPECT_EQ((*cameras)[0]->capabilityArray->at(1)->width, 1280);
  EXPECT_EQ((*cameras)[0]->capabilityArray->at(1)->maxfps, 15);
  EXPECT_EQ((*cameras)[1]->index, 1);
  // A camera without formats has no array at all, not an empty one.
  EXPECT_FALSE((*cameras)[1]->capabilityArray);

  auto remote = std::make_shared<UIView>();
  EXPECT_EQ(calls_->setVideoView(remote.get(), nullptr), 0);
  // A positive and a negative failure code both have to come back as -1.
  core_.setResult("setVideoView", 171003);
  EXPECT_EQ(calls_->setVideoView(remote.get(), nullptr), -1);
  core_.setResult("setVideoView", -7);
  EXPECT_EQ(calls_->setVideoView(remote.get(), nullptr), -1);

  EXPECT_EQ(calls_->selectCamera(1, 0, 15, 90), 0);
  // The last "0" is the fixed false that selectCamera adds itself.
  EXPECT_EQ(argumentsOf("selectCamera"), (std::vector<std::string>{"1", "0", "15", "90", "0"}));
  calls_->setUserAgent("agent");
  // The user agent shares setUserData with the caller data but goes under type 1.
  EXPECT_EQ(argumentsOf("setUserData"), (std::vector<std::string>{"1", "agent"}));

  std::shared_ptr<ECAudioConfig> config = calls_->getAudioConfigEnabelWithType(2);
  ASSERT_TRUE(config);
  // The type is the one asked for; the mode 5 below comes from the fake.
  EXPECT_EQ(config->audioType, 2u);
  EXPECT_TRUE(config->enable);
  EXPECT_EQ(config->audioMode, 5);
  core_.setResult("getAudioConfigEnabled", 1);
  EXPECT_FALSE(calls_->getAudioConfigEnabelWithType(2));

  // Type 3 is neither audio nor 1, yet it is asked for as video: the core receives "1".
  std::shared_ptr<CallStatisticsInfo> statistics = calls_->getCallStatisticsWithCallid("c", 3);
  ASSERT_TRUE(statistics);
  EXPECT_EQ(argumentsOf("getCallStatistics"), (std::vector<std::string>{"c", "1"}));
  EXPECT_EQ(statistics->rlFractionLost, 1u);
  EXPECT_EQ(statistics->rlRttMs, 5);
  EXPECT_EQ(statistics->rlPacketsReceived, 9u);
  (void)calls_->getCallStatisticsWithCallid("c", 0);
  EXPECT_EQ(argumentsOf("getCallStatistics")[1], "0");

  std::shared_ptr<NetworkStatistic> traffic = calls_->getNetworkStatisticWithCallId("c");
  ASSERT_TRUE(traffic);
  // The first and the last of the five figures are checked; a shifted order would move 10 or 14 to
  // another field.
  EXPECT_EQ(traffic->duration, 10);
  EXPECT_EQ(traffic->rxBytes_wifi, 14);
  // An empty id gives null, and so does a running meeting below, although the fake would have
  // answered.
  EXPECT_FALSE(calls_->getNetworkStatisticWithCallId(""));
  ECShareData::sharedInstance().runningType = 2;
  EXPECT_FALSE(calls_->getNetworkStatisticWithCallId("c"));

  core_.setCurrentCall(std::nullopt);
  EXPECT_EQ(calls_->getCurrentCall(), std::nullopt);
  core_.setCurrentCall("c");
  EXPECT_EQ(calls_->getCurrentCall(), "c");
}

}  // namespace
