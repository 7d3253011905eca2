/*
 * Wraps a text view and sets its own height from the measured text, held between a minimum and a
 * maximum number of lines. Edits reach it through an inner delegate, which measures first and then
 * passes the event to the owner's delegate; the setters for text, font and line limits measure
 * directly. Both ways end in refreshHeight(), which reports a change before and after making it.
 */
#include "platform/uikit/GrowingTextView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UITextView.h"

namespace {

// Large enough not to limit the measurement, so the text reports its full height.
constexpr CGFloat kUnlimitedHeight = 1e9;

}  // namespace

// Forwards the inner text view's calls to the owner's delegate and keeps the height in step.
class GrowingTextView::TextDelegate : public UITextViewDelegate {
 public:
  explicit TextDelegate(GrowingTextView& owner) : owner_(owner) {}

  bool textViewShouldBeginEditing(UITextView&) override {
    // Holds the delegate for the length of the call; with none set, the answer is yes.
    auto d = owner_.delegate();
    return !d || d->growingTextViewShouldBeginEditing(owner_);
  }
  void textViewDidBeginEditing(UITextView&) override {
    if (auto d = owner_.delegate()) d->growingTextViewDidBeginEditing(owner_);
  }
  bool textViewShouldEndEditing(UITextView&) override {
    auto d = owner_.delegate();
    return !d || d->growingTextViewShouldEndEditing(owner_);
  }
  void textViewDidEndEditing(UITextView&) override {
    if (auto d = owner_.delegate()) d->growingTextViewDidEndEditing(owner_);
  }
  bool textViewShouldChangeTextInRange(UITextView&, NSRange range,
                                       const std::string& replacement) override {
    auto d = owner_.delegate();
    return !d || d->growingTextViewShouldChangeTextInRange(owner_, range, replacement);
  }
  void textViewDidChange(UITextView&) override {
    // The height comes first, so the owner hears of the change with the frame already fitted to
    // the text.
    owner_.refreshHeight();
    if (auto d = owner_.delegate()) d->growingTextViewDidChange(owner_);
  }

 private:
  GrowingTextView& owner_;
};

GrowingTextView::GrowingTextView(CGRect frame) : UIView(frame) {
  textView_ = std::make_shared<UITextView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
  textView_->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  textView_->showsHorizontalScrollIndicator = false;
  addSubview(textView_);
  textDelegate_ = std::make_shared<TextDelegate>(*this);
  textView_->setDelegate(textDelegate_);
}

// The inner view may be held elsewhere and outlive this one, while the text delegate has only a
// plain reference back here.
GrowingTextView::~GrowingTextView() { textView_->setDelegate({}); }

void GrowingTextView::setMinNumberOfLines(int64_t lines) {
  minLines_ = std::max<int64_t>(1, lines);
  // Keeps minimum <= maximum, which std::clamp in refreshHeight() requires: a minimum of 5 with a
  // maximum of 3 makes both 5.
  maxLines_ = std::max(maxLines_, minLines_);
  refreshHeight();
}

void GrowingTextView::setMaxNumberOfLines(int64_t lines) {
  maxLines_ = std::max<int64_t>(1, lines);
  // The later call wins here too: a maximum of 2 with a minimum of 4 makes both 2.
  minLines_ = std::min(minLines_, maxLines_);
  refreshHeight();
}

const std::string& GrowingTextView::text() const { return textView_->text(); }

void GrowingTextView::setText(std::string text) {
  textView_->setText(std::move(text));
  refreshHeight();
}

const UIFont& GrowingTextView::font() const { return textView_->font(); }

void GrowingTextView::setFont(UIFont font) {
  textView_->setFont(std::move(font));
  refreshHeight();
}

void GrowingTextView::setTextColor(UIColor color) { textView_->textColor = color; }

UIReturnKeyType GrowingTextView::returnKeyType() const { return textView_->returnKeyType; }

void GrowingTextView::setReturnKeyType(UIReturnKeyType type) { textView_->returnKeyType = type; }

void GrowingTextView::setBackgroundColor(UIColor color) {
  backgroundColor = color;
  textView_->backgroundColor = color;
}

NSRange GrowingTextView::selectedRange() const { return textView_->selectedRange(); }

void GrowingTextView::setSelectedRange(NSRange range) { textView_->setSelectedRange(range); }

bool GrowingTextView::becomeFirstResponder() { return textView_->becomeFirstResponder(); }

bool GrowingTextView::resignFirstResponder() { return textView_->resignFirstResponder(); }

bool GrowingTextView::isFirstResponder() const { return textView_->isFirstResponder(); }

// Does not measure the text, so a new width alone leaves the height as given.
void GrowingTextView::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  textView_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
}

CGFloat GrowingTextView::heightForLines(int64_t lines) const {
  const UIEdgeInsets inset = textView_->textContainerInset;
  // Rounds once, after the sum: 3 lines of 19.2 with insets of 8 and 8 make 73.6, so 74.
  return std::ceil(static_cast<CGFloat>(lines) * textView_->font().lineHeight() + inset.top +
                   inset.bottom);
}

CGFloat GrowingTextView::measuredHeight() const {
  CGSize fits = textView_->sizeThatFits(CGSizeMake(bounds().size.width, kUnlimitedHeight));
  return std::ceil(fits.height);
}

void GrowingTextView::refreshHeight() {
  const CGFloat height =
      std::clamp(measuredHeight(), heightForLines(minLines_), heightForLines(maxLines_));
  // The measured height and both limits are whole points, so an exact comparison is enough to keep
  // the delegate quiet while the number of lines stays the same.
  if (height == bounds().size.height) return;
  // A delegate may drop the last outside reference during a callback; this one keeps the view
  // alive to the end.
  std::shared_ptr<GrowingTextView> keep = sharedAs<GrowingTextView>();
  if (auto d = delegate()) d->growingTextViewWillChangeHeight(*this, height);
  // Read after the callback, so that a new position given by the owner there is kept.
  CGRect f = frame();
  f.size.height = height;
  setFrame(f);
  // Fetched again, since the first callback may have replaced or released the delegate.
  if (auto d = delegate()) d->growingTextViewDidChangeHeight(*this, height);
}
