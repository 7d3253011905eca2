// The video call screen on the manual clock with a recording call manager: placing and ringing,
// the call's events with the failure texts and their delayed hang-up, answer (accepted and
// refused), hang-up closing once, camera selection and cycling, the preview's drag and snap, and
// the busy flag.

#include "app/ChatRoom/VideoViewController.h"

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
#include "engine/client/CameraDeviceInfo.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A camera as the engine reports it: its index and the frame rates of its capabilities.
std::shared_ptr<CameraDeviceInfo> videoScreenCamera(int64_t index, std::vector<int64_t> rates) {
  auto camera = std::make_shared<CameraDeviceInfo>();
  camera->index = index;
  if (!rates.empty()) {
    camera->capabilityArray.emplace();
    for (int64_t rate : rates) {
      auto capability = std::make_shared<CameraCapabilityInfo>();
      capability->maxfps = rate;
      camera->capabilityArray->push_back(capability);
    }
  }
  return camera;
}

class VideoViewControllerTest : public chatroom::test::ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    device()->VoIPManager = voip;
    DemoGlobalClass::sharedInstance().isCallBusy = false;
    UIApplication::sharedApplication()->idleTimerDisabled = false;
    voip->cameras = std::vector<std::shared_ptr<CameraDeviceInfo>>{videoScreenCamera(0, {15}),
                                                                   videoScreenCamera(1, {30})};
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    chat = std::make_shared<UIViewController>();
    root->presentViewController(chat, /*animated=*/false);
    run(milliseconds(10));
  }
  void dropScreens() override {
    screen.reset();
    chat.reset();
    root.reset();
    device()->VoIPManager = nullptr;
    DemoGlobalClass::sharedInstance().isCallBusy = false;
    UIApplication::sharedApplication()->idleTimerDisabled = false;
  }

  // As the chat screen (outgoing) or the engine delegate (incoming, with its call id and the
  // busy flag) opens it.
  std::shared_ptr<VideoViewController> open(int64_t status, const std::string& callID = "in-1") {
    screen = std::make_shared<VideoViewController>("Alice", "2001", status);
    if (status == VideoViewController::kIncoming) screen->setCallID(callID);
    chat->presentViewController(screen, /*animated=*/true);
    if (status == VideoViewController::kIncoming) DemoGlobalClass::sharedInstance().isCallBusy = true;
    screen->loadViewIfNeeded();
    run(milliseconds(10));
    return screen;
  }
  void event(const std::string& callid, uint64_t status, int64_t reason = 0) {
    auto call = std::make_shared<VoIPCall>();
    call->callID = callid;
    call->callStatus = status;
    call->reason = reason;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kCallEvent, call);
    run(milliseconds(1));
  }
  void tap(const std::shared_ptr<UIButton>& button) {
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
  }
  void run(platform::Clock::Duration span) { clock.advanceAndRun(span); }
  std::string status() const { return screen->statusLabel()->text(); }
  bool shown() const { return chat->presentedViewController() == screen; }
  bool busy() const { return DemoGlobalClass::sharedInstance().isCallBusy; }
  std::vector<std::string> lines() const { return voip->lines(); }
  size_t count(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }

  platform::test::ScopedManualClock clock;
  std::shared_ptr<chatroom::test::RecordingVoIPManager> voip =
      std::make_shared<chatroom::test::RecordingVoIPManager>();
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UIViewController> chat;
  std::shared_ptr<VideoViewController> screen;
};

