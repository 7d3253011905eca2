/*
 * Builds a registration form, keeps its two name fields to English letters while the user types,
 * and sends the account to the server. viewWillAppear subscribes to text changes and
 * viewDidDisappear ends that; in between, each change to a name field runs through nameFieldText,
 * which uses one length counter per field to undo refused input. baButton reads the fields, checks
 * them and posts them; the reply goes through registerAnswer to finishSignUp, which stores the
 * user and moves on. The static functions take all they need as arguments, so that another screen
 * can use them without an instance of this one.
 */
#include "app/shell/MineMessageViewController.h"

#include <nlohmann/json.hpp>

#include "app/shell/AccountForm.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

using platform::Text;

constexpr const char* kLogSubject = "MineMessageViewController";
constexpr double kTitleTop = 83;
// Except for kImageShift, the measures from here to kVisibilitySide are multiplied by
// AccountForm::s() where they are used, so they are written for scale 1.
constexpr double kSexGap = 29;
constexpr double kSexLabelWidth = 40;
constexpr double kSexLabelHeight = 20;
constexpr double kSexButtonWidth = 45;
constexpr double kSexButtonsApart = 55;
constexpr double kImageShift = 11.5;
constexpr double kNoteFontSize = 13;
constexpr double kNoteHeight = 40;
constexpr double kLineBelowSex = 44;
constexpr double kVisibilitySide = 50;
constexpr const char* kChosen = "regsiter_rb_pre";
constexpr const char* kNotChosen = "regsiter_rb";
constexpr const char* kHidden = "密码不可见";
constexpr const char* kShown = "密码可见";

// The text from UTF-16 index `from` on; empty when shorter.
std::string tail(const std::string& text, size_t from) {
  // Indexes are UTF-16 units, not bytes: the prefix "名  " is 3 units but 5 bytes in UTF-8, so
  // cutting the std::string directly at 3 would leave the two blanks in front of the name.
  const std::u16string units = Text::utf16(text);
  return from >= units.size() ? std::string() : Text::utf8(std::u16string_view(units).substr(from));
}

}  // namespace

std::string MineMessageViewController::nameFieldText(const std::string& text,
                                                     const std::string& prefix, int64_t& length) {
  // The prefix must hold at least one unit, because the line below subtracts 1 from its size
  // without a check.
  const std::u16string prefixUnits = Text::utf16(prefix);
  const std::string prefixWithoutBlank =
      Text::utf8(std::u16string_view(prefixUnits).substr(0, prefixUnits.size() - 1));
  const size_t textLength = Text::utf16Length(text);
  if (text == prefixWithoutBlank || textLength < prefixUnits.size()) {
    // Deleted into the prefix (or cut shorter than it some other way): the prefix comes back.
    length = static_cast<int64_t>(prefixUnits.size());
    return prefix;
  }
  // From here on the text is at least as long as the prefix, so only what follows it is judged: "名
  // Jo1" gives "Jo1".
  const std::string rest = tail(text, prefixUnits.size());
  if (Helper::testEnglishLetterIsTrue(rest)) {
    // The counter follows the cut, so that a later refused character falls back to the cut text.
    const size_t kept = std::min<size_t>(textLength, kMaxNameLength);
    // A pasted "名  Abcdefghijk" has 14 units: 13 are kept and the counter becomes 13, which is the
    // prefix and ten letters.
    length = static_cast<int64_t>(kept);
    return kept < textLength ? Text::substringToIndex(text, kept) : text;
  }
  // When all letters are deleted, the counter has to fall back to 3. Left at 7, say, it would no
  // longer cut off a digit typed next.
  if (Helper::isBlankString(rest)) length = static_cast<int64_t>(prefixUnits.size());
  // Refused input is undone by length: with 5 units accepted, "名  Jo1" is cut to its first 5, "名
  // Jo". The counter stays as it was, so several refused characters in a row all fall back to the
  // same text.
  return Text::substringToIndex(text, static_cast<size_t>(length));
}

std::shared_ptr<UIButton> MineMessageViewController::makeSexButton(const std::string& title,
                                                                   bool chosen, CGRect frame,
                                                                   std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(AccountForm::kFontSize * AccountForm::s());
  button->setImage(UIImage::imageNamed(chosen ? kChosen : kNotChosen), UIControlStateNormal);
  // The left and right insets cancel out, so the image keeps its width and only moves 11.5 to the
  // left, away from the title.
  button->imageEdgeInsets = UIEdgeInsetsMake(0, -kImageShift, 0, kImageShift);
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  return button;
}

