/*
 * Drives the login entry on the home tab with a simulated user, a social client the test answers
 * by hand and a test server that holds the scripted replies. A social sign-in passes through three
 * stages: the button tap, the client's answer, then the server's reply to "user/otherSave.do",
 * whose "rows" decide between storing the user and profile completion. The checks read the
 * requests sent, the stored defaults, the navigation stack and the shown alert. Replies must be
 * set before the client is answered, since that answer sends the request. The storing rule and the
 * small layout are tested without the simulated taps.
 */
#include "app/shell/DengLuViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/FromSabFangViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/TabBarController.h"
#include "app/shell/UserInformation.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/PushClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::SocialClient;
using platform::uikit::TestUser;

// Written out here and not taken from kSocialSignInPath, so changing the controller's path makes
// the tests that await this request fail.
constexpr const char* kOtherSave = "user/otherSave.do";
constexpr const char* kDengLuViewControllerPushUpload = "appRegist/save.do";

// The nickname that is not blank makes this an existing account. The blank "passWord" and null
// "qqKey" are values a storable user may have, and "twitterKey" is the one stored under another
// name, "sina".
const json kExisting = {
    {"userId", 1002},       {"mobile", "13800138002"}, {"nickName", "Zhang Min"},
    {"sex", "1"},           {"headPic", "z.png"},      {"passWord", ""},
    {"weChatKey", "wx-zm"}, {"qqKey", nullptr},        {"twitterKey", "wb-zm"}};

// Each test starts with two controllers on the home tab's stack, the root and `login`. The
// expected stack sizes build on that: 1 after a pop to the root, 3 with the profile completion on
// top.
class DengLuViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    login = std::make_shared<DengLuViewController>();
    home = showOnHomeTab(login);
  }
  std::shared_ptr<UIButton> socialButton(int64_t tag) {
    // Social buttons are found by tag, the same value the tap action uses to choose the service.
    return TestUser::find<UIButton>(*window, [tag](UIButton& b) { return b.tag == tag; });
  }
  // Taps the social button and has the service answer.
  void signInWith(int64_t tag, SocialClient::SignInOutcome outcome, const std::string& usid) {
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on with
    // its next line.
    ASSERT_TRUE(TestUser::tap(*socialButton(tag)));
    ASSERT_TRUE(SocialClient::shared().answerSignIn(outcome, usid));
    // Lets the work queued by the client's answer run before the caller checks anything.
    drainRunLoop();
  }

  std::shared_ptr<DengLuViewController> login;
  std::shared_ptr<UINavigationController> home;
};

