/*
 * Drives two screens by simulated taps, the settings and the notification switch, and checks what
 * they leave behind in the stored defaults, the navigation stack, the tab bar, the disk and the
 * requests that reached the server. The first fixture launches the whole application and pushes
 * the settings on the me tab; its tests sign in, then call `open`, and only after that use the
 * window, the tab bar or the stack. The second fixture shows the notification screen on the home
 * tab and leaves it again, because leaving is the moment at which the switch is stored and push
 * types are registered.
 */
#include "app/shell/SetUpViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/NotiSetUpViewController.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/UITabBarBadge.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/net/ImageCache.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

// `screen` exists from construction, but the three members declared before it stay null until
// `open` has launched the application.
class SetUpViewControllerTest : public AppScreenTest {
 protected:
  // The settings pushed on the me tab of a launched application.
  void open() {
    delegate = launch();
    tabBar = std::dynamic_pointer_cast<UITabBarController>(delegate->window->rootViewController());
    ASSERT_TRUE(tabBar);
    tabBar->setSelectedIndex(AppScreens::kMeTab);
    // The fifth tab's stack; `at` throws instead of reading past the end if there are fewer tabs.
    me = std::dynamic_pointer_cast<UINavigationController>(tabBar->viewControllers().at(4));
    ASSERT_TRUE(me);
    me->pushViewController(screen, /*animated=*/false);
    drainRunLoop();
  }
  // Taps the button titled `title` in the application's window.
  bool tapIn(const std::string& title) {
    // The search covers the whole window, so it finds the buttons of a sign-out alert as well as
    // those of the screen. The result is false when no title matches.
    auto found = TestUser::find<UIButton>(
        *delegate->window, [&](UIButton& candidate) { return candidate.currentTitle() == title; });
    return found && TestUser::tap(*found);
  }
  // Asks the data source for the count and the table for each cell. A row without a cell of the
  // expected type adds an empty title, so the comparison in the test fails with a readable list
  // instead of dereferencing null.
  std::vector<std::string> rows() {
    std::vector<std::string> titles;
    for (int64_t row = 0; row < screen->tableViewNumberOfRowsInSection(*screen->_tableView, 0);
         ++row) {
      auto cell = std::dynamic_pointer_cast<SetUpTableViewCell>(
          screen->_tableView->cellForRowAtIndexPath({0, row}));
      titles.push_back(cell ? cell->nameLabel->text() : "");
    }
    return titles;
  }

  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UITabBarController> tabBar;
  std::shared_ptr<UINavigationController> me;
  std::shared_ptr<SetUpViewController> screen = std::make_shared<SetUpViewController>();
};

// Without a stored mobile the list has four rows, so the notification row is at 0 and the cache
// row at 3. A screen made after the mobile is stored has five, with the account row in front and
// the others one place further down.
TEST_F(SetUpViewControllerTest, RowsFollowTheStoredMobile) {
  signIn(1001);
  open();
  EXPECT_EQ(rows(), (std::vector<std::string>{"通知设置", "邀请好友", "黑名单", "清除缓存"}));
  ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, {0, 0}));
  EXPECT_TRUE(std::dynamic_pointer_cast<NotiSetUpViewController>(me->topViewController()));
  // Back to the settings, since the next selections are made on its table.
  me->popViewControllerAnimated(false);
  drainRunLoop();
  ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, {0, 1}));  // a seam: nothing pushed
  EXPECT_EQ(me->topViewController(), screen);
  ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, {0, 3}));
  auto alert = TestUser::presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, "是否清除缓存");
  ASSERT_TRUE(TestUser::chooseAction(*alert, "取消"));

  auto withMobile = std::make_shared<SetUpViewController>();
  AppUserDefaults::setObject("13911112222", AppUserDefaults::kMobile);
  me->pushViewController(withMobile, false);
  drainRunLoop();
  EXPECT_EQ(withMobile->_nameArr.size(), 5u);
  EXPECT_EQ(withMobile->_nameArr[0], "账号安全");
  // Five rows in 250 points works out at 50 points a row.
  EXPECT_DOUBLE_EQ(withMobile->_tableView->frame().size.height, 250);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("settings.png"), 2);
}