// Sets both images in one call, so that exactly one button looks chosen. It changes only the look;
// the value that is sent lives in _manOrNv, which the tap handlers set themselves.
void MineMessageViewController::showSex(bool male, UIButton& nanButton, UIButton& nvButton) {
  nanButton.setImage(UIImage::imageNamed(male ? kChosen : kNotChosen), UIControlStateNormal);
  nvButton.setImage(UIImage::imageNamed(male ? kNotChosen : kChosen), UIControlStateNormal);
}

std::string MineMessageViewController::nameOf(const std::string& fieldText) {
  // Skips by count without looking at the characters, so kPrefixLength must stay equal to the
  // length of both prefixes.
  std::string name = tail(fieldText, kPrefixLength);
  if (name.find(' ') == std::string::npos) return name;
  // A blank was found, so the name has at least one unit and the subtraction cannot go below zero.
  // "名  Ann " gives "Ann ", 4 units, and 3 of them are kept.
  const size_t units = Text::utf16Length(name);
  return Text::substringToIndex(name, units - 1);
}

void MineMessageViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // addNameRow fills both fields with their bare prefixes, so both counters start at 3. A refused
  // first character is then cut back to the prefix.
  _mingLength = kPrefixLength;
  _xingLength = kPrefixLength;
  using namespace AccountForm;
  const double k = s();
  std::shared_ptr<UIView> root = view();
  auto act = [this](void (MineMessageViewController::*action)()) { return weakAction(action); };
  addBackground(*root);
  addBackButton(*root, "back", /*asBackground=*/false, 4, 20, 30,
                act(&MineMessageViewController::ba1Action));
  auto title = addTitle(*root, "个人信息", kTitleTop);
  auto card = addCard(*root, *title);
  addNameRow(*card, 10 * k, sharedAs<MineMessageViewController>());

  // The name row starts at 10, so this one starts a row height and a gap below that. The 10 here
  // and the one passed to addNameRow have to change together.
  auto passwordRow = addRow(*card, (10 + kRowHeight + kRowGap) * k);
  auto password =
      addField(*passwordRow, 10 * k, kPasswordTag, "登录密码(6~12位之间)", UIKeyboardTypeDefault);
  // The field gives up as much width as the visibility button takes at the right end of the row,
  // so that a long password does not run under the button.
  CGRect passwordFrame = password->frame();
  passwordFrame.size.width -= kVisibilitySide * k;
  password->setFrame(passwordFrame);
  // Hidden text matches the initial _isPassSecur of false and the image set below; the three have
  // to agree, or the first tap would seem to do nothing.
  password->secureTextEntry = true;
  password->setDelegate(std::weak_ptr<UITextFieldDelegate>(sharedAs<MineMessageViewController>()));
  visibilityButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  visibilityButton_->setFrame(CGRectMake(passwordRow->bounds().size.width - kVisibilitySide * k, 0,
                                         kVisibilitySide * k, kVisibilitySide * k));
  visibilityButton_->setImage(UIImage::imageNamed(kHidden), UIControlStateNormal);
  visibilityButton_->addTarget(act(&MineMessageViewController::passworKeJian),
                               UIControlEventTouchUpInside);
  passwordRow->addSubview(visibilityButton_);

  const double sexTop = CGRectGetMaxY(passwordRow->frame()) + kSexGap * k;
  auto sexLabel = std::make_shared<UILabel>(
      CGRectMake(kRowInset * k, sexTop, kSexLabelWidth * k, kSexLabelHeight * k));
  sexLabel->setText("性别");
  sexLabel->textColor = UIColor::blackColor();
  sexLabel->font = UIFont::systemFontOfSize(kFontSize * k);
  card->addSubview(sexLabel);
  // "男" starts as chosen because _manOrNv starts as "1": a user who taps neither button sends what
  // the screen shows.
  _nanButton = makeSexButton("男", /*chosen=*/true,
                             CGRectMake(CGRectGetMaxX(sexLabel->frame()), sexTop,
                                        kSexButtonWidth * k, kSexLabelHeight * k),
                             act(&MineMessageViewController::nanButton));
  card->addSubview(_nanButton);
  _nvButton = makeSexButton("女", /*chosen=*/false,
                            CGRectMake(CGRectGetMaxX(_nanButton->frame()) + kSexButtonsApart * k,
                                       sexTop, kSexButtonWidth * k, kSexLabelHeight * k),
                            act(&MineMessageViewController::nvButton));
  card->addSubview(_nvButton);

  // The note starts 4 below the sex row and is 40 high, so it ends 44 below the row. That is
  // kLineBelowSex, where the bottom button is placed, so these numbers depend on each other.
  auto note = std::make_shared<UILabel>(
      CGRectMake(kRowInset * k, CGRectGetMaxY(_nanButton->frame()) + 4 * k,
                 card->bounds().size.width - 2 * kRowInset * k, kNoteHeight * k));
  note->numberOfLines = 0;
  note->textColor = kGreyText;
  note->font = UIFont::systemFontOfSize(kNoteFontSize * k);
  note->setText(kNameNote);
  card->addSubview(note);

  addBottomButton(*card, CGRectGetMaxY(sexLabel->frame()) + kLineBelowSex * k, "下一步",
                  act(&MineMessageViewController::baButton));
}