TEST_F(DengLuViewControllerTest, EachSocialButtonSignsInWithItsServiceAndKeyType) {
  // The empty nickname marks the account as new, so each round ends with the profile completion
  // pushed over the login entry.
  answer(kOtherSave, {{"success", true}, {"rows", {{"userId", 3001}, {"nickName", ""}}}});
  struct Case {
    int64_t tag;
    SocialClient::Service service;
    const char* keyType;
    bool profile;
  };
  // The expected key type is the tag less 100, sent as text: 100 gives "0", 101 gives "1" and 102
  // gives "2". The last column tells whether the client is also asked for a profile.
  const Case cases[] = {{100, SocialClient::Service::kSina, "0", true},
                        {101, SocialClient::Service::kWeChat, "1", true},
                        {102, SocialClient::Service::kQQ, "2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Removes the completion screen that the round before pushed, so that the login entry's
    // buttons can be tapped again.
    home->popToViewController(login.get(), false);
    // Clears the client's request list; without it the count below would include the requests of
    // earlier rounds.
    SocialClient::shared().resetForTest();
    ASSERT_TRUE(TestUser::tap(*socialButton(c.tag)));
    EXPECT_EQ(SocialClient::shared().pendingSignIn(), c.service);
    // Sina and WeChat make two client requests per tap, the sign-in and the profile, while QQ
    // makes one.
    const bool profiled = SocialClient::shared().requests().size() == 2;
    EXPECT_EQ(profiled, c.profile);
    // The server's request list grows over the rounds, so the wait is for one more than the count
    // taken before the answer.
    const size_t before = requestsTo(kOtherSave).size();
    SocialClient::shared().answerSignIn(SocialClient::SignInOutcome::kSuccess,
                                        "uid-" + std::to_string(c.tag));
    ASSERT_TRUE(awaitRequests(kOtherSave, before + 1));
    EXPECT_EQ(requestsTo(kOtherSave).back().field("keyType"), c.keyType);
    EXPECT_EQ(requestsTo(kOtherSave).back().field("otherKey"), "uid-" + std::to_string(c.tag));
  }
  // Any other tag is QQ.
  UIButton other;
  // No button on the screen has such a tag, so the action is called directly with a button made
  // here.
  other.tag = 7;
  login->sanFangDengLuClickAction(other);
  EXPECT_EQ(SocialClient::shared().pendingSignIn(), SocialClient::Service::kQQ);
}

TEST_F(DengLuViewControllerTest, ExistingAccountIsStoredAndTheHomeTabShows) {
  answer(kOtherSave, {{"success", true}, {"rows", kExisting}});
  answer(kDengLuViewControllerPushUpload, {{"success", true}});
  // The push registration has to be there before the sign-in, because storing the user is expected
  // to upload it for that user.
  platform::PushClient::shared().signIn("reg-7");
  drainRunLoop();
  signInWith(101, SocialClient::SignInOutcome::kSuccess, "wx-zm");
  ASSERT_TRUE(awaitRequests(kDengLuViewControllerPushUpload, 1));
  // The form field carries the id as text, "1002", while the defaults keep it as the number 1002.
  EXPECT_EQ(requestsTo(kDengLuViewControllerPushUpload)[0].field("userId"), "1002");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1002);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 1);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSina), "wb-zm");
  EXPECT_EQ(home->viewControllers().size(), 1u) << "popped to the root";
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_FALSE(tabs->tabBar()->hidden);
}

TEST_F(DengLuViewControllerTest, NewAccountGoesOnToProfileCompletionStoringNothing) {
  // Two spaces count as blank just as an empty string does, so this is a new account.
  answer(kOtherSave, {{"success", true}, {"rows", {{"userId", 3001}, {"nickName", "  "}}}});
  signInWith(102, SocialClient::SignInOutcome::kSuccess, "qq-new");
  ASSERT_TRUE(awaitRequests(kOtherSave, 1));
  auto completion = std::dynamic_pointer_cast<FromSabFangViewController>(home->topViewController());
  ASSERT_TRUE(completion);
  // The completion screen gets the id from the reply, which it needs later to save the names for
  // the right account.
  EXPECT_EQ(completion->userId, 3001);
  EXPECT_EQ(home->viewControllers().size(), 3u) << "the login entry stays under it";
  EXPECT_FALSE(AppUserDefaults::isSignedIn());
  // Null means the key was not written at all, which differs from the 0 that a failed sign-in
  // leaves.
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn).is_null());
}

