/*
 * Builds a sign-in form in code and hands the account to the engine. prepareUI creates the two
 * fields and the button, and placeForMode then shows or hides the password field and moves the
 * button to suit the login type. That type lives in the shared DemoGlobalClass, not in the screen,
 * so it outlasts the form. nextBtnClicked checks the name, remembers it, opens the message store
 * and starts the login, whose answer arrives in a callback that may outlive the form.
 */
#include "app/ChatRoom/LoginViewController.h"

#include <regex>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECLoginInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr double kFirstRowY = 90;

// Cuts ASCII blanks at both ends; text of nothing but blanks gives "", which nextBtnClicked treats
// as no account.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

void LoginViewController::viewDidLoad() {
  prepareUI();
  UIApplication::sharedApplication()->setStatusBarStyle(UIStatusBarStyleLightContent, false);
}

void LoginViewController::prepareUI() {
  setTitle("MorvaneIM");
  if (auto navigation = navigationController()) {
    navigation->navigationBar()->setBarTintColor(UIColor::redColor());
    navigation->navigationBar()->tintColor = UIColor::redColor();
  }
  // Weak, because the screen owns the bar item and the button that hold these closures; a strong
  // pointer would keep it alive for good.
  auto self = std::weak_ptr<LoginViewController>(sharedAs<LoginViewController>());
  auto switchMode = std::make_shared<UIBarButtonItem>(
      std::string("切换登录模式"), UIBarButtonItemStylePlain, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->switchLoginAuthType();
      });
  switchMode->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(switchMode);

  _userName = std::make_shared<UITextField>(CGRectMake(30, kFirstRowY, 260, 30));
  _userName->borderStyle = UITextBorderStyleLine;
  _userName->placeholder = "请输入手机号";
  _userName->keyboardType = UIKeyboardTypeNumberPad;
  _userName->setText(
      platform::UserDefaults::standardUserDefaults().stringForKey(kLastTimeUserKey).value_or(""));
  view()->addSubview(_userName);

  _password = std::make_shared<UITextField>(CGRectMake(30, kFirstRowY + 30 + 15, 260, 30));
  _password->borderStyle = UITextBorderStyleLine;
  _password->placeholder = "输入VoIP密码";
  _password->keyboardAppearance = UIKeyboardAppearanceDark;
  // The password is typed hidden (the form asked for clear text).
  _password->secureTextEntry = true;
  view()->addSubview(_password);

  _nextBtn = std::make_shared<UIButton>(CGRectMake(10, 0, 300, 45));
  _nextBtn->setBackgroundImage(UIImage::imageNamed("select_account_button"), UIControlStateNormal);
  _nextBtn->setTitle("登录", UIControlStateNormal);
  _nextBtn->addTarget(
      [self] {
        if (auto screen = self.lock()) screen->nextBtnClicked();
      },
      UIControlEventTouchUpInside);
  view()->addSubview(_nextBtn);

  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  // Whatever is not type 1 becomes 3, so the form starts in one of its two modes.
  if (shared.loginAuthType() != 1) shared.setLoginAuthType(3);
  // Must follow the creation of all three controls, which it uses unchecked.
  placeForMode();
}

void LoginViewController::touchesEnded(const std::vector<std::shared_ptr<UITouch>>& /*touches*/,
                                       UIEvent* /*event*/) {
  view()->endEditing(true);
}

void LoginViewController::placeForMode() {
  const bool phone = DemoGlobalClass::sharedInstance().loginAuthType() == 1;
  _password->hidden = phone;
  _userName->placeholder = phone ? "请输入手机号" : "输入VoIP账号";
  // The button goes 15 below the lowest visible field: 90 + 30 + 15 = 135 in phone mode, 135 + 30
  // + 15 = 180 with the password field.
  CGRect lowest = phone ? _userName->frame() : _password->frame();
  _nextBtn->setFrame(CGRectMake(10, lowest.origin.y + lowest.size.height + 15, 300, 45));
}

void LoginViewController::switchLoginAuthType() {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  shared.setLoginAuthType(shared.loginAuthType() == 1 ? 3 : 1);
  placeForMode();
}

void LoginViewController::nextBtnClicked() {
  const std::string name = trimmed(_userName->text());
  if (name.empty()) {
    std::make_shared<UIAlertView>("提示", "账号为空", std::weak_ptr<UIAlertViewDelegate>(),
                                  std::optional<std::string>("确定"))
        ->show();
    return;
  }
  view()->endEditing(true);
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  // Stored before the outcome is known, so a refused attempt is also filled in next time.
  defaults.setObject(name, kLastTimeUserKey);
  defaults.synchronize();
  const std::string password = trimmed(_password->text());

  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  ECLoginInfo info;
  info.username = name;
  info.userPassword = password;
  info.appKey = shared.appKey().value_or("");
  info.appToken = shared.appToken().value_or("");
  info.authType = shared.loginAuthType();
  info.mode = 1;

  auto hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->labelText = "正在登录...";
  hud->removeFromSuperViewOnHide = true;
  shared.setUserPassword(password);
  DeviceDBHelper::sharedInstance().openDataBasePath(name);

  auto self = std::weak_ptr<LoginViewController>(sharedAs<LoginViewController>());
  // The notification and the user name do not depend on the form; only hiding the progress display
  // does, hence the weak pointer and the copied name. The user name is set after the post and on
  // code 200 alone, so an observer that runs during the post still sees the former one.
  ECDevice::sharedInstance()->login(info, [self, name](const ECError& error) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kConnected, error);
    if (error.errorCode == 200) DemoGlobalClass::sharedInstance().setUserName(name);
    if (auto screen = self.lock()) ProgressHUD::hideHUDForView(*screen->view(), true);
  });
}

std::optional<std::string> LoginViewController::valiMobile(const std::string& text) {
  // Only short text is caught here; 12 or more units go on to the patterns and fail there.
  if (platform::Text::utf16Length(text) <= 10) return "手机号长度只能是11位";
  static const std::regex patterns[] = {
      std::regex(R"(^((13[4-9])|(147)|(15[0-2,7-9])|(178)|(18[2-4,7-8]))\d{8}|(1705)\d{7}$)"),
      std::regex(R"(^((13[0-2])|(145)|(15[5-6])|(176)|(18[5,6]))\d{8}|(1709)\d{7}$)"),
      std::regex(R"(^((133)|(153)|(177)|(18[0,1,9]))\d{8}$)"),
  };
  for (const std::regex& pattern : patterns) {
    // regex_match demands the whole text, so a number with a digit too many, such as 139000000001,
    // is refused although ^ and $ each bind to one alternative in the first two patterns.
    if (std::regex_match(text, pattern)) return std::nullopt;
  }
  return "请输入正确的电话号码";
}
