#pragma once

#include <memory>
#include <string>

#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIView.h"

class GrowingTextView;
class UITextView;

// Told as a growing text input is edited and changes its height. Optional methods.
class GrowingTextViewDelegate {
 public:
  virtual ~GrowingTextViewDelegate() = default;
  virtual bool growingTextViewShouldBeginEditing(GrowingTextView& /*view*/) { return true; }
  virtual void growingTextViewDidBeginEditing(GrowingTextView& /*view*/) {}
  virtual bool growingTextViewShouldEndEditing(GrowingTextView& /*view*/) { return true; }
  virtual void growingTextViewDidEndEditing(GrowingTextView& /*view*/) {}
  // growingTextView:shouldChangeTextInRange:replacementText: (UTF-16 range; the return key
  // offers "\n").
  virtual bool growingTextViewShouldChangeTextInRange(GrowingTextView& /*view*/, NSRange /*range*/,
                                                      const std::string& /*replacement*/) {
    return true;
  }
  virtual void growingTextViewDidChange(GrowingTextView& /*view*/) {}
  // growingTextView:willChangeHeight: comes before the view takes the new height, so that the
  // owner can move what lies around it; didChangeHeight after.
  virtual void growingTextViewWillChangeHeight(GrowingTextView& /*view*/, CGFloat /*height*/) {}
  virtual void growingTextViewDidChangeHeight(GrowingTextView& /*view*/, CGFloat /*height*/) {}
};

// The growing multi-line text input: a text view that grows line by line with its text between
// `minNumberOfLines` and `maxNumberOfLines` (scrolling beyond), keeping its top edge. The
// owner is told before and after each change of height. Main thread only; create with
// std::make_shared.
class GrowingTextView : public UIView {
 public:
  explicit GrowingTextView(CGRect frame);
  ~GrowingTextView() override;

  // The text view inside (typing goes there).
  std::shared_ptr<UITextView> internalTextView() const { return textView_; }

  int64_t minNumberOfLines() const { return minLines_; }
  void setMinNumberOfLines(int64_t lines);
  int64_t maxNumberOfLines() const { return maxLines_; }
  void setMaxNumberOfLines(int64_t lines);

  const std::string& text() const;
  void setText(std::string text);
  const UIFont& font() const;
  void setFont(UIFont font);
  void setTextColor(UIColor color);
  UIReturnKeyType returnKeyType() const;
  void setReturnKeyType(UIReturnKeyType type);
  void setBackgroundColor(UIColor color);
  NSRange selectedRange() const;
  void setSelectedRange(NSRange range);

  std::shared_ptr<GrowingTextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GrowingTextViewDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Measures the text again and changes the height when its number of lines changed.
  void refreshHeight();

  // UIResponder
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const;

  // UIView
  void setFrame(CGRect frame) override;

 private:
  class TextDelegate;

  CGFloat heightForLines(int64_t lines) const;
  CGFloat measuredHeight() const;

  std::shared_ptr<UITextView> textView_;
  std::shared_ptr<TextDelegate> textDelegate_;
  std::weak_ptr<GrowingTextViewDelegate> delegate_;
  int64_t minLines_ = 1;
  int64_t maxLines_ = 3;
};
