// The incoming voice call screen on the manual clock with a recording call manager: ringing,
// answering with the delayed accept, the call's events, reject and hang-up closing once, the
// dismissal notification and the busy flag.

#include "app/ChatRoom/VoipIncomingViewController.h"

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
#include "engine/client/VoIPCall.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Stacks three controllers, root presenting chat and chat presenting the call screen. A dismissal
// too many would take chat off root, which the tests detect through
// root->presentedViewController().
class VoipIncomingViewControllerTest : public chatroom::test::ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    // The screen reaches its manager through the device, so this puts the recorder in the path of
    // its requests.
    device()->VoIPManager = voip;
    // The flag lives in a shared instance and would otherwise carry over from one test to the
    // next.
    DemoGlobalClass::sharedInstance().isCallBusy = false;
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    chat = std::make_shared<UIViewController>();
    root->presentViewController(chat, /*animated=*/false);
    run(milliseconds(10));
  }
  // Lets go of the screens from the top down, then resets the shared device and flag, so that a
  // screen's destructor runs before the final state is set.
  void dropScreens() override {
    screen.reset();
    chat.reset();
    root.reset();
    device()->VoIPManager = nullptr;
    DemoGlobalClass::sharedInstance().isCallBusy = false;
  }

  // As the call receiver opens it: made, told the account and the ringing phase, presented,
  // and the busy flag set.
  std::shared_ptr<VoipIncomingViewController> open(const std::string& phoneNO = "13800000000",
                                                   const std::string& callID = "in-1") {
    // Reassigning screen drops the fixture's reference to the previous one; a test that needs the
    // old screen has to keep its own.
    screen = std::make_shared<VoipIncomingViewController>("Alice", phoneNO, callID);
    // Has to precede loading, since the number label takes its fallback when the controls are
    // built.
    screen->setContactVoip("1001");
    screen->setStatus(VoipIncomingViewController::kStatusRinging);
    chat->presentViewController(screen, /*animated=*/true);
    DemoGlobalClass::sharedInstance().isCallBusy = true;
    screen->loadViewIfNeeded();
    run(milliseconds(10));
    return screen;
  }
  // Posts the status as the device delegate's notification and moves the clock on by 1 ms, so work
  // due at once has run before the test looks. That millisecond counts towards later timer sums.
  void event(const std::string& callid, uint64_t status) {
    auto call = std::make_shared<VoIPCall>();
    call->callID = callid;
    call->callStatus = status;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kCallEvent, call);
    run(milliseconds(1));
  }
  void tap(const std::shared_ptr<UIButton>& button) {
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
  }
  // Timers and queued main-thread work wait for this call, so a test decides exactly what has
  // happened by each check.
  void run(platform::Clock::Duration span) { clock.advanceAndRun(span); }
  std::string line() const { return screen->lblIncoming()->text(); }
  bool shown() const { return chat->presentedViewController() == screen; }
  bool busy() const { return DemoGlobalClass::sharedInstance().isCallBusy; }
  // Requests pile up over the whole test, so after a second open() the list still holds those of
  // the first call.
  std::vector<std::string> lines() const { return voip->lines(); }

  // Declared before the manager and the controllers, so it is destroyed after them.
  platform::test::ScopedManualClock clock;
  std::shared_ptr<chatroom::test::RecordingVoIPManager> voip =
      std::make_shared<chatroom::test::RecordingVoIPManager>();
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UIViewController> chat;
  std::shared_ptr<VoipIncomingViewController> screen;
};

