/*
 * Builds font values from a name, a size and two style flags, and reads their metrics from the
 * text layout code on each call. The system fonts set their flags directly, while a font made by
 * name gets them from the ending of that name.
 */
#include "platform/uikit/UIFont.h"

#include <string_view>

#include "platform/uikit/internal/TextLayout.h"

namespace {

// Sized at compile time: every label makes a system font.
constexpr std::string_view kSystemFontName = "System";
constexpr std::string_view kBoldSystemFontName = "System-Bold";
constexpr std::string_view kItalicSystemFontName = "System-Italic";

bool nameEndsWith(const std::string& name, const std::string& suffix) {
  // The length check comes first, because the unsigned subtraction would wrap round for a name
  // shorter than the suffix.
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

UIFont::UIFont() : fontName_(kSystemFontName) {}

UIFont::UIFont(std::string fontName, CGFloat pointSize, bool bold, bool italic)
    : fontName_(std::move(fontName)), pointSize_(pointSize), bold_(bold), italic_(italic) {}

UIFont UIFont::systemFontOfSize(CGFloat fontSize) {
  // Made in place: every label makes one.
  UIFont font;
  font.pointSize_ = fontSize;
  return font;
}

UIFont UIFont::boldSystemFontOfSize(CGFloat fontSize) {
  return UIFont(std::string(kBoldSystemFontName), fontSize, true, false);
}

UIFont UIFont::italicSystemFontOfSize(CGFloat fontSize) {
  return UIFont(std::string(kItalicSystemFontName), fontSize, false, true);
}

UIFont UIFont::fontWithName(const std::string& fontName, CGFloat fontSize) {
  // The dash is part of each suffix, so "-BoldItalic" matches neither "-Bold" nor "-Italic" and
  // has to be listed for both flags.
  bool bold = nameEndsWith(fontName, "-Bold") || nameEndsWith(fontName, "-BoldItalic") ||
              nameEndsWith(fontName, "-BoldOblique") || nameEndsWith(fontName, "-Semibold");
  bool italic = nameEndsWith(fontName, "-Italic") || nameEndsWith(fontName, "-BoldItalic") ||
                nameEndsWith(fontName, "-Oblique") || nameEndsWith(fontName, "-BoldOblique");
  return UIFont(fontName, fontSize, bold, italic);
}

UIFont UIFont::fontWithSize(CGFloat fontSize) const {
  // Passes the flags on instead of deriving them from the name again.
  return UIFont(fontName_, fontSize, bold_, italic_);
}

std::string UIFont::familyName() const {
  size_t dash = fontName_.find('-');
  // "System-Bold" gives "System"; a name without a dash is returned whole.
  return dash == std::string::npos ? fontName_ : fontName_.substr(0, dash);
}

CGFloat UIFont::ascender() const { return platform::uikit::fontMetrics(*this).ascent; }

// The layout code gives the descent as a positive distance, hence the sign here and the plain sum
// in lineHeight.
CGFloat UIFont::descender() const { return -platform::uikit::fontMetrics(*this).descent; }

CGFloat UIFont::lineHeight() const {
  platform::uikit::FontMetrics metrics = platform::uikit::fontMetrics(*this);
  return metrics.ascent + metrics.descent;
}

CGFloat UIFont::leading() const { return 0; }
