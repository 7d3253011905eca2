/*
 * Builds the settings screen and carries out its actions. loadView makes a scroll view the root,
 * viewDidLoad has prepareUI lay out fixed rows 320 points wide, and viewWillAppear refills the
 * profile header, relying on the views prepareUI made. The switches take their first state from
 * the DemoGlobalClass singleton and write straight back to it. Quitting and logging out both pass
 * through a confirming alert, told apart by its tag; a logout then waits for the engine's answer
 * before it clears the account and posts the new connection state.
 */
#include "app/ChatRoom/SettingViewController.h"

#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/PersonInfoViewController.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwitch.h"

namespace {

constexpr CGFloat kRowHeight = 50;
// The last row starts at 432 and is 50 high, so it ends at 482; 502 leaves 20 points below it.
// Adding or moving a row means changing this too.
constexpr CGFloat kContentHeight = 502;
constexpr int64_t kFemale = 2;

std::shared_ptr<UILabel> headerLabel(CGRect frame) {
  auto label = std::make_shared<UILabel>(frame);
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  return label;
}

}  // namespace

// The root is a scroll view so that the rows stay reachable on a screen shorter than the content;
// prepareUI sets the content size once the rows exist.
void SettingViewController::loadView() {
  auto scroll = std::make_shared<UIScrollView>(UIScreen::mainScreen()->bounds());
  scroll->backgroundColor = UIColor(0.95, 0.95, 0.96, 1);
  setView(scroll);
}

void SettingViewController::viewDidLoad() { prepareUI(); }

void SettingViewController::prepareUI() {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  // The handlers below are kept by controls that this screen owns, so they hold it weakly; a
  // strong pointer would form a cycle and keep the screen alive.
  auto self = std::weak_ptr<SettingViewController>(sharedAs<SettingViewController>());
  setTitle("设置");
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("all_top_icon_card")->imageWithRenderingMode(
          UIImageRenderingModeAlwaysOriginal),
      UIBarButtonItemStylePlain, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->rightBtnClicked();
      }));

  auto header = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, 120));
  header->image = UIImage::imageNamed("personal_center_bg");
  view()->addSubview(header);
  // The picture, the name and the signature stay blank here and are filled in by viewWillAppear.
  headImage = std::make_shared<UIImageView>(CGRectMake(20, 20, 70, 70));
  header->addSubview(headImage);
  nameLabel = headerLabel(CGRectMake(120, 20, 150, 30));
  nameLabel->font = UIFont::systemFontOfSize(20);
  header->addSubview(nameLabel);
  auto account = headerLabel(CGRectMake(120, 40, 150, 30));
  // Set once, when the view loads, unlike the name and signature; an absent account shows as an
  // empty text.
  account->setText(shared.userName().value_or(""));
  header->addSubview(account);
  signLabel = headerLabel(CGRectMake(120, 60, 150, 50));
  signLabel->font = UIFont::systemFontOfSize(15);
  signLabel->numberOfLines = 0;
  header->addSubview(signLabel);

  // Rows are 50 high, so 120 to 170 and 171 to 221 leave a one-point line between them, while 241
  // opens a new group after 20 points. The button rows go on the same way at 311, 381 and 432.
  view()->addSubview(switchViewFrameY(120, kSoundTag));
  view()->addSubview(switchViewFrameY(171, kShakeTag));
  view()->addSubview(switchViewFrameY(241, kEarTag));

  versionButton = buttonRow(311, std::string("当前版本(") + kVersion + ")", false);
  // buttonRow gives a background for the normal state only; this one keeps the row plain white
  // while the button is disabled.
  versionButton->setBackgroundImage(CommonTools::createImageWithColor(UIColor::whiteColor()),
                                    UIControlStateDisabled);
  // Without an announced update the row just shows the version and takes no taps. The flag is read
  // while the view is being built, so a later change does not reach a screen already made.
  versionButton->setEnabled(shared.isNeedUpdate.load());
  if (shared.isNeedUpdate.load()) {
    versionBadge = std::make_shared<UILabel>(CGRectMake(260, 23, 40, 14));
    versionBadge->setText("new");
    versionBadge->font = UIFont::systemFontOfSize(13);
    versionBadge->textAlignment = NSTextAlignmentCenter;
    versionBadge->textColor = UIColor::whiteColor();
    versionBadge->backgroundColor = UIColor::redColor();
    // Half the badge's height of 14, which makes its ends fully round; masksToBounds clips the red
    // background to that shape.
    versionBadge->layer().cornerRadius = 7;
    versionBadge->layer().masksToBounds = true;
    versionButton->addSubview(versionBadge);
  }
  versionButton->addTarget(
      [self](UIControl&) {
        if (auto screen = self.lock()) screen->updateBtnClicked();
      },
      UIControlEventTouchUpInside);

  exitButton = buttonRow(381, "退出客户端", true);
  exitButton->addTarget(
      [self](UIControl&) {
        if (auto screen = self.lock()) screen->excOrderBtnClicked();
      },
      UIControlEventTouchUpInside);
  logoutButton = buttonRow(432, "退出当前账号", true);
  logoutButton->addTarget(
      [self](UIControl&) {
        if (auto screen = self.lock()) screen->excNowNumBtnClicked();
      },
      UIControlEventTouchUpInside);

  if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view())) {
    scroll->contentSize = CGSizeMake(UIScreen::mainScreen()->bounds().size.width, kContentHeight);
  }
}

