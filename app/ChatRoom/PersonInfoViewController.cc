/*
 * Builds the profile form in code, fills it from the chat module's shared state and sends the
 * edited values to the engine. The chosen sex lives in _sex and the check marks only mirror it.
 * The birthday picker hangs in the key window rather than in this view, so the screen has to take
 * it down itself on each way out. Saving checks the input and then waits for the engine: the
 * shared state changes only in the callback, after code 200.
 */
#include "app/ChatRoom/PersonInfoViewController.h"

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECPersonInfo.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// These values serve as button tags, as the contents of _sex and as the number sent to the engine,
// so the three have to stay in step.
constexpr int64_t kMale = 1;
constexpr int64_t kFemale = 2;
constexpr CGFloat kCheckTop = 115;
constexpr CGFloat kCheckSide = 20;
constexpr CGFloat kSexLabelWidth = 30;
constexpr double kPickerAnimation = 0.25;
constexpr double kResultSeconds = 2;
constexpr CGFloat kResultMargin = 10;

std::shared_ptr<UILabel> formLabel(CGRect frame, const char* text, CGFloat fontSize) {
  auto label = std::make_shared<UILabel>(frame);
  label->setText(text);
  label->font = UIFont::systemFontOfSize(fontSize);
  return label;
}

// A missing stored value becomes the empty text, which lets the placeholder show.
std::shared_ptr<UITextField> roundedField(CGRect frame, const char* placeholder,
                                          const std::optional<std::string>& text) {
  auto field = std::make_shared<UITextField>(frame);
  field->borderStyle = UITextBorderStyleRoundedRect;
  field->placeholder = placeholder;
  field->setText(text.value_or(""));
  return field;
}

// The alert has no delegate and nothing waits for its button, so a caller that must stop has to
// return by itself.
void warn(const char* message) {
  auto alert = std::make_shared<UIAlertView>("警告", message, std::weak_ptr<UIAlertViewDelegate>(),
                                             "确定");
  alert->show();
}

}  // namespace

void PersonInfoViewController::viewDidLoad() {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  // The controls keep these handlers and the screen keeps the controls; a strong pointer in a
  // handler would close the cycle and the screen would not be freed. sharedAs needs the screen to
  // be owned by a shared_ptr already.
  auto self = std::weak_ptr<PersonInfoViewController>(sharedAs<PersonInfoViewController>());
  setTitle("个人信息");
  view()->backgroundColor = UIColor::whiteColor();
  if (isDisplayBack) {
    navigationItem()->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(
        UIImage::imageNamed("title_bar_back")->imageWithRenderingMode(
            UIImageRenderingModeAlwaysOriginal),
        UIBarButtonItemStylePlain, [self](UIBarButtonItem&) {
          if (auto screen = self.lock()) screen->returnClicked();
        }));
  }

  view()->addSubview(formLabel(CGRectMake(30, 74, 35, 30), "昵称:", 14));
  _nickNameField = roundedField(CGRectMake(70, 74, 210, 30), "请输入昵称", shared.nickName());
  view()->addSubview(_nickNameField);

  view()->addSubview(formLabel(CGRectMake(30, kCheckTop, 35, 20), "性别:", 14));
  buildSexChoice(75, "男", kMale, _sexMale);
  buildSexChoice(135, "女", kFemale, _sexFemale);

  // The check row ends at 115 + 20 = 135, so the birthday label starts at 155 and the signature
  // label at 205.
  const CGFloat checkBottom = kCheckTop + kCheckSide;
  auto birthLabel = formLabel(CGRectMake(30, checkBottom + 20, 90, 20), "选取生日:", 14);
  view()->addSubview(birthLabel);
  const CGRect birthFrame = birthLabel->frame();
  // The label spans x 30 to 120; the field starts at 105, over the label's unused tail, and 5
  // points higher because it is 10 points taller.
  _birthField = roundedField(CGRectMake(CGRectGetMaxX(birthFrame) - 15, birthFrame.origin.y - 5,
                                        150, 30),
                             "请输入生日", shared.birth());
  // This is the one field with a delegate, so the delegate methods can ignore their argument and
  // write to _birthField.
  _birthField->setDelegate(std::weak_ptr<UITextFieldDelegate>(self.lock()));
  view()->addSubview(_birthField);

  auto signLabel = formLabel(CGRectMake(30, checkBottom + 70, 90, 20), "个性签名", 14);
  view()->addSubview(signLabel);
  _signField = std::make_shared<UITextView>(CGRectMake(
      30, CGRectGetMaxY(signLabel->frame()), view()->bounds().size.width - 60, 70));
  _signField->layer().borderColor = UIColor::grayColor();
  _signField->layer().borderWidth = 1;
  _signField->setFont(UIFont::systemFontOfSize(15));
  _signField->setText(shared.sign().value_or(""));
  view()->addSubview(_signField);

  // The refresh dereferences both check marks, so it has to follow the two buildSexChoice calls.
  _sex = shared.sex();
  refreshModeCheckImage();

  auto save = std::make_shared<UIBarButtonItem>("保存", UIBarButtonItemStylePlain,
                                                [self](UIBarButtonItem&) {
                                                  if (auto screen = self.lock()) {
                                                    screen->saveBtnClicked();
                                                  }
                                                });
  save->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(save);
  view()->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
    if (auto screen = self.lock()) screen->keyboardHide();
  }));
}

