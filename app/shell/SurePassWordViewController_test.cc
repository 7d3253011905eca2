/*
 * Runs the password reset screen against prepared server answers and a clock moved by hand. The
 * tests type into the fields by tag, tap the label or the button, and then compare the requests
 * received, the alert and the navigation stack.
 */
#include "app/shell/SurePassWordViewController.h"

#include <gtest/gtest.h>

#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using platform::uikit::TestUser;
using Screen = SurePassWordViewController;

// Repeated here because the countdown keeps its own path private to its source file.
constexpr const char* kCodePath = "valid/queryByMobileCode.do";

class SurePassWordViewControllerTest : public AppScreenTest {
 protected:
  // The base set-up has to come first, as the screen is shown on what it prepares.
  void SetUp() override {
    AppScreenTest::SetUp();
    nav = showOnHomeTab(screen);
  }
  std::shared_ptr<Screen> screen = std::make_shared<Screen>();
  std::shared_ptr<UINavigationController> nav;
};

// Ten digits and a number beginning with 129 are turned away by both actions; 17911112222 passes
// both. Counts are taken anew for each case, so the expected growth is 0 or 1 whatever went
// before.
TEST_F(SurePassWordViewControllerTest, PhoneRuleGuardsBothRequests) {
  answer(kCodePath, {{"success", false}, {"message", "该号码未注册"}});
  answer(Screen::kPath, {{"success", false}, {"message", "验证码错误"}});
  struct Case {
    const char* number;
    bool accepted;
  };
  const Case cases[] = {{"1391111222", false}, {"12911112222", false}, {"17911112222", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    if (auto alert = shownAlert()) alert->dismissAlert();
    field(Screen::kPhoneTag)->setText(c.number);
    const size_t codes = requestsTo(kCodePath).size();
    const size_t resets = requestsTo(Screen::kPath).size();
    ASSERT_TRUE(TestUser::tap(*screen->_yanZhengLablel));
    if (c.accepted) {
      ASSERT_TRUE(awaitRequests(kCodePath, codes + 1));
    }
    // The tap on the label has left its own alert, which would otherwise be mistaken for the
    // button's answer.
    if (auto alert = shownAlert()) alert->dismissAlert();
    ASSERT_TRUE(tapButton("重置密码"));
    if (c.accepted) {
      ASSERT_TRUE(awaitRequests(Screen::kPath, resets + 1));
    }
    // For a refused number there is no request to wait for, so this gives a wrongly sent one time
    // to show up.
    settle();
    EXPECT_EQ(requestsTo(kCodePath).size(), codes + (c.accepted ? 1 : 0));
    EXPECT_EQ(requestsTo(Screen::kPath).size(), resets + (c.accepted ? 1 : 0));
    EXPECT_EQ(alertMessage(), c.accepted ? "验证码错误" : Screen::kBadNumber);
  }
  EXPECT_EQ(requestsTo(kCodePath).back().field("validType"), "1");
}

TEST_F(SurePassWordViewControllerTest, EmptyCodeAndPasswordAreSentAndSuccessPops) {
  EXPECT_TRUE(field(Screen::kPasswordTag)->secureTextEntry);
  answer(Screen::kPath, {{"success", true}, {"message", "密码已重置"}});
  field(Screen::kPhoneTag)->setText("13911112222");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("reset.png"), 2);
  ASSERT_TRUE(tapButton("重置密码"));
  ASSERT_TRUE(awaitRequests(Screen::kPath, 1));
  const auto sent = requestsTo(Screen::kPath)[0];
  EXPECT_EQ(sent.field("mobile"), "13911112222");
  EXPECT_EQ(sent.field("validCode"), "");
  EXPECT_EQ(sent.field("passWord"), "");
  EXPECT_EQ(alertMessage(), "密码已重置");
  // Success alone does not leave the screen; the pop waits for the alert's button.
  EXPECT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(tapButton("确定"));
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(SurePassWordViewControllerTest, CountdownRefusesTapsUntilItEnds) {
  answer(kCodePath, {{"success", true}});
  field(Screen::kPhoneTag)->setText("13911112222");
  ASSERT_TRUE(TestUser::tap(*screen->_yanZhengLablel));
  ASSERT_TRUE(awaitRequests(kCodePath, 1));
  EXPECT_EQ(screen->_yanZhengLablel->text(), "60");
  ASSERT_TRUE(TestUser::tap(*screen->_yanZhengLablel));
  // Sixty ticks take "60" to "0", and the lock still holds there. The next tick brings the idle
  // text back, and a tap sends the second request.
  clock.advanceAndRun(std::chrono::seconds(60));
  EXPECT_EQ(screen->_yanZhengLablel->text(), "0");
  settle();
  EXPECT_EQ(requestsTo(kCodePath).size(), 1u);
  clock.advanceAndRun(std::chrono::seconds(1));
  EXPECT_EQ(screen->_yanZhengLablel->text(), "获取验证码");
  ASSERT_TRUE(TestUser::tap(*screen->_yanZhengLablel));
  EXPECT_TRUE(awaitRequests(kCodePath, 2));
}

}  // namespace
