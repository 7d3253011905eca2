// The voice call screen on the manual clock with a recording call manager: placing each kind of
// call, the status table, failures, the clock, keypad, mute, hands-free, hang-up, closing once
// and the busy flag.

#include "app/ChatRoom/VoipCallController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "engine/client/ECCallBackEntity.h"
#include "engine/client/ECError.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The call manager with a mute state, a loudspeaker that may refuse, a chosen call id and the
// call-back's completion kept.
class VoipCallScreenManager : public chatroom::test::RecordingVoIPManager {
 public:
  // The base class records the call, but its return value is dropped in favour of nextCallid, so a
  // test decides the id and an empty one stands for a call that was not placed.
  std::string makeCallWithType(int64_t callType, const std::string& called) override {
    RecordingVoIPManager::makeCallWithType(callType, called);
    return nextCallid;
  }
  // The state is kept as well as recorded, so that getMuteStatus answers with what was last set
  // and the screen's mute button has an engine state to follow.
  int64_t setMute(bool on) override {
    muted = on;
    return RecordingVoIPManager::setMute(on);
  }
  bool getMuteStatus() override { return muted; }
  int64_t enableLoudsSpeaker(bool enable) override {
    RecordingVoIPManager::enableLoudsSpeaker(enable);
    return loudspeakerResult;
  }
  // The base gets a copy before the completion is moved into the field; moving first would hand it
  // a moved-from function. The completion is not run here: the test runs it when it wants the
  // answer to arrive.
  void makeCallback(const std::shared_ptr<ECCallBackEntity>& entity,
                    CallBackCompletion completion) override {
    RecordingVoIPManager::makeCallback(entity, completion);
    callBackEntity = entity;
    callBackCompletion = std::move(completion);
  }

  // Set it before open(), because the call is placed while the view loads.
  std::string nextCallid = "call-1";
  bool muted = false;
  // 0 accepts the switch; another value, such as 170000, refuses it.
  int64_t loudspeakerResult = 0;
  std::shared_ptr<ECCallBackEntity> callBackEntity;
  CallBackCompletion callBackCompletion;
};

// Stacks the call screen on a chat screen that is itself presented by the root. A second dismissal
// by the call screen would take the chat away, which the tests detect by asking the root what it
// presents.
class VoipCallControllerTest : public chatroom::test::ChatScreenTest {
 protected:
  // The base class goes first, as the device and window used below come from it. The busy flag
  // lives in a shared instance and would otherwise carry over from one test to the next.
  void SetUp() override {
    ChatScreenTest::SetUp();
    device()->VoIPManager = voip;
    DemoGlobalClass::sharedInstance().isCallBusy = false;
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    chat = std::make_shared<UIViewController>();
    root->presentViewController(chat, /*animated=*/false);
    run(milliseconds(10));
  }
  // The flag is reset last because destroying the screen runs clearBusy, which may change it. The
  // screen also goes while the device still has its manager.
  void dropScreens() override {
    screen.reset();
    chat.reset();
    root.reset();
    device()->VoIPManager = nullptr;
    DemoGlobalClass::sharedInstance().isCallBusy = false;
  }

