#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/ChatRoom/ContactDetailViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/ChatRoom/VideoViewController.h"
#include "app/ChatRoom/VoipCallController.h"
#include "app/ChatRoom/VoipIncomingViewController.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "servicecore/source/testsupport/WireOffer.h"
#include "testing/connector/WireClient.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/VoiceCallEndToEnd.h"
#include "tests/calls/VoiceCallMeasures.h"

// Voice calls through the application's call screens: 1001 is the device here over the real core
// and voice engine, its call events handled by the application's engine delegate, which shows the
// incoming call screen; its calls are placed from a contact's screen. 1002 is call_peer --media.
// Covers a call that comes, or is placed, right after a cancelled one: the new call's screen
// shows, the call is answered and carries audio both ways. And a call whose answer has no codec
// of this side's: hung up towards the peer, its screen says the call failed.

namespace {

using platform::media::VirtualAudioDevice;
using platform::uikit::TestUser;

// The screens the application makes for calls.
class ApplicationCallScreens : public IncomingCallScreens {
 public:
  std::shared_ptr<UIViewController> makeVideoViewController(const std::string& callerName,
                                                            const std::string& voipNo,
                                                            int callstatus,
                                                            const std::string& callID) override {
    auto screen = std::make_shared<VideoViewController>(callerName, voipNo, callstatus);
    if (callstatus == kVideoCallIncoming) screen->setCallID(callID);
    return screen;
  }
  std::shared_ptr<UIViewController> makeVoipIncomingViewController(const std::string& name,
                                                                   const std::string& phoneNO,
                                                                   const std::string& callID,
                                                                   const std::string& contactVoip,
                                                                   int status) override {
    auto screen = std::make_shared<VoipIncomingViewController>(name, phoneNO, callID);
    screen->setContactVoip(contactVoip);
    screen->setStatus(status);
    return screen;
  }
  std::shared_ptr<UIViewController> makeVoipCallController(const std::string& callerName,
                                                           const std::string& callerNo,
                                                           const std::string& voipNo,
                                                           int callType) override {
    return std::make_shared<VoipCallController>(callerName, callerNo, voipNo, callType);
  }
};

// The test's lines of the call events, which then reach the application's engine delegate.
class ApplicationDelegate : public voicecall::VoiceCallDelegate {
 public:
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller,
                                                    const std::string& phone,
                                                    const std::string& name,
                                                    int64_t callType) override {
    VoiceCallDelegate::onIncomingCallReceived(callid, caller, phone, name, callType);
    return DeviceDelegateHelper::sharedInstance()->onIncomingCallReceived(callid, caller, phone,
                                                                          name, callType);
  }
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override {
    VoiceCallDelegate::onCallEvents(call);
    DeviceDelegateHelper::sharedInstance()->onCallEvents(call);
  }
};

class CallScreensEndToEnd : public voicecall::VoiceCallEndToEnd {
 protected:
  CallScreensEndToEnd() { delegate_ = std::make_shared<ApplicationDelegate>(); }

  void SetUp() override {
    VoiceCallEndToEnd::SetUp();
    DemoGlobalClass::sharedInstance().isCallBusy = false;
    IncomingCallScreens::install(std::make_shared<ApplicationCallScreens>());
    contact_ = std::make_shared<ContactDetailViewController>();
    contact_->setDict({nullptr, "1002", "1002"});
    navigation_ = std::make_shared<UINavigationController>(contact_);
    window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    if (auto shown = navigation_->presentedViewController()) {
      navigation_->dismissViewControllerAnimated(false);
    }
    window_.reset();
    navigation_.reset();
    contact_.reset();
    IncomingCallScreens::install(nullptr);
    DemoGlobalClass::sharedInstance().isCallBusy = false;
    VoiceCallEndToEnd::TearDown();
  }

  // Both sides send a steady tone: 440 Hz here, 660 Hz at the peer.
  void startWithTones() {
    start();
    if (HasFatalFailure()) return;
    steadyTones();
    VirtualAudioDevice::shared().setSine(440, callaudio::kToneAmplitude);
    ASSERT_TRUE(ask("mic tone 660"));
  }

