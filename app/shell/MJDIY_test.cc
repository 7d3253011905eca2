/*
 * Checks the pull-to-refresh headers and the footer on a real table view, partly by simulated
 * drags and partly by setting states directly. Each test attaches one of them to the same table,
 * brings it into a state and reads back the frames, texts, colours and animation settings. The
 * manual clock decides when an animation has run out, so nothing waits for real time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/shell/MJDIYBackFooter.h"
#include "app/shell/MJDIYBackFooter1.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/MJDIYHeader1.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using namespace std::chrono_literals;
using platform::uikit::Snapshot;
using platform::uikit::TestUser;

class MJDIYTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    table = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 667));
    // The content is taller than the table, so the footer starts at 1000 and the furthest normal
    // scroll offset is 1000 - 667 = 333.
    table->contentSize = CGSizeMake(375, 1000);
    window->addSubview(table);
  }

  static std::string firstFrame(const UIImageView& logo) {
    // front() on an empty vector is undefined, so a picture without frames gives an empty name.
    return logo.animationImages.empty() ? "" : logo.animationImages.front()->name();
  }

  platform::test::ScopedManualClock clock;
  std::shared_ptr<UITableView> table;
  int refreshes = 0;
};

TEST_F(MJDIYTest, HeaderPlaysItsFramesThroughARefresh) {
  auto header = MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_header(*table, header);
  header->layoutIfNeeded();
  EXPECT_EQ(header->frame().size.height, 50);
  UIImageView& logo = *header->logo();
  // Centred: 187.5 less half of the 80-point width puts the left edge at 147.5.
  EXPECT_EQ(logo.frame(), CGRectMake(375 / 2.0 - 40, 15, 80, 50));
  EXPECT_EQ(logo.image->name(), "00000");

  // Let go before the pulling state: no frames, the still picture stays.
  TestUser::drag(*table, CGPointMake(0, -30));
  EXPECT_FALSE(logo.isAnimating());
  EXPECT_EQ(logo.displayedImage()->name(), "00000");

  // 70 points passes the header's height, and letting go there starts the refresh.
  TestUser::drag(*table, CGPointMake(0, -70));
  EXPECT_EQ(header->state(), MJRefreshStateRefreshing);
  EXPECT_TRUE(header->isScrowllerHuiFu);
  EXPECT_TRUE(logo.isAnimating());
  ASSERT_EQ(logo.animationImages.size(), 50u);
  EXPECT_EQ(firstFrame(logo), "00050");
  EXPECT_EQ(logo.animationImages.back()->name(), "00099");
  EXPECT_EQ(logo.animationRepeatCount, 0);
  EXPECT_EQ(logo.animationDuration, 2);
  // The resting 15 points plus the 15 added while refreshing.
  EXPECT_EQ(logo.frame().origin.y, 30);
  drainRunLoop();
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("header-refreshing.png")));

  header->endRefreshing();
  EXPECT_FALSE(header->isScrowllerHuiFu);
  EXPECT_TRUE(header->clipsToBounds());
  // Ending the refresh brings the header to idle, where the flag makes it swap in the ten return
  // frames and then clears itself.
  ASSERT_EQ(logo.animationImages.size(), 10u);
  EXPECT_EQ(firstFrame(logo), "00100");
  EXPECT_EQ(logo.animationImages.back()->name(), "00109");
  EXPECT_EQ(logo.animationRepeatCount, 1);
  EXPECT_EQ(logo.frame().origin.y, 15);
  // One full run of the return frames takes the 2 seconds of the sequence.
  clock.advanceAndRun(2s);
  EXPECT_FALSE(logo.isAnimating());  // played once
}

TEST_F(MJDIYTest, HeaderPulledAndPushedBackPlaysNoReturnFrames) {
  auto header = MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_header(*table, header);
  UIImageView& logo = *header->logo();
  // With the drag held on, the header stays in the pulling state instead of going on to refresh.
  table->setDraggingForTest(true);
  table->setContentOffset(CGPointMake(0, -70));
  EXPECT_EQ(header->state(), MJRefreshStatePulling);
  ASSERT_EQ(logo.animationImages.size(), 50u);
  EXPECT_EQ(firstFrame(logo), "00000");
  EXPECT_EQ(logo.animationImages.back()->name(), "00049");
  EXPECT_EQ(logo.animationRepeatCount, 1);
  EXPECT_TRUE(logo.isAnimating());

  table->setContentOffset(CGPointMake(0, -10));
  EXPECT_EQ(header->state(), MJRefreshStateIdle);
  EXPECT_FALSE(logo.isAnimating());
  // Idle stopped the animation but left the pull frames in place, since no refresh had set the
  // flag.
  EXPECT_EQ(firstFrame(logo), "00000");  // no return frames
  table->setDraggingForTest(false);
  table->setContentOffset(CGPointZero);
  drainRunLoop();
  EXPECT_EQ(refreshes, 0);

  // The same state again changes nothing.
  logo.startAnimating();
  header->setState(MJRefreshStateIdle);
  EXPECT_TRUE(logo.isAnimating());
}

TEST_F(MJDIYTest, BackFooterTextFollowsTheStateAndItsColourThePull) {
  // Uses the derived footer, which adds nothing, so the behaviour checked is that of
  // MJDIYBackFooter.
  auto footer = MJRefreshBackFooter::footerWithRefreshingBlock<MJDIYBackFooter1>([] {});
  UIScrollViewMJRefresh::setMj_footer(*table, footer);
  footer->layoutIfNeeded();
  auto label = footer->label.lock();
  auto spinner = footer->loading.lock();
  ASSERT_TRUE(label && spinner);
  EXPECT_EQ(footer->frame(), CGRectMake(0, 1000, 375, 50));
  // A third of 375 is 125: the text starts 10 points after it and gives up those 10 from its 250.
  EXPECT_EQ(label->frame(), CGRectMake(125 + 10, 0, 250 - 10, 50));
  EXPECT_EQ(spinner->center(), CGPointMake(125, 25));
  EXPECT_EQ(label->font, UIFont::boldSystemFontOfSize(16));

  struct Step {
    MJRefreshState state;
    const char* text;
    bool spinning;
  };
  // The will-refresh step has no case of its own in setState, so it must keep what idle left. The
  // idle step after it is a real change of state again, not a repeated one.
  const Step steps[] = {
      {MJRefreshStatePulling, "下拉刷新...", false},
      {MJRefreshStateRefreshing, "加载数据中...", true},
      {MJRefreshStateNoMoreData, "没有数据了...", false},
      {MJRefreshStateIdle, "", false},
      {MJRefreshStateWillRefresh, "", false},  // unchanged
      {MJRefreshStateIdle, "", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    footer->setState(step.state);
    EXPECT_EQ(label->text(), step.text);
    EXPECT_EQ(spinner->isAnimating(), step.spinning);
  }

  footer->setPullingPercent(0);
  EXPECT_EQ(label->textColor, UIColor(1, 0.5, 0, 1));
  footer->setPullingPercent(1);
  // At a full pull each of red and green has lost 0.5 and blue has gained it.
  EXPECT_EQ(label->textColor, UIColor(0.5, 0, 0.5, 1));
  // Scrolls 80 points beyond the furthest normal offset of 333, more than the footer's 50, so
  // letting go starts loading.
  TestUser::drag(*table, CGPointMake(0, 1000 - 667 + 80));
  EXPECT_EQ(label->text(), "加载数据中...");
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("back-footer-refreshing.png")));
}

TEST_F(MJDIYTest, SpinnerHeaderSpinsUntilNoMoreData) {
  auto header = MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader1>([] {});
  UIScrollViewMJRefresh::setMj_header(*table, header);
  header->layoutIfNeeded();
  auto spinner = header->loading.lock();
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->frame(), CGRectMake((192 - 20) / 2.0, 15, 20, 20));
  // No state has been set by the test yet; the spinning and the clipping both come from the header
  // entering idle while it was set up.
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_TRUE(header->clipsToBounds());
  header->setState(MJRefreshStateNoMoreData);
  EXPECT_FALSE(spinner->isAnimating());
  // Leaving the no more data state must start the spinner again.
  header->setState(MJRefreshStatePulling);
  EXPECT_TRUE(spinner->isAnimating());
}

}  // namespace