  // The two numbers differ, so the recorded line tells which one was dialled. loadViewIfNeeded
  // makes sure that the call has been placed by the time this returns, whatever the presentation
  // has done so far.
  std::shared_ptr<VoipCallController> open(int64_t type) {
    screen = std::make_shared<VoipCallController>("Bob", "2001", "13800000000", type);
    chat->presentViewController(screen, /*animated=*/true);
    screen->loadViewIfNeeded();
    run(milliseconds(10));
    return screen;
  }
  // Builds the event without posting it, so that a test can also hand it straight to onCallEvents.
  static std::shared_ptr<VoIPCall> callEvent(const std::string& callid, uint64_t status,
                                             int64_t reason) {
    auto call = std::make_shared<VoIPCall>();
    call->callID = callid;
    call->callStatus = status;
    call->reason = reason;
    return call;
  }
  // Posting through the notification centre tests the subscription as well as the handler. The
  // clock then moves by 1 ms, which lets zero-delay timers come due.
  void event(const std::string& callid, uint64_t status, int64_t reason = 0) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kCallEvent, callEvent(callid, status, reason));
    run(milliseconds(1));
  }
  void run(platform::Clock::Duration span) { clock.advanceAndRun(span); }
  std::string status() const { return screen->realTimeStatusLabel()->text(); }
  // Asks the presenter rather than the screen, so it checks the dismissal itself and not the
  // screen's own flags.
  bool shown() const { return chat->presentedViewController() == screen; }
  std::vector<std::string> lines() const { return voip->lines(); }

  // Declared before the screens so that it outlives them: members are destroyed in reverse order.
  platform::test::ScopedManualClock clock;
  std::shared_ptr<VoipCallScreenManager> voip = std::make_shared<VoipCallScreenManager>();
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UIViewController> chat;
  std::shared_ptr<VoipCallController> screen;
};

TEST_F(VoipCallControllerTest, StatusesOfItsOwnCallAndTheClock) {
  open(1);
  // The screen's type 1 reaches the engine as type 0 with the first number. The loudspeaker line
  // comes before it because the constructor sends it.
  EXPECT_EQ(lines(), (std::vector<std::string>{"enableLoudsSpeaker 0", "makeCall 0 2001"}));
  EXPECT_EQ(status(), VoipCallController::kConnecting);

  event("call-1", 0);
  EXPECT_EQ(status(), "呼叫中...");
  EXPECT_FALSE(screen->muteButton()->isHidden());
  EXPECT_FALSE(screen->muteButton()->isEnabled());
  event("call-1", 1);
  EXPECT_EQ(status(), "等待对方接听");
  EXPECT_EQ(lines().back(), "enableLoudsSpeaker 0");
  event("call-2", 4);  // another call's event changes nothing
  // Statuses 3 and 7 carry the right call id but have no case in the switch, so the text stays.
  event("call-1", 3);
  event("call-1", 7);
  EXPECT_EQ(status(), "等待对方接听");
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  event("call-1", 10);
  EXPECT_EQ(status(), "呼叫被转移...");

  event("call-1", 4);
  EXPECT_EQ(status(), "00:01");  // fired at once
  EXPECT_TRUE(DemoGlobalClass::sharedInstance().isCallBusy);
  EXPECT_TRUE(screen->muteButton()->isEnabled());
  EXPECT_TRUE(screen->handfreeButton()->isEnabled());
  run(seconds(1));
  EXPECT_EQ(status(), "00:02");
  event("call-1", 4);  // no second timer: the clock keeps its count and pace
  EXPECT_EQ(status(), "00:00");
  run(seconds(1));
  EXPECT_EQ(status(), "00:03");
  // The count was 3, and 60 more ticks make 63 seconds, shown as 01:03. The hours are left out
  // while they are zero.
  run(seconds(60));
  EXPECT_EQ(status(), "01:03");

  event("call-1", 11);
  EXPECT_EQ(status(), "正在挂机...");
  EXPECT_FALSE(screen->clockRunning());
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  run(milliseconds(1));
  EXPECT_FALSE(shown());
  EXPECT_EQ(root->presentedViewController(), chat);  // the chat beneath stays
}

// Each row sets the clock and makes one tick by hand. From 0:59:59 the carry passes through
// seconds and minutes to 01:00:00; from 23:59:59 all three wrap to zero and the hours disappear
// again, giving 00:00.
TEST_F(VoipCallControllerTest, ClockRollsOverHoursAndTheDay) {
  open(1);
  struct Row {
    int h, m, s;
    const char* shown;
  };
  for (const Row& row : {Row{0, 0, 0, "00:01"}, Row{0, 59, 59, "01:00:00"},
                         Row{1, 0, 59, "01:01:00"}, Row{23, 59, 59, "00:00"}}) {
    screen->setClockForTest(row.h, row.m, row.s);
    screen->updateRealtimeLabel();
    EXPECT_EQ(status(), row.shown);
  }
}

