/*
 * Lays out attributed text with pango, measures it once in the constructor, and then draws and
 * queries that same layout, so sizes and drawing agree. Layouts made on a thread share one
 * context, created on first use. Callers give points and UTF-16 positions while pango works in
 * 1/PANGO_SCALE units and UTF-8 byte offsets, so values are converted on the way in and out. Once
 * built, a TextLayout is not changed.
 */
#include "platform/uikit/internal/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/Text.h"
#include "platform/uikit/internal/Utf16.h"

// Fontconfig (under pango) keeps part of its parsed configuration for the life of the process;
// the leak checker of sanitizer builds is told so. Nothing here calls fontconfig directly.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace platform::uikit {
namespace {

// One font map and context per thread: pango objects must not be shared between threads.
class PangoSetup {
 public:
  PangoSetup() {
    // The new map comes with a reference that this object owns, so the destructor has to drop it.
    fontMap_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(fontMap_);
    // Unhinted metrics and unrounded positions keep a layout the same at every drawing scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // The context takes its own copy of the options, which is why they can be destroyed right
    // after.
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    // A fixed language keeps the choice of font and glyph forms for Han characters from following
    // the process locale.
    pango_context_set_language(context_, pango_language_from_string("zh-cn"));
  }
  ~PangoSetup() {
    g_object_unref(context_);
    g_object_unref(fontMap_);
  }
  PangoContext* context() { return context_; }

 private:
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
};

PangoContext* sharedContext() {
  // Built at the thread's first call and destroyed when the thread ends.
  thread_local PangoSetup setup;
  return setup.context();
}

constexpr CGFloat kPango = PANGO_SCALE;

guint16 channel(CGFloat value) {
  // Clamped before the cast, since a value above 1 would wrap around in 16 bits. For example 0.5
  // gives 32767.5, rounded to 32768.
  return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535));
}

// Pango reads an alpha of 0 as "not set"; the smallest real value is invisible anyway.
guint16 alphaChannel(CGFloat value) { return std::max<guint16>(1, channel(value)); }

// `begin` and `end` are byte offsets into the UTF-8 text, `end` exclusive. The list takes
// ownership of the attribute, so it must not be used or freed afterwards.
void insert(PangoAttrList* list, PangoAttribute* attribute, guint begin, guint end) {
  attribute->start_index = begin;
  attribute->end_index = end;
  pango_attr_list_insert(list, attribute);
}

// Adds only what `a` sets. Where ranges overlap, an attribute added later wins over an earlier one
// of the same kind with the same start, so the defaults must go in before the runs.
void addRunAttributes(PangoAttrList* list, const NSTextAttributes& a, guint begin, guint end) {
  if (a.font) {
    PangoFontDescription* description = newFontDescription(*a.font);
    insert(list, pango_attr_font_desc_new(description), begin, end);
    // The attribute holds a copy of the description, so this one is still ours to free.
    pango_font_description_free(description);
  }
  if (a.foregroundColor) {
    const UIColor& c = *a.foregroundColor;
    insert(list, pango_attr_foreground_new(channel(c.red()), channel(c.green()), channel(c.blue())),
           begin, end);
    insert(list, pango_attr_foreground_alpha_new(alphaChannel(c.alpha())), begin, end);
  }
  // A fully clear background is left out, because alphaChannel would raise its alpha from 0 to 1.
  if (a.backgroundColor && a.backgroundColor->alpha() > 0) {
    const UIColor& c = *a.backgroundColor;
    insert(list, pango_attr_background_new(channel(c.red()), channel(c.green()), channel(c.blue())),
           begin, end);
    insert(list, pango_attr_background_alpha_new(alphaChannel(c.alpha())), begin, end);
  }
  if (a.underlineStyle && *a.underlineStyle != NSUnderlineStyleNone) {
    PangoUnderline underline = *a.underlineStyle == NSUnderlineStyleDouble ? PANGO_UNDERLINE_DOUBLE
                                                                           : PANGO_UNDERLINE_SINGLE;
    insert(list, pango_attr_underline_new(underline), begin, end);
  }
  if (a.strikethroughStyle && *a.strikethroughStyle != NSUnderlineStyleNone) {
    insert(list, pango_attr_strikethrough_new(TRUE), begin, end);
  }
  if (a.kern) {
    // Points to pango units: with a PANGO_SCALE of 1024, a kern of 0.5 becomes 512.
    insert(list, pango_attr_letter_spacing_new(static_cast<int>(std::lround(*a.kern * kPango))),
           begin, end);
  }
}

