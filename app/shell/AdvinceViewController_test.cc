/*
 * Drives the feedback screen as a user would, by typing, pressing return and tapping the bar
 * button, then checks the requests recorded for its path, the alerts and the navigation stack.
 * Each test starts with user 1001 signed in and a new screen on the home tab. Tests that expect a
 * request set the server's answer before they tap send.
 */
#include "app/shell/AdvinceViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using platform::uikit::TestUser;

constexpr const char* kPath = AdvinceViewController::kPath;

class AdvinceViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    signIn(1001);
    nav = showOnHomeTab(screen);
  }
  UITextView& text() { return *screen->_textView; }
  // False when the bar button is missing or the tap does not go through, so tests assert it;
  // otherwise "nothing was sent" could pass without a tap.
  bool send() {
    auto item = screen->navigationItem()->rightBarButtonItem();
    return item && TestUser::tapBarButton(*nav, *item);
  }
  // The MyAlertViews on show.
  int alertsShown() {
    int count = 0;
    // Held in a named std::function so that the lambda can call itself through the reference while
    // it walks the view tree.
    std::function<void(UIView&)> visit = [&](UIView& view) {
      if (dynamic_cast<MyAlertView*>(&view)) ++count;
      for (const auto& subview : view.subviews()) visit(*subview);
    };
    if (UIWindow* key = UIWindow::keyWindow()) visit(*key);
    return count;
  }

  // Made by the member initialiser, before SetUp() passes it to showOnHomeTab().
  std::shared_ptr<AdvinceViewController> screen = std::make_shared<AdvinceViewController>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(AdvinceViewControllerTest, NothingWrittenOrBlankSendsNothing) {
  EXPECT_EQ(text().text(), AdvinceViewController::kHint);
  // The first tap meets the untouched hint, the later one the hint restored from blanks.
  ASSERT_TRUE(send());
  ASSERT_TRUE(TestUser::type(text(), "   "));
  screen->view()->endEditing(true);
  EXPECT_EQ(text().text(), AdvinceViewController::kHint) << "blanks turn back into the hint";
  ASSERT_TRUE(send());
  // The absence of a request is checked after settling, since right after the tap a late one could
  // be missed.
  settle();
  EXPECT_TRUE(requestsTo(kPath).empty());
  platform::uikit::Snapshot::writePNG(*window, artifactPath("feedback.png"), 2);
}

TEST_F(AdvinceViewControllerTest, HundredUnitsAtMostWithOneAlertForAPaste) {
  text().becomeFirstResponder();
  // One insertion of 120 characters is one change: it is cut to 100 once and raises one alert.
  text().insertText(std::string(120, 'a'));
  EXPECT_EQ(text().text(), std::string(100, 'a'));
  EXPECT_EQ(alertMessage(), AdvinceViewController::kTooLong);
  EXPECT_EQ(alertsShown(), 1);
  // Closed here so that the later check for no alert is not met by this one.
  shownAlert()->dismissAlert();

  // Set directly to stand one unit below the limit, so the next character typed lands on exactly
  // 100.
  text().setText(std::string(99, 'b'));
  ASSERT_TRUE(TestUser::type(text(), "c"));
  EXPECT_EQ(platform::Text::utf16Length(text().text()), 100u);
  EXPECT_FALSE(shownAlert()) << "the 100th character is accepted";

  text().setText(std::string(99, 'b'));
  // 99 + 2 = 101 units: a cut at 100 would fall inside the emoji, so the whole emoji has to go.
  ASSERT_TRUE(TestUser::type(text(), "\xF0\x9F\x98\x80"));  // one emoji, two units
  EXPECT_EQ(text().text(), std::string(99, 'b'));
  EXPECT_TRUE(shownAlert());
}

TEST_F(AdvinceViewControllerTest, LineBreakEndsEditingAndInsertsNothing) {
  ASSERT_TRUE(TestUser::type(text(), "good"));
  ASSERT_TRUE(TestUser::pressReturn(text()));
  EXPECT_EQ(text().text(), "good");
  EXPECT_FALSE(text().isFirstResponder());
}

TEST_F(AdvinceViewControllerTest, AnswerShowsUnderThanksAndOnlySuccessPops) {
  // The refusal comes first, as it leaves the screen up and the same text can be sent again for
  // the success.
  answer(kPath, {{"success", false}, {"message", "稍后再试"}});
  ASSERT_TRUE(TestUser::type(text(), " more photos "));
  ASSERT_TRUE(send());
  ASSERT_TRUE(awaitRequests(kPath, 1));
  EXPECT_EQ(requestsTo(kPath)[0].field("descContent"), " more photos ");
  // The user id signed in as a number reaches the request as text.
  EXPECT_EQ(requestsTo(kPath)[0].field("uId"), "1001");
  EXPECT_EQ(alertMessage(), "稍后再试");
  ASSERT_TRUE(tapButton("确定"));
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(text().text(), " more photos ");

  answer(kPath, {{"success", true}, {"message", "收到"}});
  ASSERT_TRUE(send());
  // The count covers the whole test, so the second send is awaited as 2.
  ASSERT_TRUE(awaitRequests(kPath, 2));
  EXPECT_EQ(alertMessage(), "收到");
  ASSERT_TRUE(tapButton("确定"));
  // The pop follows the alert's button, so the run loop is drained before the stack is checked.
  drainRunLoop();
  EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(AdvinceViewControllerTest, WithoutStoredUserNothingIsSent) {
  // Removed after SetUp() signed the user in, and real text is typed, so the missing id is the one
  // thing left to stop the request.
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  ASSERT_TRUE(TestUser::type(text(), "hello"));
  ASSERT_TRUE(send());
  settle();
  EXPECT_TRUE(requestsTo(kPath).empty());
}

}  // namespace