TEST_F(VoipCallControllerTest, FailureTextsInTheirOrderAndTheCloseAfterThreeSeconds) {
  const std::vector<std::pair<int64_t, std::string>> table = {
      {175001, "网络不给力"},
      {175486, "您拨叫的用户正忙，请稍后再拨"},
      {175603, "您拨叫的用户正忙，请稍后再拨"},
      {175404, "对方不在线"},
      {175409, "呼叫超时"},
      {170013, "该版本不支持此功能"},
      {170014, "对方版本不支持音频"},
      {171506, "当前无网络，请检查网络情况"},
      {175999, "呼叫失败"},
  };
  // 175999 has no line of its own in failureText, so it checks the general text at the end.
  for (const auto& [reason, text] : table) EXPECT_EQ(VoipCallController::failureText(reason), text);

  open(1);
  // Set by hand, since this call was never answered; without it the check that the failure clears
  // the flag would pass for nothing.
  DemoGlobalClass::sharedInstance().isCallBusy = true;
  event("call-1", 2, 175404);
  EXPECT_EQ(status(), "对方不在线");
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  EXPECT_TRUE(screen->functionAreaView()->isHidden());
  EXPECT_TRUE(screen->muteButton()->isHidden());
  // With the event's own 1 ms this makes 2901 ms, just short of the three seconds; the next 200 ms
  // pass them.
  run(milliseconds(2900));
  EXPECT_TRUE(shown());
  run(milliseconds(200));
  EXPECT_FALSE(shown());
}

// A type 0 call dials the second number with engine type 2. Ten seconds is well beyond the
// three-second close, so a screen still shown proves that a busy failure started no timer. The
// release event then closes it.
TEST_F(VoipCallControllerTest, BusyFailureWaitsForTheReleaseOrTheUser) {
  open(0);
  EXPECT_EQ(lines().back(), "makeCall 2 13800000000");
  event("call-1", 2, 175486);
  EXPECT_EQ(status(), "您拨叫的用户正忙，请稍后再拨");
  run(seconds(10));
  EXPECT_TRUE(shown());
  event("call-1", 11);
  run(milliseconds(1));
  EXPECT_FALSE(shown());
}

TEST_F(VoipCallControllerTest, UnplacedCallWaitsForTheHangUp) {
  voip->nextCallid = "";
  open(1);
  EXPECT_EQ(status(), "对方不在线或网络不给力");
  EXPECT_TRUE(screen->functionAreaView()->isHidden());
  EXPECT_TRUE(screen->handfreeButton()->isHidden());
  EXPECT_FALSE(screen->hangUpButton()->isHidden());
  // The empty id equals the screen's own empty callid_, so only the separate empty check rejects
  // it. Were it accepted, the text would change and the screen would close within the ten seconds.
  event("", 2, 175404);  // no call id: no event is its own
  run(seconds(10));
  EXPECT_TRUE(shown());
  EXPECT_EQ(status(), "对方不在线或网络不给力");
}

// The screen gives way to the next call's screen once its call is over, not before; a hang-up's
// release goes out then, ahead of its timer, and only once.
TEST_F(VoipCallControllerTest, GivesWayOnceItsCallIsOverAndSendsAHangUpsReleaseOnce) {
  open(1);
  event("call-1", 1);
  event("call-1", 4);
  EXPECT_FALSE(screen->callOver());
  screen->hangupCall();
  EXPECT_TRUE(screen->callOver());
  // No time has passed since the hang-up, so its zero-delay timer has not fired and the release
  // must come from closeNow.
  screen->closeNow();
  EXPECT_FALSE(shown());
  EXPECT_EQ(lines().back(), "releaseCall call-1");
  // Both timers of the hang-up come due here; the release and the close must each find their work
  // already done.
  run(seconds(2));
  // lines() returns a copy, so begin and end have to come from one stored vector and not from two
  // calls.
  const std::vector<std::string> sent = lines();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "releaseCall call-1"), 1);
  EXPECT_EQ(root->presentedViewController(), chat);  // not dismissed a second time

  // A call the engine ended, one that failed busy (its screen waits for the user) and one that
  // never went out: nothing is released.
  const struct {
    const char* callid;
    uint64_t status;
    int64_t reason;
  } ends[] = {{"call-2", 11, 0}, {"call-3", 2, 175486}, {"", 2, 0}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.callid);
    voip->nextCallid = end.callid;
    open(1);
    // Only the call with the empty id is over as soon as the screen opens; the other two become so
    // through their event.
    EXPECT_EQ(screen->callOver(), *end.callid == '\0');
    const size_t before = lines().size();
    // Called directly and not through event(), which would advance the clock and let the
    // zero-delay close of status 11 run before closeNow.
    screen->onCallEvents(platform::Notification(DeviceDelegateHelper::kCallEvent,
                                                callEvent(end.callid, end.status, end.reason)));
    EXPECT_TRUE(screen->callOver());
    screen->closeNow();
    EXPECT_FALSE(shown());
    // Nobody hung up, so closeNow sends no release. The count was taken after open(), which leaves
    // out the lines recorded while placing the call.
    EXPECT_EQ(lines().size(), before);
  }
}

