/*
 * Draws the phone-change form and runs its first step. buildForm lays out the card and wires the
 * code label to tap and the bottom button to xiYiBuAction. tap asks SmsCodeCountdown to send a
 * code to the stored number; xiYiBuAction sends that number with the typed code to be checked,
 * then either reports a refusal or pushes the next screen. The countdown object holds the state of
 * the code request and exists only once buildForm has run.
 */
#include "app/shell/ChangeMobileViewController.h"

#include "app/shell/AccountForm.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SuccessChangeMobileViewController.h"
#include "platform/foundation/JSON.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr int64_t kAccountNumber = 1;  // validType of a number that belongs to an account
constexpr double kCardTop = 149;

}  // namespace

ChangeMobileViewController::ChangeMobileViewController() = default;
ChangeMobileViewController::~ChangeMobileViewController() = default;

std::string ChangeMobileViewController::storedMobile() {
  return platform::JSON::stringValue(AppUserDefaults::objectForKey(AppUserDefaults::kMobile))
      .value_or("");
}

// Lays the card out from top to bottom, with top as the running offset inside it. Sizes are design
// points multiplied by k, and cardHeight is not derived from the rows, so a caller that adds or
// drops a row has to pass a matching height.
void ChangeMobileViewController::buildForm(double cardHeight, const std::string& secondLine,
                                           bool numberRow, const std::string& button) {
  using namespace AccountForm;
  const double k = s();
  std::shared_ptr<UIView> root = view();
  addBackground(*root);
  addBackButton(*root, "back", /*asBackground=*/false, 4, 20, 30,
                weakAction(&ChangeMobileViewController::baAction));
  auto title = addTitle(*root, kTitle, 20);
  title->setFrame(CGRectMake(0, 20 * k, root->bounds().size.width, 44 * k));
  title->font = UIFont::fontWithName("TrebuchetMS-Bold", 17 * k);
  auto card = addCard(*root, *title);
  card->setFrame(CGRectMake((root->bounds().size.width - kCardWidth * k) / 2, kCardTop * k,
                            kCardWidth * k, cardHeight * k));
  double top = 15 * k;
  for (const std::string& line : {"目前绑定手机号：" + storedMobile(), secondLine}) {
    auto label =
        std::make_shared<UILabel>(CGRectMake(15 * k, top, card->bounds().size.width, 15 * k));
    label->setText(line);
    label->textColor = UIColor::colorWithWhite(0.33, 1);
    label->font = UIFont::systemFontOfSize(15 * k);
    card->addSubview(label);
    top += 15 * k + 16.5 * k;
  }
  // The loop leaves a 16.5 gap after the last line; this swaps it for kRowGap. With k = 1, top
  // goes 15, 46.5, 78, and then becomes 61.5 + kRowGap.
  top += kRowGap * k - 16.5 * k;
  if (numberRow) {
    auto phoneRow = addPhoneRow(*card, top, kPhoneTag, "新手机号码", _areaLabel);
    top = CGRectGetMaxY(phoneRow->frame()) + kRowGap * k;
  }
  // The closures below are handed to views this screen's own view holds, so a strong pointer would
  // keep the screen alive through itself. Both call virtual methods, so an override in a derived
  // screen is what runs.
  std::weak_ptr<ChangeMobileViewController> weak = sharedAs<ChangeMobileViewController>();
  auto codeRow = addCodeRow(
      *card, top, kCodeTag,
      [weak] {
        if (auto self = weak.lock()) self->tap();
      },
      _yanZhengLablel);
  // Has to follow addCodeRow, which fills in the label the countdown works on.
  countdown_ = std::make_unique<SmsCodeCountdown>(_yanZhengLablel);
  addBottomButton(*card, CGRectGetMaxY(codeRow->frame()) + kRowGap * k, button, [weak] {
    if (auto self = weak.lock()) self->xiYiBuAction();
  });
}

void ChangeMobileViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  buildForm(202, "请通过旧手机号获取验证码", /*numberRow=*/false, "下一步");
}

void ChangeMobileViewController::hideBars(bool animated) {
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void ChangeMobileViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  hideBars(animated);
  // Runs on each appearance, so coming back from the next step starts with an empty code.
  if (auto code = field(kCodeTag)) code->setText("");
  if (_yanZhengLablel) _yanZhengLablel->setText(SmsCodeCountdown::kIdleText);
}

std::shared_ptr<UITextField> ChangeMobileViewController::field(int64_t tag) {
  // Null when no text field carries the tag, as with kPhoneTag on a form built without the number
  // row.
  return std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(tag));
}

void ChangeMobileViewController::tap() {
  // False while an earlier request still holds the label, so a second quick tap sends nothing.
  if (!countdown_->beginRequest()) return;
  countdown_->requestCode(storedMobile(), kAccountNumber);
}

void ChangeMobileViewController::checkRefused() {
  countdown_->checkRefused();
  MyAlertView::showPrompt(kBadCode);
}

void ChangeMobileViewController::xiYiBuAction() {
  std::weak_ptr<ChangeMobileViewController> weak = sharedAs<ChangeMobileViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kCheckPath, {{"mobile", storedMobile()}, {"validCode", field(kCodeTag)->text()}},
      [weak](const PostDataReply& reply) {
        // The reply may arrive after the screen is gone; it is then dropped.
        auto self = weak.lock();
        if (!self) return;
        if (!reply.success) {
          self->checkRefused();
          return;
        }
        // The code is accepted, so the countdown ends before the next screen covers this one.
        self->countdown_->stopTimer();
        if (auto navigation = self->navigationController()) {
          navigation->pushViewController(std::make_shared<SuccessChangeMobileViewController>(),
                                         true);
        }
      },
      [](const platform::HTTPError&) {});
}

void ChangeMobileViewController::timeChange() { countdown_->timeChange(); }

void ChangeMobileViewController::baAction() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
