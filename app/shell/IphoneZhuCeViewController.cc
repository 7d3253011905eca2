/*
 * Lays out the phone registration form and carries the user from a typed number to the next
 * screen. viewDidLoad builds the card from top to bottom, each row placed from the bottom edge of
 * the one before, and creates the countdown that the code label's tap relies on, so it has to run
 * before the actions. The fields are not kept as members but found again by tag whenever their
 * text is needed. Asking for a code is handed to countdown_, while checking a code is posted from
 * here and answered in codeCheckAnswer, which either leaves the user on the form or pushes the
 * details screen.
 */
#include "app/shell/IphoneZhuCeViewController.h"

#include <nlohmann/json.hpp>

#include "app/shell/AccountForm.h"
#include "app/shell/Helper.h"
#include "app/shell/MineMessageViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SmsCodeCountdown.h"
#include "app/shell/XieYeViewController.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kTitleTop = 83;
// The hint and link lengths are multiplied by s() where they are used: at a scale of 2 the font is
// 25 and the height 34.
constexpr double kHintFontSize = 12.5;
constexpr double kHintHeight = 17;
constexpr double kLinkWidth = 75;
constexpr const char* kHint = "点击下一步，表示同意";

}  // namespace

// Both are defined here because SmsCodeCountdown is only forward declared in the header, and
// std::unique_ptr needs the complete type to destroy it.
IphoneZhuCeViewController::IphoneZhuCeViewController() = default;
IphoneZhuCeViewController::~IphoneZhuCeViewController() = default;

void IphoneZhuCeViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  using namespace AccountForm;
  const double k = s();
  std::shared_ptr<UIView> root = view();
  // The lambda holds a plain this, but it is called only while viewDidLoad runs; what the controls
  // receive is the result of weakAction.
  auto act = [this](void (IphoneZhuCeViewController::*action)()) { return weakAction(action); };
  addBackground(*root);
  addBackButton(*root, "back", /*asBackground=*/true, 10, 26, 32,
                act(&IphoneZhuCeViewController::backButtonClick));
  auto title = addTitle(*root, "手机号注册", kTitleTop);
  auto card = addCard(*root, *title);
  auto country = addCountryRow(*card);

  // A weak pointer, because the controller holds the view that contains the field; a strong one
  // back would form a cycle and neither would be freed.
  std::weak_ptr<UITextFieldDelegate> delegate = sharedAs<IphoneZhuCeViewController>();
  std::shared_ptr<UITextField> phone;
  auto phoneRow = addPhoneRow(*card, CGRectGetMaxY(country->frame()) + kRowGap * k, kPhoneTag,
                              "手机号码", _areaLabel, &phone);
  phone->setDelegate(delegate);
  auto codeRow = addCodeRow(*card, CGRectGetMaxY(phoneRow->frame()) + kRowGap * k, kCodeTag,
                            act(&IphoneZhuCeViewController::tap), _yanZhengLablel);
  // Must follow addCodeRow, which fills in the label that the countdown writes to.
  countdown_ = std::make_unique<SmsCodeCountdown>(_yanZhengLablel);

  addBottomButton(*card, CGRectGetMaxY(codeRow->frame()) + kRowGap * k, "下一步",
                  act(&IphoneZhuCeViewController::xiYiBuAction));

  const CGRect below = card->frame();
  // The text is measured so that the link can start exactly where the hint ends; the label and its
  // font must use the same scale as the measurement.
  const double hintWidth =
      Helper::textWidthFromTextString(kHint, kHintHeight * k, kHintFontSize * k);
  auto hint = std::make_shared<UILabel>(
      CGRectMake(below.origin.x + 3 * k, CGRectGetMaxY(below) + 5 * k, hintWidth, kHintHeight * k));
  hint->setText(kHint);
  hint->textColor = UIColor::whiteColor();
  hint->font = UIFont::systemFontOfSize(kHintFontSize * k);
  root->addSubview(hint);
  auto link = UIButton::buttonWithType(UIButtonTypeCustom);
  link->setFrame(CGRectMake(CGRectGetMaxX(hint->frame()), hint->frame().origin.y, kLinkWidth * k,
                            kHintHeight * k));
  link->setTitle(std::string("《用户协议》"), UIControlStateNormal);
  link->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  link->titleLabel()->font = UIFont::systemFontOfSize(kHintFontSize * k);
  link->addTarget(act(&IphoneZhuCeViewController::xieYiAction), UIControlEventTouchUpInside);
  root->addSubview(link);
}

void IphoneZhuCeViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Done at each appearance rather than once in viewDidLoad, since a screen pushed from here may
  // show the bar again before the user comes back.
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void IphoneZhuCeViewController::backButtonClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

bool IphoneZhuCeViewController::isYanZhengSuccess() const {
  // False until viewDidLoad has made the countdown.
  return countdown_ && countdown_->isYanZhengSuccess();
}

std::shared_ptr<UITextField> IphoneZhuCeViewController::field(int64_t tag) {
  // Null if no view has the tag or it is not a text field. Callers dereference the result
  // directly, so the tags must stay those given to the rows in viewDidLoad.
  return std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(tag));
}

void IphoneZhuCeViewController::tap() {
  countdown_->tapForCode(field(kPhoneTag)->text(), kNewNumber, kBadNumber, field(kCodeTag).get());
}

void IphoneZhuCeViewController::timeChange() { countdown_->timeChange(); }

void IphoneZhuCeViewController::xiYiBuAction() {
  const std::string code = field(kCodeTag)->text();
  const std::string phone = field(kPhoneTag)->text();
  // A malformed number ends here with a prompt and no request. The code itself is not examined, so
  // an empty one goes to the server.
  if (!Helper::testMobileIsTrue(phone)) {
    MyAlertView::showPrompt(kBadNumber);
    return;
  }
  // The reply may come after the screen has been popped; the weak pointer lets the controller go,
  // and the answer is then dropped.
  std::weak_ptr<IphoneZhuCeViewController> weak = sharedAs<IphoneZhuCeViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kCodeCheckPath, {{"mobile", phone}, {"validCode", code}},
      [weak, phone](const PostDataReply& reply) {
        if (auto self = weak.lock()) self->codeCheckAnswer(reply, phone);
      },
      [](const platform::HTTPError&) {});
}

void IphoneZhuCeViewController::codeCheckAnswer(const PostDataReply& reply,
                                                const std::string& mobile) {
  if (!reply.success) {
    // The countdown is told of the refusal but not stopped, so a label at 59 still goes on to 58.
    countdown_->checkRefused();
    MyAlertView::showPrompt(kBadCode);
    return;
  }
  // Ends the ticking before the details cover this screen; the label keeps the last number it
  // showed.
  countdown_->stopTimer();
  // The details step registers the number the code was checked with, whatever the field holds
  // by now.
  auto details = std::make_shared<MineMessageViewController>();
  details->mobil = mobile;
  if (auto navigation = navigationController()) navigation->pushViewController(details, true);
}

void IphoneZhuCeViewController::xieYiAction() {
  if (auto navigation = navigationController()) {
    navigation->pushViewController(std::make_shared<XieYeViewController>(), true);
  }
}
