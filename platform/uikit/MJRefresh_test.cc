/*
 * Exercises the refresh header and footers on table views, through simulated drags, direct offset
 * changes and calls to setState. The MJRefreshTest fixture puts a 30-row table in the window, and
 * its refreshes counter is raised by blocks that tests hand to their controls. A refresh block
 * runs when the run loop is drained, so tests check state and inset before drainRunLoop and the
 * counter after it. One test needs no screen and compares isKindOf with dynamic_cast.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::Snapshot;
using platform::uikit::TestUser;

// Rows "row 0" ... of a plain table.
class Rows : public UITableViewDataSource {
 public:
  explicit Rows(int64_t count) : count(count) {}
  int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return count; }
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& table, const NSIndexPath& indexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "row");
    cell->textLabel()->setText("row " + std::to_string(indexPath.row));
    return cell;
  }
  // Open to change: a test sets another count and then calls reloadData.
  int64_t count;
};

// Records the states a control passes through.
class RecordingHeader : public MJRefreshHeader {
 public:
  void setState(MJRefreshState state) override {
    // MJRefreshHeader drops a repeated state too; testing here as well keeps repeats out of the
    // record.
    if (state == this->state()) return;
    MJRefreshHeader::setState(state);
    states.push_back(state);
  }
  // Starts with idle, which prepareIfNeeded enters inside the factory.
  std::vector<MJRefreshState> states;
};

class MJRefreshTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    table = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 667));
    rows = std::make_shared<Rows>(30);
    table->setDataSource(rows);
    // In the window, beginRefreshing goes straight to refreshing instead of waiting in
    // will-refresh.
    window->addSubview(table);
    table->reloadData();
  }

  std::shared_ptr<UITableView> table;
  std::shared_ptr<Rows> rows;
  // googletest builds a new fixture for each test, so the count starts at 0.
  int refreshes = 0;
};

TEST_F(MJRefreshTest, HeaderPulledPastItsHeightRefreshesAndEndingReturnsToIdle) {
  auto header =
      MJRefreshHeader::headerWithRefreshingBlock<RecordingHeader>([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_header(*table, header);
  EXPECT_EQ(UIScrollViewMJRefresh::mj_header(*table), header);
  EXPECT_EQ(header->state(), MJRefreshStateIdle);
  // The header gets its vertical place in layoutSubviews, so a layout must come before the frame
  // is checked.
  header->layoutIfNeeded();
  EXPECT_EQ(header->frame(),
            CGRectMake(0, -MJRefreshHeader::kDefaultHeight, 375, MJRefreshHeader::kDefaultHeight));

  // Not far enough: back to rest without a refresh.
  TestUser::drag(*table, CGPointMake(0, -40));
  drainRunLoop();
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(header->state(), MJRefreshStateIdle);
  EXPECT_EQ(table->contentOffset().y, 0);
  // The drag brought the percentage to 40 / 54, about 0.74; the return to offset 0 sets it back.
  EXPECT_NEAR(header->pullingPercent(), 0, 1e-9);

  TestUser::drag(*table, CGPointMake(0, -80));
  EXPECT_EQ(header->state(), MJRefreshStateRefreshing);
  EXPECT_EQ(header->states, (std::vector<MJRefreshState>{MJRefreshStateIdle, MJRefreshStatePulling,
                                                         MJRefreshStateRefreshing}));
  // The header stays in sight under the inset while the list refreshes.
  EXPECT_EQ(table->contentInset.top, MJRefreshHeader::kDefaultHeight);
  EXPECT_EQ(table->contentOffset().y, -MJRefreshHeader::kDefaultHeight);
  EXPECT_EQ(refreshes, 0);  // the action runs once the inset has settled
  drainRunLoop();
  EXPECT_EQ(refreshes, 1);

  // Pulling again while refreshing starts nothing more.
  TestUser::drag(*table, CGPointMake(0, -150));
  drainRunLoop();
  // During a refresh the base returns before offsetDidChange, and panStateDidChange finds no
  // pulling state.
  EXPECT_EQ(refreshes, 1);

  header->endRefreshing();
  EXPECT_EQ(header->state(), MJRefreshStateIdle);
  EXPECT_EQ(table->contentInset.top, 0);
  EXPECT_EQ(table->contentOffset().y, 0);
  EXPECT_FALSE(header->isRefreshing());
}

TEST_F(MJRefreshTest, HeaderPulledThenPushedBackBeforeLettingGoDoesNotRefresh) {
  auto header =
      MJRefreshHeader::headerWithRefreshingBlock<RecordingHeader>([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_header(*table, header);
  // The finger goes past the threshold and comes back before it lets go.
  table->setDraggingForTest(true);
  // With the dragging flag set, an offset change is judged as a finger's move: -80 is beyond -54
  // and pulls.
  table->setContentOffset(CGPointMake(0, -80));
  EXPECT_EQ(header->state(), MJRefreshStatePulling);
  // -20 is not beyond -54, so the header drops back to idle while still dragged.
  table->setContentOffset(CGPointMake(0, -20));
  EXPECT_EQ(header->state(), MJRefreshStateIdle);
  table->setDraggingForTest(false);
  table->setContentOffset(CGPointZero);
  drainRunLoop();
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(header->states, (std::vector<MJRefreshState>{MJRefreshStateIdle, MJRefreshStatePulling,
                                                         MJRefreshStateIdle}));
}

TEST_F(MJRefreshTest, BeginRefreshingOffScreenWaitsForTheWindow) {
  // A table of its own, kept out of the window until later, since the fixture's table is already
  // in it.
  auto scroll = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 400));
  auto header = MJRefreshHeader::headerWithRefreshingBlock([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_header(*scroll, header);
  header->beginRefreshing();
  EXPECT_EQ(header->state(), MJRefreshStateWillRefresh);
  EXPECT_TRUE(header->isRefreshing());
  // Entering the window calls didMoveToWindow, which turns will-refresh into refreshing.
  window->addSubview(scroll);
  EXPECT_EQ(header->state(), MJRefreshStateRefreshing);
  drainRunLoop();
  EXPECT_EQ(refreshes, 1);
}

TEST_F(MJRefreshTest, ReplacingAHeaderRemovesTheOldOne) {
  // Its block counts nothing, so refreshes can rise through the second header alone.
  auto first = MJRefreshHeader::headerWithRefreshingBlock([] {});
  auto second = MJRefreshHeader::headerWithRefreshingBlock([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_header(*table, first);
  UIScrollViewMJRefresh::setMj_header(*table, second);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(UIScrollViewMJRefresh::mj_header(*table), second);
  // The old header no longer watches the table.
  TestUser::drag(*table, CGPointMake(0, -80));
  EXPECT_EQ(first->state(), MJRefreshStateIdle);
  drainRunLoop();
  EXPECT_EQ(refreshes, 1);
  UIScrollViewMJRefresh::setMj_header(*table, nullptr);
  EXPECT_EQ(UIScrollViewMJRefresh::mj_header(*table), nullptr);
}

TEST_F(MJRefreshTest, BackFooterRefreshesPastTheEndAndStopsAtNoMoreData) {
  auto footer = MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>(
      [this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_footer(*table, footer);
  footer->layoutIfNeeded();
  const CGFloat contentHeight = table->contentSize.height;
  ASSERT_GT(contentHeight, 667);
  EXPECT_EQ(footer->frame().origin.y, contentHeight);
  EXPECT_EQ(footer->stateLabel()->text(), MJRefreshBackNormalFooter::kIdleText);

  // The resting offset at the end of the list, equal to happenOffsetY as the table has no insets.
  const CGFloat end = contentHeight - 667;
  TestUser::drag(*table, CGPointMake(0, end + 20));  // less than the footer's height
  drainRunLoop();
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(table->contentOffset().y, end);

  TestUser::drag(*table, CGPointMake(0, end + 80));
  EXPECT_EQ(footer->state(), MJRefreshStateRefreshing);
  EXPECT_EQ(footer->stateLabel()->text(), MJRefreshBackNormalFooter::kRefreshingText);
  EXPECT_TRUE(footer->loadingView()->isAnimating());
  // The list is longer than the view, so the gap is 0 and the added inset is just the height.
  EXPECT_EQ(table->contentInset.bottom, MJRefreshBackFooter::kDefaultHeight);
  EXPECT_EQ(table->contentOffset().y, end + MJRefreshBackFooter::kDefaultHeight);
  drainRunLoop();
  EXPECT_EQ(refreshes, 1);

  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->state(), MJRefreshStateNoMoreData);
  EXPECT_EQ(footer->stateLabel()->text(), MJRefreshBackNormalFooter::kNoMoreDataText);
  EXPECT_EQ(table->contentInset.bottom, 0);
  EXPECT_EQ(table->contentOffset().y, end);
  TestUser::drag(*table, CGPointMake(0, end + 100));
  drainRunLoop();
  // In the no-more-data state a pull changes the percentage but never the state, however far it
  // goes.
  EXPECT_EQ(refreshes, 1);

  footer->resetNoMoreData();
  TestUser::drag(*table, CGPointMake(0, end + 100));
  drainRunLoop();
  EXPECT_EQ(refreshes, 2);
  footer->endRefreshing();
  EXPECT_EQ(footer->state(), MJRefreshStateIdle);
}

// The spinner sits left of the state's text, for the standard texts and for texts set later.
TEST_F(MJRefreshTest, NormalFooterShowsEachStatesTextWithTheSpinnerLeftOfIt) {
  auto footer = MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([] {});
  // Set before the label exists, so the footer must hold the text until makeSubviews.
  footer->setTitle("再拉一点就加载了", MJRefreshStatePulling);
  EXPECT_EQ(footer->titleForState(MJRefreshStatePulling), "再拉一点就加载了");
  EXPECT_EQ(footer->titleForState(MJRefreshStateIdle), MJRefreshBackNormalFooter::kIdleText);
  EXPECT_EQ(footer->titleForState(MJRefreshStateWillRefresh), "");
  UIScrollViewMJRefresh::setMj_footer(*table, footer);
  footer->layoutIfNeeded();
  auto spinnerIsLeftOfText = [&] {
    // Measures the text as place does. The 20 below repeats kSpinnerGap, which is local to the
    // footer's source file, so the two numbers must change together.
    NSTextAttributes attributes;
    attributes.font = footer->stateLabel()->font;
    const CGFloat width =
        NSStringDrawing::boundingRectWithSize(
            footer->stateLabel()->text(), CGSizeMake(375, MJRefreshBackFooter::kDefaultHeight),
            NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, attributes)
            .size.width;
    return footer->loadingView()->center().x == 375.0 / 2 - width / 2 - 20 &&
           footer->loadingView()->center().y == MJRefreshBackFooter::kDefaultHeight / 2;
  };
  // The footer is below the visible bounds, so this call to stateLabel makes the label and
  // spinner, placed for the layout above.
  EXPECT_EQ(footer->stateLabel()->text(), MJRefreshBackNormalFooter::kIdleText);
  EXPECT_TRUE(spinnerIsLeftOfText());

  struct Step {
    MJRefreshState state;
    std::string text;
  };
  // Each step differs from the one before it, as setState ignores a repeated state. No-more-data
  // follows refreshing, which also returns the lent inset.
  for (const Step& step :
       {Step{MJRefreshStatePulling, "再拉一点就加载了"},
        Step{MJRefreshStateRefreshing, MJRefreshBackNormalFooter::kRefreshingText},
        Step{MJRefreshStateNoMoreData, MJRefreshBackNormalFooter::kNoMoreDataText},
        Step{MJRefreshStateWillRefresh, ""},
        Step{MJRefreshStateIdle, MJRefreshBackNormalFooter::kIdleText}}) {
    footer->setState(step.state);
    EXPECT_EQ(footer->stateLabel()->text(), step.text) << step.state;
    EXPECT_TRUE(spinnerIsLeftOfText()) << step.state;
  }
  // A text set for the state shown replaces it at once.
  footer->setTitle("上拉", MJRefreshStateIdle);
  EXPECT_EQ(footer->stateLabel()->text(), "上拉");
  EXPECT_TRUE(spinnerIsLeftOfText());
}

// Out of sight the footer has no label and spinner yet; whatever first brings it into view, the
// two it makes then look as they would have if made with the footer (a text set meanwhile and
// the size of the last layout included).
TEST_F(MJRefreshTest, AFootersSubviewsMadeWhenItFirstShowsLookAsIfMadeAtOnce) {
  struct Case {
    const char* name;
    int64_t rows;
    std::function<void(UITableView&)> bringIntoView;
  };
  const std::vector<Case> cases = {
      {"a short list given a bottom inset", 3,
       [](UITableView& list) {
         // The base rereads the inset on an offset change, hence the move to 10 and back. The
         // visible height is then 667 - 60 = 607, and the next layout puts the footer at 607,
         // inside the bounds.
         list.contentInset.bottom = 60;
         list.setContentOffset(CGPointMake(0, 10));
         list.setContentOffset(CGPointZero);
       }},
      {"scrolled to the end of a list with a bottom inset", 30,
       [](UITableView& list) {
         list.contentInset.bottom = 60;
         // The view now ends 60 below the content, enough to show the footer's 44.
         list.setContentOffset(CGPointMake(0, list.contentSize.height + 60 - 667));
       }},
      {"pulled past the end", 30,
       [](UITableView& list) {
         // 80 past the end starts a refresh, so these pictures show the refreshing text.
         TestUser::drag(list, CGPointMake(0, list.contentSize.height - 667 + 80));
       }},
  };
  // The fixture's table would otherwise share the window with the lists being pictured.
  table->removeFromSuperview();
  for (const Case& c : cases) {
    // Indexed by atOnce: 1 holds the run with early subviews, 0 the run with late ones.
    std::vector<uint8_t> pictures[2];
    CGPoint spinners[2];
    for (bool atOnce : {true, false}) {
      rows->count = c.rows;
      auto list = std::make_shared<UITableView>(CGRectMake(0, 0, 375, 667));
      list->setDataSource(rows);
      window->addSubview(list);
      list->reloadData();
      auto footer =
          MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([] {});
      if (atOnce) footer->stateLabel();
      UIScrollViewMJRefresh::setMj_footer(*list, footer);
      // Replaces the text on the existing label in one run and waits in the footer's map in the
      // other.
      footer->setTitle("上拉看更多", MJRefreshStateIdle);
      window->layoutIfNeeded();
      // Counted through subviews, since stateLabel or loadingView would make what is being
      // counted.
      EXPECT_EQ(footer->subviews().size(), atOnce ? 2u : 0u) << c.name;
      c.bringIntoView(*list);
      pictures[atOnce] = UIImagePNGRepresentation(Snapshot::imageOfView(*window));
      // Checked before the calls to stateLabel below, which would make missing subviews and hide
      // the failure.
      ASSERT_EQ(footer->subviews().size(), 2u) << c.name;
      EXPECT_EQ(footer->subviews()[0], footer->stateLabel()) << c.name;
      EXPECT_EQ(footer->stateLabel()->text(), footer->titleForState(footer->state())) << c.name;
      EXPECT_EQ(footer->stateLabel()->frame(), footer->bounds()) << c.name;
      spinners[atOnce] = footer->loadingView()->center();
      // Keeps this list out of the next run's picture; the drain then lets a pending refresh
      // callback run out.
      list->removeFromSuperview();
      drainRunLoop();
    }
    EXPECT_EQ(spinners[0], spinners[1]) << c.name;
    EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
  }
}

// The kept answers never outlive their type: asked in any order, each view gets dynamic_cast's.
TEST(MJRefreshKinds, KindsAreToldAsADynamicCastWouldInAnyOrder) {
  // A table is also a scroll view and the normal footer also a back footer, so a yes must hold for
  // derived types too.
  const std::vector<std::shared_ptr<UIView>> views = {
      std::make_shared<UIView>(),
      std::make_shared<UIScrollView>(CGRectZero),
      std::make_shared<UITableView>(CGRectZero),
      MJRefreshHeader::headerWithRefreshingBlock([] {}),
      MJRefreshBackFooter::footerWithRefreshingBlock([] {}),
      MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([] {}),
  };
  // isKindOf keeps one yes type and one no type for each T. Views of other types push out the kept
  // answers, and the reverse order meets them in another sequence.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < views.size(); ++i) {
      // Forwards, then backwards.
      const UIView& view = *views[round == 0 ? i : views.size() - 1 - i];
      EXPECT_EQ(MJRefreshComponent::isKindOf<UIScrollView>(view),
                dynamic_cast<const UIScrollView*>(&view) != nullptr);
      EXPECT_EQ(MJRefreshComponent::isKindOf<MJRefreshHeader>(view),
                dynamic_cast<const MJRefreshHeader*>(&view) != nullptr);
      EXPECT_EQ(MJRefreshComponent::isKindOf<MJRefreshBackFooter>(view),
                dynamic_cast<const MJRefreshBackFooter*>(&view) != nullptr);
    }
  }
}

TEST_F(MJRefreshTest, BackFooterOfAShortListSitsBelowTheVisibleArea) {
  rows->count = 3;
  // The table learns of the new count through a reload, which shortens its content.
  table->reloadData();
  auto footer = MJRefreshBackFooter::footerWithRefreshingBlock([this] { ++refreshes; });
  UIScrollViewMJRefresh::setMj_footer(*table, footer);
  footer->layoutIfNeeded();
  EXPECT_EQ(footer->frame().origin.y, 667);
  // The content fits, so pulling is measured from offset 0: 60 is past the threshold of 44.
  TestUser::drag(*table, CGPointMake(0, 60));
  EXPECT_EQ(footer->state(), MJRefreshStateRefreshing);
  // The added inset also fills the gap between the content and 667, which lets the list rest at
  // 44.
  EXPECT_EQ(table->contentOffset().y, MJRefreshBackFooter::kDefaultHeight);
  drainRunLoop();
  EXPECT_EQ(refreshes, 1);
  footer->endRefreshing();
  EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(MJRefreshTest, PicturesOfARefreshingList) {
  auto header = MJRefreshHeader::headerWithRefreshingBlock([] {});
  header->backgroundColor = UIColor(0.9, 0.95, 1, 1);
  UIScrollViewMJRefresh::setMj_header(*table, header);
  // The table is in the window, so the refreshing state and its offset are in place at once, with
  // no drag or run loop needed.
  header->beginRefreshing();
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("header-refreshing.png")));
  // Gives the top inset back before the footer takes its turn on the same table.
  header->endRefreshing();

  auto footer = MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([] {});
  UIScrollViewMJRefresh::setMj_footer(*table, footer);
  TestUser::drag(*table, CGPointMake(0, table->contentSize.height - 667 + 80));
  EXPECT_EQ(footer->state(), MJRefreshStateRefreshing);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("footer-refreshing.png")));
}

}  // namespace
