/*
 * Exercises the sign-in form with a test device behind the engine: its two layouts, the stored
 * account name, the path from a refused login to the notification, the bar's colours and the
 * number check. The login type and the stored name live outside the screen, so a second form shows
 * what carries over. The form's controls exist only once its view has loaded, which is why view()
 * is called for its effect.
 */
#include "app/ChatRoom/LoginViewController.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

class LoginViewControllerTest : public FakeCoreDeviceTest {
 protected:
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    platform::uikit::test::beginScreenTest();
    device();
    screen = std::make_shared<LoginViewController>();
    screen->view();
  }
  void TearDown() override {
    platform::uikit::test::endScreenTest();
    FakeCoreDeviceTest::TearDown();
  }
  std::shared_ptr<LoginViewController> screen;
};

TEST_F(LoginViewControllerTest, ModesAndTheLastAccount) {
  // First use: mode 1, the password field hidden, the button below the account field.
  EXPECT_EQ(DemoGlobalClass::sharedInstance().loginAuthType(), 1u);
  EXPECT_TRUE(screen->passwordForTest()->hidden);
  // 135 = 90 + 30 + 15: the account field's top, its height and the gap.
  EXPECT_EQ(screen->nextBtnForTest()->frame(), CGRectMake(10, 135, 300, 45));
  EXPECT_TRUE(screen->passwordForTest()->secureTextEntry);

  screen->switchLoginAuthType();
  EXPECT_EQ(DemoGlobalClass::sharedInstance().loginAuthType(), 3u);
  EXPECT_FALSE(screen->passwordForTest()->hidden);
  EXPECT_EQ(screen->userNameForTest()->placeholder, "输入VoIP账号");
  // The password field now counts: 135 + 30 + 15 = 180.
  EXPECT_EQ(screen->nextBtnForTest()->frame(), CGRectMake(10, 180, 300, 45));

  // Blanks: "账号为空", nothing stored.
  screen->userNameForTest()->setText("  \n ");
  screen->nextBtnClicked();
  auto alerts = UIAlertView::visibleAlertViews();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message, "账号为空");
  EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().stringForKey("lasttimeuser"));
}

TEST_F(LoginViewControllerTest, TheAnswerGoesOutAsConnectedAndTheNameStays) {
  // Set before the form loads, since prepareUI keeps a type of 3 and places the controls for it.
  DemoGlobalClass::sharedInstance().setLoginAuthType(3);
  screen = std::make_shared<LoginViewController>();
  screen->view();
  std::vector<int64_t> codes;
  // The closure holds `codes` by reference, so the observer is removed at the end, before the
  // vector goes.
  auto observer = platform::NotificationCenter::defaultCenter().addObserverForName(
      DeviceDelegateHelper::kConnected, nullptr, [&](const platform::Notification& note) {
        codes.push_back(std::any_cast<ECError>(note.object).errorCode);
      });
  // Mode 3 without a password: the engine's own refusal reaches the completion.
  screen->userNameForTest()->setText(" 1001 ");
  screen->nextBtnClicked();
  // The answer is asynchronous: the clock is moved on, then the loop is pumped until the observer
  // has noted a code.
  clock_.advanceAndRun(std::chrono::milliseconds(600));
  ASSERT_TRUE(pumpUntil([&] { return !codes.empty(); }));
  EXPECT_EQ(codes[0], 170002);
  // The user name needs a code of 200, whereas the last-account key was written before the login
  // began.
  EXPECT_NE(DemoGlobalClass::sharedInstance().userName(), "1001");
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey("lasttimeuser"), "1001");
  // The field shows the last attempt, a failed one too.
  auto again = std::make_shared<LoginViewController>();
  again->view();
  EXPECT_EQ(again->userNameForTest()->text(), "1001");
  platform::NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(LoginViewControllerTest, RedBarWhiteSwitchDarkKeyboardAndATouchEndsEditing) {
  // A fresh form, because the fixture's one loaded without a navigation controller and so skipped
  // the bar's colours; this one loads once it is inside one.
  screen = std::make_shared<LoginViewController>();
  auto navigation = std::make_shared<UINavigationController>(screen);
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  window->setRootViewController(navigation);
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  auto bar = navigation->navigationBar();
  EXPECT_EQ(bar->barTintColor(), UIColor::redColor());
  EXPECT_EQ(bar->tintColor, UIColor::redColor());
  auto switchMode = std::dynamic_pointer_cast<UIButton>(bar->rightItemViews().at(0));
  ASSERT_TRUE(switchMode);
  EXPECT_EQ(switchMode->currentTitle(), "切换登录模式");
  EXPECT_EQ(switchMode->titleColorForState(UIControlStateNormal), UIColor::whiteColor());
  EXPECT_EQ(screen->passwordForTest()->keyboardAppearance, UIKeyboardAppearanceDark);

  // A touch on the form, off its fields and button, ends editing.
  ASSERT_TRUE(screen->userNameForTest()->becomeFirstResponder());
  // The lowest control ends at y 225 at most, so 500 hits the bare form.
  ASSERT_TRUE(TestUser::tapAt(*window, CGPointMake(160, 500)));
  EXPECT_FALSE(screen->userNameForTest()->isFirstResponder());
}

TEST(LoginViewControllerCheck, MobileNumbers) {
  // A null message marks a number that must pass. The last two have 12 units, so they get by the
  // length check and fail at the patterns: blanks and line ends are not trimmed here.
  const std::pair<const char*, const char*> cases[] = {
      {"1390000000", "手机号长度只能是11位"},
      {"13900000000", nullptr},
      {"12000000000", "请输入正确的电话号码"},
      {"139000000001", "请输入正确的电话号码"},
      {"17050000000", nullptr},
      {"17090000000", nullptr},
      {"13300000000", nullptr},
      {" 13900000000", "请输入正确的电话号码"},
      {"13900000000\n", "请输入正确的电话号码"},
  };
  for (const auto& [text, message] : cases) {
    auto result = LoginViewController::valiMobile(text);
    if (message) {
      EXPECT_EQ(result, message) << text;
    } else {
      EXPECT_FALSE(result) << text;
    }
  }
}

}  // namespace
