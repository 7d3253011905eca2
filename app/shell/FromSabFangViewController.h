#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITextField.h"

class UIButton;
struct PostDataReply;

// The profile completion after a first social sign-in, pushed by the login entry with the
// account's `userId`: an English given name and surname (fields tag 100 and 101, the same
// prefixes and change rule as the registration's details) and the sex; "下一步" saves them with
// "user/updateUser.do", stores the user (without "SignIn": the end of the sign-up chain sets it),
// uploads the push registration, posts "才登陆" and goes on to the interest selection. No back
// button; the navigation and tab bars are hidden while it shows. Main thread only; create with
// std::make_shared.
class FromSabFangViewController : public BaseViewController, public UITextFieldDelegate {
 public:
  static constexpr const char* kUpdatePath = "user/updateUser.do";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void TextFieldTextDidChange(UITextField& textField);
  // UITextFieldDelegate
  bool textFieldShouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                              const std::string& replacement) override;
  void textFieldDidEndEditing(UITextField& textField) override;
  void nanButton();
  void nvButton();
  void baButton();

  nlohmann::json userId;  // number

  const std::string& manOrNv() const { return _manOrNv; }

 private:
  std::shared_ptr<UITextField> field(int64_t tag);
  void saveAnswer(const PostDataReply& reply);

  std::string _manOrNv = "1";
  int64_t _mingLength = 3;
  int64_t _xingLength = 3;
  std::shared_ptr<UIButton> _nanButton;
  std::shared_ptr<UIButton> _nvButton;
};