TEST_F(VoipIncomingViewControllerTest, RingsThenAnswersWithTheLoudspeakerUntilTheAnswer) {
  open();
  EXPECT_EQ(screen->lblName()->text(), "Alice");
  EXPECT_EQ(line(), "");
  EXPECT_EQ(screen->backgroundImageName(), "call_bg02.png");
  EXPECT_TRUE(screen->functionAreaView()->isHidden());
  EXPECT_TRUE(screen->hangUpButton()->isHidden());
  EXPECT_FALSE(screen->rejectButton()->isHidden());
  EXPECT_FALSE(screen->answerButton()->isHidden());
  // Statuses without a case or a hold text must leave the line empty.
  for (uint64_t ignored : {0, 3, 5, 12}) event("in-1", ignored);
  event("in-2", 4);  // another call
  EXPECT_EQ(line(), "");
  EXPECT_TRUE(lines().empty());  // it does not answer by itself

  tap(screen->answerButton());
  EXPECT_EQ(screen->status(), VoipIncomingViewController::kStatusAnswering);
  EXPECT_EQ(line(), "正在接听...");
  EXPECT_EQ(screen->backgroundImageName(), "call_bg01.png");
  EXPECT_TRUE(screen->answerButton()->isHidden());
  EXPECT_FALSE(screen->answerButton()->isEnabled());
  EXPECT_TRUE(screen->rejectButton()->isHidden());
  EXPECT_FALSE(screen->functionAreaView()->isHidden());
  EXPECT_TRUE(screen->muteButton()->isEnabled());
  EXPECT_FALSE(screen->hangUpButton()->isHidden());
  // The accept is due 100 ms after the tap: nothing is recorded at 90 ms, and both requests are
  // there at 110 ms, loudspeaker first.
  run(milliseconds(90));
  EXPECT_TRUE(lines().empty());
  run(milliseconds(20));
  EXPECT_EQ(lines(), (std::vector<std::string>{"enableLoudsSpeaker 1", "acceptCall in-1 0"}));

  event("in-1", 4);
  EXPECT_EQ(lines().back(), "enableLoudsSpeaker 0");  // earpiece once answered
  // The handler writes "00:00", but the clock's first tick falls within the millisecond that
  // event() runs, so the line already reads one second.
  EXPECT_EQ(line(), "00:01");
  EXPECT_TRUE(screen->clockRunning());
  // The repeat writes "00:00" again without restarting the count, so the next tick shows 00:02 and
  // not 00:01.
  event("in-1", 4);  // one clock only: it keeps counting
  run(seconds(1));
  EXPECT_EQ(line(), "00:02");
  EXPECT_TRUE(shown());
}

TEST_F(VoipIncomingViewControllerTest, HoldAndTransferChangeOnlyTheLine) {
  open();
  // Answered straight from ringing, without a tap, which also starts the clock.
  event("in-1", 4);
  const struct {
    uint64_t status;
    const char* text;
  } cases[] = {{6, "呼叫保持..."},
               {7, "呼叫被对方保持..."},
               {8, "呼叫恢复..."},
               {9, "呼叫被对方恢复..."},
               {10, "呼叫被转移..."}};
  for (const auto& c : cases) {
    event("in-1", c.status);
    EXPECT_EQ(line(), c.text) << c.status;
    EXPECT_TRUE(screen->clockRunning()) << c.status;
  }
  // The five events took 5 ms in all, so one further second brings exactly the second tick.
  run(seconds(1));
  EXPECT_EQ(line(), "00:02");  // the clock's next tick overwrites it
}

TEST_F(VoipIncomingViewControllerTest, NumberLineFallsBackToTheAccount) {
  const struct {
    const char* phone;
    const char* shown;
  } cases[] = {{"13800000000", "13800000000"}, {"", "1001"}};
  // The empty number falls back to "1001", the account that open() sets.
  for (const auto& c : cases) {
    open(c.phone);
    EXPECT_EQ(screen->lblPhoneNO()->text(), c.shown) << c.phone;
  }
}

