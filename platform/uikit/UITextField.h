#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIKeyboard.h"

class UIImage;
class UITextField;

// Told as a text field is edited; may refuse a change. Optional methods.
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField& /*textField*/) { return true; }
  virtual void textFieldDidBeginEditing(UITextField& /*textField*/) {}
  virtual bool textFieldShouldEndEditing(UITextField& /*textField*/) { return true; }
  virtual void textFieldDidEndEditing(UITextField& /*textField*/) {}
  // textField:shouldChangeCharactersInRange:replacementString: (range in UTF-16 units).
  virtual bool textFieldShouldChangeCharactersInRange(UITextField& /*textField*/, NSRange /*range*/,
                                                      const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(UITextField& /*textField*/) { return true; }
  virtual bool textFieldShouldReturn(UITextField& /*textField*/) { return true; }
};

inline constexpr const char* UITextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification =
    "UITextFieldTextDidChangeNotification";

enum UITextBorderStyle {
  UITextBorderStyleNone = 0,
  UITextBorderStyleLine = 1,
  UITextBorderStyleBezel = 2,
  UITextBorderStyleRoundedRect = 3,
};

enum UITextFieldViewMode {
  UITextFieldViewModeNever = 0,
  UITextFieldViewModeWhileEditing = 1,
  UITextFieldViewModeUnlessEditing = 2,
  UITextFieldViewModeAlways = 3,
};

// One line of editable text. Becoming first responder (only in a window, only when enabled, only
// when the delegate agrees) starts editing and shows the keyboard; resigning ends it. Typing
// comes through the keyboard calls insertText and deleteBackward (platform::uikit::TestUser
// types with them): each change is offered to the delegate, then applied, then announced with
// the editing-changed actions and UITextFieldTextDidChangeNotification (object: the field as
// std::shared_ptr<UITextField>). The return key (insertText("\n")) asks textFieldShouldReturn
// and sends the did-end-on-exit actions; it never enters the text. Setting `text` from the
// program announces nothing. Main thread only.
class UITextField : public UIControl {
 public:
  UITextField();
  explicit UITextField(CGRect frame);
  ~UITextField() override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  std::string placeholder;
  std::optional<NSAttributedString> attributedPlaceholder;
  UIFont font = UIFont::systemFontOfSize(17);
  UIColor textColor = UIColor::blackColor();
  NSTextAlignment textAlignment = NSTextAlignmentNatural;
  UITextBorderStyle borderStyle = UITextBorderStyleNone;
  std::shared_ptr<UIImage> background;
  std::shared_ptr<UIView> leftView;
  UITextFieldViewMode leftViewMode = UITextFieldViewModeNever;
  std::shared_ptr<UIView> rightView;
  UITextFieldViewMode rightViewMode = UITextFieldViewModeNever;
  UITextFieldViewMode clearButtonMode = UITextFieldViewModeNever;
  bool clearsOnBeginEditing = false;
  bool adjustsFontSizeToFitWidth = false;
  CGFloat minimumFontSize = 0;
  bool secureTextEntry = false;
  bool isSecureTextEntry() const { return secureTextEntry; }
  UIKeyboardType keyboardType = UIKeyboardTypeDefault;
  // The keyboard's look while the field is edited; nothing here draws the keyboard.
  UIKeyboardAppearance keyboardAppearance = UIKeyboardAppearanceDefault;
  UIReturnKeyType returnKeyType = UIReturnKeyDefault;
  UITextAutocorrectionType autocorrectionType = UITextAutocorrectionTypeDefault;
  UITextAutocapitalizationType autocapitalizationType = UITextAutocapitalizationTypeSentences;
  bool enablesReturnKeyAutomatically = false;
  std::shared_ptr<UIView> inputView;
  std::shared_ptr<UIView> inputAccessoryView;
  std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isEditing() const { return editing_; }

  // The keyboard (UIKeyInput).
  void insertText(const std::string& text);
  void deleteBackward();
  bool hasText() const { return !text_.empty(); }
  // The clear button: asks textFieldShouldClear, then empties the text as an edit.
  void clearButtonTapped();

  virtual CGRect textRectForBounds(CGRect bounds) const;
  virtual CGRect editingRectForBounds(CGRect bounds) const { return textRectForBounds(bounds); }
  virtual CGRect placeholderRectForBounds(CGRect bounds) const { return textRectForBounds(bounds); }
  virtual CGRect leftViewRectForBounds(CGRect bounds) const;
  virtual CGRect rightViewRectForBounds(CGRect bounds) const;

  // UIControl: a tap starts editing.
  void tapped(CGPoint location) override;

  // UIResponder
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // UIView
  void layoutSubviews() override;
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  // Offers the replacement of `range` to the delegate, applies and announces it.
  void edit(NSRange range, const std::string& replacement);
  void returnKey();
  bool shows(UITextFieldViewMode mode) const;
  void announce(const char* notification);

  std::string text_;
  bool editing_ = false;
  std::weak_ptr<UITextFieldDelegate> delegate_;
};
