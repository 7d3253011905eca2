/*
 * Lays out the phone login page and carries a login from the button to the signed-in state. The
 * button handler finds the two fields by tag, checks them and posts them; loginAnswer then either
 * shows a message and stays, or stores the user, starts the follow-up requests, announces the
 * sign-in and returns to the first screen. Nothing is stored until the reply has yielded a user.
 */
#include "app/shell/IphoneDengLuViewController.h"

#include <nlohmann/json.hpp>

#include "app/shell/AccountForm.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SurePassWordViewController.h"
#include "app/shell/TabBarController.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr const char* kLogSubject = "IphoneDengLuViewController";
constexpr double kTitleTop = 64 + 58;
constexpr double kAreaWidth = 38;

}  // namespace

void IphoneDengLuViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  using namespace AccountForm;
  const double k = s();
  std::shared_ptr<UIView> root = view();
  auto act = [this](void (IphoneDengLuViewController::*action)()) { return weakAction(action); };
  addBackground(*root);
  addBackButton(*root, "back", /*asBackground=*/true, 10, 26, 32,
                act(&IphoneDengLuViewController::backButtonClick));
  auto title = addTitle(*root, "手机号登录", kTitleTop);
  auto card = addCard(*root, *title);
  auto country = addCountryRow(*card);

  // The rows are stacked by reading the frame of the one above, so each must be laid out before
  // the next: country, phone, password, button.
  auto phoneRow = addRow(*card, CGRectGetMaxY(country->frame()) + kRowGap * k);
  _areaLabel = addRowLabel(*phoneRow, "+86", kAreaWidth);
  const double separator = CGRectGetMaxX(_areaLabel->frame());
  addSeparator(*phoneRow, separator);
  // The fields get a weak reference because this controller owns the view that holds them; a
  // strong one would form a cycle.
  std::weak_ptr<UITextFieldDelegate> delegate = sharedAs<IphoneDengLuViewController>();
  addField(*phoneRow, separator + 8 * k, kPhoneTag, "手机号码", UIKeyboardTypeNumberPad)
      ->setDelegate(delegate);

  auto passwordRow = addRow(*card, CGRectGetMaxY(phoneRow->frame()) + kRowGap * k);
  auto password = addField(*passwordRow, 10 * k, kPasswordTag, "登录密码", UIKeyboardTypeDefault);
  password->secureTextEntry = true;
  password->setDelegate(delegate);

  addBottomButton(*card, CGRectGetMaxY(passwordRow->frame()) + kRowGap * k, "登录",
                  act(&IphoneDengLuViewController::dengLuClickAction));

  auto forgot = UIButton::buttonWithType(UIButtonTypeCustom);
  // The button is as wide as its offset from the card's right edge, so both end at the same x.
  // With k = 1 and a 328 x 270 card at (23.5, 162), it starts at x 271.5 and y 437.
  forgot->setFrame(CGRectMake(CGRectGetMaxX(card->frame()) - 80 * k,
                              CGRectGetMaxY(card->frame()) + 5 * k, 80 * k, 17 * k));
  forgot->setTitle(std::string("忘记密码"), UIControlStateNormal);
  forgot->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  forgot->titleLabel()->font = UIFont::systemFontOfSize(14 * k);
  forgot->addTarget(act(&IphoneDengLuViewController::wangJi), UIControlEventTouchUpInside);
  root->addSubview(forgot);
}

void IphoneDengLuViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

// Also runs when wangJi pushes its screen, so the bars return then too, and viewWillAppear hides
// them again on the way back.
void IphoneDengLuViewController::viewWillDisappear(bool animated) {
  BaseViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = false;
}

void IphoneDengLuViewController::backButtonClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Return only closes the keyboard; the login is sent by the button alone.
bool IphoneDengLuViewController::textFieldShouldReturn(UITextField& textField) {
  textField.resignFirstResponder();
  return true;
}

void IphoneDengLuViewController::dengLuClickAction() {
  auto phone = std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(kPhoneTag));
  auto password = std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(kPasswordTag));
  if (!phone || !password) return;
  // Either fault gives the same prompt. A password of spaces is refused, but one with spaces
  // around other characters is sent as typed.
  if (!Helper::testMobileIsTrue(phone->text()) || Helper::isBlankString(password->text())) {
    MyAlertView::showPrompt(kRefusedInput);
    return;
  }
  platform::Log::info(kLogSubject, "phone login of " + platform::Log::maskedPhone(phone->text()));
  // The reply may come after the user has left the page. The weak reference does not keep the
  // screen alive, and a late reply is then dropped without signing anyone in.
  std::weak_ptr<IphoneDengLuViewController> weak = sharedAs<IphoneDengLuViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kLoginPath, {{"mobile", phone->text()}, {"passWord", password->text()}},
      [weak](const PostDataReply& reply) {
        if (auto self = weak.lock()) self->loginAnswer(reply);
      },
      [](const platform::HTTPError&) {});
}

void IphoneDengLuViewController::loginAnswer(const PostDataReply& reply) {
  if (!reply.success) {
    MyAlertView::showPrompt(reply.message);
    return;
  }
  // A successful reply can still lack a usable user. This check comes before the first write, so
  // such a reply leaves the stored state untouched.
  std::shared_ptr<UserInformation> user = DengLuViewController::signedInUser(reply);
  if (!user) {
    MyAlertView::showPrompt(DengLuViewController::kFailedSignIn);
    return;
  }
  // The flag, the user's keys and the reload marks are all set before the notification is posted,
  // so an observer that reads them finds the new user.
  AppUserDefaults::setObject(1, AppUserDefaults::kSignIn);
  DengLuViewController::storeUserKeys(*user);
  getYellowDrow();
  postAppHao();
  AppUserDefaults::synchronize();
  if (auto delegate = AppDelegate::shareInstance()) delegate->loginArr.fill(1);
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);

  // The tab bar controller is fetched and used before the pop, while this screen is still in the
  // navigation stack through which it is found.
  auto tabs = tabBarController();
  if (tabs) {
    tabs->tabBar()->hidden = false;
    tabs->setSelectedIndex(0);
  }
  auto navigation = navigationController();
  // front() needs a stack that is not empty. Popping to the first screen also removes the login
  // entry page below this one.
  if (navigation && !navigation->viewControllers().empty()) {
    navigation->popToViewController(navigation->viewControllers().front().get(), true);
  }
}

void IphoneDengLuViewController::getYellowDrow() {
  auto tabs = tabBarController();
  // Without a tab bar controller an empty pointer is passed, so the query is still made.
  TabBarController::queryUnreadCounts(kUnreadAfterLogin,
                                      tabs ? tabs->tabBar() : std::shared_ptr<UITabBar>());
}

void IphoneDengLuViewController::postAppHao() { AppDelegate::postAppHao(); }

void IphoneDengLuViewController::wangJi() {
  if (auto navigation = navigationController()) {
    navigation->pushViewController(std::make_shared<SurePassWordViewController>(), true);
  }
}
