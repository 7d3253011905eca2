#include "app/shell/TabBarController.h"

#include <gtest/gtest.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/UITabBarBadge.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIWindow.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::uikit::TestUser;

constexpr const char* kUnread = "paper/queryPCSCount.do";

class TabBarControllerTest : public AppScreenTest {
 protected:
  std::shared_ptr<TabBarController> showTabs() {
    auto tabs = std::make_shared<TabBarController>();
    show(tabs);
    drainRunLoop();
    return tabs;
  }
  std::vector<std::shared_ptr<UIView>> marks(UITabBar& bar, int64_t index) {
    std::vector<std::shared_ptr<UIView>> found;
    for (const auto& view : bar.subviews()) {
      if (view->tag == UITabBarBadge::kMarkTagBase + index) found.push_back(view);
    }
    return found;
  }
};

TEST_F(TabBarControllerTest, SignedOutUsersStayOnTheHomeTab) {
  auto tabs = showTabs();
  int logings = 0;
  platform::NotificationCenter::defaultCenter().addObserver(
      this, [&](const platform::Notification&) { ++logings; },
      AppDelegate::kLoginWantedNotification);
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  EXPECT_EQ(logings, 1);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  TestUser::tapTab(*tabs, 0);
  EXPECT_EQ(logings, 1) << "the home tab again posts nothing";
  EXPECT_EQ(tabs->selectedIndex(), 0);

  signIn(1001);
  EXPECT_TRUE(TestUser::tapTab(*tabs, 2));
  EXPECT_EQ(tabs->selectedIndex(), 2);
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  EXPECT_TRUE(TestUser::tapTab(*tabs, 4)) << "only the home tab is gated";
  EXPECT_EQ(logings, 1);
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(TabBarControllerTest, EachSetupShowsTheUntintedPicturesByNameOfItsTime) {
  const char* names[][2] = {
      {"sy1-1", "sy1"}, {"vantu2", "vantu"}, {"未点击", "a"}, {"xx4", "xx"}, {"wd5", "wd"}};
  auto untinted = [](const char* name) {
    return UIImage::imageNamed(name)->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal);
  };
  // A second setup as the first; a third after the pictures by name were forgotten; then on
  // other screens, whose width picks the bar's picture.
  const struct {
    bool forget;
    double width;
    const char* background;
  } setups[] = {{false, 375, "tab_bg"},
                {false, 375, "tab_bg"},
                {true, 375, "tab_bg"},
                {false, 320, "tab_bg1"},
                {false, 414, "tab_bg3"}};
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  for (const auto& setup : setups) {
    SCOPED_TRACE(std::string(setup.forget ? "forgotten, " : "") + setup.background);
    if (setup.forget) UIImage::clearNamedCache();
    UIScreen::mainScreen()->setBounds(CGSizeMake(setup.width, screen.height));
    auto tabs = std::make_shared<TabBarController>();
    tabs->loadViewIfNeeded();
    UIScreen::mainScreen()->setBounds(screen);
    EXPECT_EQ(tabs->tabBar()->backgroundImage, UIImage::imageNamed(setup.background));
    ASSERT_EQ(tabs->viewControllers().size(), 5u);
    for (size_t index = 0; index < 5; ++index) {
      const auto& item = tabs->viewControllers()[index]->tabBarItem();
      EXPECT_EQ(item->image, untinted(names[index][0]));
      EXPECT_EQ(item->selectedImage, untinted(names[index][1]));
      EXPECT_EQ(item->image->renderingMode(), UIImageRenderingModeAlwaysOriginal);
    }
  }
}

TEST_F(TabBarControllerTest, MarkSitsOverTheItemAndIsNeverDoubled) {
  auto tabs = showTabs();
  UITabBar& bar = *tabs->tabBar();
  ASSERT_EQ(bar.frame().size, CGSizeMake(375, 49));
  UITabBarBadge::showBadgeOnItemIndex(bar, 3);
  UITabBarBadge::showBadgeOnItemIndex(bar, 3);
  auto shown = marks(bar, 3);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->frame(), CGRectMake(270, 5, 10, 10));
  EXPECT_EQ(std::dynamic_pointer_cast<UIImageView>(shown[0])->image->name(), "tab_nav_msg");
  UITabBarBadge::showBadgeOnItemIndex(bar, 0);
  EXPECT_EQ(marks(bar, 0)[0]->frame().origin, CGPointMake(45, 5));
  UITabBarBadge::hideBadgeOnItemIndex(bar, 3);
  EXPECT_TRUE(marks(bar, 3).empty());
  EXPECT_EQ(marks(bar, 0).size(), 1u);
}

TEST_F(TabBarControllerTest, UnreadCountsOnLoadMarkTheMessagesTab) {
  struct Case {
    const char* what;
    json rows;
    bool marked;
  };
  const Case cases[] = {
      {"nothing unread",
       {{"sumCount", 0}, {"picCommentCount", 0}, {"paperCount", 0}, {"messCount", 0}},
       false},
      {"count as text", {{"sumCount", "-1"}, {"paperCount", 2}}, false},
      {"three unread",
       {{"sumCount", 3}, {"picCommentCount", 1}, {"paperCount", 0}, {"messCount", 2}},
       true},
  };
  signIn(1001);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::string_view key : {AppUserDefaults::kPicCommentCount, AppUserDefaults::kPaperCount,
                                 AppUserDefaults::kMessCount}) {
      AppUserDefaults::removeObjectForKey(key);
    }
    answer(kUnread, {{"success", false}, {"rows", c.rows}});  // "success" is not read
    const size_t before = requestsTo(kUnread).size();
    auto tabs = showTabs();
    ASSERT_TRUE(awaitRequests(kUnread, before + 1));
    EXPECT_EQ(requestsTo(kUnread).back().field("type"), "0");
    EXPECT_EQ(requestsTo(kUnread).back().field("userId"), "1001");
    EXPECT_EQ(marks(*tabs->tabBar(), 3).size(), c.marked ? 1u : 0u);
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kMessCount),
              c.marked ? json(2) : json());
    EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPicCommentCount),
              c.marked ? json(1) : json());
  }
  auto tabs = showTabs();
  platform::uikit::Snapshot::writePNG(*window, artifactPath("tabs.png"), 2);
}

}  // namespace