// Makes one choice out of an image, a label and a button, and hands the image back through
// `checkMark` for refreshModeCheckImage to light. The button goes in last and spans 20 + 30 = 50
// points, so a tap on the mark or on its label reaches it. The choices at x 75 and 135 therefore
// end at 125 and 185 and do not overlap.
void PersonInfoViewController::buildSexChoice(CGFloat x, const char* title, int64_t tag,
                                              std::shared_ptr<UIImageView>& checkMark) {
  checkMark = std::make_shared<UIImageView>(CGRectMake(x, kCheckTop, kCheckSide, kCheckSide));
  checkMark->image = UIImage::imageNamed("select_account_list_unchecked");
  checkMark->highlightedImage = UIImage::imageNamed("select_account_list_checked");
  view()->addSubview(checkMark);
  view()->addSubview(formLabel(
      CGRectMake(x + kCheckSide + 2, kCheckTop, kSexLabelWidth, kCheckSide), title, 13));
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(x, kCheckTop, kCheckSide + kSexLabelWidth, kCheckSide));
  // chageModeBtn reads the chosen sex back from this tag.
  button->tag = tag;
  auto self = std::weak_ptr<PersonInfoViewController>(sharedAs<PersonInfoViewController>());
  button->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->chageModeBtn(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  view()->addSubview(button);
  (tag == kMale ? maleButton_ : femaleButton_) = button;
}

// A tag other than 1 gives the female button; before viewDidLoad the result is null.
std::shared_ptr<UIButton> PersonInfoViewController::sexButton(int64_t tag) const {
  return tag == kMale ? maleButton_ : femaleButton_;
}

void PersonInfoViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  // Popping this view would leave the picker on the screen, as its parent is the window.
  removePicker();
}

std::string PersonInfoViewController::getDateStr(const platform::Date& date) {
  return platform::DateFormatter(kDateFormat).stringFromDate(date);
}

std::optional<platform::Date> PersonInfoViewController::getDate(const std::string& text) {
  return platform::DateFormatter(kDateFormat).dateFromString(text);
}

// Changes the form alone; the choice reaches the engine and the shared state through a save.
void PersonInfoViewController::chageModeBtn(UIButton& sender) {
  _sex = sender.tag;
  refreshModeCheckImage();
}

// A value that is neither 1 nor 2, such as the initial 0, leaves both marks unlit.
void PersonInfoViewController::refreshModeCheckImage() {
  _sexMale->highlighted = _sex == kMale;
  _sexFemale->highlighted = _sex == kFemale;
}

// Clears away another field's keyboard and an earlier picker before the birthday field takes over.
bool PersonInfoViewController::textFieldShouldBeginEditing(UITextField&) {
  view()->endEditing(true);
  removePicker();
  return true;
}

