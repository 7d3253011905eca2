/*
 * Drives the phone login as a user would, typing into the tagged fields and tapping the button,
 * with prepared answers in place of the server. Each test begins with the page pushed above the
 * login entry screen on the home tab. Results are read from the recorded requests, the alert text,
 * the stored defaults, the navigation stack and a count of sign-in notifications. The refusal
 * tests matter as much as the success: they check that nothing was stored or announced.
 */
#include "app/shell/IphoneDengLuViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/TabBarController.h"
#include "app/shell/UITabBarBadge.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

constexpr const char* kLogin = "user/loginforChina.do";
constexpr const char* kUnread = "paper/queryPCSCount.do";
constexpr const char* kIphoneDengLuViewControllerPushUpload = "appRegist/save.do";

class IphoneDengLuViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The success test reads loginArr from this very instance, so it has to be the application's
    // delegate before the login runs.
    UIApplication::sharedApplication()->setDelegate(delegate);
    entry = std::make_shared<DengLuViewController>();
    home = showOnHomeTab(entry);
    // The stack now holds two screens, so a later size of one proves that the login popped both
    // the page and the state it was reached from.
    home->pushViewController(screen, false);
    drainRunLoop();
    // The closure captures the fixture, which is why TearDown has to remove the observer before
    // the fixture is destroyed.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [this](const platform::Notification&) { ++signedInPosts; },
        AppDelegate::kSignedInNotification);
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    AppScreenTest::TearDown();
  }
  // A failed assertion in here ends only this helper, not the test that called it; the checks
  // after the call still run.
  void login(const std::string& phone, const std::string& password) {
    field(IphoneDengLuViewController::kPhoneTag)->setText(phone);
    field(IphoneDengLuViewController::kPasswordTag)->setText(password);
    ASSERT_TRUE(tapButton("登录"));
  }

  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<DengLuViewController> entry;
  std::shared_ptr<IphoneDengLuViewController> screen =
      std::make_shared<IphoneDengLuViewController>();
  std::shared_ptr<UINavigationController> home;
  int signedInPosts = 0;
};

TEST_F(IphoneDengLuViewControllerTest, OnlyAMainlandNumberAndAPasswordAreSent) {
  // The server refuses each login, so even the valid rows leave the page in place for the next
  // row.
  answer(kLogin, {{"success", false}, {"message", "账号或密码错误"}});
  struct Case {
    const char* phone;
    const char* password;
    bool sent;
  };
  // The refused numbers fail on the second digit, on length, or on a full-width first digit that
  // makes the text 13 bytes long. The password with inner and outer spaces must arrive unchanged,
  // while spaces alone or nothing must not be sent.
  const Case cases[] = {
      {"13912345678", "x", true},    {"15012345678", " pass word ", true},
      {"17012345678", "p", true},    {"18012345678", "p", true},
      {"12912345678", "p", false},   {"1391234567", "p", false},
      {"139123456789", "p", false},  {"16012345678", "p", false},
      {"13912345678", "   ", false}, {"13912345678", "", false},
      {"１3912345678", "p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phone) + " / '" + c.password + "'");
    // Clears the alert of the previous row, so the message read below belongs to this one.
    if (auto alert = shownAlert()) alert->dismissAlert();
    // Requests add up over the rows, so each row checks the growth: one more if sent, none if
    // refused.
    const size_t before = requestsTo(kLogin).size();
    login(c.phone, c.password);
    settle();
    ASSERT_EQ(requestsTo(kLogin).size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(requestsTo(kLogin).back().field("mobile"), c.phone);
      EXPECT_EQ(requestsTo(kLogin).back().field("passWord"), c.password) << "as typed";
      EXPECT_EQ(alertMessage(), "账号或密码错误") << "the server's message";
    } else {
      EXPECT_EQ(alertMessage(), "手机号码或密码错误");
    }
  }
  EXPECT_FALSE(AppUserDefaults::isSignedIn());
  // The key must be absent altogether, which is stricter than not being signed in.
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn).is_null());
  EXPECT_EQ(signedInPosts, 0);
}

TEST_F(IphoneDengLuViewControllerTest, SuccessfulLoginSignsInEverywhereAndReturnsHome) {
  // The password in the answer differs from the one typed below, so the stored value shows which
  // of the two was kept.
  answer(kLogin, {{"success", true},
                  {"rows",
                   {{"userId", 1001},
                    {"nickName", "Lin Wei"},
                    {"sex", "0"},
                    {"mobile", "13800138001"},
                    {"passWord", "from-server"}}}});
  answer(
      kUnread,
      {{"success", true},
       {"rows", {{"sumCount", 2}, {"paperCount", 2}, {"picCommentCount", 0}, {"messCount", 0}}}});
  answer(kIphoneDengLuViewControllerPushUpload, {{"success", true}});
  platform::PushClient::shared().signIn("reg-1001");
  drainRunLoop();
  login("13800138001", "typed");
  // The login, the unread query and the push upload are separate requests, so each is awaited.
  // Stopping on failure also makes the index into the recorded requests valid.
  ASSERT_TRUE(awaitRequests(kLogin, 1));
  ASSERT_TRUE(awaitRequests(kUnread, 1));
  ASSERT_TRUE(awaitRequests(kIphoneDengLuViewControllerPushUpload, 1));
  EXPECT_EQ(requestsTo(kUnread)[0].field("type"), "1");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1001);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 1);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord), "from-server");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPaperCount), 2);
  // All seven reload marks must be raised, not just the one for the home tab.
  EXPECT_EQ(delegate->loginArr, (std::array<int64_t, 7>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(signedInPosts, 1);
  EXPECT_EQ(home->viewControllers().size(), 1u);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_FALSE(tabs->tabBar()->hidden);
  // The mark appears only if the unread answer was applied to the tab bar that getYellowDrow
  // handed over.
  EXPECT_TRUE(tabs->tabBar()->viewWithTag(UITabBarBadge::kMarkTagBase + 3));
}

TEST_F(IphoneDengLuViewControllerTest, AnswerWithoutAUserSignsNobodyIn) {
  // The reply claims success but carries no userId, so the failure must come from reading the user
  // and not from the success flag.
  answer(kLogin, {{"success", true}, {"rows", {{"nickName", "Lin Wei"}}}});
  login("13800138001", "typed");
  ASSERT_TRUE(awaitRequests(kLogin, 1));
  EXPECT_EQ(alertMessage(), "登录失败，请稍后重试");
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn).is_null());
  EXPECT_EQ(signedInPosts, 0);
  EXPECT_EQ(home->topViewController(), screen);
}

