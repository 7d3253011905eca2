#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

class UIButton;
class UILabel;

// The application's own modal message box: a rounded panel with a title, a message and one or
// two buttons, centred over a dimmed screen on the top-most screen's view. The confirm button
// runs `btnClickCallBack` (when set) and every button dismisses the alert; the cancel button
// runs nothing. Showing and dismissing are immediate. The alert holds no reference to its caller.
// Main thread only; create with std::make_shared.
class MyAlertView : public UIView {
 public:
  static constexpr int64_t kSingleButtonTag = 1001;
  static constexpr int64_t kSureButtonTag = 1002;
  static constexpr int64_t kCancelButtonTag = 1003;
  static constexpr double titleFont = 16;  // measures both texts; the message's font size

  // initWithAlertTitle:message:cancelBtn:sureBtn:. No cancel title (or an empty one) gives one
  // full-width confirm button; otherwise confirm on the left and cancel on the right.
  MyAlertView(const std::string& title, const std::string& message,
              const std::optional<std::string>& cancelBtn, const std::string& sureBtn);
  // initWithFrame:, the plain view.
  explicit MyAlertView(CGRect frame);

  std::function<void()> btnClickCallBack;
  void setBtnClickCallBack(std::function<void()> block) { btnClickCallBack = std::move(block); }
  // The dimming view behind the alert while it is shown.
  std::shared_ptr<UIView> backImageView;
  UIColor lineColor;

  // The application's short notice: title "提示", `message`, one button "确定" that only closes it;
  // shown at once.
  static void showPrompt(const std::string& message);

  // Adds the alert to the view of the top-most screen (the key window's root followed through
  // what it presents); nothing when there is none.
  void show();
  // The action of every button.
  void sureBtnClick(UIButton& sender);
  void dismissAlert();

  // UIView: entering a superview puts the dimming view under it and centres the alert on the
  // top-most screen's view; leaving it removes the dimming view and moves the alert below the
  // screen.
  void willMoveToSuperview(UIView* newSuperview) override;
  void didMoveToSuperview() override;

 private:
  void buildButtons(const std::optional<std::string>& cancelBtn, const std::string& sureBtn);

  std::shared_ptr<UIView> panel_;
};