TEST_F(DengLuViewControllerTest, FailedSignInsClearSignInAndSaySoOnlyForAnAnswer) {
  struct Case {
    const char* what;
    SocialClient::SignInOutcome outcome;
    std::function<void()> serve;
    bool sent;
    bool alert;
  };
  // Returns a function that installs the reply when its round starts. Status and body are captured
  // by value because the parameters are gone by the time it runs.
  auto serve = [this](int status, std::string body) {
    return [this, status, body] {
      server.setHandler(kOtherSave, [status, body](const testbed::AppServerRequest&) {
        testbed::AppServerReply reply;
        reply.status = status;
        reply.body = body;
        return reply;
      });
    };
  };
  // The first two rounds end in the client, so nothing is sent and "SignIn" stays. The other four
  // reach the server and clear it. An answer with status 200 that gives no storable user also
  // alerts, but the 500 does not.
  const Case cases[] = {
      {"cancelled in the client", SocialClient::SignInOutcome::kCancelled, [] {}, false, false},
      {"no account in the client", SocialClient::SignInOutcome::kNoAccount, [] {}, false, false},
      {"refused", SocialClient::SignInOutcome::kSuccess, serve(200, R"({"success":false})"), true,
       true},
      {"no userId in the rows", SocialClient::SignInOutcome::kSuccess,
       serve(200, R"({"success":true,"rows":{"nickName":"Zhang Min"}})"), true, true},
      {"not JSON", SocialClient::SignInOutcome::kSuccess, serve(200, "<html>"), true, true},
      {"server error", SocialClient::SignInOutcome::kSuccess, serve(500, "oops"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from 1 in each round shows whether this round cleared the value; a 0 from the round
    // before would hide it.
    AppUserDefaults::setObject(1, AppUserDefaults::kSignIn);
    // An alert left from the "not JSON" round would otherwise still be up in the "server error"
    // round, which expects none.
    if (auto alert = shownAlert()) alert->dismissAlert();
    c.serve();
    const size_t before = requestsTo(kOtherSave).size();
    signInWith(100, c.outcome, "wb-x");
    // Waits without naming a request, since two rounds must send none.
    settle();
    EXPECT_EQ(requestsTo(kOtherSave).size(), before + (c.sent ? 1 : 0));
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), c.sent ? 0 : 1);
    EXPECT_EQ(alertMessage(),
              c.alert ? std::optional<std::string>("登录失败，请稍后重试") : std::nullopt);
    EXPECT_FALSE(AppUserDefaults::isSignedIn());
  }
}

// Needs no screen, so it uses a plain TEST with a temporary home that keeps the defaults apart
// from other runs.
TEST(DengLuViewControllerStoring, BlankValuesKeepWhatWasStoredAndAMissingSexRemovesIt) {
  platform::test::ScopedTemporaryHome home;
  const std::pair<std::string_view, json> earlier[] = {{AppUserDefaults::kMobile, "13800000000"},
                                                       {AppUserDefaults::kNickName, "Old"},
                                                       {AppUserDefaults::kSex, "0"},
                                                       {AppUserDefaults::kHeadPic, "old.png"},
                                                       {AppUserDefaults::kPassWord, "oldpass"},
                                                       {AppUserDefaults::kQqKey, "qq-old"},
                                                       {AppUserDefaults::kWeChatKey, "wx-old"},
                                                       {AppUserDefaults::kSina, "wb-old"}};
  for (const auto& [key, value] : earlier) AppUserDefaults::setObject(value, key);
  // Covers the kinds of blank: a space, null, a tab, an empty string and, for "twitterKey", a
  // missing key. Only "qqKey" brings a new text value, and "sex" is left out to show its removal.
  auto user = UserInformation::objectWithDictionary({{"userId", 1001},
                                                     {"mobile", " "},
                                                     {"nickName", nullptr},
                                                     {"headPic", "\t"},
                                                     {"passWord", ""},
                                                     {"qqKey", "qq-new"},
                                                     {"weChatKey", nullptr}});
  DengLuViewController::cunChuWithModel(*user);
  // A second reader opened on the stored path sees what was synchronised, not just what the first
  // object holds in memory.
  platform::UserDefaults reread(platform::UserDefaults::standardPath());
  EXPECT_EQ(reread.objectForKey("userId"), 1001);
  EXPECT_EQ(reread.objectForKey("SignIn"), 1);
  EXPECT_TRUE(reread.objectForKey("sex").is_null()) << "written always: absent removes";
  EXPECT_EQ(reread.objectForKey("mobile"), "13800000000");
  EXPECT_EQ(reread.objectForKey("nickName"), "Old");
  EXPECT_EQ(reread.objectForKey("headPic"), "old.png");
  EXPECT_EQ(reread.objectForKey("qqKey"), "qq-new");
  EXPECT_EQ(reread.objectForKey("weChatKey"), "wx-old");
  EXPECT_EQ(reread.objectForKey("sina"), "wb-old");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord), "oldpass");

  // A successful reply is still a failed sign-in when its rows lack a "userId" or are an array
  // instead of an object.
  PostDataReply reply;
  reply.success = true;
  reply.rows = {{"nickName", "x"}};
  EXPECT_EQ(DengLuViewController::signedInUser(reply), nullptr);
  reply.rows = json::array();
  EXPECT_EQ(DengLuViewController::signedInUser(reply), nullptr);
}

