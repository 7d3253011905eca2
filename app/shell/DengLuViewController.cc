/*
 * Lays out the sign-in start screen and carries a social sign-in from the tap to the stored user.
 * The two blue buttons push the phone sign-in and registration screens. A social button signs in
 * with its service, the account id obtained goes to the server, and the reply is checked for form
 * before anything is stored. A usable user without a nickname goes on to a completion screen; one
 * with a nickname is stored, marked as signed in and returned to the first tab. Callbacks hold the
 * screen weakly, so an answer that comes after it has gone does not reach it.
 */
#include "app/shell/DengLuViewController.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/FromSabFangViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/IphoneDengLuViewController.h"
#include "app/shell/IphoneZhuCeViewController.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/Log.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

using platform::SocialClient;

constexpr const char* kLogSubject = "DengLuViewController";
constexpr double kDesignWidth = 375;
constexpr double kButtonCornerRadius = 5;
// These shifts are plain points, not scaled, because they apply to a single screen size.
constexpr double kSmallScreenShift = 60;
constexpr double kSmallScreenLogoShift = 40;
constexpr double kSmallScreenPictureShift = 30;

// The tag links a button to its service: it is set on the view here and read back from the sender
// on a tap.
struct SocialButton {
  int64_t tag;
  const char* image;
};
constexpr SocialButton kSocialButtons[] = {{DengLuViewController::kSinaTag, "login_xinliang"},
                                           {DengLuViewController::kWeChatTag, "login_weixin"},
                                           {DengLuViewController::kQQTag, "login_qq"}};

double scale() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

// Matches exactly 320 by 480 points. A 320-point-wide screen that is taller has room for the
// scaled layout and is left alone.
bool isSmallScreen() {
  const CGSize size = UIScreen::mainScreen()->bounds().size;
  return size.width == 320 && size.height == 480;
}

void moveUp(UIView& view, double points) {
  CGRect frame = view.frame();
  frame.origin.y -= points;
  view.setFrame(frame);
}

// The service of a social button's tag, and the "keyType" the server numbers it with.
std::pair<SocialClient::Service, int64_t> serviceOfTag(int64_t tag) {
  if (tag == DengLuViewController::kSinaTag) return {SocialClient::Service::kSina, 0};
  if (tag == DengLuViewController::kWeChatTag) return {SocialClient::Service::kWeChat, 1};
  // Any tag other than the two above ends up here, so a fourth button would need a case of its own
  // before this line.
  return {SocialClient::Service::kQQ, 2};
}

std::shared_ptr<UIButton> blueButton(const std::string& title, CGRect frame, double s,
                                     std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  button->layer().cornerRadius = kButtonCornerRadius;
  // Without clipping the background image would keep its square corners in spite of the layer's
  // radius.
  button->setClipsToBounds(true);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(16 * s);
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  return button;
}

}  // namespace

void DengLuViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // Builds the views whose frames are corrected next, so it has to come first.
  allView();
  // On 320 by 480 the scale is about 0.853 and the layout adds up to 589 design points, so the
  // strip would end near 502.6, below the screen's edge. Moved up by 60 it ends near 442.6. The
  // strip is missing here because allView has already moved it; moving it again would lay it over
  // the buttons.
  if (isSmallScreen()) {
    moveUp(*_imageView1, kSmallScreenLogoShift);
    CGRect picture = _imageView2->frame();
    // Up by 30 and shorter by 60, the picture ends 90 points higher, which leaves room for the two
    // buttons moved up by 60.
    picture.origin.y -= kSmallScreenPictureShift;
    picture.size.height -= kSmallScreenShift;
    _imageView2->setFrame(picture);
    moveUp(*_dengLuButton, kSmallScreenShift);
    moveUp(*_zhuCeButton, kSmallScreenShift);
  }
  // Added last, so the back button lies above the logo's view, which spans the full width.
  auto back = UIButton::buttonWithType(UIButtonTypeCustom);
  back->setFrame(CGRectMake(10, 26, 32, 32));
  back->setImage(UIImage::imageNamed("返回-拷贝-3"), UIControlStateNormal);
  back->addTarget(weakAction(&DengLuViewController::baAction), UIControlEventTouchUpInside);
  view()->addSubview(back);
}

