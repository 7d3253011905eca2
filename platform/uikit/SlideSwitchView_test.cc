/*
 * Drives a four-tab slide switch by tap, drag and code, and compares the delegate's record of
 * choices with the button, shadow and page positions. The fixture builds the view inside the test
 * window, and the steps run in sequence, so later expectations depend on the tab left selected by
 * earlier ones.
 */
#include "platform/uikit/SlideSwitchView.h"

#include <gtest/gtest.h>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Keeps its controllers alive and logs the reported indexes in order, so a missing or repeated
// report shows up in `chosen`.
class Tabs : public SlideSwitchViewDelegate {
 public:
  Tabs() {
    for (const char* title : {"消息", "联系人", "群组", "讨论组"}) {
      auto screen = std::make_shared<UIViewController>();
      screen->setTitle(title);
      screens.push_back(screen);
    }
  }
  int64_t numberOfTab(SlideSwitchView& /*view*/) override { return 4; }
  std::shared_ptr<UIViewController> viewOfTab(SlideSwitchView& /*view*/, int64_t index) override {
    return index >= 0 && index < 4 ? screens[index] : nullptr;
  }
  void didselectTab(SlideSwitchView& /*view*/, int64_t index) override { chosen.push_back(index); }
  std::vector<std::shared_ptr<UIViewController>> screens;
  std::vector<int64_t> chosen;
};

class SlideSwitchViewTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    slide = std::make_shared<SlideSwitchView>(CGRectMake(0, 64, 375, 603));
    // The view holds its delegate weakly; the fixture's `tabs` member is what keeps it alive.
    slide->slideSwitchViewDelegate = tabs;
    slide->shadowImage = UIImage::imageNamed("navigation_bar_on");
    window->addSubview(slide);
    slide->buildUI();
  }
  std::shared_ptr<Tabs> tabs = std::make_shared<Tabs>();
  std::shared_ptr<SlideSwitchView> slide;
};

TEST_F(SlideSwitchViewTest, TabsPagesAndTheirChoices) {
  ASSERT_EQ(slide->tabButtons().size(), 4u);
  EXPECT_EQ(slide->tabButtons()[1]->titleForState(UIControlStateNormal), "联系人");
  EXPECT_TRUE(slide->tabButtons()[0]->isSelected());
  // Page 2 starts at 2 * 375 = 750.
  EXPECT_EQ(tabs->screens[2]->view()->frame().origin.x, 750);
  EXPECT_EQ(slide->shadowImageView()->image->name(), "navigation_bar_on");
  EXPECT_TRUE(tabs->chosen.empty());

  ASSERT_TRUE(TestUser::tap(*slide->tabButtons()[2]));
  drainRunLoop();
  // Exactly one report: once the tap has set the selection, settling on the same page is no
  // change.
  EXPECT_EQ(tabs->chosen, std::vector<int64_t>{2});
  EXPECT_EQ(slide->pagesView()->contentOffset().x, 750);
  EXPECT_EQ(slide->shadowImageView()->frame(), slide->tabButtons()[2]->frame());

  // A swipe to the next page reports it; a selection by code only when it changes the tab.
  ASSERT_TRUE(TestUser::drag(*slide->pagesView(), CGPointMake(3 * 375 - 40, 0)));
  // An offset of 1085, 40 short of page 3's 1125, rounds to page 3.
  drainRunLoop();
  EXPECT_EQ(slide->selectedIndex(), 3);
  EXPECT_EQ(tabs->chosen.back(), 3);
  const size_t reported = tabs->chosen.size();
  // Tab 3 is already selected and 9 is out of range, so neither call adds a report.
  slide->selectTab(3, false);
  slide->selectTab(9, false);
  EXPECT_EQ(tabs->chosen.size(), reported);
  slide->selectTab(0, false);
  EXPECT_EQ(tabs->chosen.back(), 0);
  EXPECT_EQ(slide->pagesView()->contentOffset().x, 0);
}

}  // namespace
