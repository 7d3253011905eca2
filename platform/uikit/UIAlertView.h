#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIAlertView;
class UITextField;

// Hears which button of an alert view was tapped. Methods whose selector starts with the alert
// add the next keyword. Optional methods.
class UIAlertViewDelegate {
 public:
  virtual ~UIAlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(UIAlertView& /*alertView*/, int64_t /*buttonIndex*/) {}
  virtual void alertViewCancel(UIAlertView& /*alertView*/) {}
  virtual void willPresentAlertView(UIAlertView& /*alertView*/) {}
  virtual void didPresentAlertView(UIAlertView& /*alertView*/) {}
  virtual void alertViewWillDismissWithButtonIndex(UIAlertView& /*alertView*/,
                                                   int64_t /*buttonIndex*/) {}
  virtual void alertViewDidDismissWithButtonIndex(UIAlertView& /*alertView*/,
                                                  int64_t /*buttonIndex*/) {}
};

enum UIAlertViewStyle {
  UIAlertViewStyleDefault = 0,
  UIAlertViewStyleSecureTextInput = 1,
  UIAlertViewStylePlainTextInput = 2,
  UIAlertViewStyleLoginAndPasswordInput = 3,
};

// The older system alert: a title, a message, optional text fields and buttons (the cancel
// button first, index 0, then the others in order). `show` puts it over the key window (its own
// view covers the window, dimmed, with the panel in the middle) and keeps it alive while shown;
// a tap on a button (platform::uikit::TestUser::chooseButton, or the button itself) tells the
// delegate clickedButtonAtIndex, then dismisses it (will and did dismiss). Main thread only.
class UIAlertView : public UIView {
 public:
  UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles = {});

  std::string title;
  std::string message;
  std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIAlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  UIAlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(UIAlertViewStyle style);

  int64_t addButtonWithTitle(const std::string& title);
  int64_t numberOfButtons() const { return int64_t(buttons_.size()); }
  // Empty for an index out of range.
  std::string buttonTitleAtIndex(int64_t index) const;
  int64_t cancelButtonIndex() const { return cancelIndex_; }
  int64_t firstOtherButtonIndex() const;
  // The text fields of the style (0: the text or login, 1: the password); null otherwise.
  std::shared_ptr<UITextField> textFieldAtIndex(int64_t index) const;

  void show();
  bool isVisible() const { return visible_; }
  // Dismisses without telling clickedButtonAtIndex.
  void dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated);
  // What a tap on button `index` does; false for an index out of range or a hidden alert.
  bool clickButtonAtIndex(int64_t index);

  // The alert views shown now, oldest first.
  static std::vector<std::shared_ptr<UIAlertView>> visibleAlertViews();

 private:
  std::weak_ptr<UIAlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  int64_t cancelIndex_ = -1;
  UIAlertViewStyle style_ = UIAlertViewStyleDefault;
  std::vector<std::shared_ptr<UITextField>> fields_;
  bool visible_ = false;
};
