#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/SmsCodeCountdown.h"

class UILabel;
class UITextField;
class UIView;

// Step 1 of the change of the phone number, titled "更换手机号": an SMS code sent to the stored
// "mobile" (validType 1) and checked with "下一步", which then pushes step 2
// (SuccessChangeMobileViewController). It draws its own blue form and hides both bars. Main
// thread only; create with std::make_shared.
class ChangeMobileViewController : public BaseViewController {
 public:
  static constexpr const char* kTitle = "更换手机号";
  static constexpr const char* kCheckPath = "valid/checkValidCode.do";
  static constexpr const char* kBadCode = "手机验证码输入错误";
  static constexpr int64_t kPhoneTag = 100;
  static constexpr int64_t kCodeTag = 101;

  ChangeMobileViewController();
  ~ChangeMobileViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  virtual void tap();
  virtual void xiYiBuAction();
  void timeChange();
  void baAction();

  bool isYanZhengSuccess() const { return countdown_ && countdown_->isYanZhengSuccess(); }

  std::shared_ptr<UILabel> _yanZhengLablel;

 protected:
  // The form: the header lines, the new-number row when `numberRow`, the code row and the
  // bottom button `button` of a card `cardHeight` high.
  void buildForm(double cardHeight, const std::string& secondLine, bool numberRow,
                 const std::string& button);
  std::shared_ptr<UITextField> field(int64_t tag);
  // The stored "mobile" as text.
  static std::string storedMobile();
  void hideBars(bool animated);
  // A refused check: the server refused the code.
  void checkRefused();

  std::unique_ptr<SmsCodeCountdown> countdown_;
  std::shared_ptr<UILabel> _areaLabel;
};
