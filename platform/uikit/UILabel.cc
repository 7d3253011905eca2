/*
 * Measures and draws a label's text through the shared text layout code. The public fields are
 * gathered into a text box and default attributes at each call, so a changed font or line count
 * counts from the next call on. Sizing a plain text goes through a one-entry cache, which the text
 * setters drop and sizeThatFits checks against the font and box. Drawing lays the text out anew
 * and centres it vertically.
 */
#include "platform/uikit/UILabel.h"

#include <cmath>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/TextLayout.h"
#include "platform/uikit/internal/TextMeasure.h"

namespace {

using platform::uikit::measurePlainText;
using platform::uikit::measureText;
using platform::uikit::TextBox;
using platform::uikit::TextLayout;

// Wider than any screen: the text stays on its lines.
constexpr CGFloat kUnlimited = 1e6;

// The size of the label's text in `box`; a plain text is measured without an attributed copy.
CGSize measuredSize(const std::string& text, const std::optional<NSAttributedString>& attributed,
                    const NSTextAttributes& defaults, const TextBox& box) {
  return attributed ? measureText(*attributed, defaults, box).size
                    : measurePlainText(text, defaults, box).size;
}

}  // namespace

UILabel::UILabel() : UILabel(CGRectZero) {}

UILabel::UILabel(CGRect frame) : UIView(frame) { userInteractionEnabled = false; }

void UILabel::setText(std::string text) {
  text_ = std::move(text);
  attributedText_.reset();
  // The cache does not record which text it measured, so each text setter has to drop it.
  lastFit_.valid = false;
}

void UILabel::setAttributedText(std::optional<NSAttributedString> attributedText) {
  attributedText_ = std::move(attributedText);
  // Read from the member, since the parameter has been moved from. No attributed text leaves the
  // plain text empty.
  text_ = attributedText_ ? attributedText_->string() : std::string();
  lastFit_.valid = false;
}

NSAttributedString UILabel::content() const {
  return attributedText_ ? *attributedText_ : NSAttributedString(text_);
}

NSTextAttributes UILabel::defaults() const {
  NSTextAttributes attributes;
  attributes.font = font;
  attributes.foregroundColor =
      highlighted && highlightedTextColor ? *highlightedTextColor : textColor;
  return attributes;
}

CGRect UILabel::textRectForBounds(CGRect bounds, int64_t lines) const {
  TextBox box;
  // A single line is measured without a width limit and cut to the bounds below: a text 150 wide
  // in bounds 100 wide gives 100. Several lines wrap at the bounds' width, if it is positive.
  box.width = lines == 1 ? -1 : (bounds.size.width > 0 ? bounds.size.width : -1);
  box.numberOfLines = lines;
  box.lineBreakMode = lineBreakMode;
  box.alignment = textAlignment;
  CGSize size = measuredSize(text_, attributedText_, defaults(), box);
  // Bounds without a positive width leave the width uncut, while the height is cut in every case.
  size.width = std::min(size.width, bounds.size.width > 0 ? bounds.size.width : size.width);
  size.height = std::min(size.height, bounds.size.height);
  return CGRectMake(bounds.origin.x, bounds.origin.y, size.width, size.height);
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  TextBox box;
  // Only a label of several lines wraps, and only at a width above 0 and below kUnlimited; other
  // widths count as no limit.
  box.width = numberOfLines != 1 && size.width > 0 && size.width < kUnlimited ? size.width : -1;
  box.numberOfLines = numberOfLines;
  // Truncating modes are measured as word wrapping, so the size is that of wrapped lines.
  box.lineBreakMode = lineBreakMode == NSLineBreakByCharWrapping ? NSLineBreakByCharWrapping
                                                                 : NSLineBreakByWordWrapping;
  // A plain text's size follows from the text, the font's size and face and the box alone (as
  // measurePlainText keys it): asked again with the same, the last answer holds.
  const bool plain = !attributedText_;
  LastFit& last = lastFit_;
  // Font and box are public or passed in and change without a setter, so they are compared here.
  // Colour and alignment are left out, as they do not alter the size.
  if (plain && last.valid && last.pointSize == font.pointSize() && last.bold == font.isBold() &&
      last.italic == font.isItalic() && last.width == box.width &&
      last.numberOfLines == box.numberOfLines && last.lineBreakMode == box.lineBreakMode) {
    return last.size;
  }
  CGSize measured = plain ? measurePlainText(text_, font, box).size
                          : measureText(*attributedText_, defaults(), box).size;
  // Rounded up so that a frame of this size is no smaller than the text: 41.2 x 19.5 becomes 42 x
  // 20.
  CGSize fitted = CGSizeMake(std::ceil(measured.width), std::ceil(measured.height));
  if (plain) {
    last = LastFit{true,      font.pointSize(),  font.isBold(),     font.isItalic(),
                   box.width, box.numberOfLines, box.lineBreakMode, fitted};
  }
  return fitted;
}

void UILabel::drawRect(CGRect) { drawTextInRect(bounds()); }

void UILabel::drawTextInRect(CGRect rect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context || text_.empty()) return;
  TextBox box;
  box.width = rect.size.width;
  box.numberOfLines = numberOfLines;
  box.maxHeight = rect.size.height;
  box.lineBreakMode = lineBreakMode;
  box.alignment = textAlignment;
  NSTextAttributes attributes = defaults();
  // A disabled label draws its default colour at half its alpha, 0.8 becoming 0.4; runs with a
  // colour of their own keep it.
  if (!enabled && attributes.foregroundColor) {
    attributes.foregroundColor = attributes.foregroundColor->colorWithAlphaComponent(
        attributes.foregroundColor->alpha() / 2);
  }
  TextLayout layout(content(), attributes, box);
  // A layout 20 high in a rectangle 50 high at y 10 starts at 10 + 15 = 25.
  CGFloat top = rect.origin.y + (rect.size.height - layout.size().height) / 2;
  layout.draw(context->cairo(), CGPointMake(rect.origin.x, top));
}
