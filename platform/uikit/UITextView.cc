/*
 * An editable text view that keeps its content size in step with its text. Typing and deletion
 * both end in edit, which asks the delegate, changes the text, recomputes the size and then tells
 * the delegate and the notification center; setText and setAttributedText skip those calls. The
 * plain and attributed copies must hold the same string, and an unset selection stands for the end
 * of the text. First responder status, the editing flag and the shared keyboard change together as
 * editing starts or stops.
 */
#include "platform/uikit/UITextView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/Keyboard.h"
#include "platform/uikit/internal/TextLayout.h"
#include "platform/uikit/internal/Utf16.h"

namespace {

using platform::uikit::Keyboard;
using platform::uikit::TextBox;
using platform::uikit::TextLayout;

// The text container's padding on each side of a line.
constexpr CGFloat kLinePadding = 5;

// Finds the code point that ends at `end` by stepping back over UTF-8 continuation bytes. For "a😀"
// and end 3 the head is 5 bytes, the step goes from byte 4 back to byte 1, and the result is {1,
// 2}. An empty head gives an empty range.
NSRange lastCharacter(const std::string& text, uint64_t end) {
  std::string head = platform::uikit::utf16Substring(text, NSMakeRange(0, end));
  if (head.empty()) return NSMakeRange(0, 0);
  size_t start = head.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(head[start]) & 0xC0) == 0x80) --start;
  uint64_t width = platform::uikit::utf16Length(head.substr(start));
  return NSMakeRange(end - width, width);
}

}  // namespace

UITextView::UITextView() : UITextView(CGRectZero) {}

UITextView::UITextView(CGRect frame) : UIScrollView(frame) {
  backgroundColor = UIColor::whiteColor();
  updateContentSize();
}

void UITextView::setFont(UIFont font) {
  font_ = std::move(font);
  updateContentSize();
}

// The insets are a public field with no setter, so a change to them is picked up here, at the next
// layout.
void UITextView::layoutSubviews() { updateContentSize(); }

UITextView::~UITextView() {
  // A notification would need a shared pointer to the view, which cannot be had during
  // destruction, so only the responder and keyboard state are released.
  if (isFirstResponder()) {
    dropFirstResponder();
    Keyboard::inputEnded();
  }
}

void UITextView::setDelegate(std::weak_ptr<UITextViewDelegate> delegate) {
  delegate_ = delegate;
  if (auto d = delegate.lock()) {
    // The scroll view keeps its own pointer for scrolling calls, so both are set together.
    UIScrollView::setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(d));
  } else {
    UIScrollView::setDelegate({});
  }
}

void UITextView::setText(std::string text) {
  text_ = std::move(text);
  attributedText_.reset();
  selection_.reset();
  updateContentSize();
}

void UITextView::setAttributedText(std::optional<NSAttributedString> text) {
  attributedText_ = std::move(text);
  text_ = attributedText_ ? attributedText_->string() : std::string();
  selection_.reset();
  updateContentSize();
}

NSRange UITextView::selectedRange() const {
  uint64_t length = platform::uikit::utf16Length(text_);
  if (!selection_) return NSMakeRange(length, 0);
  // Clamping the location first keeps the subtraction below from wrapping. With 5 units of text,
  // {3, 10} reads as {3, 2} and {9, 1} as {5, 0}.
  uint64_t location = std::min(selection_->location, length);
  return NSMakeRange(location, std::min(selection_->length, length - location));
}

void UITextView::setSelectedRange(NSRange range) {
  selection_ = range;
  if (auto d = delegate_.lock()) d->textViewDidChangeSelection(*this);
}

void UITextView::scrollRangeToVisible(NSRange) {
  // The whole text is laid out as one block: show its end, where typing goes.
  CGPoint offset = contentOffset();
  offset.y = maximumContentOffset().y;
  setContentOffset(offset);
}

void UITextView::announce(const char* notification) {
  platform::NotificationCenter::defaultCenter().postNotificationName(notification,
                                                                     sharedAs<UITextView>());
}

