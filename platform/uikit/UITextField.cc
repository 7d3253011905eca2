/*
 * Runs the editing life of a one-line text field and draws it with cairo. Typing and deleting are
 * turned into a UTF-16 range plus a replacement and meet in edit(), while starting and ending
 * editing go through the responder methods, which also tell the keyboard. In these paths the
 * delegate can veto first, then the state changes, and then control actions and the notification
 * go out. `editing_` decides which side views show; these narrow the text rectangle that drawRect
 * fills.
 */
#include "platform/uikit/UITextField.h"

#include <cmath>

#include <cairo.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"
#include "platform/uikit/internal/Keyboard.h"
#include "platform/uikit/internal/TextLayout.h"
#include "platform/uikit/internal/Utf16.h"

namespace {

using platform::uikit::Keyboard;
using platform::uikit::TextBox;
using platform::uikit::TextLayout;

constexpr CGFloat kRoundedPadding = 7;
constexpr CGFloat kRoundedRadius = 5;
const UIColor kPlaceholderColor(0.7, 0.7, 0.75, 1);
const UIColor kFrameColor(0.8, 0.8, 0.8, 1);
constexpr const char* kSecureDot = "\u2022";

// The UTF-16 range of the last character (a surrogate pair is one character).
NSRange lastCharacter(const std::string& text) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last code point,
  // then measures in UTF-16. For "a" followed by an emoji of four bytes, `start` is 1, the total
  // is 3 and the width 2, giving the range (1, 2). Empty text gives (0, 0).
  size_t end = text.size();
  if (end == 0) return NSMakeRange(0, 0);
  size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  uint64_t total = platform::uikit::utf16Length(text);
  uint64_t width = platform::uikit::utf16Length(text.substr(start));
  return NSMakeRange(total - width, width);
}

}  // namespace

UITextField::UITextField() : UITextField(CGRectZero) {}

UITextField::UITextField(CGRect frame) : UIControl(frame) {
  contentVerticalAlignment = UIControlContentVerticalAlignmentCenter;
}

UITextField::~UITextField() {
  // resignFirstResponder can't be used here: it takes a shared pointer to the field, which can't
  // be had during destruction, and it would call the delegate with a half-destroyed object. The
  // responder and keyboard state still have to be released, in the same order as there.
  if (isFirstResponder()) {
    dropFirstResponder();
    Keyboard::inputEnded();
  }
}

void UITextField::setText(std::string text) { text_ = std::move(text); }

bool UITextField::canBecomeFirstResponder() const { return isEnabled(); }

// The result of becoming first responder is ignored, so the touch-up action is sent even when the
// delegate refuses editing or the field is already being edited.
void UITextField::tapped(CGPoint) {
  sendActionsForControlEvents(UIControlEventTouchDown);
  becomeFirstResponder();
  sendActionsForControlEvents(UIControlEventTouchUpInside);
}

void UITextField::announce(const char* notification) {
  platform::NotificationCenter::defaultCenter().postNotificationName(notification,
                                                                     sharedAs<UITextField>());
}

bool UITextField::becomeFirstResponder() {
  // Tapping a field that is already being edited ends here, so the delegate isn't asked again and
  // no second begin event goes out.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  {
    // The block limits the guard's life to the handover. If another text field has to give way,
    // its resignFirstResponder calls Keyboard::inputEnded before inputBegan runs here, and the
    // guard has to span both.
    Keyboard::Switch keepKeyboard;
    if (!takeFirstResponder()) return false;
    Keyboard::inputBegan(inputView.get());
  }
  // The callbacks below may release the last outside owner of the field; this pointer keeps it
  // alive until the method returns.
  std::shared_ptr<UITextField> keep = sharedAs<UITextField>();
  editing_ = true;
  // Cleared before the delegate hears of the start, so it already sees empty text. This asks no
  // permission and sends no change event.
  if (clearsOnBeginEditing) text_.clear();
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  announce(UITextFieldTextDidBeginEditingNotification);
  // Side views shown only while editing, or only when not editing, have to be added or removed
  // now.
  setNeedsLayout();
  return true;
}