TEST_F(VoipCallControllerTest, KeypadTagsImagesAndDigits) {
  open(1);
  screen->showKeyboardView();
  ASSERT_TRUE(screen->keyboardView());
  EXPECT_TRUE(screen->isShowKeyboard());
  EXPECT_EQ(screen->keyboardButton()->imageForState(UIControlStateNormal)->name(),
            "dial_icon_on.png");
  // A reference into the keypad view, which the controls keep alive while it is open. It must not
  // be used after the second showKeyboardView call below.
  const auto& keys = screen->keyboardView()->subviews();
  ASSERT_EQ(keys.size(), 12u);
  struct Row {
    size_t position;
    int64_t tag;
    const char* image;
    const char* digit;
  };
  // The tags do not simply follow the positions: the bottom row holds "*", "0" and "#", so
  // position 10 has tag 1000 while position 9 has 1010.
  for (const Row& row : {Row{0, 1001, "keyboard_01.png", "1"}, Row{8, 1009, "keyboard_09.png", "9"},
                         Row{9, 1010, "keyboard_10.png", "*"}, Row{10, 1000, "keyboard_00.png", "0"},
                         Row{11, 1011, "keyboard_11.png", "#"}}) {
    SCOPED_TRACE(row.digit);
    auto key = std::dynamic_pointer_cast<UIButton>(keys[row.position]);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->tag, row.tag);
    EXPECT_EQ(key->imageForState(UIControlStateNormal)->name(), row.image);
    // Goes through the button's touch action, so the path from the key's closure to dtmfNumber is
    // tested too.
    key->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(lines().back(), std::string("sendDTMF call-1 ") + row.digit);
  }
  screen->showKeyboardView();
  EXPECT_FALSE(screen->keyboardView());
  EXPECT_EQ(screen->keyboardButton()->imageForState(UIControlStateNormal)->name(),
            "dial_icon.png");
}

TEST_F(VoipCallControllerTest, MuteFollowsTheEngineAndHandsFreeFlipsOnlyWhenAccepted) {
  open(1);
  event("call-1", 4);
  screen->mute();
  EXPECT_TRUE(voip->muted);
  EXPECT_EQ(screen->muteButton()->imageForState(UIControlStateNormal)->name(), "mute_icon_on.png");
  screen->mute();
  EXPECT_FALSE(voip->muted);
  EXPECT_EQ(screen->muteButton()->imageForState(UIControlStateNormal)->name(), "mute_icon.png");

  // The refused request is still sent, which the recorded line shows, but the screen's state and
  // icon stay as they were. Accepting the next tap flips both.
  voip->loudspeakerResult = 170000;
  screen->handfree();
  EXPECT_EQ(lines().back(), "enableLoudsSpeaker 1");
  EXPECT_FALSE(screen->isLouder());
  EXPECT_EQ(screen->handfreeButton()->imageForState(UIControlStateNormal)->name(),
            "handsfree_icon.png");
  voip->loudspeakerResult = 0;
  screen->handfree();
  EXPECT_TRUE(screen->isLouder());
  EXPECT_EQ(screen->handfreeButton()->imageForState(UIControlStateNormal)->name(),
            "handsfree_icon_on.png");
}

