/*
 * Shows a title and an image chosen by control state, over an optional background image. Setters
 * store values per state; the current state's value, found through a fallback chain, goes to a
 * label and an image view that are made only when needed. A state change applies both again.
 * Applying adds or removes the subviews and asks for layout; layoutSubviews places them by the
 * size of their content and keeps the frames for a subview made later. The background has no
 * subview: drawRect looks it up when it runs.
 */
#include "platform/uikit/UIButton.h"

#include <cmath>
#include <string_view>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace {

constexpr CGFloat kTitleFontSize = 15;
const UIColor kSystemTint(0, 122 / 255.0, 1, 1);

// Kept out of line: the value setters then find normal and selected without a call.
template <class Values>
[[gnu::noinline]] typename Values::mapped_type& otherState(Values& values, unsigned state) {
  return values[state];
}

}  // namespace

UIButton::UIButton() : UIButton(CGRectZero) {}

UIButton::UIButton(CGRect frame) : UIControl(frame) {}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
  auto button = std::make_shared<UIButton>();
  // Set before a label can exist, so the label's default colour is picked for the right type.
  button->type_ = type;
  return button;
}

// Asking for the label makes it even when there is no title; it then stays out of the view tree
// until applyTitle finds text to show.
std::shared_ptr<UILabel> UIButton::titleLabel() const {
  label();
  return titleLabel_;
}

std::shared_ptr<UIImageView> UIButton::imageView() const {
  picture();
  return imageView_;
}

UILabel& UIButton::label() const {
  if (!titleLabel_) makeLabel(fallback(state()));
  return *titleLabel_;
}

UIImageView& UIButton::picture() const {
  if (!imageView_) makePicture(fallback(state()));
  return *imageView_;
}

UILabel& UIButton::makeLabel(const Fallback& chain) const {
  titleLabel_ = std::make_shared<UILabel>();
  static const UIFont kTitleFont = UIFont::systemFontOfSize(kTitleFontSize);
  titleLabel_->font = kTitleFont;
  titleLabel_->textAlignment = NSTextAlignmentCenter;
  showTitle(*titleLabel_, chain);
  // A label made after a layout takes the frame reserved for it at once.
  if (laidOut_) titleLabel_->setFrame(titleFrame_);
  return *titleLabel_;
}

UIImageView& UIButton::makePicture(const Fallback& chain) const {
  imageView_ = std::make_shared<UIImageView>();
  imageView_->contentMode = UIViewContentModeCenter;
  if (const auto* image = pick(chain, &StateValues::image)) imageView_->image = *image;
  if (laidOut_) imageView_->setFrame(imageFrame_);
  return *imageView_;
}

UIButton::StateValues& UIButton::valuesFor(unsigned state) {
  if (state == UIControlStateNormal) return normal_;
  if (state == UIControlStateSelected) return selected_;
  return otherState(otherValues_, state);
}

// Looks up without inserting, unlike valuesFor, so reading a state never creates an entry.
const UIButton::StateValues* UIButton::entry(unsigned state) const {
  // An unset entry in place reads as none: every field is empty.
  if (state == UIControlStateNormal) return &normal_;
  if (state == UIControlStateSelected) return &selected_;
  auto it = otherValues_.find(state);
  return it == otherValues_.end() ? nullptr : &it->second;
}

// Orders the entries to try: the state's own, then selected for a combined state that includes it,
// then normal. Selected plus highlighted tries all three, highlighted alone skips selected, and
// normal tries only itself. The pointers refer to the button's own storage, so use a chain at once
// and do not keep it.
UIButton::Fallback UIButton::fallback(unsigned state) const {
  const StateValues* own = entry(state);
  const StateValues* selected = (state & UIControlStateSelected) && state != UIControlStateSelected
                                    ? entry(UIControlStateSelected)
                                    : nullptr;
  // The normal state's own entry is its last resort already.
  const StateValues* normal = state == UIControlStateNormal ? nullptr : entry(UIControlStateNormal);
  return {own, selected, normal};
}

// Returns the first value that is set. For a title, set is not the same as non-empty: an empty
// string given for highlighted stops the search and hides normal's text, while a null image falls
// through to the next entry.
template <class T>
const T* UIButton::pick(const Fallback& chain, T StateValues::*field) {
  for (const StateValues* values : chain) {
    if (values && values->*field) return &(values->*field);
  }
  return nullptr;
}