// The release request goes out with the event, while the closing waits for the one-second timer.
TEST_F(VoipIncomingViewControllerTest, CallerHangsUpWhileRinging) {
  open();
  event("in-1", 11);
  EXPECT_EQ(lines(), (std::vector<std::string>{"releaseCall in-1"}));
  EXPECT_FALSE(busy());
  // 1 ms from event() plus 900 ms makes 901 ms, still short of the timer.
  run(milliseconds(900));
  EXPECT_TRUE(shown());
  // Ignored because released_ is set, so no second timer starts. The clock then stands at 902 ms,
  // and the next 200 ms pass the first timer's second.
  event("in-1", 11);  // a repeated release neither releases nor closes again
  run(milliseconds(200));
  EXPECT_FALSE(shown());
  EXPECT_EQ(root->presentedViewController(), chat);
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(VoipIncomingViewControllerTest, RejectAndHangUpReleaseAndCloseOnce) {
  open();
  tap(screen->rejectButton());
  EXPECT_EQ(lines(), (std::vector<std::string>{"releaseCall in-1"}));
  EXPECT_FALSE(busy());
  run(milliseconds(1));
  EXPECT_FALSE(shown());
  // Both this tap and the direct hangup() stop at closed_, before any request or dismissal.
  tap(screen->rejectButton());  // a second tap
  screen->hangup();
  event("in-1", 11);  // and the release the reject brings
  // Longer than the one-second closing delay, so a timer wrongly started by the late event would
  // have fired by now.
  run(seconds(2));
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(root->presentedViewController(), chat);  // not dismissed a second time

  // The second round hangs up after the answer, where the running clock has to stop too.
  open("13800000000", "in-2");
  tap(screen->answerButton());
  run(milliseconds(200));
  event("in-2", 4);
  tap(screen->hangUpButton());
  EXPECT_EQ(lines().back(), "releaseCall in-2");
  EXPECT_FALSE(screen->clockRunning());
  run(milliseconds(1));
  EXPECT_FALSE(shown());
}

TEST_F(VoipIncomingViewControllerTest, DelayedAcceptDoesNothingOnceTheCallEndedOrTheScreenCloses) {
  open();
  tap(screen->answerButton());
  // Arrives 1 ms after the tap, so the accept timer is still pending and finds callEnded_ set when
  // it fires.
  event("in-1", 11);  // the caller hangs up within the 0.1 s
  run(milliseconds(200));
  EXPECT_EQ(lines(), (std::vector<std::string>{"releaseCall in-1"}));

  open("13800000000", "in-2");
  tap(screen->answerButton());
  // Here hang-up itself sets released_ and closed_ before the timer fires.
  tap(screen->hangUpButton());
  run(milliseconds(200));
  EXPECT_EQ(lines().back(), "releaseCall in-2");
  const std::vector<std::string> requests = lines();
  // Counts over both calls, so neither of the two cancelled accepts may have switched the
  // loudspeaker on.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "enableLoudsSpeaker 1"), 0);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "acceptCall in-2 0"), 0);
}

TEST_F(VoipIncomingViewControllerTest, FailureOnlyClearsTheBusyFlag) {
  open();
  tap(screen->answerButton());
  // Lets the delayed accept go through first, so the failure meets a call that was already
  // accepted.
  run(milliseconds(200));
  event("in-1", 2);
  EXPECT_FALSE(busy());
  EXPECT_EQ(line(), "正在接听...");
  // Well past the one-second delay of a release, which shows that a failure schedules no closing.
  run(seconds(5));
  EXPECT_TRUE(shown());
}

TEST_F(VoipIncomingViewControllerTest, DismissNotificationClosesItAndKeypadSendsOnItsCall) {
  open();
  event("in-1", 1);
  EXPECT_TRUE(screen->muteButton()->isEnabled());
  EXPECT_FALSE(screen->hangUpButton()->isHidden());
  screen->showKeyboardView();
  // Looks the key up by its tag; the check stops the test before a null button is tapped.
  auto key = std::dynamic_pointer_cast<UIButton>(screen->keyboardView()->viewWithTag(1011));
  ASSERT_TRUE(key);
  tap(key);
  EXPECT_EQ(lines().back(), "sendDTMF in-1 #");

  platform::NotificationCenter::defaultCenter().postNotificationName(
      VoipIncomingViewController::kDismissModalView);
  // The handler queues the exit on the main queue, so the screen closes only once the clock runs.
  run(milliseconds(1));
  EXPECT_FALSE(shown());
  EXPECT_EQ(root->presentedViewController(), chat);
}

TEST_F(VoipIncomingViewControllerTest, AnOlderScreenLeavesTheBusyFlagOfALaterOne) {
  open();
  // Keeps the rejected screen alive when open() replaces the fixture's reference, so its
  // destructor runs after the busy flag is set for the second call.
  std::shared_ptr<VoipIncomingViewController> first = screen;
  tap(screen->rejectButton());
  run(milliseconds(1));
  open("13800000000", "in-2");
  first.reset();  // destroyed after the next call's screen was made
  EXPECT_TRUE(busy());
}

}  // namespace
