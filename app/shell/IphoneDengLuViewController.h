#pragma once

#include <memory>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITextField.h"

class UILabel;
struct PostDataReply;

// The phone login: a mainland number (field tag 100) and a password (field tag 101, secure) sent
// to "user/loginforChina.do". On success the user is stored, the unread counts fetched, the push
// registration uploaded, every reload flag raised, "才登陆" posted, and the stack pops to its first
// screen with the home tab selected. Hides the navigation and tab bars while it shows. Main
// thread only; create with std::make_shared.
class IphoneDengLuViewController : public BaseViewController, public UITextFieldDelegate {
 public:
  static constexpr int64_t kPhoneTag = 100;
  static constexpr int64_t kPasswordTag = 101;
  static constexpr const char* kLoginPath = "user/loginforChina.do";
  static constexpr const char* kRefusedInput = "手机号码或密码错误";
  static constexpr int64_t kUnreadAfterLogin = 1;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void backButtonClick();
  // UITextFieldDelegate
  bool textFieldShouldReturn(UITextField& textField) override;

  void dengLuClickAction();
  void getYellowDrow();
  void postAppHao();
  void wangJi();

 private:
  void loginAnswer(const PostDataReply& reply);

  std::shared_ptr<UILabel> _areaLabel;
};