void MineMessageViewController::addNameRow(UIView& card, double top,
                                           std::weak_ptr<UITextFieldDelegate> delegate) {
  using namespace AccountForm;
  const double k = s();
  auto row = addRow(card, top);
  const double half = row->bounds().size.width / 2;
  const std::pair<int64_t, const char*> names[] = {{kGivenNameTag, kGivenNamePrefix},
                                                   {kSurnameTag, kSurnamePrefix}};
  for (size_t i = 0; i < 2; ++i) {
    // Each field has a margin of 10 on both sides of its half. At scale 1 and a row width of 300,
    // the fields start at 10 and 160 and are 130 wide.
    auto name = std::make_shared<UITextField>(
        CGRectMake(half * i + 10 * k, 0, half - 20 * k, row->bounds().size.height));
    name->tag = names[i].first;
    name->setText(names[i].second);
    // The keyboard type only narrows what is offered. Pasted text can still hold other characters,
    // which is why nameFieldText checks the text after each change.
    name->keyboardType = UIKeyboardTypeASCIICapable;
    name->font = UIFont::systemFontOfSize(kFontSize * k);
    name->setDelegate(delegate);
    row->addSubview(name);
  }
  addSeparator(*row, half);
}

void MineMessageViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  // The notification center keeps the callback until it is removed; a weak pointer in it does not
  // keep the screen alive.
  std::weak_ptr<MineMessageViewController> weak = sharedAs<MineMessageViewController>();
  observeTextChanges(this, [weak](UITextField& field) {
    if (auto self = weak.lock()) self->TextFieldTextDidChange(field);
  });
}

void MineMessageViewController::observeTextChanges(void* owner,
                                                   std::function<void(UITextField&)> changed) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Removing first makes a repeated call for the same owner replace the observation. Otherwise
  // each change would be handled twice.
  center.removeObserver(owner, UITextFieldTextDidChangeNotification);
  center.addObserver(
      owner,
      [changed = std::move(changed)](const platform::Notification& notification) {
        // No particular field is named in the registration, so `changed` has to pick out the
        // fields it cares about, as TextFieldTextDidChange does by tag.
        auto field = notification.objectAs<std::shared_ptr<UITextField>>();
        if (field && *field) changed(**field);
      },
      UITextFieldTextDidChangeNotification);
}

