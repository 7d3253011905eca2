/*
 * Drives the change-password screen as a user would: fields are filled by tag, buttons tapped by
 * title, and the requests sent and the alert shown are compared with what is expected. The fixture
 * signs in and puts the screen on the home tab before each case. The first case ends at the local
 * comparison of the two new passwords, the second goes through a refusal and then a success on the
 * same screen.
 */
#include "app/shell/ChangePasswordViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using platform::uikit::TestUser;
using Screen = ChangePasswordViewController;

class ChangePasswordViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // Comes before the screen is shown; 1001 is the "userId" the request is expected to carry.
    signIn(1001);
    nav = showOnHomeTab(screen);
  }
  void fill(const std::string& old, const std::string& fresh, const std::string& repeat) {
    field(Screen::kOldTag)->setText(old);
    field(Screen::kNewTag)->setText(fresh);
    field(Screen::kRepeatTag)->setText(repeat);
  }
  std::shared_ptr<Screen> screen = std::make_shared<Screen>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(ChangePasswordViewControllerTest, RepetitionMustMatchAndFieldsAreSecure) {
  for (int64_t tag : {Screen::kOldTag, Screen::kNewTag, Screen::kRepeatTag}) {
    ASSERT_TRUE(field(tag));
    EXPECT_TRUE(field(tag)->secureTextEntry);
  }
  fill("old123", "secret1", "secret2");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("change-password.png"), 2);
  ASSERT_TRUE(tapButton("确认修改"));
  // Lets pending work run, so that the empty request list below means nothing was sent and not
  // that it was still on its way.
  settle();
  EXPECT_TRUE(requestsTo(Screen::kPath).empty());
  EXPECT_EQ(alertMessage(), Screen::kDiffer);
}

TEST_F(ChangePasswordViewControllerTest, WrongOldPasswordKeepsTheScreenAndSuccessPops) {
  answer(Screen::kPath, {{"success", 0}, {"message", "原密码错误"}});
  fill("bad", "", "");
  ASSERT_TRUE(tapButton("确认修改"));
  ASSERT_TRUE(awaitRequests(Screen::kPath, 1));
  const auto sent = requestsTo(Screen::kPath)[0];
  EXPECT_EQ(sent.field("userId"), "1001");
  EXPECT_EQ(sent.field("oldPassWord"), "bad");
  EXPECT_EQ(sent.field("passWord"), "") << "two empty new passwords are equal";
  EXPECT_EQ(alertMessage(), "原密码错误");
  ASSERT_TRUE(tapButton("确定"));
  EXPECT_EQ(nav->topViewController(), screen);

  answer(Screen::kPath, {{"success", 1}, {"message", "修改成功"}});
  fill("old123", "n", "n");
  ASSERT_TRUE(tapButton("确认修改"));
  // The count runs over the whole case: the refused attempt was the first request, so this one
  // makes two.
  ASSERT_TRUE(awaitRequests(Screen::kPath, 2));
  EXPECT_EQ(alertMessage(), "修改成功");
  EXPECT_EQ(nav->topViewController(), screen) << "only the alert's button leaves";
  ASSERT_TRUE(tapButton("确定"));
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), screen);
}

}  // namespace
