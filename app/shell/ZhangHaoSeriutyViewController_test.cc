/*
 * Drives the account-security screen as a user would, pushed on the home tab, against the loopback
 * application server and the test social client. Bound state is seeded through AppUserDefaults
 * before the screen opens. A test then taps a row's button, answers the social sign-in where
 * binding asks for one, waits for the request, and checks its fields, the stored key and the
 * button's title together. Replies have to be set up before the tap that causes the request.
 */
#include "app/shell/ZhangHaoSeriutyViewController.h"

#include <gtest/gtest.h>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChangePasswordViewController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::SocialClient;
using platform::uikit::TestUser;
using ZhangHaoSeriutyViewControllerScreen = ZhangHaoSeriutyViewController;

// Finds the screen's buttons by tag rather than by title, since several rows can show the same
// title and a button's title changes with its bound state.
class ZhangHaoSeriutyViewControllerTest : public AppScreenTest {
 protected:
  // Signing in comes first, so that the user id is stored by the time the screen loads; bind
  // requests are expected to carry it as `userId`. A test that needs a bound row stores that row's
  // key before calling this.
  void open() {
    signIn(1001);
    nav = showOnHomeTab(screen);
  }
  std::shared_ptr<UIButton> buttonTagged(int64_t tag) {
    return TestUser::find<UIButton>(*window, [tag](UIButton& b) { return b.tag == tag; });
  }
  // Needs a button with this tag on screen, as the lookup is dereferenced unchecked. A button
  // without a title reads as "".
  std::string titleOf(int64_t tag) { return buttonTagged(tag)->currentTitle().value_or(""); }

  std::shared_ptr<ZhangHaoSeriutyViewControllerScreen> screen =
      std::make_shared<ZhangHaoSeriutyViewControllerScreen>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(ZhangHaoSeriutyViewControllerTest, RowsShowTheBoundStateByKey) {
  // One bound service beside two unbound ones shows that rows are judged by their own key: tag 101
  // offers to unbind while 102 and 103 offer to bind.
  AppUserDefaults::setObject("wx-1", AppUserDefaults::kWeChatKey);
  open();
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kPhoneTag), "更改");
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kWeChatTag), "解绑");
  EXPECT_EQ(buttonTagged(ZhangHaoSeriutyViewControllerScreen::kWeChatTag)
                ->currentBackgroundImage()
                ->name(),
            "user_jiebang");
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kQQTag), "绑定");
  EXPECT_EQ(
      buttonTagged(ZhangHaoSeriutyViewControllerScreen::kQQTag)->currentBackgroundImage()->name(),
      "user_bangding");
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kSinaTag), "绑定");
  platform::uikit::Snapshot::writePNG(*window, artifactPath("security.png"), 2);
  // Only the password row reacts to selection. The tab bar's unread query, sent as it loaded,
  // is answered first: still on its way, it would reach the server among the selections.
  settle();
  const size_t requestsBefore = server.requests().size();
  // The phone row and the second row of the social section: selecting them goes through, yet the
  // screen must stay on top, as these rows act through their buttons.
  for (NSIndexPath path : {NSIndexPath{0, 0}, NSIndexPath{1, 1}}) {
    ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, path));
  }
  EXPECT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, {0, 1}));
  EXPECT_TRUE(std::dynamic_pointer_cast<ChangePasswordViewController>(nav->topViewController()));
  // Compared with the earlier count rather than with zero, because the tab bar has already sent
  // requests of its own while loading.
  EXPECT_EQ(server.requests().size(), requestsBefore);
  EXPECT_TRUE(SocialClient::shared().requests().empty());
}

