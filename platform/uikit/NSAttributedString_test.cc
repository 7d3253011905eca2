/*
 * Checks that runs split, merge and shift correctly under edits, with positions counted in UTF-16
 * units rather than bytes or characters.
 */
#include "platform/uikit/NSAttributedString.h"

#include <gtest/gtest.h>

namespace {

TEST(NSAttributedString, RangesCountUtf16UnitsAndRunsSplitAndMerge) {
  NSTextAttributes plain;
  plain.font = UIFont::systemFontOfSize(14);
  // "你好" is two units, the emoji two more (a surrogate pair), "ab" two.
  NSMutableAttributedString text("你好😀ab", plain);
  ASSERT_EQ(text.length(), 6u);

  NSTextAttributes red;
  red.foregroundColor = UIColor::redColor();
  // Cuts the single run into {0, 2}, {2, 2} and {4, 2}; only the middle one, the emoji, turns red.
  text.addAttributes(red, NSMakeRange(2, 2));
  ASSERT_EQ(text.runs().size(), 3u);
  NSRange effective;
  NSTextAttributes middle = text.attributesAtIndex(3, &effective);
  EXPECT_EQ(effective, NSMakeRange(2, 2));
  EXPECT_EQ(middle.foregroundColor, UIColor::redColor());
  EXPECT_EQ(middle.font, UIFont::systemFontOfSize(14));  // added, not replaced

  text.addAttributes(red, NSMakeRange(0, 100));  // cut to the text; runs merge again
  EXPECT_EQ(text.runs().size(), 1u);
  EXPECT_EQ(text.attributedSubstringFromRange(NSMakeRange(2, 2)).string(), "😀");
}

// The inserted text is longer than what it replaces, so the run behind it has to move too.
TEST(NSAttributedString, ReplacingKeepsTheAttributesAround) {
  NSTextAttributes bold;
  bold.font = UIFont::boldSystemFontOfSize(10);
  NSMutableAttributedString text("abc");
  text.setAttributes(bold, NSMakeRange(1, 1));
  text.replaceCharactersInRange(NSMakeRange(1, 1), "XYZ");
  EXPECT_EQ(text.string(), "aXYZc");
  NSRange effective;
  // Position 2 is the "Y", inside the new text, which took the bold font of the replaced "b".
  EXPECT_EQ(text.attributesAtIndex(2, &effective).font, UIFont::boldSystemFontOfSize(10));
  EXPECT_EQ(effective, NSMakeRange(1, 3));
  // Units 0 to 3 are "aXYZ", so the deletion spans two runs and leaves the last.
  text.deleteCharactersInRange(NSMakeRange(0, 4));
  EXPECT_EQ(text.string(), "c");
  EXPECT_EQ(text.length(), 1u);
}

}  // namespace
