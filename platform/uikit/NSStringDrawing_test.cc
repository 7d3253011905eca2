/*
 * Checks text measuring by relations between results rather than fixed heights: one measured line
 * serves as the unit for wrapped text, and ideographs, one em wide each, give widths that can be
 * worked out by hand. The legacy size calls are compared with the unrounded measure, and repeated
 * measures with their own first answers. The last test covers the names, traits and metrics of the
 * fonts that the measuring relies on.
 */
#include "platform/uikit/NSStringDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using NSStringDrawing::boundingRectWithSize;

constexpr int kMultiLine = NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin |
                           NSStringDrawing::NSStringDrawingUsesFontLeading |
                           NSStringDrawing::NSStringDrawingTruncatesLastVisibleLine;

NSTextAttributes font(CGFloat size) {
  NSTextAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(size);
  return attributes;
}

TEST(NSStringDrawing, HeightFollowsTheLinesTheWidthAllows) {
  const CGSize unlimited = CGSizeMake(200, std::numeric_limits<float>::max());
  CGRect one = boundingRectWithSize("测试", unlimited, kMultiLine, font(16));
  EXPECT_GT(one.size.height, 16);
  EXPECT_LT(one.size.height, 16 * 1.6);
  // Ideographs are one em wide in the drawing font.
  EXPECT_NEAR(one.size.width, 32, 0.5);

  std::string long_text(40, 'x');
  long_text = "这是一段很长的文字，" + long_text + "需要折行显示才能放进去。";
  CGRect wrapped = boundingRectWithSize(long_text, unlimited, kMultiLine, font(16));
  EXPECT_LE(wrapped.size.width, 200);
  // The line count is recovered from the height, so no font metric is written down. The check
  // below then requires the height to be a whole multiple of one line, with nothing extra between
  // or after lines.
  double lines = std::round(wrapped.size.height / one.size.height);
  EXPECT_GE(lines, 3);
  EXPECT_NEAR(wrapped.size.height, lines * one.size.height, 0.01);

  // Without the line-fragment option the text stays on one line.
  CGRect single = boundingRectWithSize(long_text, unlimited, 0, font(16));
  EXPECT_NEAR(single.size.height, one.size.height, 0.01);
  EXPECT_GT(single.size.width, 200);

  EXPECT_EQ(boundingRectWithSize("", unlimited, kMultiLine, font(16)), CGRectZero);
}

TEST(NSStringDrawing, LineSpacingAndFontSizeChangeTheMeasure) {
  const CGSize box = CGSizeMake(50, 10000);
  // Three ideographs take 48 of the 50 points, so ten of them break as 3 + 3 + 3 + 1.
  std::string text = "一二三四五六七八九十";  // 160 points at 16: four lines in 50 points
  CGRect plain = boundingRectWithSize(text, box, kMultiLine, font(16));
  NSTextAttributes spaced = font(16);
  NSParagraphStyle paragraph;
  paragraph.lineSpacing = 5;
  spaced.paragraphStyle = paragraph;
  CGRect withSpacing = boundingRectWithSize(text, box, kMultiLine, spaced);
  // Spacing goes between lines only: four lines have three gaps, which adds 15 points and not 20.
  EXPECT_NEAR(withSpacing.size.height - plain.size.height, 3 * 5, 0.01);

  CGRect bigger = boundingRectWithSize("一二", CGSizeMake(1000, 1000), kMultiLine, font(32));
  EXPECT_NEAR(bigger.size.width, 64, 0.5);
}

TEST(NSStringDrawing, LegacySizesAreRoundedUpAndLimitedToWholeLines) {
  UIFont f = UIFont::systemFontOfSize(15);
  CGSize exact = NSStringDrawing::sizeWithAttributes("Ab中", font(15));
  CGSize rounded = NSStringDrawing::sizeWithFont("Ab中", f);
  EXPECT_EQ(rounded.width, std::ceil(exact.width));
  EXPECT_EQ(rounded.height, std::ceil(exact.height));

  std::string text = "一二三四五六七八九十";
  // Two 15-point ideographs fit in 40 points, so the whole text would need five lines. The height
  // of 2.5 lines must give two: the bounds below rule out both a third line and a single one.
  CGSize limited = NSStringDrawing::sizeWithFont(text, f, CGSizeMake(40, exact.height * 2.5));
  EXPECT_LE(limited.height, std::ceil(exact.height * 2));
  EXPECT_GT(limited.height, exact.height * 1.5);
}

TEST(NSStringDrawing, RepeatedMeasuresAnswerForTheirOwnSizeAndBox) {
  const std::string text = "一二三四五 Latin words";
  struct Case {
    const char* what;
    CGSize box;
    int options;
    NSTextAttributes attributes;
  };
  // The case without a font has to stay last, because the closing check reads it through
  // first.back().
  const Case cases[] = {
      {"narrow", CGSizeMake(50, 10000), kMultiLine, font(16)},
      {"wider", CGSizeMake(100, 10000), kMultiLine, font(16)},
      {"one line", CGSizeMake(50, 10000), 0, font(16)},
      {"bigger", CGSizeMake(50, 10000), kMultiLine, font(32)},
      {"no font", CGSizeMake(50, 10000), kMultiLine, {}},
  };
  std::vector<CGRect> first;
  for (const Case& c : cases) {
    first.push_back(boundingRectWithSize(text, c.box, c.options, c.attributes));
  }
  // The second pass runs after every case has been measured once, so an answer carried over from
  // another width, option set or font would show up here. The inner loop also requires all first
  // answers to differ, without which such a mix-up could go unnoticed.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]) << cases[j].what;
    EXPECT_EQ(boundingRectWithSize(text, cases[i].box, cases[i].options, cases[i].attributes),
              first[i]);
  }
  // Without a font the text measures in the 12-point system font.
  EXPECT_EQ(boundingRectWithSize(text, CGSizeMake(50, 10000), kMultiLine, font(12)), first.back());
}

TEST(UIFont, NamedFontsKeepTheirNameAndTakeBoldFromIt) {
  UIFont named = UIFont::fontWithName("TrebuchetMS-Bold", 20);
  EXPECT_EQ(named.fontName(), "TrebuchetMS-Bold");
  EXPECT_EQ(named.familyName(), "TrebuchetMS");
  EXPECT_TRUE(named.isBold());
  EXPECT_FALSE(UIFont::systemFontOfSize(20).isBold());
  // A default-made font is 17 points, unlike the 12 points used when text attributes hold no font.
  EXPECT_EQ(UIFont().pointSize(), 17);
  UIFont f = UIFont::systemFontOfSize(20);
  // The descender is negative, below the baseline, so subtracting it adds its depth to the line
  // height.
  EXPECT_NEAR(f.lineHeight(), f.ascender() - f.descender(), 1e-9);
  EXPECT_GT(f.lineHeight(), 20);
}

}  // namespace