bool UITextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  // On a refusal nothing has changed yet: the field stays first responder and the keyboard stays
  // with it.
  if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
  std::shared_ptr<UITextField> keep = sharedAs<UITextField>();
  // Both states change before the callbacks, so a handler that calls resignFirstResponder again
  // gets true at once and causes no second round of end events.
  dropFirstResponder();
  editing_ = false;
  Keyboard::inputEnded();
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  announce(UITextFieldTextDidEndEditingNotification);
  setNeedsLayout();
  return true;
}

void UITextField::insertText(const std::string& text) {
  if (text == "\n") {
    returnKey();
    return;
  }
  // There is no caret: text goes to the end, as an empty range placed at the UTF-16 length. For
  // "abc" that is (3, 0).
  edit(NSMakeRange(platform::uikit::utf16Length(text_), 0), text);
}

void UITextField::deleteBackward() {
  if (text_.empty()) return;
  edit(lastCharacter(text_), "");
}

void UITextField::clearButtonTapped() {
  if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return;
  // The delegate is asked even when there is nothing to clear, but empty text sends no change
  // event.
  if (text_.empty()) return;
  std::shared_ptr<UITextField> keep = sharedAs<UITextField>();
  text_.clear();
  sendActionsForControlEvents(UIControlEventEditingChanged);
  announce(UITextFieldTextDidChangeNotification);
}

// The range was measured before the delegate is asked. A delegate that sets the text itself
// therefore has to return false, or the range would be applied to text it doesn't belong to.
void UITextField::edit(NSRange range, const std::string& replacement) {
  std::shared_ptr<UITextField> keep = sharedAs<UITextField>();
  if (auto d = delegate_.lock();
      d && !d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) {
    return;
  }
  text_ = platform::uikit::utf16Replace(text_, range, replacement);
  sendActionsForControlEvents(UIControlEventEditingChanged);
  announce(UITextFieldTextDidChangeNotification);
}

