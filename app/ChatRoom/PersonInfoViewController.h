#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIDatePicker;
class UIImageView;
class UITextView;
namespace platform {
class Date;
}

// The signed-in user's own engine profile: nickname, sex, birthday (a date picker writes it) and
// signature. Saving sends it to the engine and, once the engine accepts it, keeps it in the chat
// module's shared state and leaves the screen. Opened without a back button (the engine asked for
// a profile) it is left only by a successful save. Main thread only.
class PersonInfoViewController : public UIViewController, public UITextFieldDelegate {
 public:
  static constexpr const char* kDateFormat = "yyyy-MM-dd";
  static constexpr CGFloat kPickerTop = 352;
  static constexpr CGFloat kPickerWidth = 320;
  static constexpr CGFloat kPickerHeight = 216;

  bool isDisplayBack = false;

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  static std::string getDateStr(const platform::Date& date);
  static std::optional<platform::Date> getDate(const std::string& text);

  void changeDate();
  void chageModeBtn(UIButton& sender);
  void refreshModeCheckImage();
  void keyboardHide();
  void returnClicked();
  void saveBtnClicked();

  // UITextFieldDelegate (the birthday field)
  bool textFieldShouldBeginEditing(UITextField& textField) override;
  void textFieldDidBeginEditing(UITextField& textField) override;
  void textFieldDidEndEditing(UITextField& textField) override;

  std::shared_ptr<UITextField> _nickNameField;
  int64_t _sex = 0;  // 1 male, 2 female; anything else: not chosen
  std::shared_ptr<UIImageView> _sexMale;
  std::shared_ptr<UIImageView> _sexFemale;
  std::shared_ptr<UITextField> _birthField;
  std::shared_ptr<UITextView> _signField;
  std::shared_ptr<UIDatePicker> _datepicker;  // only while shown

  std::shared_ptr<UIButton> sexButton(int64_t tag) const;

 private:
  void buildSexChoice(CGFloat x, const char* title, int64_t tag,
                      std::shared_ptr<UIImageView>& checkMark);
  void removePicker();

  std::shared_ptr<UIButton> maleButton_;
  std::shared_ptr<UIButton> femaleButton_;
};