  // The screen shown over the contact once it is of type `Screen` and its call is `callid`.
  template <class Screen>
  std::shared_ptr<Screen> screenOf(const std::string& callid) {
    std::shared_ptr<Screen> found;
    pumpUntil([&] {
      found = std::dynamic_pointer_cast<Screen>(navigation_->presentedViewController());
      return found && found->callID() == callid;
    });
    return found && found->callID() == callid ? found : nullptr;
  }
  // The outgoing call screen shown over the contact once its call is not `previous`.
  std::shared_ptr<VoipCallController> callingScreenAfter(const std::string& previous) {
    std::shared_ptr<VoipCallController> found;
    pumpUntil([&] {
      found = std::dynamic_pointer_cast<VoipCallController>(navigation_->presentedViewController());
      return found && !found->callid().empty() && found->callid() != previous;
    });
    return found && found->callid() != previous ? found : nullptr;
  }
  // A call the peer places to 1001; its id.
  std::string peerCalls() { return answer("call 0 1001", "callid"); }

  // Three seconds after the answer each side plays the other's tone.
  void expectAudioBothWays(const char* call) {
    SCOPED_TRACE(call);
    VirtualAudioDevice& device = VirtualAudioDevice::shared();
    const uint64_t answered = device.playedCount();
    ASSERT_TRUE(device.waitForPlayed(answered + 3 * callaudio::kDeviceRateHz, kPatience));
    voicecall::ExpectPitch(
        playedHere().from(answered + callaudio::kDeviceRateHz, device.playedCount()), 660, "here");
    const voicecall::Played there = playedThere();
    voicecall::ExpectPitch(there.from(there.end() - 2 * callaudio::kDeviceRateHz, there.end()), 440,
                           "at the peer");
  }

  std::shared_ptr<ContactDetailViewController> contact_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UIWindow> window_;
};

// The peer calls, cancels while it rings here and calls again a moment later, while the
// cancelled call's screen still says it ended: the new call's screen shows, rings and answers.
TEST_F(CallScreensEndToEnd, ACallRightAfterTheCallersCancelShowsItsScreenAndIsAnswered) {
  startWithTones();
  for (const auto gap : {std::chrono::milliseconds(200), std::chrono::milliseconds(500)}) {
    SCOPED_TRACE(std::to_string(gap.count()) + " ms after the cancel");
    const std::string cancelled = peerCalls();
    ASSERT_TRUE(screenOf<VoipIncomingViewController>(cancelled));
    ASSERT_TRUE(ask("release " + cancelled + " 0"));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(heard("event " + cancelled + " 11"));
    // The scenario's own pause: the peer's next call comes `gap` after its cancel (later only
    // when the cancel took longer to be seen here), within the cancelled screen's closing second.
    pumpUntil([&] { return std::chrono::steady_clock::now() - sent >= gap; }, gap);

    const std::string next = peerCalls();
    std::shared_ptr<VoipIncomingViewController> ringing =
        screenOf<VoipIncomingViewController>(next);
    ASSERT_TRUE(ringing) << "no screen for the call that came after the cancel";
    ASSERT_TRUE(peerEvent("status " + next + " 1 "));
    ASSERT_TRUE(TestUser::tap(*ringing->answerButton()));
    ASSERT_TRUE(heard("event " + next + " 4 0"));
    ASSERT_TRUE(peerEvent("status " + next + " 4 "));
    ASSERT_NO_FATAL_FAILURE(expectAudioBothWays(next.c_str()));

    ASSERT_TRUE(TestUser::tap(*ringing->hangUpButton()));
    ASSERT_TRUE(peerEvent("status " + next + " 11 "));
    ASSERT_TRUE(pumpUntil([&] { return navigation_->presentedViewController() == nullptr; }));
    EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  }
}

