/*
 * Exercises the Helper functions directly, mostly through tables that pair an input with its
 * expected result, where the trace names the row that failed. The alert tests need no screen: the
 * block captures the controller, and the test runs its action by hand. Text measurement is checked
 * by comparing sizes with each other, so no font metrics are written down. The last test also
 * covers the frame setters of UIViewChangeFrame.
 */
#include "app/shell/Helper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/UIViewChangeFrame.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIView.h"

namespace {

using nlohmann::json;

TEST(Helper, IsBlankString) {
  struct Case {
    json value;
    bool blank;
  };
  // The ideographic space U+3000 counts as blank, but a new line does not. Zero and an empty array
  // are values other than text, so they are not blank either.
  const Case cases[] = {
      {nullptr, true},      {"", true},          {" \t", true},         {"\xe3\x80\x80", true},
      {"\n", false},        {" a ", false},      {0, false},            {json::array(), false},
      {"\xc2\xa0", true},  // no-break space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(Helper::isBlankString(c.value), c.blank);
  }
  EXPECT_TRUE(Helper::isBlankString(" "));
  // The cast selects the pointer overload, which has to test for null itself because a string_view
  // must not be built from a null pointer.
  EXPECT_TRUE(Helper::isBlankString(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(Helper::isBlankString(std::string("x")));
}

TEST(Helper, TestMobileIsTrue) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 129 and 160 fail on the second digit, the next rows on length or a letter. The last row starts
  // with a full-width digit of three bytes, so it measures 13 bytes instead of 11.
  const Case cases[] = {
      {"13912345678", true},  {"15012345678", true},   {"17012345678", true},
      {"18012345678", true},  {"12912345678", false},  {"16012345678", false},
      {"1391234567", false},  {"139123456789", false}, {"1391234567a", false},
      {"", false},            {"２3912345678", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Helper::testMobileIsTrue(c.text), c.valid);
  }
}

TEST(Helper, LetterAndChineseTests) {
  EXPECT_TRUE(Helper::testEnglishLetterIsTrue("Lin"));
  EXPECT_FALSE(Helper::testEnglishLetterIsTrue(""));
  EXPECT_FALSE(Helper::testEnglishLetterIsTrue("Li n"));
  EXPECT_FALSE(Helper::testEnglishLetterIsTrue("Lé"));

  EXPECT_TRUE(Helper::testChineseIsTrue("hello中"));
  EXPECT_TRUE(Helper::testChineseIsTrue("\xe4\xb8\x80"));   // U+4E00, the first
  EXPECT_TRUE(Helper::testChineseIsTrue("\xe9\xbe\xa5"));   // U+9FA5, the last
  EXPECT_FALSE(Helper::testChineseIsTrue("\xe9\xbe\xa6"));  // U+9FA6
  // U+3002 lies below U+4E00, so Chinese punctuation alone does not make a text Chinese.
  EXPECT_FALSE(Helper::testChineseIsTrue("\xe3\x80\x82"));  // the ideographic full stop
  EXPECT_FALSE(Helper::testChineseIsTrue(""));
  EXPECT_FALSE(Helper::testChineseIsTrue("ABC"));
  EXPECT_FALSE(Helper::testChineseIsTrue("\xe4\xb8"));  // a cut sequence
}

TEST(Helper, CreateStringWith) {
  EXPECT_EQ(Helper::createStringWith("Monday"), "1");
  EXPECT_EQ(Helper::createStringWith("星期三"), "3");
  EXPECT_EQ(Helper::createStringWith("Saturday"), "6");
  EXPECT_EQ(Helper::createStringWith("Sunday"), "7");
  EXPECT_EQ(Helper::createStringWith("星期日"), "7");
  // The comparison is case-sensitive, so this Monday falls through to the default.
  EXPECT_EQ(Helper::createStringWith("monday"), "7");
}

TEST(Helper, IsAmericauserWith) {
  EXPECT_FALSE(Helper::isAmericauserWith("13912345678"));
  EXPECT_TRUE(Helper::isAmericauserWith("amy@example.com"));
  EXPECT_FALSE(Helper::isAmericauserWith(" "));
  EXPECT_FALSE(Helper::isAmericauserWith(nullptr));
  // A JSON number is not blank, so this row depends on the separate string test.
  EXPECT_FALSE(Helper::isAmericauserWith(13912345678));
}

TEST(Helper, ImageUrl) {
  EXPECT_EQ(Helper::imageUrl("http://img.example/a/b.png?x=1"), "http://img.example/a/b.png?x=1");
  // The number becomes text before the check, and digits are URL characters.
  EXPECT_EQ(Helper::imageUrl(42), "42");
  EXPECT_EQ(Helper::imageUrl("a%20b"), "a%20b");
  // No null test is involved: "<" is outside the permitted characters.
  EXPECT_FALSE(Helper::imageUrl(nullptr).has_value());  // "<null>"
  EXPECT_FALSE(Helper::imageUrl("").has_value());
  EXPECT_FALSE(Helper::imageUrl("http://img/a b.png").has_value());
  // "%" itself is permitted; the row fails because "zz" are not hexadecimal digits.
  EXPECT_FALSE(Helper::imageUrl("http://img/%zz").has_value());
  EXPECT_FALSE(Helper::imageUrl("http://img/中.png").has_value());
}

TEST(Helper, ColorWithHexString) {
  struct Case {
    const char* text;
    UIColor expected;
  };
  // The rows cover both paths of the parser. "#00bbfe" and "dcE4eF" are read in place, while white
  // space, "0X" or a wrong digit takes the trimming path. In "#00bbfg" only the pair "FG" is lost,
  // so blue is 0 and green stays 187. "#1234567" still has seven digits without its sign and turns
  // clear.
  const Case cases[] = {
      {" #00bbfe ", UIColor(0, 187 / 255.0, 254 / 255.0, 0.5)},
      {"#00bbfe", UIColor(0, 187 / 255.0, 254 / 255.0, 0.5)},
      {"dcE4eF", UIColor(220 / 255.0, 228 / 255.0, 239 / 255.0, 0.5)},
      {"#00bbfg", UIColor(0, 187 / 255.0, 0, 0.5)},
      {"0X333333", UIColor(51 / 255.0, 51 / 255.0, 51 / 255.0, 0.5)},
      {"\nF2F2F2\t", UIColor(242 / 255.0, 242 / 255.0, 242 / 255.0, 0.5)},
      {"0x#ffffff", UIColor(1, 1, 1, 0.5)},
      {"GG0000", UIColor(0, 0, 0, 0.5)},  // a pair that is not hexadecimal reads 0
      {"FFF", UIColor::clearColor()},
      {"#1234567", UIColor::clearColor()},
      {"#12345", UIColor::clearColor()},
      {"", UIColor::clearColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UIColor color = Helper::colorWithHexString(c.text, 0.5);
    EXPECT_DOUBLE_EQ(color.red(), c.expected.red());
    EXPECT_DOUBLE_EQ(color.green(), c.expected.green());
    EXPECT_DOUBLE_EQ(color.blue(), c.expected.blue());
    EXPECT_DOUBLE_EQ(color.alpha(), c.expected.alpha());
  }
}

TEST(Helper, TextMeasurement) {
  const std::string text = "A comment long enough to wrap over several lines of a narrow row";
  double oneLine = Helper::textHeightFromTextString("A", 300, 14);
  double narrow = Helper::textHeightFromTextString(text, 80, 14);
  EXPECT_GT(oneLine, 0);
  // More than twice the height of one line means that the text wrapped to at least three lines.
  EXPECT_GT(narrow, 2 * oneLine);
  EXPECT_EQ(Helper::textHeightFromTextString("", 80, 14), 0);
  double small = Helper::textWidthFromTextString("关注", 19, 12);
  EXPECT_GT(small, 0);
  EXPECT_GT(Helper::textWidthFromTextString("关注", 19, 24), small);
  // Unlimited width: the text stays on one line.
  EXPECT_GT(Helper::textWidthFromTextString(text, 19, 14), 300);
}

TEST(Helper, AlertHasOneConfirmActionThatCallsTheBackBlock) {
  std::shared_ptr<UIAlertController> plain;
  // The block runs before the call returns, so the captured pointer can be checked at once.
  Helper::alertViewWithTitle("提示", "清除成功", [&](std::shared_ptr<UIAlertController> a) { plain = a; });
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->preferredStyle(), UIAlertControllerStyleAlert);
  ASSERT_EQ(plain->actions().size(), 1u);
  EXPECT_EQ(plain->actions()[0]->title(), "确定");
  EXPECT_EQ(plain->actions()[0]->style(), UIAlertActionStyleDefault);
  // No callback was given, so this shows that the action copes with an empty one.
  plain->actions()[0]->run();  // closes only

  int back = 0;
  std::shared_ptr<UIAlertController> withBack;
  Helper::alertViewWithTitle(
      "提示", "m", [&](std::shared_ptr<UIAlertController> a) { withBack = a; }, [&] { ++back; });
  ASSERT_EQ(withBack->actions().size(), 1u);
  // Building the alert must not call the callback; only running the action does.
  EXPECT_EQ(back, 0);
  withBack->actions()[0]->run();
  EXPECT_EQ(back, 1);
}

TEST(Helper, ViewSetBordAndFrameComponents) {
  auto view = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
  Helper::ViewSetBord(*view);
  EXPECT_EQ(view->layer().borderWidth, 1);
  EXPECT_EQ(view->layer().borderColor, UIColor::colorWithWhite(228 / 255.0, 1));

  // Each setter must change one component and keep the other three: (10, 20, 100, 50) becomes (10,
  // 20, 30, 50) here and (1, 2, 30, 4) after the next three calls.
  UIViewChangeFrame::changeWidth(*view, 30);
  EXPECT_EQ(view->frame(), CGRectMake(10, 20, 30, 50));
  UIViewChangeFrame::changeFrameX(*view, 1);
  UIViewChangeFrame::changeFrameY(*view, 2);
  UIViewChangeFrame::changeHeight(*view, 4);
  EXPECT_EQ(view->frame(), CGRectMake(1, 2, 30, 4));
  EXPECT_EQ(UIViewChangeFrame::frameX(*view), 1);
  EXPECT_EQ(UIViewChangeFrame::height(*view), 4);
}

}  // namespace
