/*
 * Checks where a user's drag leaves a scroll view and what its delegate hears on the way. TestUser
 * performs the drags on a view added to the fixture's window, and Puller logs the callbacks as
 * strings, which the first test compares in order.
 */
#include "platform/uikit/UIScrollView.h"

#include <gtest/gtest.h>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Logs the drag, and holds a 50-point inset at the top when pulled past it (a refresh header).
class Puller : public UIScrollViewDelegate {
 public:
  void scrollViewWillBeginDragging(UIScrollView&) override { events.push_back("begin"); }
  void scrollViewDidScroll(UIScrollView& view) override {
    events.push_back("scroll " + std::to_string(int(view.contentOffset().y)));
  }
  void scrollViewDidEndDragging(UIScrollView& view, bool decelerate) override {
    events.push_back(decelerate ? "end decelerating" : "end");
    // The inset changes while the drag is ending, before the resting offset is chosen: -80 is
    // below -60, so the view comes to rest at -50 and not at 0.
    if (view.contentOffset().y < -60) view.contentInset = UIEdgeInsetsMake(50, 0, 0, 0);
  }
  void scrollViewDidEndDecelerating(UIScrollView&) override { events.push_back("rest"); }
  std::vector<std::string> events;
};

class UIScrollViewTest : public platform::uikit::test::ScreenTest {};

TEST_F(UIScrollViewTest, DragBeyondTheEndsBouncesBackToTheInsetsInForceWhenItEnds) {
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 375, 600));
  scroll->contentSize = CGSizeMake(375, 1000);
  auto puller = std::make_shared<Puller>();
  scroll->setDelegate(puller);
  window->addSubview(scroll);

  EXPECT_TRUE(TestUser::drag(*scroll, CGPointMake(0, 300)));
  EXPECT_EQ(puller->events, (std::vector<std::string>{"begin", "scroll 300", "end"}));
  puller->events.clear();
  // The point is the offset to reach, not a distance. The content ends at 1000 - 600 = 400, so 700
  // bounces back.
  TestUser::drag(*scroll, CGPointMake(0, 700));
  EXPECT_EQ(scroll->contentOffset().y, 400);  // the far end
  EXPECT_EQ(puller->events.back(), "rest");

  puller->events.clear();
  TestUser::drag(*scroll, CGPointMake(0, -80));
  EXPECT_EQ(puller->events, (std::vector<std::string>{"begin", "scroll -80", "end decelerating",
                                                      "scroll -50", "rest"}));
  EXPECT_EQ(scroll->contentOffset().y, -50);

  scroll->scrollEnabled = false;
  EXPECT_FALSE(TestUser::drag(*scroll, CGPointMake(0, 10)));
}

TEST_F(UIScrollViewTest, PagingRestsOnWholePages) {
  auto pages = std::make_shared<UIScrollView>(CGRectMake(0, 0, 375, 667));
  pages->contentSize = CGSizeMake(3 * 375, 667);
  pages->pagingEnabled = true;
  window->addSubview(pages);
  // 500 / 375 is about 1.3, so page 1 at 375 is nearest; 1400 lies past the last page, which
  // starts at 1125 - 375 = 750.
  TestUser::drag(*pages, CGPointMake(500, 0));
  EXPECT_EQ(pages->contentOffset(), CGPointMake(375, 0));
  TestUser::drag(*pages, CGPointMake(1400, 0));
  EXPECT_EQ(pages->contentOffset(), CGPointMake(750, 0));
}

}  // namespace
