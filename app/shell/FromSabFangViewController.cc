/*
 * Shows a card with two name fields and a choice of sex, then saves them for the account in
 * `userId`. Text changes arrive through the notification center and are corrected after the fact;
 * the end of editing capitalises the name; the bottom button checks both names and posts them. The
 * reply goes to MineMessageViewController::finishSignUp, whose result decides whether a refusal is
 * shown. The observer lives from viewWillAppear to viewDidDisappear, and the name rules are shared
 * with the registration's details.
 */
#include "app/shell/FromSabFangViewController.h"

#include "app/shell/AccountForm.h"
#include "app/shell/Helper.h"
#include "app/shell/MineMessageViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

using Details = MineMessageViewController;

// Unscaled lengths. viewDidLoad multiplies them by k, except kTitleTop, which addTitle receives as
// it is.
constexpr double kTitleTop = 123;
constexpr double kCardBelowTitle = 60;
constexpr double kCompletionCardHeight = 200;
constexpr double kNameRowTop = 20;
constexpr double kSexBelowRow = 19;
constexpr double kSexLabelX = 24;
constexpr double kSexLabelWidth = 36;
constexpr double kSexLabelHeight = 16;
constexpr double kMaleRight = 77;  // from the label's left edge
constexpr double kSexButtonWidth = 45;
// The gap between the two buttons, not the distance between their left edges.
constexpr double kSexButtonsApart = 55;
constexpr double kNoteBelowLabel = 4;
constexpr double kNoteFontSize = 13;
constexpr double kNoteHeight = 40;
constexpr double kLineBelowLabel = 44;

}  // namespace

void FromSabFangViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // Set before viewWillAppear starts the observer, because TextFieldTextDidChange hands both
  // lengths to nameFieldText.
  _mingLength = Details::kPrefixLength;
  _xingLength = Details::kPrefixLength;
  backIcon();
  navigationItem()->hidesBackButton = true;
  using namespace AccountForm;
  const double k = s();
  std::shared_ptr<UIView> root = view();
  addBackground(*root);
  auto title = addTitle(*root, "个人信息", kTitleTop);
  auto card = addCard(*root, *title);
  // addCard gives the card its own frame. Only the top and height are replaced here, and the copy
  // takes effect through setFrame.
  CGRect cardFrame = card->frame();
  cardFrame.origin.y = CGRectGetMaxY(title->frame()) + kCardBelowTitle * k;
  cardFrame.size.height = kCompletionCardHeight * k;
  card->setFrame(cardFrame);
  // The class keeps no pointers to the name fields; field() looks them up by tag when they are
  // needed.
  Details::addNameRow(*card, kNameRowTop * k, sharedAs<FromSabFangViewController>());

  const double sexTop = (kNameRowTop + kRowHeight + kSexBelowRow) * k;
  auto sexLabel = std::make_shared<UILabel>(
      CGRectMake(kSexLabelX * k, sexTop, kSexLabelWidth * k, kSexLabelHeight * k));
  sexLabel->setText("性别");
  sexLabel->textColor = UIColor::blackColor();
  sexLabel->font = UIFont::systemFontOfSize(kFontSize * k);
  card->addSubview(sexLabel);
  const double maleX = (kSexLabelX + kMaleRight) * k;
  // The male button starts as chosen because _manOrNv starts as "1". Change one and the other must
  // follow, or the screen shows a different sex from the one sent.
  _nanButton = Details::makeSexButton(
      "男", /*chosen=*/true, CGRectMake(maleX, sexTop, kSexButtonWidth * k, kSexLabelHeight * k),
      weakAction(&FromSabFangViewController::nanButton));
  card->addSubview(_nanButton);
  // At k = 1 the male button runs from x 24 + 77 = 101 to 146, and this one starts at 101 + 45 +
  // 55 = 201.
  _nvButton = Details::makeSexButton("女", /*chosen=*/false,
                                     CGRectMake(maleX + (kSexButtonWidth + kSexButtonsApart) * k,
                                                sexTop, kSexButtonWidth * k, kSexLabelHeight * k),
                                     weakAction(&FromSabFangViewController::nvButton));
  card->addSubview(_nvButton);

  // The note begins 4 below the label and is 40 high, so it ends at 44, exactly where
  // kLineBelowLabel puts the bottom button. A taller note needs a larger kLineBelowLabel.
  auto note = std::make_shared<UILabel>(
      CGRectMake(kSexLabelX * k, CGRectGetMaxY(sexLabel->frame()) + kNoteBelowLabel * k,
                 card->bounds().size.width - 2 * kRowInset * k - 20 * k, kNoteHeight * k));
  note->numberOfLines = 0;
  note->textColor = kGreyText;
  note->font = UIFont::systemFontOfSize(kNoteFontSize * k);
  note->setText(Details::kNameNote);
  card->addSubview(note);

  addBottomButton(*card, CGRectGetMaxY(sexLabel->frame()) + kLineBelowLabel * k, "下一步",
                  weakAction(&FromSabFangViewController::baButton));
}

void FromSabFangViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  // The callback holds the controller weakly, so observing does not keep it alive. `this` serves
  // as the key under which viewDidDisappear removes the observer.
  std::weak_ptr<FromSabFangViewController> weak = sharedAs<FromSabFangViewController>();
  Details::observeTextChanges(this, [weak](UITextField& field) {
    if (auto self = weak.lock()) self->TextFieldTextDidChange(field);
  });
}

void FromSabFangViewController::viewDidDisappear(bool animated) {
  BaseViewController::viewDidDisappear(animated);
  // Pairs with viewWillAppear, which registers again when the screen returns from under another
  // one.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Runs after the field has changed and rewrites its whole text: typing "jo1 " after the prefix
// leaves "名  jo". The tag picks the prefix and length; fields with other tags are left alone.
void FromSabFangViewController::TextFieldTextDidChange(UITextField& textField) {
  if (textField.tag == Details::kGivenNameTag) {
    textField.setText(
        Details::nameFieldText(textField.text(), Details::kGivenNamePrefix, _mingLength));
  } else if (textField.tag == Details::kSurnameTag) {
    textField.setText(
        Details::nameFieldText(textField.text(), Details::kSurnamePrefix, _xingLength));
  }
}

// Lets each edit through, since the name rule is applied afterwards in TextFieldTextDidChange.
bool FromSabFangViewController::textFieldShouldChangeCharactersInRange(UITextField&, NSRange,
                                                                       const std::string&) {
  return true;
}

// Works on the text with its prefix, which has no letter case: "姓  sMITH" becomes "姓  Smith".
void FromSabFangViewController::textFieldDidEndEditing(UITextField& textField) {
  textField.setText(platform::Text::capitalizedString(textField.text()));
}

// Keeps the value to send and the shown choice in step: "1" is male, "0" in nvButton is female.
void FromSabFangViewController::nanButton() {
  view()->endEditing(true);
  _manOrNv = "1";
  Details::showSex(/*male=*/true, *_nanButton, *_nvButton);
}

void FromSabFangViewController::nvButton() {
  view()->endEditing(true);
  _manOrNv = "0";
  Details::showSex(/*male=*/false, *_nanButton, *_nvButton);
}

// Null when no view has the tag or the view is not a text field. baButton uses the result
// unchecked, so both fields must be on the card.
std::shared_ptr<UITextField> FromSabFangViewController::field(int64_t tag) {
  return std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(tag));
}

void FromSabFangViewController::baButton() {
  // Ends editing first, so that textFieldDidEndEditing has capitalised the name before it is read
  // below.
  view()->endEditing(true);
  const std::string givenName = Details::nameOf(field(Details::kGivenNameTag)->text());
  const std::string surname = Details::nameOf(field(Details::kSurnameTag)->text());
  // A field holding just its prefix gives an empty name, which fails here too, so nothing is sent
  // unless both names pass.
  if (!Helper::testEnglishLetterIsTrue(givenName) || !Helper::testEnglishLetterIsTrue(surname)) {
    MyAlertView::showPrompt(Details::kBadName);
    return;
  }
  std::weak_ptr<FromSabFangViewController> weak = sharedAs<FromSabFangViewController>();
  // Sends for example "Anna" and "Smith" as the single nickname "Anna Smith". A reply that arrives
  // after the controller is gone is dropped. The error handler is empty: a failed request shows no
  // prompt here and leaves the screen as it was.
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kUpdatePath, {{"nickName", givenName + " " + surname}, {"sex", _manOrNv}, {"userId", userId}},
      [weak](const PostDataReply& reply) {
        if (auto self = weak.lock()) self->saveAnswer(reply);
      },
      [](const platform::HTTPError&) {});
}

// finishSignUp returns false for a refusal and for a successful reply without a storable user, and
// both show the same prompt.
void FromSabFangViewController::saveAnswer(const PostDataReply& reply) {
  if (!Details::finishSignUp(*this, reply)) MyAlertView::showPrompt(Details::kRefused);
}
