/*
 * Drives the refresh view by hand inside a real scroll view: the fixture sets the offset and
 * dragging flag, then passes on the scroll events as a screen would. A recorder counts the
 * refreshes started, and the checks follow inset and offset through rest, loading and back to
 * rest.
 */
#include "platform/uikit/SRRefreshView.h"

#include <gtest/gtest.h>

#include "platform/uikit/UIScrollView.h"

namespace {

class SlimeRefreshRecorder : public SRRefreshDelegate {
 public:
  void slimeRefreshStartRefresh(SRRefreshView&) override { ++starts; }
  int starts = 0;
};

struct SlimeRefreshFixture {
  SlimeRefreshFixture() {
    scroll->contentSize = CGSizeMake(320, 2000);
    refresh->delegate = recorder;
    // Set before there is a superview, the inset is only stored; adding the view to the scroll
    // view applies it.
    refresh->setUpInset(44);
    scroll->addSubview(refresh);
  }
  // A finger pulls the content `distance` beyond its resting place and lets go.
  void pullAndRelease(CGFloat distance) {
    // The order matters: the view arms only if the content is dragging when the scroll event
    // arrives. A distance of 60 puts the offset at -104.
    scroll->setDraggingForTest(true);
    scroll->setContentOffset(CGPointMake(0, -44 - distance));
    refresh->scrollViewDidScroll();
    scroll->setDraggingForTest(false);
    refresh->scrollViewDidEndDraging();
  }

  std::shared_ptr<UIScrollView> scroll =
      std::make_shared<UIScrollView>(CGRectMake(0, -44, 320, 500));
  std::shared_ptr<SRRefreshView> refresh =
      std::make_shared<SRRefreshView>(CGRectMake(0, -44, 320, 44));
  // The view keeps its delegate weakly, so the fixture has to own the recorder.
  std::shared_ptr<SlimeRefreshRecorder> recorder = std::make_shared<SlimeRefreshRecorder>();
};

TEST(SRRefreshView, AddedToAScrollViewSetsItsTopInsetAndRestsBelowIt) {
  SlimeRefreshFixture f;
  EXPECT_EQ(f.scroll->contentInset.top, 44);
  EXPECT_EQ(f.scroll->contentOffset().y, -44);
}

TEST(SRRefreshView, StartsOnlyWhenLetGoBeyondTheTriggerAndEndsOnRequest) {
  SlimeRefreshFixture f;
  f.pullAndRelease(SRRefreshView::kTriggerDistance - 1);
  EXPECT_EQ(f.recorder->starts, 0);
  EXPECT_FALSE(f.refresh->isLoading());

  // Exactly the trigger distance is enough; the pull one point shorter did nothing.
  f.pullAndRelease(SRRefreshView::kTriggerDistance);
  EXPECT_EQ(f.recorder->starts, 1);
  EXPECT_TRUE(f.refresh->isLoading());
  // The resting inset of 44 plus the view's height of 44.
  EXPECT_EQ(f.scroll->contentInset.top, 88);  // the drop stays in sight while loading
  f.pullAndRelease(SRRefreshView::kTriggerDistance * 2);
  EXPECT_EQ(f.recorder->starts, 1);  // not again while loading

  f.refresh->endRefresh();
  EXPECT_FALSE(f.refresh->isLoading());
  EXPECT_EQ(f.scroll->contentInset.top, 44);
  EXPECT_EQ(f.scroll->contentOffset().y, -44);
  // A new pull works after the end, so no loading state is left behind.
  f.pullAndRelease(SRRefreshView::kTriggerDistance);
  EXPECT_EQ(f.recorder->starts, 2);
}

TEST(SRRefreshView, ScrollingWithoutAFingerNeverStarts) {
  SlimeRefreshFixture f;
  f.scroll->setContentOffset(CGPointMake(0, -44 - 2 * SRRefreshView::kTriggerDistance));
  f.refresh->scrollViewDidScroll();
  // The distance is reported without a finger too, but only a drag can arm the view, so the end
  // event finds nothing to start.
  EXPECT_EQ(f.refresh->pullDistance(), 2 * SRRefreshView::kTriggerDistance);
  f.refresh->scrollViewDidEndDraging();
  EXPECT_EQ(f.recorder->starts, 0);
}

}  // namespace