// One aged file serves both answers: it must survive the cancel and be gone after the
// confirmation.
TEST_F(SetUpViewControllerTest, CacheIsCleanedOnlyAfterConfirming) {
  signIn(1001);
  open();
  const auto folder = platform::ImageCache::sharedImageCache().folder();
  std::filesystem::create_directories(folder);
  const auto old = folder / "old";
  // The temporary stream closes at the end of this statement, so the write is finished before the
  // file's time is set back; a later flush would make the file new again.
  std::ofstream(old) << "x";
  // 24 * 8 = 192 hours, so the file is eight days old when the cache is cleaned.
  std::filesystem::last_write_time(
      old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  // Selects the row anew for each answer, since choosing an action ends the alert. It returns
  // nothing, as the fatal ASSERT macros require of their function.
  const auto chooseOnCacheAlert = [&](const std::string& action) {
    ASSERT_TRUE(TestUser::selectRow(*screen->_tableView, {0, 3}));
    auto alert = TestUser::presentedAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(TestUser::chooseAction(*alert, action));
  };
  chooseOnCacheAlert("取消");
  drainRunLoop();
  EXPECT_TRUE(std::filesystem::exists(old));
  chooseOnCacheAlert("确定");
  auto done = TestUser::presentedAlert();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->message, "清除成功");
  // The success message is expected at once, but the removal is waited for, as it may end later
  // than the alert appears.
  EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(old); }));
}

TEST_F(SetUpViewControllerTest, SignOutIsLocalAndOnlyAfterConfirming) {
  signIn(1001, "Lin Wei");
  open();
  // Feeds in a booking answer so that the clock is running before the sign-out; otherwise the
  // later check that it has stopped would prove nothing. The end lies 1900 - 100 = 1800 after the
  // start.
  delegate->bookingAnswerForTest(
      [] {
        PostDataReply reply;
        reply.success = true;
        reply.rows = {{"orderId", 5},
                      {"startTimeLen", 100},
                      {"endTimeLen", 1900},
                      {"ordereder", {{"userId", 2001}}}};
        return reply;
      }(),
      /*activation=*/true);
  ASSERT_TRUE(delegate->isClockRunning());
  // Counted before the dot is put on, so an equal count after the sign-out means that the dot's
  // view is gone.
  const size_t marksBefore = tabBar->tabBar()->subviews().size();
  UITabBarBadge::showBadgeOnItemIndex(*tabBar->tabBar(), 3);
  settle();
  // The launch's own requests (push registration, unread counts) may still come in.
  const auto signOutRequests = [this] {
    size_t count = 0;
    for (const auto& request : server.requests()) {
      if (request.path != "appRegist/save.do" && request.path != "paper/queryPCSCount.do") ++count;
    }
    return count;
  };
  // Both baselines are taken after `settle`, with the launch's traffic filtered out of the first,
  // so a difference at the end can be put down to the sign-out.
  const size_t requestsBefore = signOutRequests();
  const size_t loginsBefore = core.calls().size();

  ASSERT_TRUE(tapIn(SetUpViewController::kSignOutTitle));
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(alertMessage(), SetUpViewController::kSignOutMessage);
  ASSERT_TRUE(tapIn("取消"));
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1001);

  ASSERT_TRUE(tapIn(SetUpViewController::kSignOutTitle));
  ASSERT_TRUE(tapIn("确定"));
  drainRunLoop();
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kSignIn), 0);
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kUserId).is_null());
  // The nickname outlives the sign-out: the user's id is removed, not everything stored about the
  // user.
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kNickName), "Lin Wei");
  EXPECT_EQ(tabBar->selectedIndex(), AppScreens::kHomeTab);
  EXPECT_EQ(tabBar->tabBar()->subviews().size(), marksBefore) << "no dot";
  EXPECT_FALSE(delegate->isClockRunning());
  EXPECT_EQ(me->viewControllers().size(), 1u);
  EXPECT_EQ(signOutRequests(), requestsBefore);
  EXPECT_EQ(core.calls().size(), loginsBefore) << "the engine is not logged out";
}

