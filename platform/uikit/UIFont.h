#pragma once

#include <string>

#include "platform/uikit/CGGeometry.h"

// A font by name and size. Every font draws with the one CJK-capable family installed here, so
// that Chinese and Latin texts both render; bold and italic come from the name ("-Bold",
// "-Italic", "-BoldItalic", "-Oblique") or from the bold system font. Metrics are the real ones of
// that family at the size. Plain value; main thread (metrics read the main thread's fonts).
class UIFont {
 public:
  // The system font of 17 points.
  UIFont();

  static UIFont systemFontOfSize(CGFloat fontSize);
  static UIFont boldSystemFontOfSize(CGFloat fontSize);
  static UIFont italicSystemFontOfSize(CGFloat fontSize);
  // Always a font: the name is kept, the drawing family is the installed CJK family.
  static UIFont fontWithName(const std::string& fontName, CGFloat fontSize);
  UIFont fontWithSize(CGFloat fontSize) const;
  static CGFloat systemFontSize() { return 14; }
  static CGFloat labelFontSize() { return 17; }
  static CGFloat buttonFontSize() { return 18; }

  const std::string& fontName() const { return fontName_; }
  std::string familyName() const;
  CGFloat pointSize() const { return pointSize_; }
  bool isBold() const { return bold_; }
  bool isItalic() const { return italic_; }

  CGFloat ascender() const;
  // Negative, as the platform reports it.
  CGFloat descender() const;
  CGFloat lineHeight() const;
  CGFloat leading() const;

  bool operator==(const UIFont&) const = default;

 private:
  UIFont(std::string fontName, CGFloat pointSize, bool bold, bool italic);

  std::string fontName_;
  CGFloat pointSize_ = 17;
  bool bold_ = false;
  bool italic_ = false;
};