// The user hangs up a call the peer rings for and calls again at once, while the hung-up call's
// screen still says so: the first call is cancelled at the peer, the new one is placed from a
// screen of its own, rings, is answered and carries audio both ways.
TEST_F(CallScreensEndToEnd, ACallPlacedAtOnceAfterTheUsersCancelGoesOut) {
  startWithTones();
  contact_->voipVoiceCall();
  std::shared_ptr<VoipCallController> cancelling = callingScreenAfter("");
  ASSERT_TRUE(cancelling);
  const std::string cancelled = cancelling->callid();
  ASSERT_TRUE(peerEvent("incoming " + cancelled + " 1001 "));
  ASSERT_TRUE(pumpUntil(
      [&] { return cancelling->realTimeStatusLabel()->text() == VoipCallController::kAlerting; }));

  ASSERT_TRUE(TestUser::tap(*cancelling->hangUpButton()));
  contact_->voipVoiceCall();
  std::shared_ptr<VoipCallController> calling = callingScreenAfter(cancelled);
  ASSERT_TRUE(calling) << "no screen for the call placed after the cancel";
  const std::string next = calling->callid();
  ASSERT_TRUE(peerEvent("status " + cancelled + " 11 "));
  ASSERT_TRUE(peerEvent("incoming " + next + " 1001 "));
  ASSERT_TRUE(pumpUntil(
      [&] { return calling->realTimeStatusLabel()->text() == VoipCallController::kAlerting; }));
  ASSERT_TRUE(ask("accept " + next + " 0"));
  ASSERT_TRUE(pumpUntil([&] { return calling->clockRunning(); }));
  ASSERT_NO_FATAL_FAILURE(expectAudioBothWays(next.c_str()));

  ASSERT_TRUE(TestUser::tap(*calling->hangUpButton()));
  ASSERT_TRUE(peerEvent("status " + next + " 11 "));
  ASSERT_TRUE(pumpUntil([&] { return navigation_->presentedViewController() == nullptr; }));
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
}

// The user calls 1002 from the contact's screen and a bare client answers it with no codec this
// side offered: the call never connects silent and never ends unheard. The answer is acknowledged,
// the call hung up towards the peer (a BYE), and the call screen says the call failed.
TEST_F(CallScreensEndToEnd, AnAnswerWithNoCodecOfThisSideEndsWithAByeAndTheScreenSaysSo) {
  startHere();
  testbed::WireClient callee(server_.port());
  ASSERT_EQ(callee.login(kAppKey, kAppToken, "1002")->protoerrorcode(), 200u);
  contact_->voipVoiceCall();
  std::shared_ptr<VoipCallController> calling = callingScreenAfter("");
  ASSERT_TRUE(calling);
  const std::string callid = calling->callid();
  CallEventDataInner reply = takeEvent(callee, callid, wireoffer::kInvite);
  ASSERT_EQ(reply.callid(), callid) << "no invite";
  reply.clear_sdp();
  reply.set_callevent(wireoffer::kRinging);
  callee.request(kMsgTypeCallEventData, reply);
  ASSERT_TRUE(pumpUntil(
      [&] { return calling->realTimeStatusLabel()->text() == VoipCallController::kAlerting; }));
  reply.set_callevent(wireoffer::kAnswer);
  *reply.mutable_sdp() = wireoffer::AudioOffer("127.0.0.1", "40000", {{50, "FOO", 8000}});
  callee.request(kMsgTypeCallEventData, reply);

  EXPECT_EQ(takeEvent(callee, callid, wireoffer::kAck).callid(), callid) << "no ACK";
  CallEventDataInner bye = takeEvent(callee, callid, wireoffer::kBye);
  EXPECT_EQ(bye.callid(), callid) << "no BYE: the peer would stay in the call";
  EXPECT_TRUE(pumpUntil([&] { return calling->realTimeStatusLabel()->text() == "呼叫失败"; }))
      << calling->realTimeStatusLabel()->text();
  EXPECT_FALSE(calling->clockRunning());
  bye.set_callevent(wireoffer::kAnswer);
  callee.request(kMsgTypeCallEventData, bye);
  EXPECT_TRUE(pumpUntil([&] { return navigation_->presentedViewController() == nullptr; }));
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
}

}  // namespace