TEST_F(IphoneDengLuViewControllerTest, AUserOfTheWrongFormSignsNobodyInAndStoresNothing) {
  struct Case {
    const char* what;
    json rows;
  };
  const json good = {{"userId", 1001}, {"nickName", "Lin Wei"}, {"sex", "0"}};
  // Copies the valid user and changes one key, so each row can fail for a single reason.
  auto with = [&](const char* key, json value) {
    json rows = good;
    rows[key] = std::move(value);
    return rows;
  };
  // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit integer but not a signed one,
  // whose largest value is 9223372036854775807. The thirty-digit number fits neither. The last row
  // holds a valid user, wrapped in a list where an object is expected.
  const Case cases[] = {
      {"an id that is a list", with("userId", json::array({1001}))},
      {"an id of thirty digits", with("userId", json::parse("123456789012345678901234567890"))},
      {"an id beyond 64 bits", with("userId", json::parse("18446744073709551615"))},
      {"a fractional id", with("userId", 1001.5)},
      {"an id of text", with("userId", "1001")},
      {"a zero id", with("userId", 0)},
      {"a negative id", with("userId", -1001)},
      {"a sex that is an object", with("sex", {{"a", 1}})},
      {"a nickname that is a list", with("nickName", json::array({"Lin"}))},
      {"a password that is a flag", with("passWord", true)},
      {"rows that are a list", json::array({good})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (auto alert = shownAlert()) alert->dismissAlert();
    answer(kLogin, {{"success", true}, {"rows", c.rows}});
    const size_t before = requestsTo(kLogin).size();
    login("13800138001", "typed");
    ASSERT_TRUE(awaitRequests(kLogin, before + 1));
    // awaitRequests only shows that the request was made; the reply must also be handled before
    // the checks below mean anything.
    settle();
    EXPECT_EQ(alertMessage(), "登录失败，请稍后重试");
    // All the keys are checked after each row, so a user stored in part is caught even when the
    // sign-in flag itself was left alone.
    for (std::string_view key :
         {AppUserDefaults::kSignIn, AppUserDefaults::kUserId, AppUserDefaults::kSex,
          AppUserDefaults::kNickName, AppUserDefaults::kPassWord}) {
      EXPECT_TRUE(AppUserDefaults::objectForKey(key).is_null()) << key;
    }
  }
  EXPECT_EQ(signedInPosts, 0);
  EXPECT_EQ(home->topViewController(), screen);
  // The unread query comes after the refusal in loginAnswer, so one request here would mean that
  // the sign-in went ahead.
  EXPECT_TRUE(requestsTo(kUnread).empty());
}

TEST_F(IphoneDengLuViewControllerTest, DrawsTheWhiteCardOnTheBlueBackground) {
  EXPECT_TRUE(home->isNavigationBarHidden());
  EXPECT_TRUE(tabs->tabBar()->hidden);
  auto phone = field(IphoneDengLuViewController::kPhoneTag);
  EXPECT_EQ(phone->placeholder, "手机号码");
  EXPECT_EQ(phone->keyboardType, UIKeyboardTypeNumberPad);
  EXPECT_TRUE(field(IphoneDengLuViewController::kPasswordTag)->secureTextEntry);
  // The field must have the focus first, or the check after Return would prove nothing.
  ASSERT_TRUE(TestUser::type(*phone, "139"));
  EXPECT_TRUE(TestUser::pressReturn(*phone));
  EXPECT_FALSE(phone->isFirstResponder());

  platform::uikit::Snapshot::writePNG(*window, artifactPath("phone-login.png"), 2);
  auto picture = platform::uikit::Snapshot::imageOfView(*window);
  // The card: 328 x 270 from (23.5, 162); its rounded corner leaves the background showing.
  const uint32_t blue = 0xFF4AC2FA;
  // The card covers x 23.5 to 351.5 and y 162 to 432. So (340, 420) is inside and (352, 420) just
  // outside, while (24, 162) lies within the rectangle but is cut off by the corner.
  EXPECT_EQ(picture->pixelAt(5, 300), blue);
  EXPECT_EQ(picture->pixelAt(24, 162), blue) << "outside the rounded corner";
  EXPECT_EQ(picture->pixelAt(30, 168), 0xFFFFFFFFu) << "inside the card";
  EXPECT_EQ(picture->pixelAt(340, 420), 0xFFFFFFFFu);
  EXPECT_EQ(picture->pixelAt(352, 420), blue) << "right of the card";
}

}  // namespace