TEST_F(VideoViewControllerTest, OutgoingCallIsPlacedAndFollowsItsEventsToTheEnd) {
  open(VideoViewController::kOutgoing);
  EXPECT_EQ(lines(), (std::vector<std::string>{"enableLoudsSpeaker 1", "selectCamera 0 0 15 1",
                                               "makeCall 1 2001", "setVideoView"}));
  EXPECT_EQ(voip->videoView, screen->remoteVideoView().get());
  EXPECT_EQ(voip->localVideoView, screen->localVideoView().get());
  EXPECT_EQ(screen->callID(), "call-1");
  EXPECT_EQ(status(), "正在等待对方接受邀请......");
  ASSERT_TRUE(screen->makeCallView());
  EXPECT_EQ(screen->hangUpButton()->titleForState(UIControlStateNormal), "结束视频通话");
  EXPECT_EQ(screen->incomingCallView(), nullptr);
  const CGRect remote = screen->remoteVideoView()->frame();
  EXPECT_EQ(remote.size.height, screen->bgView()->bounds().size.height - 54);
  EXPECT_EQ(screen->localVideoView()->frame().origin.y, 330);

  event("call-2", 4);  // another call
  for (uint64_t ignored : {3, 5, 10, 12}) event("call-1", ignored);
  EXPECT_EQ(status(), "正在等待对方接受邀请......");
  event("call-1", 0);
  EXPECT_EQ(status(), "呼叫中...");
  event("call-1", 1);
  EXPECT_EQ(status(), "等待对方接听");

  event("call-1", 4);
  EXPECT_TRUE(busy());
  EXPECT_EQ(status(), "通话中...");
  EXPECT_TRUE(screen->statusLabel()->isHidden());
  EXPECT_TRUE(screen->imgViewStatus()->isHidden());
  EXPECT_EQ(screen->makeCallView(), nullptr);
  ASSERT_TRUE(screen->callingView());
  ASSERT_TRUE(screen->timeLabel());
  EXPECT_EQ(screen->timeLabel()->text(), "00:01");  // the clock's first tick at once
  EXPECT_TRUE(screen->cameraSwitchButton());
  EXPECT_EQ(lines().back(), "enableLoudsSpeaker 1");
  event("call-1", 4);  // one clock only
  run(seconds(60));
  EXPECT_EQ(screen->timeLabel()->text(), "01:01");

  event("call-1", 11);
  EXPECT_FALSE(busy());
  EXPECT_EQ(status(), "正在挂机...");
  run(milliseconds(990));
  EXPECT_TRUE(shown());
  run(milliseconds(20));
  EXPECT_FALSE(shown());
  EXPECT_EQ(count("releaseCall call-1"), 0u);  // the engine ended it already
  EXPECT_EQ(lines().back(), "enableLoudsSpeaker 0");  // the view went
}

