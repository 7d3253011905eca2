/*
 * Plays a user against the report popup and checks where it lies, what its buttons do and what
 * text reaches the confirm callback. The fixture puts up a root screen and creates the popup
 * without showing it, so each test calls show() itself; button() then finds a button by its tag,
 * and `reports` collects what the callback read.
 */
#include "app/ChatRoom/JuBaoView.h"

#include <gtest/gtest.h>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

class JuBaoViewTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    root = std::make_shared<UIViewController>();
    show(root);
    popup = JuBaoView::create("举报", "", "取消", "确定", true);
    // Reads the field when the callback runs, so each entry is the text as it stood at
    // confirmation.
    popup->btnClickCallBack = [this] { reports.push_back(popup->reportText()); };
  }
  std::shared_ptr<UIButton> button(int64_t tag) {
    return std::dynamic_pointer_cast<UIButton>(popup->viewWithTag(tag));
  }

  std::shared_ptr<UIViewController> root;
  std::shared_ptr<JuBaoView> popup;
  std::vector<std::string> reports;
};

TEST_F(JuBaoViewTest, ConfirmRunsTheCallbackCancelDoesNot) {
  popup->show();
  ASSERT_EQ(popup->superview(), root->view());
  ASSERT_TRUE(popup->backImageView);
  EXPECT_EQ(popup->backImageView->superview(), root->view());
  // P is about 200.15, so the popup's top lies at about (667 - 200.15) * 0.36 = 168.07; its width
  // of 335 leaves 20 on either side of a 375-wide screen.
  const double P = 667 * 400 / 1333.0;
  EXPECT_EQ(popup->frame(), CGRectMake(20, (667 - P) * 0.36, 335, P));

  ASSERT_TRUE(TestUser::tap(*button(JuBaoView::kCancelButtonTag)));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(popup->superview());
  EXPECT_FALSE(popup->backImageView);

  // Confirming without typing: the placeholder is no report.
  popup->show();
  ASSERT_TRUE(TestUser::tap(*button(JuBaoView::kConfirmButtonTag)));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "");
  EXPECT_EQ(popup->textView->text(), JuBaoView::kPlaceholder);
  EXPECT_FALSE(popup->superview());
}

TEST_F(JuBaoViewTest, TypedTextSurvivesEditingAgain) {
  popup->show();
  ASSERT_TRUE(TestUser::type(*popup->textView, "骚扰"));
  EXPECT_EQ(popup->textView->text(), "骚扰");
  // Giving up focus makes the next typing begin a new edit, where the field must be emptied only
  // if it still shows the placeholder.
  popup->textView->resignFirstResponder();
  ASSERT_TRUE(TestUser::type(*popup->textView, "信息"));
  EXPECT_EQ(popup->textView->text(), "骚扰信息");
  ASSERT_TRUE(TestUser::tap(*button(JuBaoView::kConfirmButtonTag)));
  EXPECT_EQ(reports, std::vector<std::string>{"骚扰信息"});
}

TEST_F(JuBaoViewTest, LiesOverThePresentedScreen) {
  auto presented = std::make_shared<UIViewController>();
  root->presentViewController(presented, false, {});
  drainRunLoop();
  popup->show();
  EXPECT_EQ(popup->superview(), presented->view());
  EXPECT_EQ(popup->backImageView->superview(), presented->view());

  auto single = JuBaoView::create("提示", "", "", "知道了", false);
  single->show();
  auto only = std::dynamic_pointer_cast<UIButton>(single->viewWithTag(JuBaoView::kSingleButtonTag));
  ASSERT_TRUE(only);
  // The lone button is 20 narrower than the 335-wide popup.
  EXPECT_EQ(only->frame().size.width, 315);
  ASSERT_TRUE(TestUser::tap(*only));
  EXPECT_FALSE(single->superview());
}

}  // namespace
