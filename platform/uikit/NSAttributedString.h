#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSParagraphStyle.h"
#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

enum NSUnderlineStyle {
  NSUnderlineStyleNone = 0,
  NSUnderlineStyleSingle = 1,
  NSUnderlineStyleThick = 2,
  NSUnderlineStyleDouble = 9,
};

// The attributes of a stretch of text; an absent field takes the drawing view's own value (its
// font, its text colour, ...). Stands for the platform's attribute dictionary with the keys
// NSFontAttributeName, NSForegroundColorAttributeName, NSBackgroundColorAttributeName,
// NSParagraphStyleAttributeName, NSUnderlineStyleAttributeName, NSStrikethroughStyleAttributeName,
// NSKernAttributeName and NSLinkAttributeName.
struct NSTextAttributes {
  std::optional<UIFont> font;
  std::optional<UIColor> foregroundColor;
  std::optional<UIColor> backgroundColor;
  std::optional<NSParagraphStyle> paragraphStyle;
  std::optional<NSUnderlineStyle> underlineStyle;
  std::optional<NSUnderlineStyle> strikethroughStyle;
  std::optional<CGFloat> kern;
  std::optional<std::string> link;

  // Fields set in `other` replace those here.
  void merge(const NSTextAttributes& other);
  bool operator==(const NSTextAttributes&) const = default;
};

// A text (UTF-8) with attributes over ranges counted in UTF-16 units. Plain value; any thread.
class NSAttributedString {
 public:
  struct Run {
    NSRange range;
    NSTextAttributes attributes;
  };

  NSAttributedString() = default;
  explicit NSAttributedString(std::string text, NSTextAttributes attributes = {});

  const std::string& string() const { return text_; }
  // In UTF-16 units.
  uint64_t length() const { return length_; }
  // The attributes at a position; `effectiveRange` (may be null) receives the run's range.
  NSTextAttributes attributesAtIndex(uint64_t location, NSRange* effectiveRange) const;
  // Runs in order, covering the whole text; empty for an empty text.
  const std::vector<Run>& runs() const { return runs_; }
  NSAttributedString attributedSubstringFromRange(NSRange range) const;

  bool operator==(const NSAttributedString&) const = default;

 protected:
  // Splits the runs so that `location` starts one; returns that run's index.
  size_t splitAt(uint64_t location);
  void coalesce();
  NSRange clampedRange(NSRange range) const;

  std::string text_;
  uint64_t length_ = 0;
  std::vector<Run> runs_;
};

// The mutable form. Ranges beyond the end are cut to the text.
class NSMutableAttributedString : public NSAttributedString {
 public:
  using NSAttributedString::NSAttributedString;
  NSMutableAttributedString(const NSAttributedString& other) : NSAttributedString(other) {}

  void addAttributes(const NSTextAttributes& attributes, NSRange range);
  void setAttributes(const NSTextAttributes& attributes, NSRange range);
  void appendAttributedString(const NSAttributedString& other);
  void replaceCharactersInRange(NSRange range, const std::string& text);
  void deleteCharactersInRange(NSRange range);
};