// The delegate's answer is not used, and the actions go out either way. The field stays first
// responder unless a handler makes it resign.
void UITextField::returnKey() {
  std::shared_ptr<UITextField> keep = sharedAs<UITextField>();
  if (auto d = delegate_.lock()) d->textFieldShouldReturn(*this);
  sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

bool UITextField::shows(UITextFieldViewMode mode) const {
  switch (mode) {
    case UITextFieldViewModeAlways:
      return true;
    case UITextFieldViewModeWhileEditing:
      return editing_;
    case UITextFieldViewModeUnlessEditing:
      return !editing_;
    default:
      return false;
  }
}

CGRect UITextField::leftViewRectForBounds(CGRect b) const {
  if (!leftView || !shows(leftViewMode)) return CGRectZero;
  CGSize size = leftView->bounds().size;
  // The view keeps its own size and is centred vertically: 20 high in a 30-high field puts it 5
  // below the top.
  return CGRectMake(b.origin.x, b.origin.y + (b.size.height - size.height) / 2, size.width,
                    size.height);
}

CGRect UITextField::rightViewRectForBounds(CGRect b) const {
  if (!rightView || !shows(rightViewMode)) return CGRectZero;
  CGSize size = rightView->bounds().size;
  return CGRectMake(CGRectGetMaxX(b) - size.width, b.origin.y + (b.size.height - size.height) / 2,
                    size.width, size.height);
}

// A side view that shows replaces the padding on its side. With a rounded border and a width of
// 200 the text runs from 7 to 193; a left view 30 wide moves the start to 30. The visibility
// checks matter because a hidden view's rectangle is zero and would pull the right edge to 0. Side
// views that overlap give a width of 0, not a negative one.
CGRect UITextField::textRectForBounds(CGRect b) const {
  CGFloat padding = borderStyle == UITextBorderStyleNone ? 0 : kRoundedPadding;
  CGFloat left = b.origin.x + padding;
  CGFloat right = CGRectGetMaxX(b) - padding;
  if (leftView && shows(leftViewMode)) left = CGRectGetMaxX(leftViewRectForBounds(b));
  if (rightView && shows(rightViewMode)) right = rightViewRectForBounds(b).origin.x;
  return CGRectMake(left, b.origin.y, std::max<CGFloat>(0, right - left), b.size.height);
}

void UITextField::layoutSubviews() {
  auto place = [&](const std::shared_ptr<UIView>& view, UITextFieldViewMode mode, CGRect rect) {
    if (!view) return;
    if (!shows(mode)) {
      // Removed only while it is still a child of this field, so a view that has been moved
      // elsewhere stays where it is.
      if (view->superview().get() == this) view->removeFromSuperview();
      return;
    }
    if (view->superview().get() != this) addSubview(view);
    view->setFrame(rect);
  };
  place(leftView, leftViewMode, leftViewRectForBounds(bounds()));
  place(rightView, rightViewMode, rightViewRectForBounds(bounds()));
}

CGSize UITextField::sizeThatFits(CGSize) const {
  CGFloat padding = borderStyle == UITextBorderStyleNone ? 0 : 2 * kRoundedPadding;
  // The proposed size is ignored and the current width returned. A line height of 20.3 with a
  // border gives 21 + 14 = 35.
  return CGSizeMake(bounds().size.width, std::ceil(font.lineHeight()) + padding);
}

void UITextField::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  if (background) {
    platform::uikit::drawImage(cr, *background, b, context->state().alpha);
  } else if (borderStyle != UITextBorderStyleNone) {
    CGFloat radius = borderStyle == UITextBorderStyleRoundedRect ? kRoundedRadius : 0;
    // A 1-wide line is centred on its path, so half a point of inset keeps the whole line inside
    // the bounds.
    CGRect inner = CGRectInset(b, 0.5, 0.5);
    cairo_new_path(cr);
    cairo_new_sub_path(cr);
    // The four arcs run clockwise from the top right corner, and cairo joins them with straight
    // edges. With radius 0 they shrink to points, which gives a plain rectangle.
    cairo_arc(cr, CGRectGetMaxX(inner) - radius, inner.origin.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, CGRectGetMaxX(inner) - radius, CGRectGetMaxY(inner) - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, inner.origin.x + radius, CGRectGetMaxY(inner) - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, inner.origin.x + radius, inner.origin.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    if (borderStyle == UITextBorderStyleRoundedRect) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      // Keeps the path, which the stroke below still needs.
      cairo_fill_preserve(cr);
    }
    const UIColor& line = borderStyle == UITextBorderStyleLine ? UIColor::blackColor() : kFrameColor;
    cairo_set_source_rgba(cr, line.red(), line.green(), line.blue(), line.alpha());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }

  NSAttributedString shown;
  NSTextAttributes attributes;
  attributes.font = font;
  if (!text_.empty()) {
    std::string visible;
    if (secureTextEntry) {
      // Counts UTF-16 units and not bytes, so "é" stored as two bytes gives one dot.
      for (uint64_t i = 0, n = platform::uikit::utf16Length(text_); i < n; ++i) visible += kSecureDot;
    } else {
      visible = text_;
    }
    shown = NSAttributedString(visible);
    attributes.foregroundColor = textColor;
  } else if (attributedPlaceholder) {
    shown = *attributedPlaceholder;
    attributes.foregroundColor = kPlaceholderColor;
  } else {
    shown = NSAttributedString(placeholder);
    attributes.foregroundColor = kPlaceholderColor;
  }
  CGRect area = textRectForBounds(b);
  TextBox box;
  box.width = area.size.width;
  box.numberOfLines = 1;
  box.lineBreakMode = NSLineBreakByTruncatingTail;
  box.alignment = textAlignment;
  TextLayout layout(shown, attributes, box);
  // Centres the line: 20 high in an area of 30 starts 5 down. A line taller than the area starts
  // above it and is clipped at both ends.
  CGFloat top = area.origin.y + (area.size.height - layout.size().height) / 2;
  // Saving and restoring confines the clip to this text, so that later drawing in the same context
  // isn't cut off.
  cairo_save(cr);
  cairo_rectangle(cr, area.origin.x, area.origin.y, area.size.width, area.size.height);
  cairo_clip(cr);
  layout.draw(cr, CGPointMake(area.origin.x, top));
  cairo_restore(cr);
}
