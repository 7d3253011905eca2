/*
 * A bar that leaves editing to an inner text field and turns the field's events into calls on the
 * bar's own delegate. Two routes lead out of the field: FieldDelegate passes on its questions and
 * its begin, end and return events, while an editing-changed action reports new text. Text,
 * placeholder and keyboard settings are stored in the field alone. Layout gives the cancel button
 * its room first and the field what remains; drawing only paints the background.
 */
#include "platform/uikit/UISearchBar.h"

#include <cairo.h>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace {
constexpr CGFloat kHeight = 44;
constexpr CGFloat kMargin = 8;
constexpr CGFloat kFieldHeight = 28;
constexpr const char* kCancelTitle = "Cancel";
const UIColor kBarColor(0.79, 0.79, 0.81, 1);
const UIColor kTint(0, 122 / 255.0, 1, 1);
}  // namespace

// Passes the field's editing on to the search bar's delegate.
class UISearchBar::FieldDelegate : public UITextFieldDelegate {
 public:
  explicit FieldDelegate(UISearchBar* bar) : bar_(bar) {}
  // Called by the bar's destructor. From then on questions are answered yes and events are
  // dropped, so a field that outlives the bar never reaches it through this object.
  void forget() { bar_ = nullptr; }

  bool textFieldShouldBeginEditing(UITextField&) override {
    // The bar holds its delegate weakly; this shared pointer keeps it alive through the call.
    // Without a delegate the answer is yes, so the field stays usable.
    auto d = bar_ ? bar_->delegate() : nullptr;
    return !d || d->searchBarShouldBeginEditing(*bar_);
  }
  void textFieldDidBeginEditing(UITextField&) override {
    if (auto d = bar_ ? bar_->delegate() : nullptr) d->searchBarTextDidBeginEditing(*bar_);
  }
  bool textFieldShouldEndEditing(UITextField&) override {
    auto d = bar_ ? bar_->delegate() : nullptr;
    return !d || d->searchBarShouldEndEditing(*bar_);
  }
  void textFieldDidEndEditing(UITextField&) override {
    if (auto d = bar_ ? bar_->delegate() : nullptr) d->searchBarTextDidEndEditing(*bar_);
  }
  bool textFieldShouldChangeCharactersInRange(UITextField&, NSRange range,
                                              const std::string& replacement) override {
    auto d = bar_ ? bar_->delegate() : nullptr;
    return !d || d->searchBarShouldChangeTextInRange(*bar_, range, replacement);
  }
  bool textFieldShouldReturn(UITextField&) override {
    if (auto d = bar_ ? bar_->delegate() : nullptr) d->searchBarSearchButtonClicked(*bar_);
    // The answer does not depend on the delegate, which is only told of the search key.
    return true;
  }

 private:
  UISearchBar* bar_;
};

UISearchBar::UISearchBar() : UISearchBar(CGRectZero) {}

UISearchBar::UISearchBar(CGRect frame) : UIView(frame) {
  field_ = std::make_shared<UITextField>();
  field_->borderStyle = UITextBorderStyleRoundedRect;
  field_->font = UIFont::systemFontOfSize(14);
  field_->returnKeyType = UIReturnKeySearch;
  fieldDelegate_ = std::make_shared<FieldDelegate>(this);
  field_->setDelegate(fieldDelegate_);
  // The action captures a bare `this`, so the destructor has to remove it from the field.
  field_->addTarget(
      [this](UIControl&) {
        if (auto d = delegate()) d->searchBarTextDidChange(*this, field_->text());
      },
      UIControlEventEditingChanged);
  addSubview(field_);
}

UISearchBar::~UISearchBar() {
  // Its field and cancel button can be kept past the bar; their actions call the bar.
  fieldDelegate_->forget();
  field_->removeTarget(UIControlEventAllEvents);
  if (cancel_) cancel_->removeTarget(UIControlEventAllEvents);
}

std::string UISearchBar::text() const { return field_->text(); }

void UISearchBar::setText(std::string text) { field_->setText(std::move(text)); }

std::string UISearchBar::placeholder() const { return field_->placeholder; }

void UISearchBar::setPlaceholder(std::string placeholder) {
  field_->placeholder = std::move(placeholder);
}

void UISearchBar::setKeyboardType(UIKeyboardType type) { field_->keyboardType = type; }

void UISearchBar::setReturnKeyType(UIReturnKeyType type) { field_->returnKeyType = type; }

// The animation flag is ignored. Showing twice keeps the same button; hiding drops it, so the next
// show builds a new one.
void UISearchBar::setShowsCancelButton(bool shows, bool) {
  showsCancelButton_ = shows;
  if (shows && !cancel_) {
    cancel_ = UIButton::buttonWithType(UIButtonTypeCustom);
    cancel_->setTitle(kCancelTitle, UIControlStateNormal);
    cancel_->setTitleColor(kTint, UIControlStateNormal);
    cancel_->addTarget(
        [this] {
          if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
        },
        UIControlEventTouchUpInside);
    addSubview(cancel_);
  } else if (!shows && cancel_) {
    cancel_->removeFromSuperview();
    cancel_.reset();
  }
  // The field must take over the button's room or give it up.
  setNeedsLayout();
}

std::shared_ptr<UIButton> UISearchBar::cancelButton() const { return cancel_; }

bool UISearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

bool UISearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void UISearchBar::layoutSubviews() {
  CGRect b = bounds();
  // `right` is the edge still free. In a bar 375 wide with a button 50 wide it starts at 367, the
  // button spans 317 to 367, and `right` becomes 309; the field then runs from 8 to 309, one
  // margin short of the button.
  CGFloat right = b.size.width - kMargin;
  if (cancel_) {
    CGSize size = cancel_->sizeThatFits(CGSizeZero);
    cancel_->setFrame(
        CGRectMake(right - size.width, (b.size.height - size.height) / 2, size.width, size.height));
    right -= size.width + kMargin;
  }
  // A bar lower than 28 points shrinks the field to its own height, and the width stops at 0 when
  // the button leaves no room.
  CGFloat height = std::min(kFieldHeight, b.size.height);
  field_->setFrame(CGRectMake(kMargin, (b.size.height - height) / 2,
                              std::max<CGFloat>(0, right - kMargin), height));
}

CGSize UISearchBar::sizeThatFits(CGSize size) const { return CGSizeMake(size.width, kHeight); }

void UISearchBar::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  // The minimal style paints nothing, not even a background image that is set.
  if (!context || searchBarStyle == UISearchBarStyleMinimal) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  if (backgroundImage) {
    platform::uikit::drawImage(cr, *backgroundImage, b, context->state().alpha);
    return;
  }
  UIColor color = barTintColor.value_or(kBarColor);
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
  cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
  cairo_fill(cr);
}