// `screen` is null until a test or `leaveAfter` creates it, so `swi` can be called only after
// that.
class NotiSetUpViewControllerTest : public AppScreenTest {
 protected:
  std::shared_ptr<UISwitch> swi() {
    return std::dynamic_pointer_cast<UISwitch>(
        screen->_tableView->viewWithTag(NotiSetUpViewController::kSwitchTag));
  }
  // Shows the screen on the home tab and leaves it again; the types registered meanwhile.
  std::vector<unsigned> leaveAfter(const std::function<void()>& touch) {
    screen = std::make_shared<NotiSetUpViewController>();
    auto nav = showOnHomeTab(screen);
    touch();
    // Counted after `touch` and before the pop, so the result holds just what leaving registers,
    // not what a tap on the switch might have registered.
    const size_t before = platform::PushClient::shared().registeredTypes().size();
    nav->popViewControllerAnimated(false);
    drainRunLoop();
    const auto& all = platform::PushClient::shared().registeredTypes();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  std::shared_ptr<NotiSetUpViewController> screen;
};

// An on switch goes with type 7 and a stored 1, an off switch with 4 and 0. Two taps from a stored
// 1 go off and on again, ending in {7} and 1; one tap ends in {4} and 0. Each expected list has
// one entry, so a second registration fails the case.
TEST_F(NotiSetUpViewControllerTest, LeavingStoresTheSwitchAndRegistersOnce) {
  struct Case {
    const char* what;
    json stored;
    int taps;
    bool shownOn;
    std::vector<unsigned> registered;
    int64_t shake;
  };
  const Case cases[] = {
      {"0 untouched", 0, 0, false, {4}, 0},
      {"1 untouched", 1, 0, true, {7}, 1},
      {"missing key shows off", nullptr, 0, false, {4}, 0},
      {"off and on again", 1, 2, true, {7}, 1},
      {"turned off", 1, 1, true, {4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null in the table stands for an absent key, so the key is removed rather than set; this
    // also clears what the case before it stored.
    if (c.stored.is_null()) {
      AppUserDefaults::removeObjectForKey(AppUserDefaults::kShake);
    } else {
      AppUserDefaults::setObject(c.stored, AppUserDefaults::kShake);
    }
    const auto registered = leaveAfter([&] {
      ASSERT_TRUE(swi());
      EXPECT_EQ(swi()->isOn(), c.shownOn);
      // Built as a std::string so that the characters are compared and not two pointers.
      if (c.what == std::string("0 untouched")) {
        platform::uikit::Snapshot::writePNG(*window, artifactPath("notifications.png"), 2);
      }
      for (int i = 0; i < c.taps; ++i) ASSERT_TRUE(TestUser::tap(*swi()));
    });
    EXPECT_EQ(registered, c.registered);
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kShake), c.shake);
  }
}

// Both the table and its cell are checked, since each has its own inset and margins.
TEST_F(NotiSetUpViewControllerTest, SeparatorsRunFromEdgeToEdge) {
  screen = std::make_shared<NotiSetUpViewController>();
  showOnHomeTab(screen);
  // Layout comes first, so that the table has made its visible cells before row 0 is asked for.
  window->layoutIfNeeded();
  EXPECT_EQ(screen->_tableView->separatorInset, UIEdgeInsetsZero);
  EXPECT_EQ(screen->_tableView->layoutMargins, UIEdgeInsetsZero);
  auto cell = screen->_tableView->cellForRowAtIndexPath(NSIndexPath{0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->separatorInset, UIEdgeInsetsZero);
  EXPECT_EQ(cell->layoutMargins, UIEdgeInsetsZero);
}

}  // namespace
