/*
 * Runs the overlay in a real window above a button, so that taps show whether it takes touches or
 * lets them through. Time comes from a manual clock, which lets the tests step up to a delayed
 * hide and past it without waiting. The cases cover a text notice that removes itself, a busy
 * overlay hidden through its view, and a pending hide cancelled by a new show.
 */
#include "platform/uikit/ProgressHUD.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using namespace std::chrono_literals;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;

class ProgressHUDTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen = std::make_shared<UIView>(window->bounds());
    screen->backgroundColor = UIColor::whiteColor();
    window->addSubview(screen);
    button = std::make_shared<UIButton>(CGRectMake(20, 20, 100, 40));
    button->addTarget([this] { ++taps; }, UIControlEventTouchUpInside);
    screen->addSubview(button);
  }

  // Fixture members are constructed before SetUp runs, so the manual clock is in place before a
  // test can start a hide timer.
  platform::test::ScopedManualClock clock;
  std::shared_ptr<UIView> screen;
  std::shared_ptr<UIButton> button;
  int taps = 0;
};

TEST_F(ProgressHUDTest, TextNoticeHidesItselfAfterItsDelayAndLeavesItsView) {
  auto hud = ProgressHUD::showHUDAddedTo(*screen, /*animated=*/true);
  hud->mode = ProgressHUDModeText;
  hud->labelText = "请输入会议名称";
  hud->margin = 10;
  hud->removeFromSuperViewOnHide = true;
  int completions = 0;
  hud->completionBlock = [&] { ++completions; };
  hud->hide(/*animated=*/true, 2);
  // The fields were set after showing and reach the labels and the box only through layout, so it
  // is forced before they are read.
  hud->layoutIfNeeded();
  EXPECT_FALSE(hud->indicator()->isAnimating());
  EXPECT_TRUE(hud->indicator()->hidden);
  EXPECT_EQ(hud->label()->text(), "请输入会议名称");
  // Text mode has no minimum side, so the box is just the label plus the margin of 10 above and
  // below.
  EXPECT_EQ(hud->boxFrame().size.height, hud->label()->frame().size.height + 20);
  // While shown it takes the touches of the view below.
  EXPECT_FALSE(TestUser::tap(*button));

  // One millisecond short of the two seconds the overlay must still be attached; the next step
  // lands exactly on the deadline.
  clock.advanceAndRun(1999ms);
  EXPECT_EQ(hud->superview(), screen);
  clock.advanceAndRun(1ms);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(TestUser::tap(*button));
  EXPECT_EQ(taps, 1);
}

TEST_F(ProgressHUDTest, BusyOverlayIsHiddenForItsViewOnRequest) {
  auto hud = ProgressHUD::showHUDAddedTo(*screen, /*animated=*/true);
  hud->labelText = "请稍后...";
  // show() starts the spinner itself, without waiting for a layout pass.
  EXPECT_TRUE(hud->indicator()->isAnimating());
  EXPECT_EQ(ProgressHUD::HUDForView(*screen), hud);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("busy.png")));

  EXPECT_TRUE(ProgressHUD::hideHUDForView(*screen, /*animated=*/true));
  EXPECT_FALSE(hud->isShowing());
  EXPECT_TRUE(hud->hidden);
  EXPECT_EQ(hud->superview(), screen);  // stays: it does not remove itself on hide
  EXPECT_TRUE(TestUser::tap(*button));
  hud->removeFromSuperview();
  // With the overlay detached there is nothing to find, so the call reports false.
  EXPECT_FALSE(ProgressHUD::hideHUDForView(*screen, /*animated=*/true));
}

TEST_F(ProgressHUDTest, ShowingAgainCancelsAPendingHide) {
  auto hud = ProgressHUD::showHUDAddedTo(*screen, /*animated=*/false);
  hud->mode = ProgressHUDModeText;
  hud->detailsLabelText = "errorCode:171139\rerrorDescription:网络不可用";
  hud->hide(/*animated=*/true, 1);
  hud->show(/*animated=*/true);
  // Goes well past the one-second deadline, so a timer that survived show() would have fired.
  clock.advanceAndRun(2s);
  EXPECT_TRUE(hud->isShowing());
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("text.png")));
}

}  // namespace
