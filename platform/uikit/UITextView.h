#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScrollView.h"

class UITextView;

// Told as a text view is edited; may refuse a change. Optional methods.
class UITextViewDelegate : public virtual UIScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(UITextView& /*textView*/) { return true; }
  virtual void textViewDidBeginEditing(UITextView& /*textView*/) {}
  virtual bool textViewShouldEndEditing(UITextView& /*textView*/) { return true; }
  virtual void textViewDidEndEditing(UITextView& /*textView*/) {}
  // textView:shouldChangeTextInRange:replacementText: (range in UTF-16 units; the return key
  // offers "\n").
  virtual bool textViewShouldChangeTextInRange(UITextView& /*textView*/, NSRange /*range*/,
                                               const std::string& /*replacement*/) {
    return true;
  }
  virtual void textViewDidChange(UITextView& /*textView*/) {}
  virtual void textViewDidChangeSelection(UITextView& /*textView*/) {}
};

inline constexpr const char* UITextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* UITextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";
inline constexpr const char* UITextViewTextDidChangeNotification =
    "UITextViewTextDidChangeNotification";

// Editable text on several lines, scrolling when taller than the view; `contentSize` follows
// the text. Editing works as in UITextField, except that the return key offers a line break to
// the delegate like any other text, and a change ends with textViewDidChange and
// UITextViewTextDidChangeNotification (object: the view as std::shared_ptr<UITextView>).
// Typing goes at the selection (the end unless set). Main thread only.
class UITextView : public UIScrollView {
 public:
  UITextView();
  explicit UITextView(CGRect frame);
  ~UITextView() override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::optional<NSAttributedString>& attributedText() const { return attributedText_; }
  void setAttributedText(std::optional<NSAttributedString> text);
  const UIFont& font() const { return font_; }
  void setFont(UIFont font);
  UIColor textColor = UIColor::blackColor();
  NSTextAlignment textAlignment = NSTextAlignmentNatural;
  UIEdgeInsets textContainerInset = UIEdgeInsetsMake(8, 0, 8, 0);
  bool editable = true;
  bool isEditable() const { return editable; }
  bool selectable = true;
  UIKeyboardType keyboardType = UIKeyboardTypeDefault;
  UIReturnKeyType returnKeyType = UIReturnKeyDefault;
  bool enablesReturnKeyAutomatically = false;
  std::shared_ptr<UIView> inputView;
  std::shared_ptr<UIView> inputAccessoryView;
  std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITextViewDelegate> delegate);
  bool isEditing() const { return editing_; }

  // UTF-16 units; a selection past the end is cut to it.
  NSRange selectedRange() const;
  void setSelectedRange(NSRange range);
  void scrollRangeToVisible(NSRange range);

  // The keyboard (UIKeyInput).
  void insertText(const std::string& text);
  void deleteBackward();
  bool hasText() const { return !text_.empty(); }

  // UIResponder
  bool canBecomeFirstResponder() const override { return editable; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // UIView
  void setFrame(CGRect frame) override;
  void layoutSubviews() override;
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  void edit(NSRange range, const std::string& replacement);
  void updateContentSize();
  CGSize textSize(CGFloat width) const;
  void announce(const char* notification);

  std::string text_;
  UIFont font_ = UIFont::systemFontOfSize(12);
  std::optional<NSAttributedString> attributedText_;
  std::optional<NSRange> selection_;
  std::weak_ptr<UITextViewDelegate> delegate_;
  bool editing_ = false;
};
