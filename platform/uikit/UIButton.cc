#include "platform/uikit/UIButton.h"

#include <cmath>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace {

constexpr CGFloat kTitleFontSize = 15;
const UIColor kSystemTint(0, 122 / 255.0, 1, 1);

}  // namespace

UIButton::UIButton() : UIButton(CGRectZero) {}

UIButton::UIButton(CGRect frame) : UIControl(frame) {
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->font = UIFont::systemFontOfSize(kTitleFontSize);
  titleLabel_->textColor = UIColor::whiteColor();
  titleLabel_->textAlignment = NSTextAlignmentCenter;
  imageView_ = std::make_shared<UIImageView>();
  imageView_->contentMode = UIViewContentModeCenter;
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
  auto button = std::make_shared<UIButton>();
  button->type_ = type;
  if (type != UIButtonTypeCustom) button->titleLabel_->textColor = kSystemTint;
  return button;
}

template <class T>
T UIButton::lookup(unsigned state, T StateValues::*field) const {
  auto valueAt = [&](unsigned s) -> const T* {
    auto it = values_.find(s);
    if (it == values_.end()) return nullptr;
    const T& value = it->second.*field;
    return value ? &value : nullptr;
  };
  if (const T* exact = valueAt(state)) return *exact;
  if ((state & UIControlStateSelected) && state != UIControlStateSelected) {
    if (const T* selected = valueAt(UIControlStateSelected)) return *selected;
  }
  if (const T* normal = valueAt(UIControlStateNormal)) return *normal;
  return T();
}

void UIButton::setTitle(std::optional<std::string> title, unsigned state) {
  values_[state].title = std::move(title);
  updateContent();
}

std::optional<std::string> UIButton::titleForState(unsigned state) const {
  return lookup(state, &StateValues::title);
}

std::optional<std::string> UIButton::currentTitle() const { return titleForState(this->state()); }

void UIButton::setTitleColor(std::optional<UIColor> color, unsigned state) {
  values_[state].titleColor = color;
  updateContent();
}

std::optional<UIColor> UIButton::titleColorForState(unsigned state) const {
  return lookup(state, &StateValues::titleColor);
}

UIColor UIButton::currentTitleColor() const {
  if (auto color = titleColorForState(state())) return *color;
  return type_ == UIButtonTypeCustom ? UIColor::whiteColor() : kSystemTint;
}

void UIButton::setAttributedTitle(std::optional<NSAttributedString> title, unsigned state) {
  values_[state].attributedTitle = std::move(title);
  updateContent();
}

std::optional<NSAttributedString> UIButton::attributedTitleForState(unsigned state) const {
  return lookup(state, &StateValues::attributedTitle);
}

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
  values_[state].image = std::move(image);
  updateContent();
}

std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const {
  return lookup(state, &StateValues::image);
}

std::shared_ptr<UIImage> UIButton::currentImage() const { return imageForState(state()); }

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
  values_[state].backgroundImage = std::move(image);
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
  return lookup(state, &StateValues::backgroundImage);
}

std::shared_ptr<UIImage> UIButton::currentBackgroundImage() const {
  return backgroundImageForState(state());
}

void UIButton::setEnabled(bool enabled) {
  UIControl::setEnabled(enabled);
  updateContent();
}

void UIButton::setSelected(bool selected) {
  UIControl::setSelected(selected);
  updateContent();
}

void UIButton::setHighlighted(bool highlighted) {
  UIControl::setHighlighted(highlighted);
  updateContent();
}

