/*
 * Types into the completion screen, saves it against a test server and checks what was sent,
 * stored and shown next. The fixture makes the screen and counts the signed-in notices, while each
 * test opens the screen itself once its replies and defaults are ready. The three tests cover the
 * name rule, a full save with what follows it, and the replies that count as a failed save.
 */
#include "app/shell/FromSabFangViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MineMessageViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;
using Screen = FromSabFangViewController;

constexpr const char* kFromSabFangViewControllerPushUpload = "appRegist/save.do";
constexpr const char* kFromSabFangViewControllerBooking = "order/queryFistByChinaUser.do";

class FromSabFangViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // Set before the screen opens, as the login entry does for a new account; the save sends it
    // back to name the account.
    screen->userId = 3001;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [this](const platform::Notification&) { ++signedInPosts; },
        AppDelegate::kSignedInNotification);
  }
  void TearDown() override {
    // The observer's callback captures this fixture, so it must be removed before the fixture is
    // destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    AppScreenTest::TearDown();
  }
  // Kept out of SetUp so that a test can set the push registration and defaults and launch the app
  // first.
  void open() { home = showOnHomeTab(screen); }
  std::shared_ptr<UITextField> given() { return field(MineMessageViewController::kGivenNameTag); }
  std::shared_ptr<UITextField> surname() { return field(MineMessageViewController::kSurnameTag); }

  std::shared_ptr<Screen> screen = std::make_shared<Screen>();
  std::shared_ptr<UINavigationController> home;
  int signedInPosts = 0;
};

TEST_F(FromSabFangViewControllerTest, NamesFollowTheRegistrationRuleAndBlankNamesSendNothing) {
  open();
  // The digit and the space are dropped, which leaves the prefix and "jo".
  ASSERT_TRUE(TestUser::type(*given(), "jo1 "));
  EXPECT_EQ(given()->text(), "名  jo");
  // "jo" and these ten letters make twelve, "johnathanabc", and the last two are cut.
  ASSERT_TRUE(TestUser::type(*given(), "hnathanabc"));
  EXPECT_EQ(given()->text(), "名  johnathana") << "ten letters at most";
  ASSERT_TRUE(TestUser::type(*surname(), "x"));
  // Two deletions take the "x" and one space of the prefix, which is then restored in full.
  ASSERT_TRUE(TestUser::deleteBackward(*surname(), 2));
  EXPECT_EQ(surname()->text(), "姓  ") << "the prefix comes back";
  ASSERT_TRUE(TestUser::type(*surname(), "sMITH"));
  // Ending the editing triggers the capitalising, which also lowers the later letters: "sMITH"
  // becomes "Smith".
  screen->view()->endEditing(true);
  EXPECT_EQ(given()->text(), "名  Johnathana");
  EXPECT_EQ(surname()->text(), "姓  Smith");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("profile-completion.png"), 2);

  // Only the given name is blank now; the surname is still "Smith", so one bad name is enough to
  // stop the save.
  given()->setText("名  ");
  ASSERT_TRUE(tapButton("下一步"));
  // Gives a request sent by mistake time to arrive before the list is checked for being empty.
  settle();
  EXPECT_TRUE(requestsTo(Screen::kUpdatePath).empty());
  EXPECT_EQ(alertMessage(), MineMessageViewController::kBadName);
}

TEST_F(FromSabFangViewControllerTest, SaveStoresTheUserPushesTheInterestsAndSignsIntoTheEngine) {
  // The blank "mobile" has a purpose: the number stored earlier must survive it.
  answer(Screen::kUpdatePath, {{"success", true},
                               {"rows",
                                {{"userId", 3001},
                                 {"nickName", "Anna Smith"},
                                 {"sex", "0"},
                                 {"mobile", ""},
                                 {"qqKey", "qq-new"}}}});
  answer(kFromSabFangViewControllerPushUpload, {{"success", true}});
  answer(kFromSabFangViewControllerBooking,
         {{"success", true},
          {"rows",
           {{"orderId", 5001},
            {"startTimeLen", 600},
            {"endTimeLen", 2400},
            {"ordereder", {{"userId", 2001}, {"nickName", "Host"}}}}}});
  platform::PushClient::shared().signIn("reg-3001");
  AppUserDefaults::setObject("13800000000", AppUserDefaults::kMobile);
  // A 0 that is still there after the save shows that this screen does not set "SignIn" itself.
  AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
  AppUserDefaults::synchronize();
  // The app is launched before the save, so that it is already running when the signed-in notice
  // is posted.
  launch();
  settle();
  open();
  given()->setText("名  Anna");
  surname()->setText("姓  Smith");
  // Moves the choice away from the default "1", so the "0" checked below must come from the tap.
  ASSERT_TRUE(tapButton("女"));
  ASSERT_TRUE(tapButton("下一步"));
  // The upload belongs to the steps after a successful reply, so waiting for it ensures that the
  // save has been answered.
  ASSERT_TRUE(awaitRequests(kFromSabFangViewControllerPushUpload, 1));
  const auto sent = requestsTo(Screen::kUpdatePath).at(0);
  EXPECT_EQ(sent.field("nickName"), "Anna Smith");
  EXPECT_EQ(sent.field("sex"), "0");
  EXPECT_EQ(sent.field("userId"), "3001");
  ASSERT_EQ(screens->interestSelections.size(), 1u);
  EXPECT_EQ(home->topViewController(), screens->interestSelections[0]);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 3001);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kNickName), "Anna Smith");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kMobile), "13800000000");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 0);
  EXPECT_EQ(requestsTo(kFromSabFangViewControllerPushUpload)[0].field("userId"), "3001");
  EXPECT_EQ(signedInPosts, 1);
  // The notice is expected to lead to a booking query and then to exactly one "login" call on the
  // core.
  ASSERT_TRUE(awaitRequests(kFromSabFangViewControllerBooking, 1));
  EXPECT_EQ(core.callsOf("login").size(), 1u);
}

TEST_F(FromSabFangViewControllerTest, ARefusalOrAReplyWithoutUserIsAFailedSave) {
  open();
  // The first reply is refused by the service. The second reports success, but its rows have no
  // "userId", so there is no user to store.
  const json replies[] = {{{"success", false}, {"message", "昵称已存在"}},
                          {{"success", true}, {"rows", {{"nickName", "Anna Smith"}}}}};
  for (const json& reply : replies) {
    SCOPED_TRACE(reply.dump());
    // Removes the alert of the first round, so that the second has to show its own.
    if (auto alert = shownAlert()) alert->dismissAlert();
    answer(Screen::kUpdatePath, reply);
    given()->setText("名  Anna");
    surname()->setText("姓  Smith");
    ASSERT_TRUE(tapButton("下一步"));
    settle();
    EXPECT_EQ(alertMessage(), MineMessageViewController::kRefused);
    // No sex button was tapped, so the default "1" is sent.
    EXPECT_EQ(requestsTo(Screen::kUpdatePath).back().field("sex"), "1");
  }
  // A failed save leaves no trace: no stored id, no notice, and the same screen still on top for
  // another try.
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kUserId).is_null());
  EXPECT_EQ(signedInPosts, 0);
  EXPECT_EQ(home->topViewController(), screen);
}

}  // namespace
