/*
 * Checks the bubble layout as plain arithmetic and then a live cell in a window. Expected sizes
 * come from the toolkit's own text measure rather than fixed numbers, so the layout tests hold for
 * whatever metrics the font has. The cell test puts own and other frames through one cell in turn,
 * then follows a long press through the shared menu to the pasteboard.
 */
#include "app/social/ChartCell.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// The toolkit's own measure of a note's text, as the bubbles take it.
CGSize measured(const std::string& text) {
  // Font, width limit and options must match those in setChartMessage, or the comparisons below
  // would fail on the measure itself. The result is not cut to 200 as the layout's is, so it suits
  // short texts.
  NSTextAttributes attributes;
  attributes.font = UIFont::fontWithName(ChartCellFrame::kFontName, ChartCellFrame::kFontSize);
  return NSStringDrawing::boundingRectWithSize(
             text, CGSizeMake(200, FLT_MAX),
             NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin |
                 NSStringDrawing::NSStringDrawingUsesFontLeading |
                 NSStringDrawing::NSStringDrawingTruncatesLastVisibleLine,
             attributes)
      .size;
}

std::shared_ptr<ChartCellFrame> frameOf(const std::string& text, int32_t type) {
  auto message = std::make_shared<ChartMessage>();
  // Going through setDict puts the reading of the dictionary under test along with the layout.
  message->setDict({{"content", text}, {"type", type}, {"icon", ""}});
  auto frame = std::make_shared<ChartCellFrame>();
  frame->setChartMessage(message);
  return frame;
}

TEST(ChartCellFrame, BubblesHugTheirTextOnTheirSide) {
  const double width = UIScreen::mainScreen()->bounds().size.width;
  struct Case {
    std::string text;
    int32_t type;
  };
  for (const Case& c :
       {Case{"", 1}, Case{"", 0}, Case{"Hello", 1}, Case{"Hello", 0}, Case{"Thanks", 1}}) {
    SCOPED_TRACE(c.text + " type " + std::to_string(c.type));
    const CGSize text = measured(c.text);
    auto frame = frameOf(c.text, c.type);
    const CGRect bubble = frame->chartViewRect;
    EXPECT_DOUBLE_EQ(bubble.size.width, text.width + 25);
    EXPECT_DOUBLE_EQ(bubble.size.height, text.height + 20);
    EXPECT_DOUBLE_EQ(bubble.origin.y, 5);
    // The top gap of 5 plus the bubble's text height + 20; the empty iconRect adds nothing.
    EXPECT_DOUBLE_EQ(frame->cellHeight, text.height + 25) << "5 higher than the bubble";
    if (c.type == 1) {
      EXPECT_DOUBLE_EQ(bubble.origin.x, width - 40 - text.width);
      // The text width cancels out: W − 40 − t + (t + 25) = W − 15, so own bubbles line up on the
      // right whatever they say.
      EXPECT_DOUBLE_EQ(CGRectGetMaxX(bubble), width - 15);
    } else {
      EXPECT_DOUBLE_EQ(bubble.origin.x, 10);
      EXPECT_DOUBLE_EQ(CGRectGetMaxX(bubble), 35 + text.width);
    }
  }
  // A word 40 wide spans W − 80 to W − 15 on the own side, 10 to 75 on the other; an empty
  // note gives the smallest bubble.
  EXPECT_EQ(frameOf("", 1)->chartViewRect, CGRectMake(width - 40, 5, 25, 20));
  EXPECT_EQ(frameOf("", 0)->chartViewRect, CGRectMake(10, 5, 25, 20));

  // A long text wraps: at most 225 wide, higher than one line.
  const std::string longText(60, 'x');
  auto wrapped = frameOf(longText + " " + longText + " see you soon", 1);
  // The column's 200 plus an inset of 12.5 on either side.
  EXPECT_LE(wrapped->chartViewRect.size.width, 225);
  // Stricter than a single wrap: the text has to be taller than two lines, with the bubble's 20
  // points of padding on top.
  EXPECT_GT(wrapped->chartViewRect.size.height, 2 * measured("x").height + 20);
  // A run the layout cannot break stays within the column too, on either side.
  const std::string tabs = "K" + std::string(40, '\t') + "K";
  // Guards the std::min in setChartMessage, without which a wide tab run would push the bubble
  // past 225.
  for (int type : {0, 1}) EXPECT_LE(frameOf(tabs, type)->chartViewRect.size.width, 225) << type;
}

class ChartCellTest : public platform::uikit::test::ScreenTest {};

TEST_F(ChartCellTest, AReusedCellSwapsSidePictureAndTextColourAndCopiesOnLongPress) {
  auto cell = std::make_shared<ChartCell>(UITableViewCellStyleDefault, "chart");
  cell->setFrame(CGRectMake(0, 0, 375, 60));
  // UIKit lets a view become first responder only inside a window, and the long press below relies
  // on that.
  window->addSubview(cell);
  const auto own = frameOf("See you at eight", 1);
  const auto other = frameOf("Great, thanks", 0);
  // Coming back to own shows that nothing of the other side sticks to the cell. It also leaves
  // "See you at eight" in the bubble for the copy check.
  for (const auto& frame : {own, other, own}) {
    const bool mine = frame == own;
    SCOPED_TRACE(mine ? "own" : "other");
    cell->setCellFrame(frame);
    EXPECT_EQ(cell->chartView->frame(), frame->chartViewRect);
    EXPECT_EQ(cell->chartView->contentLabel->text(), frame->chartMessage()->content);
    EXPECT_EQ(cell->chartView->contentLabel->textColor,
              mine ? UIColor::whiteColor() : UIColor::blackColor());
    const auto picture = UIImage::imageNamed(mine ? ChartCell::kOwnImage : ChartCell::kOtherImage);
    ASSERT_NE(cell->chartView->backImageView->image, nullptr);
    // Compared by size and left cap, because the bubble holds a stretchable picture made from the
    // named one.
    EXPECT_EQ(cell->chartView->backImageView->image->size(), picture->size());
    EXPECT_EQ(cell->chartView->backImageView->image->leftCapWidth(),
              static_cast<int64_t>(picture->size().width * 0.5));
    EXPECT_EQ(cell->chartView->backImageView->frame(), cell->chartView->bounds());
    // The text keeps 12.5 points on either side.
    EXPECT_EQ(cell->chartView->contentLabel->frame(),
              CGRectMake(12.5, 0, frame->chartViewRect.size.width - 25,
                         frame->chartViewRect.size.height));
  }

  auto& menu = UIMenuController::sharedMenuController();
  // The menu and the pasteboard are shared by the whole process. Clearing both first means that
  // what is found afterwards comes from this press.
  menu.resetForTest();
  UIPasteboard::generalPasteboard()->string.reset();
  ASSERT_TRUE(TestUser::longPress(*cell->chartView));
  EXPECT_TRUE(menu.isMenuVisible());
  EXPECT_TRUE(cell->isFirstResponder());
  ASSERT_TRUE(menu.performItem(ChartCell::kCopyTitle));
  EXPECT_EQ(UIPasteboard::generalPasteboard()->string, "See you at eight");
  // Choosing the item runs copyContent, whose menuHide gives up the first responder status taken
  // on the press.
  EXPECT_FALSE(cell->isFirstResponder());
  menu.resetForTest();
}

}  // namespace