TEST_F(DengLuViewControllerTest, LaysOutForTheScreenAndHidesTheBars) {
  EXPECT_TRUE(home->isNavigationBarHidden());
  EXPECT_TRUE(tabs->tabBar()->hidden);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("login.png"), 2);
  auto logo = TestUser::find<UIImageView>(
      *login->view(), [](UIImageView& v) { return v.image && v.image->name() == "login_logo"; });
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->frame(), CGRectMake(0, 65, 375, 106));
  // The top adds up the parts above the buttons: 65 + 106 + 58 + 243.5 + 23.5 = 496.
  EXPECT_EQ(button("登录")->frame(), CGRectMake(55, 65 + 106 + 58 + 243.5 + 23.5, 120, 40));
  EXPECT_EQ(button("注册")->frame().origin.x, 196);
  // The frame is relative to the strip, hence y 0. Slots are 87 wide, so the second one starts at
  // x 87.
  EXPECT_EQ(socialButton(101)->frame(), CGRectMake(87, 0, 87, 40));

  // Back: the home tab shows and the entry leaves, the bars come back.
  auto back = TestUser::find<UIButton>(*login->view(), [](UIButton& b) {
    return b.currentImage() && b.currentImage()->name() == "返回-拷贝-3";
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame(), CGRectMake(10, 26, 32, 32));
  ASSERT_TRUE(TestUser::tap(*back));
  EXPECT_EQ(home->viewControllers().size(), 1u);
  EXPECT_FALSE(home->isNavigationBarHidden());
  EXPECT_FALSE(tabs->tabBar()->hidden);
}

TEST_F(DengLuViewControllerTest, SmallScreenMovesTheContentUp) {
  // Must come before the controller is made and loaded, as the layout takes its scale from the
  // screen. `login` was already laid out by SetUp and is not used here.
  UIScreen::mainScreen()->setBounds(CGSizeMake(320, 480));
  auto small = std::make_shared<DengLuViewController>();
  small->loadViewIfNeeded();
  const double s = 320.0 / 375;
  auto logo = TestUser::find<UIImageView>(
      *small->view(), [](UIImageView& v) { return v.image && v.image->name() == "login_logo"; });
  // With s = 320 / 375, about 0.853, the logo's top is 55.47 - 40 = 15.47. The 40 is taken off
  // after scaling.
  EXPECT_DOUBLE_EQ(logo->frame().origin.y, 65 * s - 40);
  auto picture = TestUser::find<UIImageView>(
      *small->view(), [](UIImageView& v) { return v.image && v.image->name() == "login_pic"; });
  EXPECT_DOUBLE_EQ(picture->frame().size.height, 243.5 * s - 60);
  // 496 scaled is about 423.27, and the buttons sit 60 higher, at 363.27. That matches the 60
  // taken from the picture's height.
  const double buttonsTop = (65 + 106 + 58 + 243.5 + 23.5) * s;
  auto signIn = TestUser::find<UIButton>(*small->view(), [](UIButton& b) {
    return b.currentTitle() == std::optional<std::string>("登录");
  });
  EXPECT_DOUBLE_EQ(signIn->frame().origin.y, buttonsTop - 60);
  // The main screen is shared, so the usual size is put back for later tests. A failed EXPECT does
  // not return, so this line is still reached after one.
  UIScreen::mainScreen()->setBounds(CGSizeMake(375, 667));
}

}  // namespace
