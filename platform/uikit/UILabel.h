#pragma once

#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIView.h"

// A text: plain (with the label's font, colour and alignment) or attributed (its runs override
// those), on as many lines as `numberOfLines` allows (0: any), broken and truncated by
// `lineBreakMode`, centred vertically in the bounds. Sizes come from the same layout the label
// draws with. Takes no touches unless user interaction is switched on. Main thread only.
class UILabel : public UIView {
 public:
  UILabel();
  explicit UILabel(CGRect frame);

  // Setting the text drops an attributed text; setting an attributed text sets the text to its
  // characters.
  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::optional<NSAttributedString>& attributedText() const { return attributedText_; }
  void setAttributedText(std::optional<NSAttributedString> attributedText);

  UIFont font;  // the system font of 17 points
  UIColor textColor = UIColor::blackColor();
  std::optional<UIColor> highlightedTextColor;
  NSTextAlignment textAlignment = NSTextAlignmentNatural;
  int64_t numberOfLines = 1;
  NSLineBreakMode lineBreakMode = NSLineBreakByTruncatingTail;
  bool enabled = true;
  bool highlighted = false;
  bool adjustsFontSizeToFitWidth = false;
  CGFloat minimumScaleFactor = 0;
  CGFloat preferredMaxLayoutWidth = 0;

  // The rectangle the text takes within `bounds` (at most `numberOfLines` lines; 0: any).
  virtual CGRect textRectForBounds(CGRect bounds, int64_t numberOfLines) const;
  virtual void drawTextInRect(CGRect rect);

  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  NSAttributedString content() const;
  NSTextAttributes defaults() const;

  // What sizeThatFits last gave for the plain text, with the font and box it measured for;
  // setting a text forgets it.
  struct LastFit {
    bool valid = false;
    CGFloat pointSize = 0;
    bool bold = false;
    bool italic = false;
    CGFloat width = 0;
    int64_t numberOfLines = 0;
    NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
    CGSize size;
  };

  std::string text_;
  std::optional<NSAttributedString> attributedText_;
  mutable LastFit lastFit_;
};
