/*
 * Checks the frames that three feed cells give their subviews, in points, for known cell and
 * screen sizes. The fixture fixes the shared screen at 375 by 667 around each test, so a test may
 * resize it without affecting the next.
 */
#include <gtest/gtest.h>

#include "app/feed/SearchCollectionViewCell.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/feed/USAFeindTableViewCell.h"
#include "app/shell/Helper.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

class FeedCellsTest : public ::testing::Test {
 protected:
  FeedCellsTest() { UIScreen::mainScreen()->setBounds(CGSizeMake(375, 667)); }
  ~FeedCellsTest() override { UIScreen::mainScreen()->setBounds(CGSizeMake(375, 667)); }
};

TEST_F(FeedCellsTest, PhotoCellIsAThirdOfTheScreenLessTheGaps) {
  auto cell = std::make_shared<ShouYePicCollectionViewCell>(CGRectMake(0, 0, 124, 124));
  EXPECT_EQ(cell->image->frame(), CGRectMake(0, 0, 124, 124));
  EXPECT_EQ(cell->image->contentMode, UIViewContentModeScaleToFill);
  EXPECT_EQ(cell->image->superview(), cell->contentView());
  EXPECT_EQ(cell->contentView()->backgroundColor, UIColor(0.95, 0.95, 0.95, 1));

  // One point less than a third of the width: 375 / 3 - 1 = 124 and 414 / 3 - 1 = 137.
  UIScreen::mainScreen()->setBounds(CGSizeMake(414, 736));
  auto wide = std::make_shared<ShouYePicCollectionViewCell>(CGRectMake(0, 0, 137, 137));
  EXPECT_EQ(wide->image->frame().size.width, 137);
}

TEST_F(FeedCellsTest, InterestTileLaysOutFromTheItemSize) {
  auto tile = std::make_shared<SearchCollectionViewCell>(CGRectMake(0, 0, 100, 100));
  EXPECT_FALSE(tile->isSelected);
  UICollectionViewLayoutAttributes attributes;
  attributes.frame = CGRectMake(0, 0, 100, 100);
  tile->applyLayoutAttributes(attributes);
  // Centred across: (100 - 65) / 2 = 17.5. The label starts at 8 + 65 = 73.
  EXPECT_EQ(tile->image->frame(), CGRectMake(17.5, 8, 65, 65));
  EXPECT_EQ(tile->label->frame(), CGRectMake(17.5, 73, 65, 20));
  // Measured inside the 65-point picture, so the mark ends 5 points short of its right and lower
  // edges.
  EXPECT_EQ(tile->selectedImageView->frame(), CGRectMake(40, 40, 20, 20));
  EXPECT_EQ(tile->selectedImageView->superview(), tile->image);
  EXPECT_EQ(tile->label->textAlignment, NSTextAlignmentCenter);
  EXPECT_EQ(tile->label->font.pointSize(), 13);
}

TEST_F(FeedCellsTest, FollowedHostRowSizesItsButtonsToTheirTitles) {
  USAFeindTableViewCell row(UITableViewCellStyleDefault, "cell");
  row.guanZhuButton->setTitle("关注", UIControlStateNormal);
  row.pingLunButton->setTitle("评论 12", UIControlStateNormal);
  row.layoutSubviews();
  // Measured with the same helper, so the expectation holds whatever the font's metrics are.
  double follow = 27.5 + Helper::textWidthFromTextString("关注", 19, 12);
  double comment = 27.5 + Helper::textWidthFromTextString("评论 12", 19, 12);
  EXPECT_EQ(row.guanZhuButton->frame(), CGRectMake(22, 4.5, follow, 25));
  // Both buttons are centred on y = 17: 4.5 + 25 / 2 and 6.5 + 21 / 2.
  EXPECT_EQ(row.pingLunButton->frame(), CGRectMake(22 + follow + 24, 6.5, comment, 21));
  EXPECT_GT(comment, follow);
  EXPECT_EQ(row.guanZhuButton->imageEdgeInsets.left, -8);
  EXPECT_EQ(row.guanZhuButton->titleLabel()->font.pointSize(), 12);
}

}  // namespace
