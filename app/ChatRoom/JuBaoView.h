#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UIViewController;

// A modal popup over the top-most screen: a title, a free-text field and one or two buttons; the
// confirm button runs `btnClickCallBack`, every button closes it. The chat screen reports its
// partner with it. Main thread only.
class JuBaoView : public UIView, public UITextViewDelegate {
 public:
  static constexpr const char* kPlaceholder = "请输入举报内容";
  static constexpr int64_t kSingleButtonTag = 1001;
  static constexpr int64_t kConfirmButtonTag = 1002;
  static constexpr int64_t kCancelButtonTag = 1003;

  // initWithAlertTitle:message:cancelBtn:sureBtn:canWrite: (the message and the flag are not
  // used: no message shows and the field is always editable).
  static std::shared_ptr<JuBaoView> create(const std::string& title, const std::string& message,
                                           const std::string& cancelTitle,
                                           const std::string& sureTitle, bool canWrite);
  JuBaoView();

  // The key window's root screen followed through the screens it presents to the last one.
  static std::shared_ptr<UIViewController> appRootViewController();

  void show();
  void sureBtnClick(UIButton& button);
  // Removes the backdrop and the popup.
  void dismissAlert();
  // The typed report: empty while the field shows the placeholder.
  std::string reportText() const;

  std::shared_ptr<UITextView> textView;
  std::function<void()> btnClickCallBack;
  std::shared_ptr<UIView> backImageView;

  // UIView
  void willMoveToSuperview(UIView* newSuperview) override;
  // UITextViewDelegate: empties the field when it still shows the placeholder.
  void textViewDidBeginEditing(UITextView& view) override;

 private:
  void build(const std::string& title, const std::string& cancelTitle,
             const std::string& sureTitle);
};