TEST_F(VideoViewControllerTest, EveryFailureShowsItsTextAndEndsTheCallThreeSecondsLater) {
  const struct {
    int64_t reason;
    const char* text;
  } cases[] = {{175001, "网络不给力"},
               {175486, "您拨叫的用户正忙，请稍后再拨"},
               {175603, "您拨叫的用户正忙，请稍后再拨"},
               {175404, "对方不在线"},
               {175409, "呼叫超时"},
               {170013, "该版本不支持此功能"},
               {170014, "对方版本不支持音频"},
               {171506, "当前无网络，请检查网络情况"},
               {175500, "呼叫失败"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    open(VideoViewController::kOutgoing);
    DemoGlobalClass::sharedInstance().isCallBusy = true;
    event("call-1", 2, c.reason);
    EXPECT_EQ(status(), c.text);
    EXPECT_FALSE(busy());
    run(milliseconds(2990));
    EXPECT_EQ(count("releaseCall call-1"), 0u);
    run(milliseconds(20));
    EXPECT_EQ(status(), "正在挂机...");
    EXPECT_EQ(lines().back(), "releaseCall call-1");
    EXPECT_TRUE(shown());
    run(seconds(1));
    EXPECT_FALSE(shown());
    voip = std::make_shared<chatroom::test::RecordingVoIPManager>();
    voip->cameras = std::nullopt;
    device()->VoIPManager = voip;
  }
}

TEST_F(VideoViewControllerTest, HangUpReleasesAndClosesOnce) {
  open(VideoViewController::kOutgoing);
  event("call-1", 2, 175404);
  tap(screen->hangUpButton());  // before the failure's own hang-up
  EXPECT_FALSE(screen->clockRunning());
  run(milliseconds(1));
  EXPECT_EQ(count("releaseCall call-1"), 1u);
  run(seconds(5));  // the failure's timer and the close
  EXPECT_EQ(count("releaseCall call-1"), 1u);
  EXPECT_FALSE(shown());
  EXPECT_EQ(root->presentedViewController(), chat);  // not dismissed a second time

  // A call that could not be placed waits for the user.
  voip->madeCallId = "";
  open(VideoViewController::kOutgoing);
  EXPECT_EQ(status(), "对方不在线或网络不给力");
  run(seconds(30));
  EXPECT_TRUE(shown());
  tap(screen->hangUpButton());
  run(seconds(1));
  EXPECT_FALSE(shown());
}

// The screen gives way to the next call's screen once its call is over, not before, and sends
// then the release its hang-up (or a failure's hang-up) still had to send, once.
TEST_F(VideoViewControllerTest, GivesWayOnceItsCallIsOverAndSendsThePendingReleaseOnce) {
  open(VideoViewController::kOutgoing);
  event("call-1", 4);
  EXPECT_FALSE(screen->callOver());
  tap(screen->hangUpButton());
  EXPECT_TRUE(screen->callOver());
  screen->closeNow();
  EXPECT_FALSE(shown());
  EXPECT_EQ(count("releaseCall call-1"), 1u);
  run(seconds(2));
  EXPECT_EQ(count("releaseCall call-1"), 1u);
  EXPECT_EQ(root->presentedViewController(), chat);  // not dismissed a second time

  open(VideoViewController::kOutgoing);
  event("call-1", 2, 175404);
  screen->closeNow();
  EXPECT_FALSE(shown());
  run(seconds(5));  // the failure's own hang-up
  EXPECT_EQ(count("releaseCall call-1"), 2u);

  open(VideoViewController::kIncoming, "in-9");
  EXPECT_FALSE(screen->callOver());
  event("in-9", 11);
  EXPECT_TRUE(screen->callOver());
  screen->closeNow();
  EXPECT_FALSE(shown());
  EXPECT_EQ(count("releaseCall in-9"), 0u);  // the engine ended it
}

TEST_F(VideoViewControllerTest, IncomingCallRingsAndIsAnsweredRefusedOrCancelled) {
  open(VideoViewController::kIncoming);
  EXPECT_EQ(status(), "2001邀请您进行视频通话");
  ASSERT_TRUE(screen->incomingCallView());
  EXPECT_EQ(screen->answerButton()->titleForState(UIControlStateNormal), "开始视频通话");
  EXPECT_EQ(screen->endButton()->titleForState(UIControlStateNormal), "结束");
  EXPECT_EQ(count("makeCall 1 2001"), 0u);
  tap(screen->answerButton());
  EXPECT_EQ(lines().back(), "acceptCall in-1 1");
  EXPECT_TRUE(UIApplication::sharedApplication()->idleTimerDisabled);
  EXPECT_TRUE(screen->callingView());
  EXPECT_EQ(screen->incomingCallView(), nullptr);
  event("in-1", 4);
  EXPECT_TRUE(busy());
  tap(screen->hangUpButton());
  run(milliseconds(1));
  EXPECT_EQ(lines().back(), "releaseCall in-1");
  EXPECT_FALSE(busy());
  run(seconds(1));
  EXPECT_FALSE(shown());

  // An answer the engine refuses closes the screen at once and ends the call.
  voip->acceptResult = 171000;
  open(VideoViewController::kIncoming, "in-2");
  tap(screen->answerButton());
  EXPECT_EQ(count("acceptCall in-2 1"), 1u);
  EXPECT_EQ(count("releaseCall in-2"), 1u);
  run(milliseconds(1));
  EXPECT_FALSE(shown());
  EXPECT_FALSE(busy());
  voip->acceptResult = 0;

  // The caller gives up while it rings: closed after a second, nothing released.
  open(VideoViewController::kIncoming, "in-3");
  event("in-3", 11);
  EXPECT_FALSE(busy());
  run(milliseconds(990));
  EXPECT_TRUE(shown());
  run(milliseconds(20));
  EXPECT_FALSE(shown());
  EXPECT_EQ(count("releaseCall in-3"), 0u);

  // The ringing bar's end button ends the call.
  open(VideoViewController::kIncoming, "in-4");
  tap(screen->endButton());
  run(milliseconds(1));
  EXPECT_EQ(lines().back(), "releaseCall in-4");
  run(seconds(1));
  EXPECT_FALSE(shown());
}

TEST_F(VideoViewControllerTest, CamerasAreSelectedAndCycled) {
  struct Case {
    std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> cameras;
    std::vector<std::string> selected;  // at creation, then after each switch
    bool switchShown;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"selectCamera 0 0 0 1"}, false},
      {std::vector<std::shared_ptr<CameraDeviceInfo>>{videoScreenCamera(3, {24, 15})},
       {"selectCamera 3 0 24 1"},
       false},
      {std::vector<std::shared_ptr<CameraDeviceInfo>>{
           videoScreenCamera(5, {15}), videoScreenCamera(6, {30}), videoScreenCamera(7, {})},
       {"selectCamera 5 0 15 1", "selectCamera 6 0 30 1", "selectCamera 7 0 0 1",
        "selectCamera 5 0 15 1"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.front());
    voip = std::make_shared<chatroom::test::RecordingVoIPManager>();
    voip->cameras = c.cameras;
    device()->VoIPManager = voip;
    open(VideoViewController::kOutgoing);
    event("call-1", 4);
    EXPECT_EQ(screen->cameraSwitchButton() != nullptr, c.switchShown);
    for (size_t i = 1; i < c.selected.size(); ++i) tap(screen->cameraSwitchButton());
    std::vector<std::string> selected;
    for (const std::string& line : lines()) {
      if (line.rfind("selectCamera", 0) == 0) selected.push_back(line);
    }
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(screen->curCameraIndex(), 0);
    screen->hangup();
    run(seconds(2));
  }
}