TEST_F(ZhangHaoSeriutyViewControllerTest, BindingQQStoresItsKeyAndTheNextTapUnbinds) {
  open();
  answer(ZhangHaoSeriutyViewControllerScreen::kBindPath, {{"success", true}});
  answer(ZhangHaoSeriutyViewControllerScreen::kUnbindPath, {{"success", true}});
  // The tap by itself opens a QQ sign-in at the social client. The bind request follows once that
  // sign-in is answered, with the key it returned, "qq-77".
  ASSERT_TRUE(TestUser::tap(*buttonTagged(ZhangHaoSeriutyViewControllerScreen::kQQTag)));
  ASSERT_EQ(SocialClient::shared().pendingSignIn(), SocialClient::Service::kQQ);
  ASSERT_TRUE(SocialClient::shared().answerSignIn(SocialClient::SignInOutcome::kSuccess, "qq-77"));
  // This also waits until the reply has been handled, which the checks of the stored key and the
  // title below depend on: both change after the server's answer, not at the tap.
  ASSERT_TRUE(awaitRequests(ZhangHaoSeriutyViewControllerScreen::kBindPath, 1));
  const auto bind = requestsTo(ZhangHaoSeriutyViewControllerScreen::kBindPath)[0];
  EXPECT_EQ(bind.field("otherKey"), "qq-77");
  // Form fields are compared as text. Across these tests `keyType` is "0" for Weibo, "1" for
  // WeChat and "2" for QQ, so it can't be worked out from the button tags 101 to 103 by a fixed
  // offset.
  EXPECT_EQ(bind.field("keyType"), "2");
  EXPECT_EQ(bind.field("userId"), "1001");
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kQqKey), "qq-77");
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kQQTag), "解绑");

  // The button is looked up afresh, so the tap reaches the one now on screen even if the row was
  // rebuilt after binding. The same tag now unbinds, with no sign-in in between.
  ASSERT_TRUE(TestUser::tap(*buttonTagged(ZhangHaoSeriutyViewControllerScreen::kQQTag)));
  ASSERT_TRUE(awaitRequests(ZhangHaoSeriutyViewControllerScreen::kUnbindPath, 1));
  EXPECT_EQ(requestsTo(ZhangHaoSeriutyViewControllerScreen::kUnbindPath)[0].field("keyType"), "2");
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kQqKey).is_null());
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kQQTag), "绑定");
}

TEST_F(ZhangHaoSeriutyViewControllerTest, UnbindingWeiboSendsZeroAndRefusalsChangeNothing) {
  AppUserDefaults::setObject("wb-5", AppUserDefaults::kSina);
  open();
  answer(ZhangHaoSeriutyViewControllerScreen::kUnbindPath, {{"success", false}});
  ASSERT_TRUE(TestUser::tap(*buttonTagged(ZhangHaoSeriutyViewControllerScreen::kSinaTag)));
  ASSERT_TRUE(awaitRequests(ZhangHaoSeriutyViewControllerScreen::kUnbindPath, 1));
  EXPECT_EQ(requestsTo(ZhangHaoSeriutyViewControllerScreen::kUnbindPath)[0].field("keyType"), "0");
  // The key may go only after the server agrees; dropping it at the tap would show the account as
  // unbound while the server still holds it.
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSina), "wb-5") << "refused: silent";
  EXPECT_FALSE(shownAlert());
  answer(ZhangHaoSeriutyViewControllerScreen::kUnbindPath, {{"success", true}});
  ASSERT_TRUE(TestUser::tap(*buttonTagged(ZhangHaoSeriutyViewControllerScreen::kSinaTag)));
  // The count covers the whole test, so the refused request is the first and this one the second;
  // waiting for 1 would return without waiting for the new request.
  ASSERT_TRUE(awaitRequests(ZhangHaoSeriutyViewControllerScreen::kUnbindPath, 2));
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kSina).is_null());
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kSinaTag), "绑定");

  // A refused bind shows the server's message; a cancelled sign-in sends nothing.
  answer(ZhangHaoSeriutyViewControllerScreen::kBindPath,
         {{"success", false}, {"message", "该账号已被绑定"}});
  ASSERT_TRUE(TestUser::tap(*buttonTagged(ZhangHaoSeriutyViewControllerScreen::kWeChatTag)));
  ASSERT_TRUE(SocialClient::shared().answerSignIn(SocialClient::SignInOutcome::kCancelled));
  // With no request expected there is nothing to await, so the loop is drained to give a wrongly
  // sent one the chance to show up.
  drainRunLoop();
  EXPECT_TRUE(requestsTo(ZhangHaoSeriutyViewControllerScreen::kBindPath).empty());
  ASSERT_TRUE(TestUser::tap(*buttonTagged(ZhangHaoSeriutyViewControllerScreen::kWeChatTag)));
  ASSERT_TRUE(SocialClient::shared().answerSignIn(SocialClient::SignInOutcome::kSuccess, "wx-9"));
  // One request is enough here, since the cancelled sign-in added none; index 0 is therefore the
  // bind carrying "wx-9".
  ASSERT_TRUE(awaitRequests(ZhangHaoSeriutyViewControllerScreen::kBindPath, 1));
  EXPECT_EQ(requestsTo(ZhangHaoSeriutyViewControllerScreen::kBindPath)[0].field("keyType"), "1");
  EXPECT_EQ(alertMessage(), "该账号已被绑定");
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kWeChatKey).is_null());
  EXPECT_EQ(titleOf(ZhangHaoSeriutyViewControllerScreen::kWeChatTag), "绑定");
}

}  // namespace