void PersonInfoViewController::textFieldDidBeginEditing(UITextField&) {
  // Ends the editing that has just begun, so the picker stands in for the keyboard. It has to come
  // before the new picker is made: textFieldDidEndEditing empties _datepicker and would take the
  // new one with it.
  keyboardHide();
  // Starts with no size at the view's bottom edge; the animation below moves it up to its place.
  _datepicker = std::make_shared<UIDatePicker>(CGRectMake(0, view()->bounds().size.height, 0, 0));
  _datepicker->datePickerMode = UIDatePickerModeDate;
  if (UIWindow* window = UIWindow::keyWindow()) window->addSubview(_datepicker);
  // Weak, so the animation does not keep a picker that has been removed meanwhile.
  std::weak_ptr<UIDatePicker> picker = _datepicker;
  UIView::animateWithDuration(kPickerAnimation, [picker] {
    if (auto shown = picker.lock()) {
      shown->setFrame(CGRectMake(0, kPickerTop, kPickerWidth, kPickerHeight));
    }
  });
  // Writes the picker's starting date at once, so the field holds a date even if the user never
  // turns the wheels.
  _birthField->setText(getDateStr(_datepicker->date()));
  auto self = std::weak_ptr<PersonInfoViewController>(sharedAs<PersonInfoViewController>());
  _datepicker->addTarget([self] {
    if (auto screen = self.lock()) screen->changeDate();
  }, UIControlEventValueChanged);
}

void PersonInfoViewController::changeDate() {
  if (_datepicker) _birthField->setText(getDateStr(_datepicker->date()));
}

void PersonInfoViewController::keyboardHide() {
  view()->endEditing(true);
  // Tested after endEditing, because textFieldDidEndEditing may already have taken the picker and
  // written its date.
  if (!_datepicker) return;
  _birthField->setText(getDateStr(_datepicker->date()));
  removePicker();
}

// Keeps the picker's date, or empties the field when no picker is up; textFieldDidBeginEditing
// fills it again in that case.
void PersonInfoViewController::textFieldDidEndEditing(UITextField&) {
  _birthField->setText(_datepicker ? getDateStr(_datepicker->date()) : std::string());
  // The move leaves _datepicker null at once, so the other methods count the picker as closed
  // while the completion block still owns the view it has to remove.
  std::shared_ptr<UIDatePicker> picker = std::move(_datepicker);
  if (!picker) return;
  UIView::animateWithDuration(kPickerAnimation, [] {}, [picker](bool) {
    picker->removeFromSuperview();
  });
}

// Does nothing without a picker, so callers need not check first. The field's text is left alone,
// unlike in keyboardHide.
void PersonInfoViewController::removePicker() {
  if (!_datepicker) return;
  _datepicker->removeFromSuperview();
  _datepicker.reset();
}

void PersonInfoViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void PersonInfoViewController::saveBtnClicked() {
  removePicker();
  // Only the empty text is refused; a nickname of blanks passes.
  if (_nickNameField->text().empty()) {
    warn("请输入昵称");
    return;
  }
  if (_sex != kMale && _sex != kFemale) {
    warn("请选择性别");
    return;
  }
  view()->endEditing(true);
  // Read after endEditing, which can still change the field. An empty field falls back to the
  // stored birthday, and to the empty text when there is none.
  const std::string birth = !_birthField->text().empty()
                                ? _birthField->text()
                                : DemoGlobalClass::sharedInstance().birth().value_or("");
  std::shared_ptr<ProgressHUD> hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->labelText = "请稍等...";
  hud->removeFromSuperViewOnHide = true;

  auto info = std::make_shared<ECPersonInfo>();
  info->nickName = _nickNameField->text();
  info->sex = _sex;
  info->birth = birth;
  info->sign = _signField->text();
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device) return;
  auto self = std::weak_ptr<PersonInfoViewController>(sharedAs<PersonInfoViewController>());
  const int64_t sex = _sex;
  // The callback holds the HUD and the values it needs, and the screen only weakly: if the user
  // has left by then, the shared state is still updated and only the return is skipped.
  device->setPersonInfo(info, [self, hud, info, sex, birth](
                                  const ECError& error, const std::shared_ptr<ECPersonInfo>& answer) {
    hud->mode = ProgressHUDModeText;
    hud->margin = kResultMargin;
    hud->removeFromSuperViewOnHide = true;
    auto screen = self.lock();
    if (error.errorCode == 200) {
      DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
      shared.setNickName(info->nickName);
      shared.setSex(sex);
      shared.setBirth(birth);
      shared.setSign(screen ? screen->_signField->text() : info->sign);
      // When the callback brings no profile, the version in the request object is used.
      shared.setDataVersion(answer ? answer->version : info->version);
      shared.isNeedSetData = false;
      if (screen) screen->returnClicked();
    } else {
      // A refusal leaves the shared state and the form as they are, so the user can save again.
      hud->labelText = ErrorCodeText::of(error);
    }
    // The delay leaves the text readable for two seconds.
    hud->hide(true, kResultSeconds);
  });
}
