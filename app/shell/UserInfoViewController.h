#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"

class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;
class UITextField;

// The profile, titled "个人资料": loads the user's record ("user/queryByIdInfo.do") and then
// shows the head picture (a tap opens the head-picture chooser), surname and given name (the
// nickname split at blanks), sex and signature; "保存" checks the fields and sends
// "user/updateIntroduction.do" (a signature only) and "user/updateUser.do". Names are Latin,
// capitalised and at most 8 characters, the signature at most 60 (UTF-16 units). Main thread
// only; create with std::make_shared.
class UserInfoViewController : public BaseViewController,
                               public UITextFieldDelegate,
                               public UITextViewDelegate {
 public:
  static constexpr const char* kRecordPath = "user/queryByIdInfo.do";
  static constexpr const char* kIntroductionPath = "user/updateIntroduction.do";
  static constexpr const char* kUpdatePath = "user/updateUser.do";
  static constexpr const char* kChinese = "含有中文或中文字符";
  static constexpr size_t kMaxName = 8;
  static constexpr size_t kMaxSignature = 60;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The form's filling from a record: the given name and surname of `nickName`, and the sex
  // text of `sex`.
  static std::pair<std::string, std::string> splitName(const nlohmann::json& nickName);
  static std::string sexText(int64_t sex);
  // Stores the record's "headPic" and "nickName" when not blank and its "userId" when present.
  static void storeRecord(const nlohmann::json& rows);
  // Builds the form from `record` (the "rows" of the record reply).
  void showRecord(const nlohmann::json& record);

  void headButtonClick();
  void chooseSexButtonClick();
  void rightButtonClick();

  // UITextFieldDelegate
  void textFieldDidEndEditing(UITextField& textField) override;
  bool textFieldShouldReturn(UITextField& textField) override;
  // UITextViewDelegate
  void textViewDidBeginEditing(UITextView& textView) override;
  void textViewDidEndEditing(UITextView& textView) override;
  bool textViewShouldChangeTextInRange(UITextView& textView, NSRange range,
                                       const std::string& text) override;

  nlohmann::json _infoDict;
  std::shared_ptr<UIScrollView> _scrollView;
  std::shared_ptr<UIImageView> _headImageView;
  std::shared_ptr<UITextField> _surnameTF;
  std::shared_ptr<UITextField> _nameTF;
  std::shared_ptr<UIButton> _chooseSex;
  std::shared_ptr<UILabel> _sexLabel;
  int64_t _sex = 0;
  std::shared_ptr<UITextView> _SignatureTV;
  std::shared_ptr<UILabel> _signatureLabel;

 private:
  void createRightButton();
  void createUserInfoScrollView();
  void createHead(UIView& content);
  void createnameAndSignature(UIView& content);
  void createLabel();
  void sizeSignature(bool centred);
  void loadHead();
  void alert(const std::string& message, std::function<void()> done = {});
};