// Makes a white row and adds it to the view itself, so callers only attach a handler. The text
// sits in a separate label 30 points in, in line with the switch rows, and the button's own title
// stays empty.
std::shared_ptr<UIButton> SettingViewController::buttonRow(CGFloat y, const std::string& text,
                                                           bool leftAligned) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(0, y, 320, kRowHeight));
  button->setBackgroundImage(CommonTools::createImageWithColor(UIColor::whiteColor()),
                             UIControlStateNormal);
  button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  button->setTitle("", UIControlStateNormal);
  if (leftAligned) button->titleLabel()->textAlignment = NSTextAlignmentLeft;
  auto label = std::make_shared<UILabel>(CGRectMake(30, 0, 200, kRowHeight));
  label->backgroundColor = UIColor::clearColor();
  label->setText(text);
  button->addSubview(label);
  view()->addSubview(button);
  return button;
}

// Returns a row that the caller still has to add to the view. The tag selects the text and the
// stored setting, and is put on the switch so that switchsChanged and switchWithTag can find it
// again. An unknown tag gives a row with no text and the switch off.
std::shared_ptr<UIView> SettingViewController::switchViewFrameY(CGFloat y, int64_t tag) {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  auto row = std::make_shared<UIView>(CGRectMake(0, y, 320, kRowHeight));
  row->backgroundColor = UIColor::whiteColor();
  auto label = std::make_shared<UILabel>(CGRectMake(30, 5, 200, 40));
  label->textColor = UIColor::blackColor();
  bool on = false;
  switch (tag) {
    case kSoundTag:
      label->setText("新消息声音");
      on = shared.isMessageSound();
      break;
    case kShakeTag:
      label->setText("新消息震动");
      on = shared.isMessageShake();
      break;
    case kEarTag:
      label->setText("听筒模式");
      on = shared.isPlayEar();
      break;
    default:
      break;
  }
  row->addSubview(label);
  auto toggle = std::make_shared<UISwitch>(CGRectMake(0, 0, UISwitch::kWidth, UISwitch::kHeight));
  // Leaves 20 points to the right of the switch and centres it vertically: a height of 30 would
  // put it at (50 - 30) / 2 = 10.
  toggle->setFrame(CGRectMake(320 - 20 - UISwitch::kWidth, (kRowHeight - UISwitch::kHeight) / 2,
                              UISwitch::kWidth, UISwitch::kHeight));
  toggle->tag = tag;
  // The state goes in before the handler is attached, so filling in the row cannot write the
  // setting back.
  toggle->setOn(on);
  auto self = std::weak_ptr<SettingViewController>(sharedAs<SettingViewController>());
  toggle->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->switchsChanged(static_cast<UISwitch&>(sender));
      },
      UIControlEventValueChanged);
  row->addSubview(toggle);
  return row;
}