TEST_F(VoipCallControllerTest, HangUpReleasesAtOnceAndClosesOnceAfterASecond) {
  open(1);
  event("call-1", 4);
  const size_t before = lines().size();
  screen->hangupCall();
  EXPECT_EQ(status(), "正在挂机...");
  EXPECT_FALSE(screen->clockRunning());
  // Enough for the zero-delay release but far from the one-second close, so exactly one new line
  // is expected.
  run(milliseconds(1));
  EXPECT_EQ(lines().size(), before + 1);
  EXPECT_EQ(lines().back(), "releaseCall call-1");
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  screen->hangupCall();  // a second tap
  event("call-1", 11);   // and the release the hang-up brings
  // By now the close timers of both the hang-up and the release event have come due, and only one
  // may dismiss.
  run(seconds(2));
  EXPECT_EQ(lines().size(), before + 1);
  EXPECT_FALSE(shown());
  EXPECT_EQ(root->presentedViewController(), chat);  // not dismissed a second time
}

TEST_F(VoipCallControllerTest, CallBackShowsTheAnswerAndClosesTwoSecondsLater) {
  open(2);
  EXPECT_EQ(status(), "正在回拨...");
  EXPECT_TRUE(screen->functionAreaView()->isHidden());
  ASSERT_TRUE(voip->callBackCompletion);
  EXPECT_EQ(voip->callBackEntity->src, "1001");
  EXPECT_EQ(voip->callBackEntity->dest, "2001");
  // callid_ is empty for a call-back, so this answer is dropped and the busy flag stays clear.
  event("", 4);  // a call-back has no call here
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);

  ECError failed;
  failed.errorCode = 171139;
  failed.errorDescription = "bad";
  voip->callBackCompletion(failed, voip->callBackEntity);
  EXPECT_EQ(status(), "errorCode:171139\rerrorDescription:bad");
  // 1900 ms falls short of the two-second close and the further 200 ms pass it.
  run(milliseconds(1900));
  EXPECT_TRUE(shown());
  run(milliseconds(200));
  EXPECT_FALSE(shown());

  // A new screen is needed for the successful answer, because the first has closed.
  open(2);
  ECError placed;
  placed.errorCode = 200;
  voip->callBackCompletion(placed, voip->callBackEntity);
  EXPECT_EQ(status(), "回拨呼叫成功,请注意接听系统来电");
}

// The hang-up closes after one second, between the checks at 900 and 1100 ms. The unchanged line
// count shows that the engine was asked for nothing, as a call-back has no call id to release.
TEST_F(VoipCallControllerTest, CallBackHangUpClosesWithoutARelease) {
  open(2);
  const size_t before = lines().size();
  screen->hangupCall();
  run(milliseconds(900));
  EXPECT_TRUE(shown());
  run(milliseconds(200));
  EXPECT_FALSE(shown());
  EXPECT_EQ(lines().size(), before);
}

TEST_F(VoipCallControllerTest, AnOlderScreenLeavesTheBusyFlagOfALaterOne) {
  open(1);
  // The extra reference keeps the first screen alive when open() replaces the fixture's pointer,
  // so its destructor can be made to run during the second call.
  std::shared_ptr<VoipCallController> first = screen;
  event("call-1", 4);
  event("call-1", 11);
  run(milliseconds(1));
  EXPECT_FALSE(shown());
  voip->nextCallid = "call-2";
  open(1);
  event("call-2", 4);
  ASSERT_TRUE(DemoGlobalClass::sharedInstance().isCallBusy);
  first.reset();  // destroyed after the next call's screen was made
  EXPECT_TRUE(DemoGlobalClass::sharedInstance().isCallBusy);
  // The later screen can still clear the flag itself, so the protection shown above applies only
  // to the older one.
  event("call-2", 11);
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
}

}  // namespace
