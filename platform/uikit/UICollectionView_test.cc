/*
 * Checks a collection view together with its flow layout: the computed frames, the items the data
 * source is asked for, selection, and the attributes handed to cells. The fixture shows a 375 by
 * 500 view with 115-point items, 5-point spacings and 10-point insets. `Photos` is both data
 * source and delegate and records the index paths it is asked for and told of. Each test calls
 * reloadData itself, which lets it register another cell class first.
 */
#include "platform/uikit/UICollectionView.h"

#include <gtest/gtest.h>

#include "platform/uikit/TestUser.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

constexpr const char* kIdentifier = "photo";

class Photos : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
 public:
  int64_t numberOfSectionsInCollectionView(UICollectionView&) override { return 2; }
  int64_t collectionViewNumberOfItemsInSection(UICollectionView&, int64_t section) override {
    // Seven items in rows of three leave one alone in the last row; thirty make ten rows, far more
    // than the view can show.
    return section == 0 ? 7 : 30;
  }
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& view, const NSIndexPath& ip) override {
    // Grows with every request, so its size tells how many cells the view wanted since the last
    // clear.
    asked.push_back(ip);
    return view.dequeueReusableCellWithReuseIdentifier(kIdentifier, ip);
  }
  std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      UICollectionView& view, const std::string& kind, const NSIndexPath& ip) override {
    return view.dequeueReusableSupplementaryViewOfKind(kind, "header", ip);
  }
  std::optional<CGSize> collectionViewReferenceSizeForHeaderInSection(UICollectionView&,
                                                                      UICollectionViewLayout&,
                                                                      int64_t section) override {
    // The nullopt leaves section 0 with the layout's own header size. The width of 0 does not
    // matter, since a vertical layout reads only the height.
    return section == 1 ? std::optional<CGSize>(CGSizeMake(0, 40)) : std::nullopt;
  }
  void collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override {
    selected.push_back(ip);
  }
  std::vector<NSIndexPath> asked;
  std::vector<NSIndexPath> selected;
};

// A cell that lays itself out from the attributes it is placed with.
class PlacedCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) override {
    // Keeps every placement, so a test can look at the latest however often the view places the
    // cell.
    placedAt.push_back(attributes.frame);
  }
  std::vector<CGRect> placedAt;
};

class CollectionTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    controller = std::make_shared<UIViewController>();
    show(controller);
    layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->itemSize = CGSizeMake(115, 115);
    layout->minimumInteritemSpacing = 5;
    layout->minimumLineSpacing = 5;
    layout->sectionInset = UIEdgeInsetsMake(10, 10, 10, 10);
    photos = std::make_shared<Photos>();
    view = std::make_shared<UICollectionView>(CGRectMake(0, 0, 375, 500), layout);
    // The identifiers here have to match those `Photos` dequeues with.
    view->registerClass<UICollectionViewCell>(kIdentifier);
    view->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(
        UICollectionElementKindSectionHeader, "header");
    view->setDataSource(photos);
    view->setDelegate(photos);
    controller->view()->addSubview(view);
  }

  std::shared_ptr<UIViewController> controller;
  std::shared_ptr<UICollectionViewFlowLayout> layout;
  std::shared_ptr<Photos> photos;
  std::shared_ptr<UICollectionView> view;
};

TEST_F(CollectionTest, FlowLayoutFillsRowsAndSpreadsThemOverTheWidth) {
  view->reloadData();
  // Three 115-point items fit in 355 points; the 10 points left spread between them.
  auto frame = [&](int64_t s, int64_t i) {
    return view->layoutAttributesForItemAtIndexPath(NSIndexPath{s, i})->frame;
  };
  // Lefts step by 115 + 5 = 120, and the second row starts at 10 + 115 + 5 = 130.
  EXPECT_EQ(frame(0, 0), CGRectMake(10, 10, 115, 115));
  EXPECT_EQ(frame(0, 1), CGRectMake(130, 10, 115, 115));
  EXPECT_EQ(frame(0, 2), CGRectMake(250, 10, 115, 115));
  EXPECT_EQ(frame(0, 3), CGRectMake(10, 130, 115, 115));
  // The last row holds one item: centred.
  EXPECT_EQ(frame(0, 6), CGRectMake(130, 250, 115, 115));
  // Section 1 starts below section 0's bottom inset (375) with its 40-point header.
  EXPECT_EQ(frame(1, 0).origin.y, 375 + 40 + 10);
  // Ten rows have nine spacings between them: 425 + 1150 + 45 + 10 = 1630.
  EXPECT_EQ(view->contentSize.height, 375 + 40 + 10 + 10 * 115 + 9 * 5 + 10);
}

TEST_F(CollectionTest, AsksOnlyForVisibleItemsAndSelectsThem) {
  view->reloadData();
  // Section 0 (0..375) and the first row of section 1 (425..540) are in the 500 points.
  EXPECT_EQ(photos->asked.size(), 10u);
  // Seven items from section 0 and three from section 1.
  EXPECT_EQ(view->visibleCells().size(), 10u);
  EXPECT_NE(view->supplementaryViewForElementKind(UICollectionElementKindSectionHeader,
                                                  NSIndexPath{1, 0}),
            nullptr);
  // Emptied so that the next count covers only cells requested by the scroll.
  photos->asked.clear();
  // From 600 to 1100: the rows of section 1 starting at 545 (items 3-5) to 1025 (items 15-17).
  view->setContentOffset(CGPointMake(0, 600));
  // Rows of section 1 start every 120 points from 425: the first ends at 540, above the view, and
  // the one at 1145 begins below it.
  std::vector<NSIndexPath> visible = view->indexPathsForVisibleItems();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.front(), (NSIndexPath{1, 3}));
  EXPECT_EQ(visible.back(), (NSIndexPath{1, 17}));
  // Five rows of three, none of them visible before the scroll, so each item has to be requested.
  EXPECT_EQ(photos->asked.size(), 15u);
  // The header spans 375 to 415 and is now above the visible part.
  EXPECT_EQ(view->supplementaryViewForElementKind(UICollectionElementKindSectionHeader,
                                                  NSIndexPath{1, 0}),
            nullptr);

  // This item is scrolled out of sight, so the tap has to fail and leave nothing in `selected`.
  EXPECT_FALSE(TestUser::selectItem(*view, NSIndexPath{0, 0}));
  EXPECT_TRUE(TestUser::selectItem(*view, NSIndexPath{1, 4}));
  EXPECT_EQ(photos->selected, (std::vector<NSIndexPath>{{1, 4}}));
  EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{1, 4}}));
}

TEST_F(CollectionTest, PlacedCellsReceiveTheirLayoutAttributes) {
  // Takes over the identifier from the fixture's plain cell class; the cast below yields null if
  // the old class is still used.
  view->registerClass<PlacedCell>(kIdentifier);
  view->reloadData();
  auto cell =
      std::dynamic_pointer_cast<PlacedCell>(view->cellForItemAtIndexPath(NSIndexPath{0, 1}));
  ASSERT_NE(cell, nullptr);
  ASSERT_FALSE(cell->placedAt.empty());
  EXPECT_EQ(cell->placedAt.back(), CGRectMake(130, 10, 115, 115));
  EXPECT_EQ(cell->frame(), cell->placedAt.back());
}

}  // namespace
