/*
 * Builds the reset form from AccountForm's helpers and connects it to two requests. A tap on the
 * code label goes to the countdown, which asks for the SMS code; the bottom button sends number,
 * code and password together. The fields are not kept as members but looked up by tag when needed,
 * so both actions rely on `viewDidLoad` having built the form. Answers and button callbacks that
 * outlast the screen find a weak pointer and do nothing.
 */
#include "app/shell/SurePassWordViewController.h"

#include "app/shell/AccountForm.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr int64_t kAccountNumber = 1;  // validType of a number that belongs to an account
constexpr double kTitleTop = 83;
constexpr double kResetCardHeight = 340;

}  // namespace

SurePassWordViewController::SurePassWordViewController() = default;
SurePassWordViewController::~SurePassWordViewController() = default;

void SurePassWordViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  using namespace AccountForm;
  const double k = s();
  std::shared_ptr<UIView> root = view();
  addBackground(*root);
  addBackButton(*root, "back", /*asBackground=*/true, 10, 26, 32,
                weakAction(&SurePassWordViewController::backButtonClick));
  auto title = addTitle(*root, "忘记密码", kTitleTop);
  auto card = addCard(*root, *title);
  // The card comes with a height of its own from `addCard`; this gives it room for the password
  // row too, 340 points times the scale `k`.
  CGRect frame = card->frame();
  frame.size.height = kResetCardHeight * k;
  card->setFrame(frame);
  auto country = addCountryRow(*card);
  std::weak_ptr<UITextFieldDelegate> delegate = sharedAs<SurePassWordViewController>();

  std::shared_ptr<UITextField> phone;
  // Each row starts where the one above ends plus the scaled gap, so the rows must be added from
  // top to bottom.
  auto phoneRow = addPhoneRow(*card, CGRectGetMaxY(country->frame()) + kRowGap * k, kPhoneTag,
                              "手机号码", _areaLabel, &phone);
  phone->setDelegate(delegate);
  auto codeRow = addCodeRow(*card, CGRectGetMaxY(phoneRow->frame()) + kRowGap * k, kCodeTag,
                            weakAction(&SurePassWordViewController::tap), _yanZhengLablel);
  // Has to follow `addCodeRow`, which supplies the label: the countdown's constructor writes the
  // idle text to it at once.
  countdown_ = std::make_unique<SmsCodeCountdown>(_yanZhengLablel);

  auto passwordRow = addRow(*card, CGRectGetMaxY(codeRow->frame()) + kRowGap * k);
  auto password = addField(*passwordRow, 8 * k, kPasswordTag, "新密码", UIKeyboardTypeASCIICapable);
  password->setDelegate(delegate);
  // The new password is never shown in clear.
  password->secureTextEntry = true;

  addBottomButton(*card, CGRectGetMaxY(passwordRow->frame()) + kRowGap * k, "重置密码",
                  weakAction(&SurePassWordViewController::xiYiBuAction));
}

void SurePassWordViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

bool SurePassWordViewController::textFieldShouldChangeCharactersInRange(UITextField&, NSRange,
                                                                        const std::string& string) {
  // The return key arrives as a "\n" to be inserted; other text, pasted text included, goes in
  // unchanged.
  if (string != "\n") return true;
  view()->endEditing(true);
  return false;
}

// Null when no view has the tag or the view is no text field; the callers here use the result
// unchecked.
std::shared_ptr<UITextField> SurePassWordViewController::field(int64_t tag) {
  return std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(tag));
}

void SurePassWordViewController::tap() {
  countdown_->tapForCode(field(kPhoneTag)->text(), kAccountNumber, kBadNumber, field(kCodeTag).get());
}

// Just the number is checked on the phone. An empty code or password is sent as it is, and the
// server's answer decides.
void SurePassWordViewController::xiYiBuAction() {
  const std::string phone = field(kPhoneTag)->text();
  if (!Helper::testMobileIsTrue(phone)) {
    MyAlertView::showPrompt(kBadNumber);
    return;
  }
  std::weak_ptr<SurePassWordViewController> weak = sharedAs<SurePassWordViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kPath,
      {{"mobile", phone},
       {"passWord", field(kPasswordTag)->text()},
       {"validCode", field(kCodeTag)->text()}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply.success) {
          MyAlertView::showPrompt(reply.message);
          return;
        }
        // Stops the ticks while the alert is up; the screen itself stays until the alert is
        // answered.
        self->countdown_->stopTimer();
        auto alert = std::make_shared<MyAlertView>("提示", reply.message, std::nullopt, "确定");
        // Captures the weak pointer, not `self`, so that the alert does not keep the screen alive.
        alert->setBtnClickCallBack([weak] {
          if (auto screen = weak.lock()) screen->backButtonClick();
        });
        alert->show();
      },
      [](const platform::HTTPError&) {});
}

void SurePassWordViewController::timeChange() { countdown_->timeChange(); }

void SurePassWordViewController::backButtonClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
