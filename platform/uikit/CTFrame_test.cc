/*
 * Lays out short texts whose line breaks and caret indexes can be counted by hand. Comparing the
 * lines with each other and with the frame's height shows that y grows upward from the bottom
 * edge.
 */
#include "platform/uikit/CTFrame.h"

#include <gtest/gtest.h>

namespace {

// Makes a single run, so its paragraph style is the one the frame reads.
NSAttributedString styled(const std::string& text, NSLineBreakMode mode) {
  NSTextAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(15);
  NSParagraphStyle paragraph;
  paragraph.lineBreakMode = mode;
  attributes.paragraphStyle = paragraph;
  return NSAttributedString(text, attributes);
}

TEST(CTFrame, LinesRunDownFromTheTopWithBaselineOrigins) {
  // Three lines of ideographs, each 15 wide, in a frame 100 wide.
  std::string text;
  // Six take 90 of the 100 points and a seventh would need 105, so 16 break into 6, 6 and 4.
  for (int i = 0; i < 16; ++i) text += "字";
  CTFrame frame(styled(text, NSLineBreakByCharWrapping), CGSizeMake(100, 200));
  ASSERT_EQ(frame.lines().size(), 3u);
  const CTLineInfo& first = frame.lines()[0];
  EXPECT_NEAR(first.origin.x, 0, 0.01);
  EXPECT_NEAR(first.origin.y, 200 - first.ascent, 0.5);
  EXPECT_GT(first.descent, 0);
  EXPECT_NEAR(first.width, 90, 0.5);
  EXPECT_GT(first.origin.y, frame.lines()[1].origin.y);
  EXPECT_GT(frame.lines()[1].origin.y, frame.lines()[2].origin.y);

  // Index on a line: left half of a character before it, right half after it.
  EXPECT_EQ(frame.stringIndexForPosition(0, CGPointMake(1, 0)), 0u);
  // 14 is past the character's middle at 7.5, so the caret goes after it.
  EXPECT_EQ(frame.stringIndexForPosition(0, CGPointMake(14, 0)), 1u);
  EXPECT_EQ(frame.stringIndexForPosition(1, CGPointMake(16, 0)), 7u);
  EXPECT_EQ(frame.stringIndexForPosition(2, CGPointMake(500, 0)), 16u);
  EXPECT_EQ(frame.stringIndexForPosition(9, CGPointMake(0, 0)), 16u);

  // Only lines that fit the height are kept.
  CTFrame low(styled(text, NSLineBreakByCharWrapping), CGSizeMake(100, 30));
  EXPECT_EQ(low.lines().size(), 1u);
}

TEST(CTFrame, CountsIndexesInUtf16Units) {
  // The emoji takes two UTF-16 units, so the end is 2 + 1 + 1 = 4.
  CTFrame frame(styled("😀ab", NSLineBreakByWordWrapping), CGSizeMake(300, 40));
  ASSERT_EQ(frame.lines().size(), 1u);
  const CGFloat end = frame.lines()[0].width;
  EXPECT_EQ(frame.stringIndexForPosition(0, CGPointMake(end - 0.1, 0)), 4u);
  EXPECT_EQ(frame.stringIndexForPosition(0, CGPointMake(0.1, 0)), 0u);
  CTFrame empty(NSAttributedString(), CGSizeMake(300, 40));
  EXPECT_TRUE(empty.lines().empty());
}

}  // namespace