PangoAlignment pangoAlignment(NSTextAlignment alignment) {
  switch (alignment) {
    case NSTextAlignmentCenter:
      return PANGO_ALIGN_CENTER;
    case NSTextAlignmentRight:
      return PANGO_ALIGN_RIGHT;
    // Justified text also lands here; the constructor turns justification on separately.
    default:
      return PANGO_ALIGN_LEFT;
  }
}

PangoEllipsizeMode ellipsizeMode(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakByTruncatingHead:
      return PANGO_ELLIPSIZE_START;
    case NSLineBreakByTruncatingMiddle:
      return PANGO_ELLIPSIZE_MIDDLE;
    case NSLineBreakByTruncatingTail:
      return PANGO_ELLIPSIZE_END;
    // Modes that wrap or clip get no ellipsis, and the constructor then sets no height on the
    // layout.
    default:
      return PANGO_ELLIPSIZE_NONE;
  }
}

// Pango warns about invalid UTF-8 and draws its bytes as hex boxes; the platform reads each such
// byte as U+FFFD, one UTF-16 unit like the byte it stands for, so positions stay the same.
std::string drawableText(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  return platform::Text::utf8(platform::Text::utf16(text));
}

}  // namespace

// The family is the same for every font; only weight, slant and size come from `font`.
PangoFontDescription* newFontDescription(const UIFont& font) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, kDrawingFontFamily);
  pango_font_description_set_weight(description,
                                    font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description,
                                   font.isItalic() ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
  // An absolute size is not scaled by the screen resolution, so 17 points are 17 layout units: 17
  // * 1024 = 17408. Sizes below 1 are raised to 1.
  pango_font_description_set_absolute_size(description, std::max(1.0, font.pointSize()) * kPango);
  return description;
}

FontMetrics fontMetrics(const UIFont& font) {
  PangoFontDescription* description = newFontDescription(font);
  // A null language means the context's own, set in PangoSetup.
  PangoFontMetrics* metrics = pango_context_get_metrics(sharedContext(), description, nullptr);
  // kPango is floating point, so fractions survive the division: 15872 / 1024 is 15.5.
  FontMetrics result{pango_font_metrics_get_ascent(metrics) / kPango,
                     pango_font_metrics_get_descent(metrics) / kPango};
  pango_font_metrics_unref(metrics);
  pango_font_description_free(description);
  return result;
}

FontCoverage fontCoverage(const std::string& text, const UIFont& font) {
  FontCoverage coverage;
  PangoLayout* layout = pango_layout_new(sharedContext());
  PangoFontDescription* description = newFontDescription(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  const std::string drawable = drawableText(text);
  pango_layout_set_text(layout, drawable.c_str(), static_cast<int>(drawable.size()));
  coverage.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout);
  for (GSList* run = pango_layout_get_line_readonly(layout, 0)->runs; run; run = run->next) {
    auto* item = static_cast<PangoGlyphItem*>(run->data);
    PangoFontDescription* used = pango_font_describe(item->item->analysis.font);
    // The family name belongs to `used`, so it is copied into the vector before `used` is freed.
    coverage.families.push_back(pango_font_description_get_family(used));
    pango_font_description_free(used);
  }
  g_object_unref(layout);
  return coverage;
}

