#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/SmsCodeCountdown.h"
#include "platform/uikit/UITextField.h"

class UILabel;

// The password reset, titled "忘记密码": the account's phone number gets an SMS code
// (validType 1); "重置密码" sends the number, the code and the new password (secure entry) as
// "user/forgetPassWord.do". The server's message is shown; after a success its "确定" pops the
// screen. Nothing is stored on the phone. It draws its own blue form and hides both bars. Main
// thread only; create with std::make_shared.
class SurePassWordViewController : public BaseViewController, public UITextFieldDelegate {
 public:
  static constexpr const char* kPath = "user/forgetPassWord.do";
  static constexpr const char* kBadNumber = "手机号码输入错误";
  static constexpr int64_t kPhoneTag = 100;
  static constexpr int64_t kCodeTag = 101;
  static constexpr int64_t kPasswordTag = 150;

  SurePassWordViewController();
  ~SurePassWordViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // UITextFieldDelegate: a return ends editing and inserts nothing.
  bool textFieldShouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                              const std::string& string) override;

  void tap();
  void xiYiBuAction();
  void timeChange();
  void backButtonClick();

  bool isYanZhengSuccess() const { return countdown_ && countdown_->isYanZhengSuccess(); }

  std::shared_ptr<UILabel> _areaLabel;
  std::shared_ptr<UILabel> _yanZhengLablel;

 private:
  std::shared_ptr<UITextField> field(int64_t tag);

  std::unique_ptr<SmsCodeCountdown> countdown_;
};
