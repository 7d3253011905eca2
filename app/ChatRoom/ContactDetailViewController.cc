/*
 * Builds a contact's page from the data set beforehand and turns its two buttons into a chat or a
 * call. viewDidLoad hands over to prepareUI, which lays out the header and buttons and decides
 * whether calling is offered. The chat button rebuilds the navigation stack, while the call button
 * opens an action sheet whose chosen title selects the kind of call. The call methods ask the
 * installed IncomingCallScreens for a screen and pass the result, null included, to
 * presentCallScreen, where failures are logged.
 */
#include "app/ChatRoom/ContactDetailViewController.h"

#include "app/ChatRoom/CallScreen.h"
#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

constexpr CGFloat kTop = 64;  // below the navigation bar
constexpr CGFloat kHeaderWidth = 320;
constexpr CGFloat kHeaderHeight = 140;
constexpr CGFloat kButtonX = 20;
constexpr CGFloat kButtonWidth = 280;
constexpr CGFloat kButtonHeight = 45;
constexpr CGFloat kButtonGap = 20;
constexpr CGFloat kNameFontSize = 23;

// Both buttons share the x position, width and height, so the caller supplies just the top edge.
// The one-pixel red image is stretched over the button as its background.
std::shared_ptr<UIButton> redButton(CGFloat y, const char* title) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(kButtonX, y, kButtonWidth, kButtonHeight));
  button->setBackgroundImage(CommonTools::createImageWithColor(UIColor::redColor()),
                             UIControlStateNormal);
  button->setTitle(title, UIControlStateNormal);
  return button;
}

// The frame is in the coordinates of the view the label is added to. The clear background lets the
// header picture show through.
std::shared_ptr<UILabel> whiteLabel(CGRect frame, const std::string& text) {
  auto label = std::make_shared<UILabel>(frame);
  label->setText(text);
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  return label;
}

}  // namespace

void ContactDetailViewController::viewDidLoad() {
  view()->backgroundColor = UIColor::whiteColor();
  prepareUI();
}

void ContactDetailViewController::prepareUI() {
  // The button and bar item handlers capture this weak pointer. The screen owns its buttons, so a
  // strong capture would form a cycle and keep the screen alive after it is popped.
  auto self = std::weak_ptr<ContactDetailViewController>(
      sharedAs<ContactDetailViewController>());
  setTitle("联系人详情");
  // The original rendering mode keeps the picture's own colours; otherwise the bar would draw it
  // as a template in its tint colour.
  auto back = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("title_bar_back")->imageWithRenderingMode(
          UIImageRenderingModeAlwaysOriginal),
      UIBarButtonItemStylePlain, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->returnClicked();
      });
  navigationItem()->setLeftBarButtonItem(back);

  auto header = std::make_shared<UIImageView>(CGRectMake(0, kTop, kHeaderWidth, kHeaderHeight));
  header->image = UIImage::imageNamed("personal_center_bg");
  view()->addSubview(header);
  // Positions inside the header count from its own corner, so y = 40 here is 104 in the screen's
  // view.
  auto picture = std::make_shared<UIImageView>(CGRectMake(20, 40, 70, 70));
  picture->image = dict_.contact_imageKey;
  header->addSubview(picture);
  auto name = whiteLabel(CGRectMake(110, 46, 150, 30), dict_.contact_nameKey);
  name->font = UIFont::boldSystemFontOfSize(kNameFontSize);
  header->addSubview(name);
  header->addSubview(whiteLabel(CGRectMake(110, 75, 150, 30), dict_.contact_phoneKey));

  // The first button starts at 64 + 140 + 20 = 224 and the second at 224 + 45 + 20 = 289.
  const CGFloat imY = kTop + kHeaderHeight + kButtonGap;
  imButton_ = redButton(imY, "与TA沟通(IM)");
  imButton_->addTarget([self] {
    if (auto screen = self.lock()) screen->contactBtnClicked();
  }, UIControlEventTouchUpInside);
  view()->addSubview(imButton_);
  callButton_ = redButton(imY + kButtonHeight + kButtonGap, "与TA沟通(VoIP)");
  callButton_->addTarget([self] {
    if (auto screen = self.lock()) screen->voipCallBtnTouch();
  }, UIControlEventTouchUpInside);
  view()->addSubview(callButton_);

  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  // Hides calling for the user's own number and when the SDK has no VoIP. This is decided once
  // while the view loads, so a contact set later does not update it.
  callButton_->setHidden(shared.userName() == dict_.contact_phoneKey ||
                         !shared.isSDKSupportVoIP());
}

void ContactDetailViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Back from the chat leads to the first screen, not to this one.
void ContactDetailViewController::contactBtnClicked() {
  std::shared_ptr<UINavigationController> navigation = navigationController();
  // front() on an empty stack would be undefined behaviour, hence the second test.
  if (!navigation || navigation->viewControllers().empty()) return;
  auto chat = std::make_shared<ChatViewController>(dict_.contact_phoneKey);
  // Replaces the whole stack in one step: list, detail becomes list, chat. Everything between the
  // first screen and the chat is dropped, this screen included.
  navigation->setViewControllers({navigation->viewControllers().front(), chat}, true);
}

void ContactDetailViewController::voipCallBtnTouch() {
  // The sheet gets a weak pointer to its delegate, so a choice made after this screen is gone
  // cannot reach a destroyed object.
  auto sheet = std::make_shared<UIActionSheet>(
      kCallMenuTitle, std::weak_ptr<UIActionSheetDelegate>(sharedAs<ContactDetailViewController>()),
      "取消", std::nullopt,
      std::vector<std::string>{kVoiceCallTitle, kVideoCallTitle, kLandingCallTitle});
  sheet->showInView(view().get());
}

// Picks the action by the button's title, not its position, so the buttons can be reordered
// freely. The sheet is built from the same constants; a new entry needs a branch here too, as an
// unmatched title does nothing.
void ContactDetailViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet,
                                                                  int64_t buttonIndex) {
  if (buttonIndex == actionSheet.cancelButtonIndex()) return;
  const std::string chosen = actionSheet.buttonTitleAtIndex(buttonIndex);
  if (chosen == kVoiceCallTitle) {
    voipVoiceCall();
  } else if (chosen == kVideoCallTitle) {
    voipVideoCall();
  } else if (chosen == kLandingCallTitle) {
    voipLandingCall();
  }
}

void ContactDetailViewController::voipVoiceCall() {
  presentVoiceCall(IncomingCallScreens::kCallTypeVoip);
}

void ContactDetailViewController::voipLandingCall() {
  presentVoiceCall(IncomingCallScreens::kCallTypeLanding);
}

void ContactDetailViewController::voipCallBack() {
  presentVoiceCall(IncomingCallScreens::kCallTypeCallBack);
}

// Switches the loudspeaker on before the video screen is made. Without a device or VoIP manager
// that step is skipped and the screen is still requested.
void ContactDetailViewController::voipVideoCall() {
  if (std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
      device && device->VoIPManager) {
    (void)device->VoIPManager->enableLoudsSpeaker(true);
  }
  std::shared_ptr<IncomingCallScreens> screens = IncomingCallScreens::installed();
  presentCallScreen(screens ? screens->makeVideoViewController(
                                  dict_.contact_nameKey, dict_.contact_phoneKey,
                                  IncomingCallScreens::kVideoCallOutgoing, "")
                            : nullptr);
}

// The voice, landline and call-back variants differ in callType alone. The phone number is passed
// twice, as the second and the third argument.
void ContactDetailViewController::presentVoiceCall(int callType) {
  std::shared_ptr<IncomingCallScreens> screens = IncomingCallScreens::installed();
  presentCallScreen(screens ? screens->makeVoipCallController(dict_.contact_nameKey,
                                                              dict_.contact_phoneKey,
                                                              dict_.contact_phoneKey, callType)
                            : nullptr);
}

// Last step of every call method here. A null screen means that no maker is installed or that it
// returned none; a false result from CallScreen::present means the screen was not put up. Both are
// just logged, so callers do not learn of the failure.
void ContactDetailViewController::presentCallScreen(
    const std::shared_ptr<UIViewController>& screen) {
  if (!screen) {
    ChatRoomLog::log("no call screens: the call is not shown");
    return;
  }
  if (!CallScreen::present(*this, screen)) {
    ChatRoomLog::log("the call screen is not shown: another screen is presented");
  }
}