// Null when no view carries the tag or when the one found is not a switch.
std::shared_ptr<UISwitch> SettingViewController::switchWithTag(int64_t tag) {
  std::shared_ptr<UIView> found = view()->viewWithTag(tag);
  return std::dynamic_pointer_cast<UISwitch>(found);
}

// Runs again on the way back from the profile screen, so changes to the shared name, sex or
// signature show without rebuilding the view. Any sex other than kFemale, an unset one included,
// gets the male picture.
void SettingViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  nameLabel->setText(shared.nickName().value_or(""));
  headImage->image = UIImage::imageNamed(shared.sex() == kFemale ? "female_default_head_img"
                                                                 : "male_default_head_img");
  signLabel->setText(shared.sign().value_or(""));
}

// The sender's tag picks the setting; a switch with an unknown tag changes nothing.
void SettingViewController::switchsChanged(UISwitch& sender) {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  switch (sender.tag) {
    case kSoundTag: shared.setIsMessageSound(sender.isOn()); break;
    case kShakeTag: shared.setIsMessageShake(sender.isOn()); break;
    case kEarTag: shared.setIsPlayEar(sender.isOn()); break;
    default: break;
  }
}

void SettingViewController::updateBtnClicked() {
  UIApplication::sharedApplication()->openURL(kUpdateURL);
}

void SettingViewController::excOrderBtnClicked() {
  auto alert = std::make_shared<UIAlertView>(
      "退出", "确认要退出客户端吗？",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<SettingViewController>()), "取消",
      std::vector<std::string>{"确定"});
  // The tag must be set before the alert can be answered: alertViewClickedButtonAtIndex has
  // nothing else to tell this alert from the logout one.
  alert->tag = kQuitAlertTag;
  alert->show();
}

void SettingViewController::excNowNumBtnClicked() {
  auto alert = std::make_shared<UIAlertView>(
      "注销", "确认要退出当前账号吗？",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<SettingViewController>()), "取消",
      std::vector<std::string>{"确定"});
  alert->tag = kLogoutAlertTag;
  alert->show();
}

// Answers for both alerts. Cancel is ruled out first, so whatever follows counts as a
// confirmation, and an alert with another tag does nothing.
void SettingViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                          int64_t buttonIndex) {
  if (buttonIndex == alertView.cancelButtonIndex()) return;
  if (alertView.tag == kQuitAlertTag) {
    // The application ends through its termination: the delegate is told, then the program
    // closes the engine and the stores before it returns 0.
    UIApplication::sharedApplication()->terminate();
  } else if (alertView.tag == kLogoutAlertTag) {
    logout();
  }
}

void SettingViewController::logout() {
  std::shared_ptr<ProgressHUD> hud = GroupScreenTools::showWaiting(*view(), "正在注销...");
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device) return;
  auto self = std::weak_ptr<SettingViewController>(sharedAs<SettingViewController>());
  // The waiting overlay is held strongly and the screen weakly: if the screen is gone when the
  // answer comes, the overlay is still hidden and a successful logout still updates the shared
  // state.
  device->logout([self, hud](const ECError& error) {
    hud->hide(true);
    if (error.errorCode != 200) {
      // The engine stays signed in: the account is kept and the failure shown.
      if (auto screen = self.lock()) GroupScreenTools::showErrorToast(*screen->view(), error, false);
      return;
    }
    DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
    // The account and the login flag are cleared before the notification is posted, so observers
    // that read them already see the logged-out state.
    shared.setUserName(std::nullopt);
    shared.isLogin = false;
    ECError loggedOut;
    loggedOut.errorCode = kLoggedOutCode;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kConnected, loggedOut);
  });
}

void SettingViewController::returnClicked() {
  // Goes back to the root, passing over any screens between it and this one.
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void SettingViewController::rightBtnClicked() {
  auto profile = std::make_shared<PersonInfoViewController>();
  // Set ahead of the push, so the profile screen has it before it is shown.
  profile->isDisplayBack = true;
  if (auto navigation = navigationController()) navigation->pushViewController(profile, true);
}
