/*
 * Shows alerts on a real test screen and checks layout, stacking order, button taps and dismissal.
 * The fixture puts a controller on screen, and each test then builds an alert, calls its show()
 * and finds the buttons by tag. Taps are read back through the confirmed counter, the alert's
 * superview and the number of dimming views left behind. The expected frames come from the four
 * constants, so a change in the alert's proportions has to be mirrored there.
 */
#include "app/shell/MyAlertView.h"

#include <gtest/gtest.h>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::Snapshot;
using platform::uikit::TestUser;

constexpr double W = 375;
constexpr double H = 667;
// With H = 667, P is about 200.15 and B about 45.03, so the centred alert starts at y of about
// 233.42.
constexpr double P = H * 400 / 1333;
constexpr double B = H * 90 / 1333;

class MyAlertViewTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, and the controller is shown before any test body runs
    // because show() takes no host argument.
    ScreenTest::SetUp();
    screen = std::make_shared<UIViewController>();
    show(screen);
  }

  std::shared_ptr<UIButton> button(MyAlertView& alert, int64_t tag) {
    // The cast yields null both for a missing tag and for a view that is not a button; the
    // one-button test relies on that to prove there is no cancel button.
    return std::dynamic_pointer_cast<UIButton>(alert.viewWithTag(tag));
  }
  // The dimming views on the screen: black, alpha 0.6.
  int dimmingViews(UIView& root) {
    int count = 0;
    // Looks at direct subviews only, so a dimming view nested deeper would not be counted.
    for (const auto& view : root.subviews()) {
      if (view->alpha == 0.6 && view->backgroundColor == UIColor::blackColor()) ++count;
    }
    return count;
  }

  std::shared_ptr<UIViewController> screen;
  int confirmed = 0;
};

TEST_F(MyAlertViewTest, TwoButtonsRunTheBlockOnlyFromConfirm) {
  auto alert = std::make_shared<MyAlertView>("提示", "确定要删除这张照片吗？", "取消", "确定");
  alert->setBtnClickCallBack([this] { ++confirmed; });
  alert->show();
  std::shared_ptr<UIView> root = screen->view();
  EXPECT_EQ(alert->superview(), root);
  EXPECT_EQ(alert->frame(), CGRectMake(20, (H - P) / 2, W - 40, P));
  EXPECT_EQ(dimmingViews(*root), 1);
  // The dimming view lies directly under the alert.
  ASSERT_GE(root->subviews().size(), 2u);
  EXPECT_EQ(root->subviews().back(), alert);
  // The size check above keeps size() - 2 from wrapping round on a root with fewer than two
  // subviews.
  EXPECT_EQ(root->subviews()[root->subviews().size() - 2], alert->backImageView);

  auto sure = button(*alert, MyAlertView::kSureButtonTag);
  auto cancel = button(*alert, MyAlertView::kCancelButtonTag);
  ASSERT_TRUE(sure && cancel);
  // The alert is 335 wide, so each button gets (375 - 41) / 2 = 167; the second starts at 168,
  // which leaves a gap of 1 between them.
  EXPECT_EQ(sure->frame(), CGRectMake(0, P - B, (W - 41) / 2, B));
  EXPECT_EQ(cancel->frame(), CGRectMake((W - 41) / 2 + 1, P - B, (W - 41) / 2, B));
  EXPECT_EQ(*sure->currentTitle(), "确定");
  EXPECT_EQ(sure->currentTitleColor(), UIColor(0, 187 / 255.0, 254 / 255.0, 1));
  EXPECT_EQ(*cancel->currentTitle(), "取消");
  EXPECT_EQ(TestUser::textsIn(*alert),
            (std::vector<std::string>{"提示", "确定要删除这张照片吗？", "确定", "取消"}));
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("two-buttons.png")));

  ASSERT_TRUE(TestUser::tap(*cancel));
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_EQ(dimmingViews(*root), 0);
  EXPECT_EQ(alert->frame().origin.y, H);  // moved below the screen

  // The same alert object is shown again, so dismissal must leave it reusable with its buttons and
  // block intact.
  alert->show();
  ASSERT_TRUE(TestUser::tap(*sure));
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_EQ(dimmingViews(*root), 0);
}

TEST_F(MyAlertViewTest, OneButtonRunsTheBlockWhenSetAndDismisses) {
  // Both values in the list must produce the same one-button layout.
  for (const std::optional<std::string>& cancelTitle :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(cancelTitle ? "empty cancel title" : "no cancel title");
    auto alert = std::make_shared<MyAlertView>("提示", "密码错误", cancelTitle, "确定");
    alert->setBtnClickCallBack([this] { ++confirmed; });
    alert->show();
    auto only = button(*alert, MyAlertView::kSingleButtonTag);
    ASSERT_TRUE(only);
    EXPECT_FALSE(button(*alert, MyAlertView::kCancelButtonTag));
    // The button is 315 wide inside an alert of 335, which leaves 10 on each side and 10 below.
    EXPECT_EQ(only->frame(), CGRectMake(10, P - B - 10, W - 60, B));
    EXPECT_EQ(only->currentTitleColor(), UIColor::whiteColor());
    EXPECT_EQ(only->layer().cornerRadius, 10);
    if (!cancelTitle) {
      EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("one-button.png")));
    }
    ASSERT_TRUE(TestUser::tap(*only));
    EXPECT_EQ(alert->superview(), nullptr);
  }
  // One tap in each of the two passes; the counter belongs to the fixture, which is new for each
  // test.
  EXPECT_EQ(confirmed, 2);

  auto withoutBlock = std::make_shared<MyAlertView>("提示", "已保存", std::nullopt, "OK");
  // No block was set here, so the tap has to dismiss without calling one.
  withoutBlock->show();
  ASSERT_TRUE(TestUser::tap(*button(*withoutBlock, MyAlertView::kSingleButtonTag)));
  EXPECT_EQ(withoutBlock->superview(), nullptr);
  EXPECT_EQ(dimmingViews(*screen->view()), 0);
}

TEST_F(MyAlertViewTest, GoesOnThePresentedScreen) {
  auto presented = std::make_shared<UIViewController>();
  screen->presentViewController(presented, false);
  // Work that the presentation queued on the run loop is done before the alert picks its host
  // view.
  drainRunLoop();
  auto alert = std::make_shared<MyAlertView>("提示", "网络错误", std::nullopt, "确定");
  alert->show();
  EXPECT_EQ(alert->superview(), presented->view());
  EXPECT_EQ(alert->backImageView->superview(), presented->view());
  alert->dismissAlert();
  EXPECT_EQ(dimmingViews(*presented->view()), 0);
}

}  // namespace
