/*
 * Checks the agreement page's layout at three screen widths by measuring the text again and
 * comparing the scroll content and the label's frame with the result.
 */
#include "app/shell/XieYeViewController.h"

#include <gtest/gtest.h>

#include "app/shell/testing/AppScreenTest.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

namespace {

using app::test::AppScreenTest;

class XieYeViewControllerTest : public AppScreenTest {};

TEST_F(XieYeViewControllerTest, PageIsAsHighAsTheMeasuredTextPlusForty) {
  const auto [title, body] = XieYeViewController::agreement();
  // A missing resource gives empty texts, so the test stops here instead of measuring nothing.
  ASSERT_FALSE(title.empty());
  ASSERT_GT(body.size(), 1000u);
  for (double width : {320.0, 375.0, 414.0}) {
    SCOPED_TRACE(width);
    // The width is set before the screen is made, because the page reads it once while loading.
    UIScreen::mainScreen()->setBounds(CGSizeMake(width, 667));
    auto screen = std::make_shared<XieYeViewController>();
    auto home = showOnHomeTab(screen);
    // These attributes repeat the page's own values, which are private to its source; a change of
    // font size or spacing there must be made here too.
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(15);
    NSParagraphStyle paragraph;
    paragraph.lineSpacing = 5;
    attributes.paragraphStyle = paragraph;
    const double textWidth = 355 / 375.0 * width;
    const double height = NSStringDrawing::boundingRectWithSize(
                              body, CGSizeMake(textWidth, 100000),
                              NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, attributes)
                              .size.height;
    // The text must be taller than the screen, so that the page really has to scroll.
    EXPECT_GT(height, 667);
    EXPECT_EQ(screen->scrollView->contentSize, CGSizeMake(width, height + 40));
    const CGRect body = screen->bodyLabel->frame();
    EXPECT_NEAR(body.origin.x, 10 / 375.0 * width, 1e-9);
    EXPECT_NEAR(width - CGRectGetMaxX(body), 10 / 375.0 * width, 1e-9) << "the same on the right";
    EXPECT_EQ(body.origin.y, 40);
    EXPECT_EQ(body.size.height, height);
    EXPECT_EQ(screen->titleLabel->text(), "用户协议");
    EXPECT_FALSE(home->isNavigationBarHidden());
  }
  // The main screen is shared, so its size is put back for the tests that follow.
  UIScreen::mainScreen()->setBounds(CGSizeMake(375, 667));
}

}  // namespace
