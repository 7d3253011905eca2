#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/NSAttributedString.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace platform::uikit {

// The family every font draws with: it holds the CJK ideographs and Latin letters.
inline constexpr const char* kDrawingFontFamily = "WenQuanYi Micro Hei";

// How a text is fitted into a box, as a label or a measuring call asks for it.
struct TextBox {
  CGFloat width = -1;         // wrapping width; negative: one line per paragraph, no wrapping
  CGFloat maxHeight = -1;     // with numberOfLines 0 and a truncating mode, lines beyond it go
  int64_t numberOfLines = 0;  // 0: as many as the text needs
  NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
  NSTextAlignment alignment = NSTextAlignmentNatural;
};

// A text laid out with real font metrics (pango). Measuring and drawing use the same layout, so
// that a label drawn at the measured size shows all of its text. Main thread only.
class TextLayout {
 public:
  // `defaults` gives what the runs leave open (font, colour, paragraph style).
  TextLayout(const NSAttributedString& text, const NSTextAttributes& defaults, const TextBox& box);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The size of the lines kept (all, or the first numberOfLines); 0 x 0 for an empty text.
  CGSize size() const { return size_; }
  int64_t lineCount() const { return lineCount_; }
  // Draws the kept lines with their top-left corner at `origin` (the wrapping box's left edge).
  void draw(cairo_t* cairo, CGPoint origin) const;

  // One laid-out line: `baseline` from the layout's top, `x` its left edge from the wrapping
  // box's left edge, its logical width, ascent and descent, in points.
  struct Line {
    CGFloat x = 0;
    CGFloat baseline = 0;
    CGFloat width = 0;
    CGFloat ascent = 0;
    CGFloat descent = 0;
  };
  std::vector<Line> lines() const;
  // The caret position (UTF-16, in the whole text) nearest to `x` on line `index`, x counted from
  // the line's left edge; the end of the text for a line that does not exist.
  uint64_t caretIndex(size_t index, CGFloat x) const;

 private:
  PangoLayout* layout_ = nullptr;
  std::string text_;
  CGSize size_;
  CGFloat offsetX_ = 0;  // logical left edge of the lines inside the layout
  CGFloat keptHeight_ = 0;
  int64_t lineCount_ = 0;
  bool empty_ = true;
};

// A new description of the font for pango (the caller frees it).
PangoFontDescription* newFontDescription(const UIFont& font);

struct FontMetrics {
  CGFloat ascent = 0;
  CGFloat descent = 0;
};
FontMetrics fontMetrics(const UIFont& font);

// What the drawing fonts make of a text: the families of the fonts its runs use, in order, and
// the number of characters no font could show (drawn as boxes).
struct FontCoverage {
  std::vector<std::string> families;
  int unknownGlyphs = 0;
};
FontCoverage fontCoverage(const std::string& text, const UIFont& font);

}  // namespace platform::uikit
