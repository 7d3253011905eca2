#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITextField.h"

class SmsCodeCountdown;
class UILabel;
struct PostDataReply;

// The first registration step: a mainland number (field tag 100), an SMS code requested with a
// tap on `_yanZhengLablel` ("valid/queryByMobileCode.do", validType 0; then the 60-second resend
// countdown) and typed into field tag 101, checked with "valid/checkValidCode.do"; an accepted
// code leads to the personal details with the number the code was checked with. "《用户协议》"
// opens the agreement. Hides the navigation and tab bars while it shows. Main thread only; create
// with std::make_shared.
class IphoneZhuCeViewController : public BaseViewController, public UITextFieldDelegate {
 public:
  static constexpr int64_t kPhoneTag = 100;
  static constexpr int64_t kCodeTag = 101;
  static constexpr const char* kCodeRequestPath = "valid/queryByMobileCode.do";
  static constexpr const char* kCodeCheckPath = "valid/checkValidCode.do";
  static constexpr int64_t kNewNumber = 0;  // validType of a number to be newly bound
  static constexpr const char* kBadNumber = "手机号码输入错误";
  static constexpr const char* kBadCode = "手机验证码输入错误";

  IphoneZhuCeViewController();
  ~IphoneZhuCeViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void backButtonClick();
  void tap();
  void timeChange();
  void xiYiBuAction();
  void xieYiAction();

  std::shared_ptr<UILabel> _yanZhengLablel;
  // `_isYanZhengSuccess`: a code request or its countdown is under way.
  bool isYanZhengSuccess() const;

 private:
  std::shared_ptr<UITextField> field(int64_t tag);
  void codeCheckAnswer(const PostDataReply& reply, const std::string& mobile);

  std::shared_ptr<UILabel> _areaLabel;
  std::unique_ptr<SmsCodeCountdown> countdown_;
};
