#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITextField.h"

class UIButton;
struct PostDataReply;

// The second registration step: an English given name and surname (fields tag 100 and 101, whose
// texts begin with the prefixes "名  " and "姓  " that the change rule keeps there), a password of
// 6 to 12 characters (field tag 103) and the sex; "下一步" creates the account with
// "user/regist.do", stores the new user (without "SignIn": the end of the sign-up chain sets it),
// uploads the push registration, posts "才登陆" and goes on to the interest selection. Hides the
// navigation and tab bars while it shows. Main thread only; create with std::make_shared.
class MineMessageViewController : public BaseViewController, public UITextFieldDelegate {
 public:
  static constexpr int64_t kGivenNameTag = 100;
  static constexpr int64_t kSurnameTag = 101;
  static constexpr int64_t kPasswordTag = 103;
  static constexpr const char* kGivenNamePrefix = "名  ";
  static constexpr const char* kSurnamePrefix = "姓  ";
  static constexpr int64_t kPrefixLength = 3;
  static constexpr int64_t kMaxNameLength = 13;  // the prefix and 10 letters
  static constexpr size_t kMinPassword = 6;
  static constexpr size_t kMaxPassword = 12;
  static constexpr const char* kRegisterPath = "user/regist.do";
  static constexpr const char* kBadPassword = "请正确输入密码";
  static constexpr const char* kBadName = "请输入密码或姓名请填写英文名";
  static constexpr const char* kRefused = "网络错误，请稍后重试";
  static constexpr const char* kNameNote =
      "姓名请填写英文名，注册后姓名、性别信息不能更改，请谨慎填写";

  // The name-field rule: the field's new `text` after a change, given its `prefix` and the
  // length of its last accepted text (`length`, updated). Lengths count UTF-16 units. A text cut
  // shorter than the prefix in any way gets the prefix back.
  static std::string nameFieldText(const std::string& text, const std::string& prefix,
                                   int64_t& length);
  // A name field's name: its text from index 3 on ("" when shorter), less its last character
  // when it holds a blank.
  static std::string nameOf(const std::string& fieldText);

  // The pieces the profile completion after a social sign-in shares with this screen.
  // The bordered name row at `top` of `card`: the given-name and surname fields with their
  // prefixes, `delegate` their delegate.
  static void addNameRow(UIView& card, double top, std::weak_ptr<UITextFieldDelegate> delegate);
  // A sex choice button "男" or "女" with its radio image.
  static std::shared_ptr<UIButton> makeSexButton(const std::string& title, bool chosen,
                                                 CGRect frame, std::function<void()> action);
  // Shows which of the two is chosen.
  static void showSex(bool male, UIButton& nanButton, UIButton& nvButton);
  // Calls `changed` with each text field that changes, for `owner` (until the owner's
  // observations are removed).
  static void observeTextChanges(void* owner, std::function<void(UITextField&)> changed);
  // Ends a sign-up step: pushes the interest selection on `screen`'s navigation controller,
  // stores the user of `reply` (without "SignIn"), uploads the push registration and posts
  // "才登陆". False, with nothing done, when the reply is refused or holds no user.
  static bool finishSignUp(UIViewController& screen, const PostDataReply& reply);

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void ba1Action();
  void TextFieldTextDidChange(UITextField& textField);
  // UITextFieldDelegate
  bool textFieldShouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                              const std::string& replacement) override;
  void textFieldDidEndEditing(UITextField& textField) override;
  void passworKeJian();
  void nanButton();
  void nvButton();
  void baButton();
  void postAppHao();

  std::string mobil;

  const std::string& manOrNv() const { return _manOrNv; }

 private:
  std::shared_ptr<UITextField> field(int64_t tag);
  void registerAnswer(const PostDataReply& reply);

  std::string _manOrNv = "1";
  int64_t _mingLength = kPrefixLength;
  int64_t _xingLength = kPrefixLength;
  bool _isPassSecur = false;
  std::shared_ptr<UIButton> _nanButton;
  std::shared_ptr<UIButton> _nvButton;
  std::shared_ptr<UIButton> visibilityButton_;
};