TextLayout::TextLayout(const NSAttributedString& text, const NSTextAttributes& defaults,
                       const TextBox& box) {
  // Created even for an empty text, since the destructor unrefs it unconditionally.
  layout_ = pango_layout_new(sharedContext());
  empty_ = text.length() == 0;
  if (empty_) return;
  // Kept as a member because pango's byte indexes refer to this text, and caretIndex turns them
  // back into UTF-16 positions with it.
  text_ = drawableText(text.string());
  const std::string& utf8 = text_;
  pango_layout_set_text(layout_, utf8.c_str(), static_cast<int>(utf8.size()));

  PangoFontDescription* description = newFontDescription(defaults.font.value_or(UIFont()));
  pango_layout_set_font_description(layout_, description);
  pango_font_description_free(description);

  PangoAttrList* list = pango_attr_list_new();
  addRunAttributes(list, defaults, 0, static_cast<guint>(utf8.size()));
  for (const NSAttributedString::Run& run : text.runs()) {
    // Run ranges count UTF-16 units while pango wants bytes: in "一a" the run of "a" at location 1,
    // length 1 covers bytes 3 to 4.
    guint begin = static_cast<guint>(utf8Offset(utf8, run.range.location));
    guint end = static_cast<guint>(utf8Offset(utf8, NSMaxRange(run.range)));
    addRunAttributes(list, run.attributes, begin, end);
  }
  pango_layout_set_attributes(layout_, list);
  pango_attr_list_unref(list);

  // The paragraph style of the first character governs the whole text.
  NSParagraphStyle paragraph;
  // Each later source replaces the whole style, not single fields: the box first, then the
  // defaults, then the first run.
  paragraph.alignment = box.alignment;
  paragraph.lineBreakMode = box.lineBreakMode;
  if (defaults.paragraphStyle) paragraph = *defaults.paragraphStyle;
  if (!text.runs().empty() && text.runs().front().attributes.paragraphStyle) {
    paragraph = *text.runs().front().attributes.paragraphStyle;
  }
  pango_layout_set_spacing(layout_, static_cast<int>(std::lround(paragraph.lineSpacing * kPango)));
  pango_layout_set_alignment(layout_, pangoAlignment(paragraph.alignment));
  pango_layout_set_justify(layout_, paragraph.alignment == NSTextAlignmentJustified);
  if (paragraph.firstLineHeadIndent != 0) {
    pango_layout_set_indent(layout_,
                            static_cast<int>(std::lround(paragraph.firstLineHeadIndent * kPango)));
  }

  NSLineBreakMode mode = box.lineBreakMode;
  // With a negative width pango neither wraps nor truncates, so the wrap, ellipsis and height
  // settings are skipped too.
  if (box.width >= 0) {
    pango_layout_set_width(layout_, static_cast<int>(std::lround(box.width * kPango)));
    pango_layout_set_wrap(
        layout_, mode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsize = ellipsizeMode(mode);
    if (ellipsize != PANGO_ELLIPSIZE_NONE) {
      if (box.numberOfLines > 0) {
        pango_layout_set_ellipsize(layout_, ellipsize);
        // A negative height is a line limit, but pango applies it to each paragraph. With a limit
        // of 2, two long paragraphs can still give 4 lines; `kept` below cuts those to 2.
        pango_layout_set_height(layout_, -static_cast<int>(box.numberOfLines));
      } else if (box.maxHeight >= 0) {
        pango_layout_set_ellipsize(layout_, ellipsize);
        pango_layout_set_height(layout_, static_cast<int>(std::lround(box.maxHeight * kPango)));
      }
    }
  }

  // Asking for the count runs the layout, so every setting has to be made above. lineCount_ counts
  // all the lines pango made, including those beyond `kept`.
  lineCount_ = pango_layout_get_line_count(layout_);
  int64_t kept = lineCount_;
  if (box.numberOfLines > 0) kept = std::min(kept, box.numberOfLines);

  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  CGFloat width = 0;
  CGFloat left = 0;
  bool first = true;
  PangoLayoutIter* iter = pango_layout_get_iter(layout_);
  int64_t index = 0;
  do {
    PangoRectangle line;
    pango_layout_iter_get_line_extents(iter, nullptr, &line);
    CGFloat lineLeft = line.x / kPango;
    if (first || lineLeft < left) left = lineLeft;
    first = false;
    width = std::max(width, (line.x + line.width) / kPango);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    // Overwritten on each pass, so the last kept line's end remains. Pango splits the line spacing
    // between neighbouring ranges, so a line with another below it includes part of the gap.
    keptHeight_ = y1 / kPango;
    ++index;
  } while (index < kept && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  // With nothing cut off, the height is that of the whole layout.
  if (kept == lineCount_) keptHeight_ = (logical.y + logical.height) / kPango;
  offsetX_ = left;
  size_ = CGSizeMake(width - left, keptHeight_);
}

TextLayout::~TextLayout() { g_object_unref(layout_); }

void TextLayout::draw(cairo_t* cairo, CGPoint origin) const {
  if (empty_) return;
  cairo_save(cairo);
  // Lines beyond the kept ones (a line limit without truncation) are clipped away.
  cairo_rectangle(cairo, origin.x - 1e4, origin.y, 2e4, keptHeight_);
  cairo_clip(cairo);
  // The layout is drawn from the box's left edge, without taking offsetX_ off, so centred and
  // right-aligned lines keep their place in the box.
  cairo_move_to(cairo, origin.x, origin.y);
  pango_cairo_show_layout(cairo, layout_);
  // A clip can only be narrowed, so restoring the saved state is what gives the caller its own
  // clip back.
  cairo_restore(cairo);
}

// Goes through every line of the layout, also those that size() and draw() leave out.
std::vector<TextLayout::Line> TextLayout::lines() const {
  std::vector<Line> result;
  if (empty_) return result;
  PangoLayoutIter* iter = pango_layout_get_iter(layout_);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    CGFloat baseline = pango_layout_iter_get_baseline(iter) / kPango;
    Line line;
    // Relative to the leftmost kept line: with left edges at 30 and 20, offsetX_ is 20 and the
    // results are 10 and 0.
    line.x = logical.x / kPango - offsetX_;
    line.baseline = baseline;
    line.width = logical.width / kPango;
    // Both extents are measured from the layout's top. A line from 20 to 40 with its baseline at
    // 35 has ascent 15 and descent 5.
    line.ascent = baseline - logical.y / kPango;
    line.descent = (logical.y + logical.height) / kPango - baseline;
    result.push_back(line);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return result;
}

uint64_t TextLayout::caretIndex(size_t index, CGFloat x) const {
  PangoLayoutLine* line =
      empty_ ? nullptr : pango_layout_get_line_readonly(layout_, static_cast<int>(index));
  // An empty text has no line to ask, and pango returns null for an index past the last line; both
  // give the end of the text.
  if (!line) return utf16Length(text_);
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  int byteIndex = 0;
  int trailing = 0;
  // For an `x` outside the line pango still reports its first or last position, so the returned
  // flag is not needed.
  pango_layout_line_x_to_index(line, static_cast<int>(std::lround(x * kPango)) + logical.x,
                               &byteIndex, &trailing);
  size_t offset = std::min(static_cast<size_t>(std::max(byteIndex, 0)), text_.size());
  // Move past as many whole characters as the trailing count says.
  for (; trailing > 0 && offset < text_.size(); --trailing) {
    // Steps over one UTF-8 character: continuation bytes have the form 10xxxxxx. From offset 0 in
    // "一a" it passes 1 and 2 and stops at 3, which is one UTF-16 unit into the text.
    do {
      ++offset;
    } while (offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80);
  }
  return utf16Length(std::string_view(text_).substr(0, offset));
}

}  // namespace platform::uikit