template <class T>
T UIButton::lookup(unsigned state, T StateValues::*field) const {
  const T* value = pick(fallback(state), field);
  return value ? *value : T();
}

UIColor UIButton::defaultTitleColor() const {
  return type_ == UIButtonTypeCustom ? UIColor::whiteColor() : kSystemTint;
}

// Applies what the current state shows, which need not be the state just set: a new normal title
// also reaches a highlighted button that has none of its own.
void UIButton::setTitle(std::optional<std::string> title, unsigned state) {
  valuesFor(state).title = std::move(title);
  updateTitle();
}

std::optional<std::string> UIButton::titleForState(unsigned state) const {
  return lookup(state, &StateValues::title);
}

std::optional<std::string> UIButton::currentTitle() const { return titleForState(this->state()); }

void UIButton::setTitleColor(std::optional<UIColor> color, unsigned state) {
  valuesFor(state).titleColor = color;
  // Without a label nothing shows a title (one would have made it): the label takes the colour
  // when it is made.
  if (!titleLabel_) {
    setNeedsLayout();
    return;
  }
  updateTitle();
}

std::optional<UIColor> UIButton::titleColorForState(unsigned state) const {
  return lookup(state, &StateValues::titleColor);
}

UIColor UIButton::currentTitleColor() const {
  if (auto color = titleColorForState(state())) return *color;
  return defaultTitleColor();
}

void UIButton::setAttributedTitle(std::optional<NSAttributedString> title, unsigned state) {
  valuesFor(state).attributedTitle = std::move(title);
  updateTitle();
}

std::optional<NSAttributedString> UIButton::attributedTitleForState(unsigned state) const {
  return lookup(state, &StateValues::attributedTitle);
}

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
  valuesFor(state).image = std::move(image);
  updateImage();
}

std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const {
  return lookup(state, &StateValues::image);
}

std::shared_ptr<UIImage> UIButton::currentImage() const { return imageForState(state()); }

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
  valuesFor(state).backgroundImage = std::move(image);
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
  return lookup(state, &StateValues::backgroundImage);
}

std::shared_ptr<UIImage> UIButton::currentBackgroundImage() const {
  return backgroundImageForState(state());
}

// The base class goes first, since updateContent chooses by state(). The same order holds for
// selected and highlighted.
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

// An attributed title anywhere in the chain beats a plain one: normal's attributed title still
// shows on a selected button that has its own plain title.
void UIButton::showTitle(UILabel& label, const Fallback& chain) const {
  if (const auto* attributed = pick(chain, &StateValues::attributedTitle)) {
    label.setAttributedText(**attributed);
  } else {
    // Set only when it differs: the label keeps its measured size for the same text.
    const auto* title = pick(chain, &StateValues::title);
    const std::string_view text = title ? std::string_view(**title) : std::string_view();
    // An attributed text is replaced even if its characters match, or its styling would stay.
    if (label.attributedText() || label.text() != text) label.setText(std::string(text));
  }
  const auto* color = pick(chain, &StateValues::titleColor);
  label.textColor = color ? **color : defaultTitleColor();
}

void UIButton::updateContent() {
  // The current state's entries found once for all its values.
  const Fallback chain = fallback(state());
  applyTitle(chain);
  applyImage(chain);
  setNeedsLayout();
}

void UIButton::updateTitle() {
  applyTitle(fallback(state()));
  setNeedsLayout();
}

void UIButton::updateImage() {
  applyImage(fallback(state()));
  setNeedsLayout();
}

// A subview not made yet is made when it shows, already showing `chain`'s values. A subview this
// button holds has a superview; another one's is looked at.
void UIButton::applyTitle(const Fallback& chain) {
  const auto* attributed = pick(chain, &StateValues::attributedTitle);
  const auto* title = pick(chain, &StateValues::title);
  // An empty attributed title counts as no title, even when a plain one is set.
  const bool hasTitle = attributed ? !(*attributed)->string().empty() : title && !(*title)->empty();
  UILabel* shownLabel = titleLabel_.get();
  if (shownLabel) {
    // Done without a title too: titleSize measures the label's text, so a removed label must be
    // blanked to take no room.
    showTitle(*shownLabel, chain);
  } else if (hasTitle) {
    shownLabel = &makeLabel(chain);
  }
  // Touches the view tree only on a change. A label that was moved into another view counts as
  // present and is not pulled back.
  if (shownLabel && hasTitle != (holdsLabel_ || shownLabel->superview() != nullptr)) {
    if (hasTitle) {
      addSubview(titleLabel_);
    } else {
      shownLabel->removeFromSuperview();
    }
  }
}