bool UITextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
  {
    // The guard spans the handover and inputBegan, and ends with this block, before the delegate
    // and observers are told.
    Keyboard::Switch keepKeyboard;
    if (!takeFirstResponder()) return false;
    Keyboard::inputBegan(inputView.get());
  }
  // The delegate or an observer may drop the last other reference to the view, so it is held until
  // the end.
  std::shared_ptr<UITextView> keep = sharedAs<UITextView>();
  editing_ = true;
  if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
  announce(UITextViewTextDidBeginEditingNotification);
  return true;
}

bool UITextView::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
  std::shared_ptr<UITextView> keep = sharedAs<UITextView>();
  // State is cleared before the delegate hears of it, so a resign call made from
  // textViewDidEndEditing returns at once.
  dropFirstResponder();
  editing_ = false;
  Keyboard::inputEnded();
  if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
  announce(UITextViewTextDidEndEditingNotification);
  return true;
}

void UITextView::insertText(const std::string& text) { edit(selectedRange(), text); }

void UITextView::deleteBackward() {
  NSRange selection = selectedRange();
  // With nothing selected, the character before the caret goes. At the start of the text there is
  // none, and the delegate is not asked.
  if (selection.length == 0) selection = lastCharacter(text_, selection.location);
  if (selection.length == 0) return;
  edit(selection, "");
}

void UITextView::edit(NSRange range, const std::string& replacement) {
  std::shared_ptr<UITextView> keep = sharedAs<UITextView>();
  if (auto d = delegate_.lock();
      d && !d->textViewShouldChangeTextInRange(*this, range, replacement)) {
    return;
  }
  if (attributedText_) {
    NSMutableAttributedString changed(*attributedText_);
    changed.replaceCharactersInRange(range, replacement);
    attributedText_ = changed;
  }
  text_ = platform::uikit::utf16Replace(text_, range, replacement);
  // An unset selection already means the end. Otherwise the caret lands after the new text: "xy"
  // over {2, 3} gives {4, 0}.
  if (selection_) selection_ = NSMakeRange(range.location + platform::uikit::utf16Length(replacement), 0);
  // Done before textViewDidChange, so that the delegate can read the new content size there.
  updateContentSize();
  if (auto d = delegate_.lock()) d->textViewDidChange(*this);
  announce(UITextViewTextDidChangeNotification);
}

CGSize UITextView::textSize(CGFloat width) const {
  NSTextAttributes attributes;
  attributes.font = font_;
  TextBox box;
  // A view 300 points wide with the default insets leaves 300 - 0 - 0 - 10 = 290 for a line; one
  // narrower than its padding gives 0.
  box.width = std::max<CGFloat>(0, width - textContainerInset.left - textContainerInset.right -
                                       2 * kLinePadding);
  NSAttributedString content = attributedText_ ? *attributedText_ : NSAttributedString(text_);
  // An empty text still takes one line, as a caret does.
  if (content.length() == 0) content = NSAttributedString(" ");
  return TextLayout(content, attributes, box).size();
}

void UITextView::updateContentSize() {
  CGFloat width = bounds().size.width;
  CGSize text = textSize(width);
  contentSize = CGSizeMake(width, std::ceil(text.height + textContainerInset.top +
                                            textContainerInset.bottom));
}

void UITextView::setFrame(CGRect frame) {
  UIScrollView::setFrame(frame);
  updateContentSize();
}

CGSize UITextView::sizeThatFits(CGSize size) const {
  // A width of zero or less means the current one; the height passed in plays no part.
  CGFloat width = size.width > 0 ? size.width : bounds().size.width;
  CGSize text = textSize(width);
  return CGSizeMake(width, std::ceil(text.height + textContainerInset.top +
                                     textContainerInset.bottom));
}

void UITextView::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context || text_.empty()) return;
  NSTextAttributes attributes;
  attributes.font = font_;
  attributes.foregroundColor = textColor;
  TextBox box;
  // The same width as in textSize, so lines break where they were measured.
  box.width = std::max<CGFloat>(0, bounds().size.width - textContainerInset.left -
                                       textContainerInset.right - 2 * kLinePadding);
  box.alignment = textAlignment;
  NSAttributedString content = attributedText_ ? *attributedText_ : NSAttributedString(text_);
  TextLayout(content, attributes, box)
      .draw(context->cairo(), CGPointMake(textContainerInset.left + kLinePadding, textContainerInset.top));
}