void MineMessageViewController::viewDidDisappear(bool animated) {
  BaseViewController::viewDidDisappear(animated);
  // No notification name is given, so this is not limited to the text changes. viewWillAppear
  // subscribes again when the screen comes back.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void MineMessageViewController::ba1Action() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Each name field has its own counter; mixing them up would cut one name at the other's length. A
// field with another tag, such as the password, is left as typed.
void MineMessageViewController::TextFieldTextDidChange(UITextField& textField) {
  if (textField.tag == kGivenNameTag) {
    textField.setText(nameFieldText(textField.text(), kGivenNamePrefix, _mingLength));
  } else if (textField.tag == kSurnameTag) {
    textField.setText(nameFieldText(textField.text(), kSurnamePrefix, _xingLength));
  }
}

bool MineMessageViewController::textFieldShouldChangeCharactersInRange(UITextField&, NSRange,
                                                                       const std::string&) {
  // Every edit is let through here; unwanted characters are taken out afterwards, in
  // TextFieldTextDidChange.
  return true;
}

void MineMessageViewController::textFieldDidEndEditing(UITextField& textField) {
  // Capitalising would change the password the user typed.
  if (textField.tag == kPasswordTag) return;
  // The prefix goes through this too but has no upper or lower case, and changing the case of
  // English letters keeps their number, so the length counters remain right.
  textField.setText(Text::capitalizedString(textField.text()));
}

void MineMessageViewController::passworKeJian() {
  // Despite its name, true means that the password is readable. The first tap turns false into
  // true, which shows the kShown image and switches secureTextEntry off.
  _isPassSecur = !_isPassSecur;
  visibilityButton_->setImage(UIImage::imageNamed(_isPassSecur ? kShown : kHidden),
                              UIControlStateNormal);
  field(kPasswordTag)->secureTextEntry = !_isPassSecur;
}

void MineMessageViewController::nanButton() {
  view()->endEditing(true);
  // This text is what baButton sends as "sex": "1" for male, "0" for female.
  _manOrNv = "1";
  showSex(/*male=*/true, *_nanButton, *_nvButton);
}

void MineMessageViewController::nvButton() {
  view()->endEditing(true);
  _manOrNv = "0";
  showSex(/*male=*/false, *_nanButton, *_nvButton);
}

std::shared_ptr<UITextField> MineMessageViewController::field(int64_t tag) {
  // The cast gives null when no view has the tag or the view is not a text field. Callers use the
  // result directly, so the fields must have been built by viewDidLoad before.
  return std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(tag));
}

void MineMessageViewController::baButton() {
  // Has to come before the fields are read: ending the editing runs textFieldDidEndEditing, which
  // capitalises a name that still has the focus.
  view()->endEditing(true);
  const std::string password = field(kPasswordTag)->text();
  const std::string givenName = nameOf(field(kGivenNameTag)->text());
  const std::string surname = nameOf(field(kSurnameTag)->text());
  const size_t passwordLength = Text::utf16Length(password);
  // Both limits are allowed lengths, counted in UTF-16 units, so 12 Chinese characters pass. The
  // password is checked before the names, so its message wins when both are wrong.
  if (passwordLength < kMinPassword || passwordLength > kMaxPassword) {
    MyAlertView::showPrompt(kBadPassword);
    return;
  }
  // The typing rule accepts a field that holds just its prefix, so an empty name is first refused
  // here.
  if (!Helper::testEnglishLetterIsTrue(givenName) || !Helper::testEnglishLetterIsTrue(surname)) {
    MyAlertView::showPrompt(kBadName);
    return;
  }
  platform::Log::info(kLogSubject, "registering " + platform::Log::maskedPhone(mobil));
  // The reply can arrive after the user has left the screen; it is then dropped.
  std::weak_ptr<MineMessageViewController> weak = sharedAs<MineMessageViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kRegisterPath,
      {{"mobile", mobil},
       {"nickName", givenName + " " + surname},
       {"passWord", password},
       {"sex", _manOrNv}},
      [weak](const PostDataReply& reply) {
        if (auto self = weak.lock()) self->registerAnswer(reply);
      },
      [](const platform::HTTPError&) {});
}

void MineMessageViewController::registerAnswer(const PostDataReply& reply) {
  // A refusal by the server and an accepted reply without a user both end in the same message.
  if (!finishSignUp(*this, reply)) MyAlertView::showPrompt(kRefused);
}

bool MineMessageViewController::finishSignUp(UIViewController& screen, const PostDataReply& reply) {
  std::shared_ptr<UserInformation> user =
      reply.success ? DengLuViewController::signedInUser(reply) : nullptr;
  // Leaving before anything is stored or pushed is what lets callers treat false as "nothing
  // happened".
  if (!user) return false;
  auto screens = AppScreens::shared();
  auto navigation = screen.navigationController();
  // Without a next screen or a navigation controller only the push is skipped; the user is still
  // stored and the result is still true.
  if (auto interests = screens ? screens->makeInterestingSelectViewController() : nullptr;
      interests && navigation) {
    navigation->pushViewController(interests, true);
  }
  // The order matters: postAppHao takes no argument, yet its upload carries the new user's id, so
  // the keys must be stored first. The notification comes last, so that its observers find the new
  // user in place.
  DengLuViewController::storeUserKeys(*user);
  AppDelegate::postAppHao();
  AppUserDefaults::synchronize();
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedInNotification);
  return true;
}

void MineMessageViewController::postAppHao() { AppDelegate::postAppHao(); }