void UIButton::updateContent() {
  // The values of the current state by the fallback of `lookup`, each state's entry found once.
  const unsigned current = state();
  auto entry = [&](unsigned s) -> const StateValues* {
    auto it = values_.find(s);
    return it == values_.end() ? nullptr : &it->second;
  };
  const StateValues* exact = entry(current);
  const StateValues* selected =
      (current & UIControlStateSelected) && current != UIControlStateSelected
          ? entry(UIControlStateSelected)
          : nullptr;
  const StateValues* normal = current == UIControlStateNormal ? exact : entry(UIControlStateNormal);
  auto pick = [&](auto StateValues::*field) -> decltype(&(exact->*field)) {
    for (const StateValues* values : {exact, selected, normal}) {
      if (values && values->*field) return &(values->*field);
    }
    return nullptr;
  };
  if (const auto* attributed = pick(&StateValues::attributedTitle)) {
    titleLabel_->setAttributedText(**attributed);
  } else {
    const auto* title = pick(&StateValues::title);
    titleLabel_->setText(title ? **title : std::string());
  }
  const auto* color = pick(&StateValues::titleColor);
  titleLabel_->textColor = color                         ? **color
                           : type_ == UIButtonTypeCustom ? UIColor::whiteColor()
                                                         : kSystemTint;
  const auto* image = pick(&StateValues::image);
  imageView_->image = image ? *image : nullptr;
  bool hasTitle = !titleLabel_->text().empty();
  if (hasTitle && !titleLabel_->superview()) addSubview(titleLabel_);
  if (!hasTitle && titleLabel_->superview()) titleLabel_->removeFromSuperview();
  if (imageView_->image && !imageView_->superview()) insertSubview(imageView_, 0);
  if (!imageView_->image && imageView_->superview()) imageView_->removeFromSuperview();
  setNeedsLayout();
}

CGSize UIButton::titleSize() const {
  if (titleLabel_->text().empty()) return CGSizeZero;
  return titleLabel_->sizeThatFits(CGSizeZero);
}

void UIButton::layoutSubviews() {
  CGRect content = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets);
  CGSize imageSize = imageView_->image ? imageView_->image->size() : CGSizeZero;
  CGSize title = titleSize();
  // The title shrinks to what the image leaves.
  title.width = std::max<CGFloat>(0, std::min(title.width, content.size.width - imageSize.width));
  CGFloat total = imageSize.width + title.width;
  CGFloat x = content.origin.x + (content.size.width - total) / 2;
  if (contentHorizontalAlignment == UIControlContentHorizontalAlignmentLeft) x = content.origin.x;
  if (contentHorizontalAlignment == UIControlContentHorizontalAlignmentRight) {
    x = CGRectGetMaxX(content) - total;
  }
  auto vertical = [&](CGFloat height) {
    switch (contentVerticalAlignment) {
      case UIControlContentVerticalAlignmentTop:
        return content.origin.y;
      case UIControlContentVerticalAlignmentBottom:
        return CGRectGetMaxY(content) - height;
      default:
        return content.origin.y + (content.size.height - height) / 2;
    }
  };
  auto shift = [&](const UIEdgeInsets& insets) {
    CGFloat dx = contentHorizontalAlignment == UIControlContentHorizontalAlignmentLeft ? insets.left
                 : contentHorizontalAlignment == UIControlContentHorizontalAlignmentRight
                     ? -insets.right
                     : (insets.left - insets.right) / 2;
    return CGPointMake(dx, (insets.top - insets.bottom) / 2);
  };
  CGPoint imageShift = shift(imageEdgeInsets);
  imageView_->setFrame(CGRectMake(x + imageShift.x, vertical(imageSize.height) + imageShift.y,
                                  imageSize.width, imageSize.height));
  CGPoint titleShift = shift(titleEdgeInsets);
  titleLabel_->setFrame(CGRectMake(x + imageSize.width + titleShift.x,
                                   vertical(title.height) + titleShift.y, title.width,
                                   title.height));
}

CGSize UIButton::sizeThatFits(CGSize) const {
  CGSize imageSize = imageView_->image ? imageView_->image->size() : CGSizeZero;
  CGSize title = titleSize();
  return CGSizeMake(
      imageSize.width + title.width + contentEdgeInsets.left + contentEdgeInsets.right,
      std::max(imageSize.height, title.height) + contentEdgeInsets.top + contentEdgeInsets.bottom);
}

void UIButton::drawRect(CGRect) {
  std::shared_ptr<UIImage> background = currentBackgroundImage();
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!background || !context) return;
  platform::uikit::drawImage(context->cairo(), *background, bounds(), context->state().alpha);
}
