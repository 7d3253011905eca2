#include "platform/uikit/UILabel.h"

#include <cmath>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/TextLayout.h"
#include "platform/uikit/internal/TextMeasure.h"

namespace {

using platform::uikit::measureText;
using platform::uikit::TextBox;
using platform::uikit::TextLayout;

// Wider than any screen: the text stays on its lines.
constexpr CGFloat kUnlimited = 1e6;

}  // namespace

UILabel::UILabel() : UILabel(CGRectZero) {}

UILabel::UILabel(CGRect frame) : UIView(frame) { userInteractionEnabled = false; }

void UILabel::setText(std::string text) {
  text_ = std::move(text);
  attributedText_.reset();
}

void UILabel::setAttributedText(std::optional<NSAttributedString> attributedText) {
  attributedText_ = std::move(attributedText);
  text_ = attributedText_ ? attributedText_->string() : std::string();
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
  box.width = lines == 1 ? -1 : (bounds.size.width > 0 ? bounds.size.width : -1);
  box.numberOfLines = lines;
  box.lineBreakMode = lineBreakMode;
  box.alignment = textAlignment;
  CGSize size = measureText(content(), defaults(), box).size;
  size.width = std::min(size.width, bounds.size.width > 0 ? bounds.size.width : size.width);
  size.height = std::min(size.height, bounds.size.height);
  return CGRectMake(bounds.origin.x, bounds.origin.y, size.width, size.height);
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  TextBox box;
  box.width = numberOfLines != 1 && size.width > 0 && size.width < kUnlimited ? size.width : -1;
  box.numberOfLines = numberOfLines;
  box.lineBreakMode = lineBreakMode == NSLineBreakByCharWrapping ? NSLineBreakByCharWrapping
                                                                 : NSLineBreakByWordWrapping;
  CGSize measured = measureText(content(), defaults(), box).size;
  return CGSizeMake(std::ceil(measured.width), std::ceil(measured.height));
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
  if (!enabled && attributes.foregroundColor) {
    attributes.foregroundColor = attributes.foregroundColor->colorWithAlphaComponent(
        attributes.foregroundColor->alpha() / 2);
  }
  TextLayout layout(content(), attributes, box);
  CGFloat top = rect.origin.y + (rect.size.height - layout.size().height) / 2;
  layout.draw(context->cairo(), CGPointMake(rect.origin.x, top));
}