void DengLuViewController::allView() {
  const double s = scale();
  const double w = UIScreen::mainScreen()->bounds().size.width;
  std::shared_ptr<UIView> root = view();
  std::weak_ptr<DengLuViewController> weak = sharedAs<DengLuViewController>();
  // Wraps a method in an action that holds the screen weakly, as the buttons belong to the
  // screen's own view.
  auto act = [this](void (DengLuViewController::*action)()) { return weakAction(action); };

  _imageView1 = std::make_shared<UIImageView>(CGRectMake(0, 65 * s, w, 106 * s));
  _imageView1->image = UIImage::imageNamed("login_logo");
  _imageView1->contentMode = UIViewContentModeCenter;
  root->addSubview(_imageView1);

  _imageView2 = std::make_shared<UIImageView>(
      CGRectMake(0, CGRectGetMaxY(_imageView1->frame()) + 58 * s, w, 243.5 * s));
  _imageView2->image = UIImage::imageNamed("login_pic");
  _imageView2->contentMode = UIViewContentModeCenter;
  root->addSubview(_imageView2);

  // At scale 1 this is 65 + 106 + 58 + 243.5 + 23.5 = 496. The two buttons then cover 55 to 175
  // and 196 to 316, and the strip below has the same span, 120 + 21 + 120 = 261.
  const double top = CGRectGetMaxY(_imageView2->frame()) + 23.5 * s;
  _dengLuButton = blueButton("登录", CGRectMake(55 * s, top, 120 * s, 40 * s), s,
                             act(&DengLuViewController::dengLuAction));
  root->addSubview(_dengLuButton);
  _zhuCeButton = blueButton(
      "注册", CGRectMake(CGRectGetMaxX(_dengLuButton->frame()) + 21 * s, top, 120 * s, 40 * s), s,
      act(&DengLuViewController::zhuCeAction));
  root->addSubview(_zhuCeButton);

  strip_ = std::make_shared<UIImageView>(
      CGRectMake(55 * s, CGRectGetMaxY(_dengLuButton->frame()) + 13 * s, 261 * s, 40 * s));
  strip_->image = UIImage::imageNamed("blue_bg");
  strip_->layer().cornerRadius = kButtonCornerRadius;
  // An image view ignores touches by default, and its subviews with it; the social buttons would
  // be dead without this.
  strip_->userInteractionEnabled = true;
  // 261 / 3 = 87 points for each button at scale 1.
  const double third = strip_->frame().size.width / 3;
  for (size_t i = 0; i < std::size(kSocialButtons); ++i) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(third * i, 0, third, strip_->frame().size.height));
    button->tag = kSocialButtons[i].tag;
    button->setImage(UIImage::imageNamed(kSocialButtons[i].image), UIControlStateNormal);
    // The button owns the action, so the plain pointer is valid whenever a tap runs it, while a
    // shared one would make the button own itself.
    UIButton* raw = button.get();
    button->addTarget(
        [weak, raw] {
          if (auto self = weak.lock()) self->sanFangDengLuClickAction(*raw);
        },
        UIControlEventTouchUpInside);
    strip_->addSubview(button);
  }
  // The strip was placed from the sign-in button before that one moved, so the same shift here
  // keeps the gap between them.
  if (isSmallScreen()) moveUp(*strip_, kSmallScreenShift);
  root->addSubview(strip_);
}

void DengLuViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Both bars are shared with other screens; viewWillDisappear brings them back, and the two
  // methods have to change together.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}

void DengLuViewController::viewWillDisappear(bool animated) {
  BaseViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = false;
}

void DengLuViewController::baAction() {
  // The tab is chosen while this screen is still on the navigation stack, through which it finds
  // its tab bar controller.
  if (auto tabs = tabBarController()) tabs->setSelectedIndex(0);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void DengLuViewController::dengLuAction() {
  if (auto navigation = navigationController()) {
    navigation->pushViewController(std::make_shared<IphoneDengLuViewController>(), true);
  }
}

void DengLuViewController::zhuCeAction() {
  if (auto navigation = navigationController()) {
    navigation->pushViewController(std::make_shared<IphoneZhuCeViewController>(), true);
  }
}

void DengLuViewController::sanFangDengLuClickAction(UIButton& sender) {
  const auto [service, keyType] = serviceOfTag(sender.tag);
  std::weak_ptr<DengLuViewController> weak = sharedAs<DengLuViewController>();
  SocialClient& social = SocialClient::shared();
  social.signIn(service, sharedAs<UIViewController>(),
                [weak, service = service, keyType = keyType](bool success) {
                  // A failed or cancelled sign-in ends without a message and leaves the stored
                  // values as they were.
                  if (!success) return;
                  auto account = SocialClient::shared().account(service);
                  auto self = weak.lock();
                  // Both are needed: the account for its id, the screen to send it and to handle
                  // the reply.
                  if (!account || !self) return;
                  self->otherSave(account->usid, keyType);
                });
  // Stands outside the callback, so for Sina and WeChat the profile is asked for whatever the
  // sign-in's result, and the request to the server does not wait for it.
  if (service != SocialClient::Service::kQQ) social.fetchProfile(service);
}

void DengLuViewController::otherSave(const std::string& otherKey, int64_t keyType) {
  std::weak_ptr<DengLuViewController> weak = sharedAs<DengLuViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kSocialSignInPath, {{"otherKey", otherKey}, {"keyType", keyType}},
      [weak](const PostDataReply& reply) {
        if (auto self = weak.lock()) self->otherSaveAnswer(reply);
      },
      [weak](const platform::HTTPError& error) {
        // Clears the sign-in mark before looking at the screen, so this happens for every kind of
        // error and also when the screen has gone.
        AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
        AppUserDefaults::synchronize();
        // A reply that is no JSON object is a failed sign-in; a lost one ends silently.
        if (error.kind != platform::HTTPError::Kind::UnreadableReply) return;
        if (auto self = weak.lock()) self->signInFailed();
      });
}

