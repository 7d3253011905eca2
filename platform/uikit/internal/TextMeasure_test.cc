/*
 * Checks that measurements answered from memory equal those of a freshly built TextLayout. A table
 * of cases runs through measureText and, where the attributes allow it, through both forms of
 * measurePlainText. All of them share the thread's remembered sizes, so a key that ignored one
 * input would return another case's size and fail here.
 */
#include "platform/uikit/internal/TextMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::uikit::measurePlainText;
using platform::uikit::measureText;
using platform::uikit::TextBox;
using platform::uikit::TextLayout;

// Sets nothing but the font, so a text with these defaults still counts as plain and its size is
// remembered.
NSTextAttributes fontOf(UIFont font) {
  NSTextAttributes attributes;
  attributes.font = font;
  return attributes;
}

// Each case differs from the first in one thing the size depends on; measured twice in turn, a
// remembered size must never stand in for another case's, whichever way it is asked for.
TEST(TextMeasure, RememberedSizesEqualTheLayoutsOwnForEveryFontAndBox) {
  // Ten ideographs at size 17 are about 170 points wide, so a box of 80 has to wrap, and the
  // two-line limit has something to cut.
  const std::string text = "Host 12 一二三四五六七八九十 wrapping words";
  TextBox wrap;
  wrap.width = 80;
  TextBox twoLines = wrap;
  twoLines.numberOfLines = 2;
  twoLines.lineBreakMode = NSLineBreakByTruncatingTail;
  TextBox charWrap = wrap;
  charWrap.lineBreakMode = NSLineBreakByCharWrapping;
  TextBox centred = wrap;
  centred.alignment = NSTextAlignmentCenter;
  TextBox clipped = wrap;
  // numberOfLines stays 0, which makes TextLayout truncate by height and not by a line count.
  clipped.maxHeight = 30;
  clipped.lineBreakMode = NSLineBreakByTruncatingTail;
  NSTextAttributes spaced = fontOf(UIFont::systemFontOfSize(17));
  NSParagraphStyle paragraph;
  paragraph.lineSpacing = 6;
  // A paragraph style keeps the text out of the memory, so this case covers the path that lays out
  // each time.
  spaced.paragraphStyle = paragraph;
  NSMutableAttributedString boldRun(text);
  // Covers "Host" alone; a font on a run also rules out remembering.
  boldRun.addAttributes(fontOf(UIFont::boldSystemFontOfSize(30)), NSMakeRange(0, 4));
  struct Case {
    const char* what;
    NSAttributedString text;
    NSTextAttributes defaults;
    TextBox box;
  };
  const std::vector<Case> cases = {
      {"one line", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(17)), {}},
      {"other text", NSAttributedString("Host 13"), fontOf(UIFont::systemFontOfSize(17)), {}},
      {"other size", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(12)), {}},
      {"bold", NSAttributedString(text), fontOf(UIFont::boldSystemFontOfSize(17)), {}},
      {"italic", NSAttributedString(text), fontOf(UIFont::italicSystemFontOfSize(17)), {}},
      {"no font", NSAttributedString(text), {}, {}},
      {"wrapped", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(17)), wrap},
      {"two lines", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(17)), twoLines},
      {"by character", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(17)), charWrap},
      {"centred", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(17)), centred},
      {"height limit", NSAttributedString(text), fontOf(UIFont::systemFontOfSize(17)), clipped},
      {"line spacing", NSAttributedString(text), spaced, wrap},
      {"bold run", boldRun, fontOf(UIFont::systemFontOfSize(17)), wrap},
  };
  // The first round stores the sizes of the plain cases; the second finds them after all the
  // others have been added.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // TextLayout itself remembers nothing, so it serves as the reference in both rounds.
      TextLayout layout(c.text, c.defaults, c.box);
      platform::uikit::TextMeasure measured = measureText(c.text, c.defaults, c.box);
      // Compared exactly, without a tolerance, since a remembered size is the layout's own.
      EXPECT_EQ(measured.size, layout.size());
      EXPECT_EQ(measured.lineCount, layout.lineCount());
      // A text without attributes of its own measures alike by its string alone.
      if (std::any_of(c.text.runs().begin(), c.text.runs().end(),
                      [](const NSAttributedString::Run& run) { return run.attributes.font; })) {
        // The string alone would lose the run's font and so measure differently.
        continue;
      }
      // With line spacing in the defaults this call falls back to measureText.
      measured = measurePlainText(c.text.string(), c.defaults, c.box);
      EXPECT_EQ(measured.size, layout.size());
      EXPECT_EQ(measured.lineCount, layout.lineCount());
      // So does a label's text by its font, drawn in whatever colour.
      if (!c.defaults.font || c.defaults.paragraphStyle) continue;
      NSTextAttributes coloured = c.defaults;
      coloured.foregroundColor = UIColor::redColor();
      // The reference is laid out in red while the measuring call gets only the font, which shows
      // that colour does not affect the size.
      TextLayout colouredLayout(c.text, coloured, c.box);
      measured = measurePlainText(c.text.string(), *c.defaults.font, c.box);
      EXPECT_EQ(measured.size, colouredLayout.size());
      EXPECT_EQ(measured.lineCount, colouredLayout.lineCount());
    }
  }
}

}  // namespace
