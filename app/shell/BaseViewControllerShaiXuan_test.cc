/*
 * Exercises the filter panel of BaseViewController through simulated taps, checking the marks, the
 * layout and the values handed over on save. Each test shows a fresh screen in a navigation
 * controller, opens the panel with a pair of start values, and finds option buttons by tag and the
 * save button by title. The block installed by open() collects what is handed over, so an empty
 * list means nothing was saved. Expected frames are written for a scale of 1 on a 375 by 667
 * screen.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/shell/BaseViewController.h"
#include "app/shell/Helper.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::Snapshot;
using platform::uikit::TestUser;

class FilterPanelTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen = std::make_shared<BaseViewController>();
    show(std::make_shared<UINavigationController>(screen));
  }

  // Opens the panel as a screen with a filter button does.
  void open(int64_t sex, int64_t yuyue) {
    screen->createShaiXuanViewSex(sex, yuyue);
    // May be set after the panel is built, because the block is only read when the save button is
    // tapped.
    screen->sxBlock = [this](int64_t s, int64_t y) { saved.push_back({s, y}); };
  }
  // Also requires the parent row's tag, 100 above the button's, so another button that happens to
  // carry the same tag does not match.
  std::shared_ptr<UIButton> option(int64_t tag) {
    return TestUser::find<UIButton>(*window, [tag](UIButton& b) {
      return b.tag == tag && b.superview() && b.superview()->tag == tag + 100;
    });
  }
  // Colour and picture must both agree; a missing button counts as not chosen.
  bool chosen(int64_t tag) {
    auto button = option(tag);
    return button && button->backgroundColor == Helper::colorWithHexString("00bbfe", 1) &&
           button->currentImage()->name() == "Line5";
  }
  std::shared_ptr<UIButton> titled(const std::string& title) {
    return TestUser::find<UIButton>(
        *window, [&](UIButton& b) { return b.currentTitle() && *b.currentTitle() == title; });
  }

  std::shared_ptr<BaseViewController> screen;
  std::vector<std::pair<int64_t, int64_t>> saved;
};

TEST_F(FilterPanelTest, SavesTheChosenSexAndBookingFilter) {
  open(2, 0);
  EXPECT_EQ(window->subviews().size(), 4u);  // screen, background, panel, close button
  EXPECT_FALSE(chosen(10));
  EXPECT_FALSE(chosen(11));
  EXPECT_TRUE(chosen(12));
  EXPECT_TRUE(chosen(20));
  EXPECT_FALSE(chosen(21));
  EXPECT_EQ(option(11)->superview()->frame(), CGRectMake(22.5, 32 + 30 + 48, 200, 32));
  // The booking section starts 174 below the sex section, which puts its second row at 284.
  EXPECT_EQ(option(21)->superview()->frame(), CGRectMake(22.5, 32 + 174 + 30 + 48, 200, 32));
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("panel.png")));

  ASSERT_TRUE(TestUser::tap(*option(11)));
  EXPECT_TRUE(chosen(11));
  EXPECT_FALSE(chosen(12));
  EXPECT_EQ(option(12)->backgroundColor, UIColor::whiteColor());
  ASSERT_TRUE(TestUser::tap(*titled("保存")));
  EXPECT_EQ(saved, (std::vector<std::pair<int64_t, int64_t>>{{1, 0}}));
  // Only the screen is left, so saving has also removed the background, the panel and the close
  // button.
  EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(FilterPanelTest, TappingTheChosenOptionChangesNothing) {
  open(0, 1);
  ASSERT_TRUE(TestUser::tap(*option(21)));
  EXPECT_TRUE(chosen(21));
  EXPECT_FALSE(chosen(20));
  ASSERT_TRUE(TestUser::tap(*titled("保存")));
  EXPECT_EQ(saved, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}}));
}

TEST_F(FilterPanelTest, ValuesBeyondTheTableChooseTheLastOption) {
  open(7, 3);
  EXPECT_TRUE(chosen(12));
  EXPECT_TRUE(chosen(21));
  ASSERT_TRUE(TestUser::tap(*titled("保存")));
  // No option was tapped: sex 7 is handed back unchanged although "全部" is marked, and booking 3
  // comes back as 1.
  EXPECT_EQ(saved, (std::vector<std::pair<int64_t, int64_t>>{{7, 1}}));
}

TEST_F(FilterPanelTest, CloseButtonHandsNothingOver) {
  open(0, 0);
  ASSERT_TRUE(TestUser::tap(*option(12)));
  auto close =
      std::dynamic_pointer_cast<UIButton>(window->viewWithTag(BaseViewController::kFilterCloseTag));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->currentImage()->name(), "关闭5");
  // Works out to x 294 and y 132.5 - 16 = 116.5, half the button's height above the panel's top
  // edge.
  EXPECT_EQ(close->frame(), CGRectMake(375 - 81, (667 - 402) / 2.0 - 16, 32, 32));
  ASSERT_TRUE(TestUser::tap(*close));
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(window->subviews().size(), 1u);
  // Opening again shows the values passed in, not the tap made in the panel that was closed
  // without saving.
  open(0, 0);
  EXPECT_TRUE(chosen(10));
  EXPECT_FALSE(chosen(12));
}

}  // namespace