void UIButton::applyImage(const Fallback& chain) {
  const auto* image = pick(chain, &StateValues::image);
  const bool hasImage = image != nullptr;
  UIImageView* shownPicture = imageView_.get();
  if (shownPicture) {
    // Compared first: the same picture again costs no count changes.
    if (shownPicture->image.get() != (hasImage ? image->get() : nullptr)) {
      // Cleared when there is no image, since imageSize reads it whether or not the view is shown.
      shownPicture->image = hasImage ? *image : nullptr;
    }
  } else if (hasImage) {
    shownPicture = &makePicture(chain);
  }
  if (shownPicture && hasImage != (holdsPicture_ || shownPicture->superview() != nullptr)) {
    if (hasImage) {
      insertSubview(imageView_, 0);
    } else {
      shownPicture->removeFromSuperview();
    }
  }
}

// The flags follow the view tree's own hooks, so they stay right when other code adds or removes
// these subviews.
void UIButton::didAddSubview(UIView* subview) {
  UIControl::didAddSubview(subview);
  if (subview == titleLabel_.get()) holdsLabel_ = true;
  if (subview == imageView_.get()) holdsPicture_ = true;
}

void UIButton::willRemoveSubview(UIView* subview) {
  UIControl::willRemoveSubview(subview);
  if (subview == titleLabel_.get()) holdsLabel_ = false;
  if (subview == imageView_.get()) holdsPicture_ = false;
}

CGSize UIButton::titleSize() const {
  if (!titleLabel_ || titleLabel_->text().empty()) return CGSizeZero;
  return titleLabel_->sizeThatFits(CGSizeZero);
}

CGSize UIButton::imageSize() const {
  return imageView_ && imageView_->image ? imageView_->image->size() : CGSizeZero;
}

// Lays image and title side by side as one block, image first. With a content width of 100, an
// image of 20 and a title of 50, the centred block is 70 wide, so the image starts at 15 and the
// title at 35. A title of 120 is cut to 80 and the block fills the width.
void UIButton::layoutSubviews() {
  CGRect content = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets);
  CGSize imageSize = this->imageSize();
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
  // Image and title insets move a part without resizing it. Centred, a left inset of 10 alone
  // moves it by 5, half the difference; left or right alignment uses just that side's inset in
  // full. Vertically it is half the difference whatever the alignment.
  auto shift = [&](const UIEdgeInsets& insets) {
    CGFloat dx = contentHorizontalAlignment == UIControlContentHorizontalAlignmentLeft ? insets.left
                 : contentHorizontalAlignment == UIControlContentHorizontalAlignmentRight
                     ? -insets.right
                     : (insets.left - insets.right) / 2;
    return CGPointMake(dx, (insets.top - insets.bottom) / 2);
  };
  CGPoint imageShift = shift(imageEdgeInsets);
  imageFrame_ = CGRectMake(x + imageShift.x, vertical(imageSize.height) + imageShift.y,
                           imageSize.width, imageSize.height);
  CGPoint titleShift = shift(titleEdgeInsets);
  // Starts from the image's unshifted place, so imageEdgeInsets do not move the title.
  titleFrame_ = CGRectMake(x + imageSize.width + titleShift.x,
                           vertical(title.height) + titleShift.y, title.width, title.height);
  laidOut_ = true;
  if (imageView_) imageView_->setFrame(imageFrame_);
  if (titleLabel_) titleLabel_->setFrame(titleFrame_);
}

// Ignores the proposed size and the image and title insets. An image of 20 by 20, a title of 50 by
// 18 and content insets of 5 on each side give 80 by 30.
CGSize UIButton::sizeThatFits(CGSize) const {
  CGSize imageSize = this->imageSize();
  CGSize title = titleSize();
  return CGSizeMake(
      imageSize.width + title.width + contentEdgeInsets.left + contentEdgeInsets.right,
      std::max(imageSize.height, title.height) + contentEdgeInsets.top + contentEdgeInsets.bottom);
}

void UIButton::drawRect(CGRect) {
  std::shared_ptr<UIImage> background = currentBackgroundImage();
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!background || !context) return;
  // The background gets the full bounds; contentEdgeInsets do not apply to it.
  platform::uikit::drawImage(context->cairo(), *background, bounds(), context->state().alpha);
}