TEST_F(VideoViewControllerTest, PreviewDragStopsAtOneLimitPerMove) {
  // Xmax 295, Ymax 486; moves from (100, 100) by the delta.
  const struct {
    CGFloat dx, dy;
    CGFloat x, y;
  } cases[] = {
      {10, 20, 110, 120},    // inside
      {-150, -150, 0, -50},  // past the left edge: x pinned, y not
      {-50, -150, 50, 0},    // past the top
      {250, 600, 295, 700},  // past the right edge: only x pinned
      {50, 400, 150, 486},   // past the bottom
      {-100, 50, 0, 150},    // exactly at the left edge
      {195, 50, 295, 150},   // exactly at the right edge
  };
  for (const auto& c : cases) {
    const CGPoint moved = VideoViewController::draggedOrigin(
        CGPointMake(100, 100), CGPointMake(40, 40), CGPointMake(40 + c.dx, 40 + c.dy), 295, 486);
    EXPECT_EQ(moved.x, c.x) << c.dx << "," << c.dy;
    EXPECT_EQ(moved.y, c.y) << c.dx << "," << c.dy;
  }
}

TEST_F(VideoViewControllerTest, PreviewSnapsToItsQuadrantsCorner) {
  const struct {
    CGFloat x, y;
    CGFloat cornerX, cornerY;
  } cases[] = {
      {10, 10, 0, 0},          {147.4, 242.9, 0, 0},  {147.5, 10, 295, 0},  // Xmax/2 counts right
      {10, 243, 0, 486},                                                    // Ymax/2 counts down
      {147.5, 243, 295, 486},  {290, 480, 295, 486}, {-30, 700, 0, 486},
  };
  for (const auto& c : cases) {
    const CGPoint snapped = VideoViewController::snappedOrigin(CGPointMake(c.x, c.y), 295, 486);
    EXPECT_EQ(snapped.x, c.cornerX) << c.x << "," << c.y;
    EXPECT_EQ(snapped.y, c.cornerY) << c.x << "," << c.y;
  }
}

TEST_F(VideoViewControllerTest, TouchesDragThePreviewAndReleaseSnapsIt) {
  open(VideoViewController::kOutgoing);
  std::shared_ptr<UIView> preview = screen->localVideoView();
  const CGRect before = preview->frame();  // (15, 330), 80 x 107
  const CGRect inWindow = preview->convertRectToView(preview->bounds(), nullptr);
  const CGPoint from = CGPointMake(inWindow.origin.x + 40, inWindow.origin.y + 40);
  const CGPoint to = CGPointMake(from.x + 150, from.y - 100);
  UIEvent moveEvent(std::vector<std::shared_ptr<UITouch>>{});
  screen->touchesMoved({std::make_shared<UITouch>(preview.get(), to, from, UITouchPhaseMoved)},
                       &moveEvent);
  EXPECT_EQ(preview->frame().origin.x, before.origin.x + 150);
  EXPECT_EQ(preview->frame().origin.y, before.origin.y - 100);
  EXPECT_EQ(preview->frame().size.width, 80);
  screen->touchesEnded({std::make_shared<UITouch>(preview.get(), to, UITouchPhaseEnded)},
                       &moveEvent);
  // Before the call's bar: Xmax = 375 - 80, Ymax = 667 - 107 - 20; (165, 230) is in the right
  // half and the upper half.
  const CGFloat width = UIScreen::mainScreen()->bounds().size.width;
  EXPECT_EQ(preview->frame().origin.x, width - 80);
  EXPECT_EQ(preview->frame().origin.y, 0);

  // In the call the bar's height is kept clear at the bottom.
  event("call-1", 4);
  const CGFloat yMax = UIScreen::mainScreen()->bounds().size.height - 107 - 54 - 20;
  screen->touchesMoved({std::make_shared<UITouch>(preview.get(), CGPointMake(0, 900),
                                                  CGPointMake(100, 100), UITouchPhaseMoved)},
                       &moveEvent);
  EXPECT_EQ(preview->frame().origin.x, width - 80 - 100);
  EXPECT_EQ(preview->frame().origin.y, yMax);
}

TEST_F(VideoViewControllerTest, AnOlderScreenLeavesTheBusyFlagOfALaterOne) {
  open(VideoViewController::kIncoming);
  std::shared_ptr<VideoViewController> first = screen;
  tap(screen->endButton());
  run(seconds(2));
  open(VideoViewController::kIncoming, "in-2");
  first.reset();  // destroyed after the next call's screen was made
  EXPECT_TRUE(busy());
  screen.reset();  // the last screen clears it when it goes
  chat->dismissViewControllerAnimated(false);
  run(seconds(1));
  EXPECT_FALSE(busy());
}

}  // namespace