void DengLuViewController::otherSaveAnswer(const PostDataReply& reply) {
  // A refusal by the server and a reply of the wrong form both become null here and share the same
  // failure path.
  std::shared_ptr<UserInformation> user = reply.success ? signedInUser(reply) : nullptr;
  if (!user) {
    AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
    AppUserDefaults::synchronize();
    signInFailed();
    return;
  }
  auto navigation = navigationController();
  // The account exists but its profile is incomplete. Nothing is stored and the sign-in mark is
  // not set on this path; the next screen gets just the user id.
  if (Helper::isBlankString(user->nickName)) {
    auto completion = std::make_shared<FromSabFangViewController>();
    completion->userId = user->userId;
    if (navigation) navigation->pushViewController(completion, true);
    return;
  }
  // Stored before the switch to the first tab, so that screens appearing there find the new user's
  // values.
  cunChuWithModel(*user);
  auto tabs = tabBarController();
  if (tabs) {
    tabs->tabBar()->hidden = false;
    tabs->setSelectedIndex(0);
  }
  postAppHao();
  // Uses the controller fetched at the top of the method, so the switch of tabs in between does
  // not matter.
  if (navigation) navigation->popToRootViewControllerAnimated(true);
}

void DengLuViewController::signInFailed() { MyAlertView::showPrompt(kFailedSignIn); }

void DengLuViewController::storeUserKeys(const UserInformation& user) {
  AppUserDefaults::setObject(user.userId, AppUserDefaults::kUserId);
  // Pairs each optional field with its key; the pointers refer into `user`, which outlives this
  // call. The id above and the sex code below are written whatever they hold.
  const std::pair<const nlohmann::json*, std::string_view> optional[] = {
      {&user.mobile, AppUserDefaults::kMobile},   {&user.nickName, AppUserDefaults::kNickName},
      {&user.headPic, AppUserDefaults::kHeadPic}, {&user.passWord, AppUserDefaults::kPassWord},
      {&user.qqKey, AppUserDefaults::kQqKey},     {&user.weChatKey, AppUserDefaults::kWeChatKey},
      {&user.twitterKey, AppUserDefaults::kSina},
  };
  AppUserDefaults::setObject(user.sex, AppUserDefaults::kSex);
  for (const auto& [value, key] : optional) {
    // A blank value is skipped rather than written, so the key keeps what it held before.
    if (!Helper::isBlankString(*value)) AppUserDefaults::setObject(*value, key);
  }
}

void DengLuViewController::cunChuWithModel(const UserInformation& user) {
  storeUserKeys(user);
  // The mark is set after the user's keys, so it does not announce a user whose values are not
  // there yet, and one synchronize covers both.
  AppUserDefaults::setObject(1, AppUserDefaults::kSignIn);
  AppUserDefaults::synchronize();
  platform::Log::info(kLogSubject, "signed in");
}

std::shared_ptr<UserInformation> DengLuViewController::signedInUser(const PostDataReply& reply) {
  auto user = UserInformation::objectWithDictionary(reply.rows);
  if (!isStorableUser(*user)) {
    // A reply without an id counts as a plain failed sign-in; one with an id but a wrong form is
    // also logged. The caller gets null either way.
    if (!user->userId.is_null()) platform::Log::warning(kLogSubject, "sign-in reply of wrong form");
    return nullptr;
  }
  return user;
}

bool DengLuViewController::isStorableUser(const UserInformation& user) {
  // The id names the engine account as decimal text: a positive whole number of 64 bits.
  const nlohmann::json& id = user.userId;
  constexpr auto kLargestId = uint64_t(std::numeric_limits<int64_t>::max());
  // Subtracting 1 checks both ends at once for unsigned numbers: 0 wraps round to the largest
  // value and fails, 1 becomes 0 and passes, 9223372036854775807 passes and 9223372036854775808
  // fails. The unsigned test comes first because the library also reports unsigned numbers as
  // integers. Text such as "5" and fractions such as 5.0 are refused.
  const bool wholeId = id.is_number_unsigned() ? id.get<uint64_t>() - 1 < kLargestId
                                               : id.is_number_integer() && id.get<int64_t>() > 0;
  if (!wholeId) return false;
  // The server's sex code comes as text or as a number.
  if (!user.sex.is_null() && !user.sex.is_string() && !user.sex.is_number_integer()) return false;
  // Null means the server left the field out, which is allowed; a number or an object in place of
  // text makes the whole user unusable, not just that field.
  for (const nlohmann::json* text : {&user.mobile, &user.nickName, &user.headPic, &user.passWord,
                                     &user.qqKey, &user.weChatKey, &user.twitterKey}) {
    if (!text->is_null() && !text->is_string()) return false;
  }
  return true;
}

void DengLuViewController::postAppHao() { AppDelegate::postAppHao(); }
