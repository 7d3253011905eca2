/*
 * Builds the room creation form in code and turns its state into a single creation request. The
 * name and password stay in their fields until the button is tapped, while the segments and check
 * buttons copy their choices into members as they change; createCharRoom then reads both. With
 * isAutoJoin set it pushes a room screen and hands the values over, otherwise it asks the meeting
 * manager itself and waits for the answer. loadView has to run first, since the handlers work on
 * the fields and view it makes.
 */
#include "app/ChatRoom/RoomNameViewController.h"

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/MeetingRoomForm.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISegmentedControl.h"

namespace {

constexpr int64_t kVoiceRoomType = 1;
// Compared with the errorCode of the creation answer; any other value counts as a failure.
constexpr int64_t kSuccess = 200;
// Both limits count UTF-16 units, not characters: an emoji outside the basic plane uses two of the
// eight.
constexpr size_t kPasswordUnits = 8;
constexpr size_t kNameUnits = 50;

std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

// One delegate serves both fields, so `tag` is what later tells which length limit applies.
std::shared_ptr<UITextField> makeField(CGRect frame, const std::string& placeholder, int64_t tag) {
  auto field = std::make_shared<UITextField>(frame);
  field->placeholder = placeholder;
  field->backgroundColor = UIColor::whiteColor();
  field->tag = tag;
  return field;
}

}  // namespace

void RoomNameViewController::loadView() {
  // These values must agree with the initial look given to the controls below: voice segment 1
  // goes with mode 2, type segment 0 with automatic deletion, and the check buttons start on and
  // off. Change one side alone and an untouched form would send something other than it shows.
  iVoiceMod = 2;
  bAutoDelete = 1;
  isAutoClose = true;
  isAutoJoin = false;
  square = kSquare;
  setTitle("创建房间");
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  root->backgroundColor = UIColor(0.93, 0.93, 0.93, 1);
  setView(root);
  edgesForExtendedLayout = UIRectEdgeNone;
  // The closures below are kept by controls inside this screen's own view, so a shared pointer in
  // them would form a cycle and the screen would never be freed. Each locks the weak pointer and
  // does nothing once the screen is gone.
  auto self = std::weak_ptr<RoomNameViewController>(sharedAs<RoomNameViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));

  const double width = root->bounds().size.width;
  myScrollView = std::make_shared<UIScrollView>(CGRectMake(0, 0, width, 344));
  myScrollView->showsVerticalScrollIndicator = false;
  myScrollView->showsHorizontalScrollIndicator = false;
  myScrollView->bounces = false;
  myScrollView->scrollsToTop = false;
  // The content is lower than the 344-point frame and the last control ends at 240 + 38 = 278, so
  // with bouncing off the form doesn't move vertically.
  myScrollView->contentSize = CGSizeMake(width, 310);
  root->addSubview(myScrollView);

  addLabel("房间名称", CGRectMake(10, 8, 80, 20));
  nameTextField = makeField(CGRectMake(90, 3, 210, 35), "请输入房间名", kNameFieldTag);
  nameTextField->setDelegate(sharedAs<RoomNameViewController>());
  myScrollView->addSubview(nameTextField);
  addLabel("房间密码", CGRectMake(10, 55, 80, 20));
  pwdTextField =
      makeField(CGRectMake(90, 50, 210, 35), "请输入1-8位密码（可选）", kPasswordFieldTag);
  pwdTextField->secureTextEntry = true;
  pwdTextField->setDelegate(sharedAs<RoomNameViewController>());
  myScrollView->addSubview(pwdTextField);

  // Both segmented controls report to one handler, which learns from the control itself which
  // choice changed.
  MeetingRoomForm::addChoices(*myScrollView, 90, UIColor::grayColor(), /*voiceSegment=*/1,
                              /*typeSegment=*/0, std::nullopt, [self](UISegmentedControl& sender) {
                                if (auto screen = self.lock()) screen->segmentAction(sender);
                              });
  autoCloseButton_ = MeetingRoomForm::addCheckButton(
      *myScrollView, CGRectMake(0, 170, 290, 30), /*on=*/true, "创建人退出时自动解散(单击选择)",
      UIColor::grayColor(), [self](UIButton& sender) {
        if (auto screen = self.lock()) screen->btnChooseIsAutoClose(sender);
      });
  autoJoinButton_ = MeetingRoomForm::addCheckButton(
      *myScrollView, CGRectMake(0, 205, 272, 30), /*on=*/false, "创建后自动加入会议(单击选择)",
      UIColor::grayColor(), [self](UIButton& sender) {
        if (auto screen = self.lock()) screen->btnChooseIsAutoJoin(sender);
      });

  createButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  createButton_->setFrame(CGRectMake(82, 240, 136, 38));
  createButton_->setTitle(std::string("创建"), UIControlStateNormal);
  createButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  createButton_->setBackgroundImage(UIImage::imageNamed("button03_off.png"), UIControlStateNormal);
  createButton_->setBackgroundImage(UIImage::imageNamed("button03_on.png"),
                                    UIControlStateHighlighted);
  createButton_->addTarget(
      [self] {
        if (auto screen = self.lock()) screen->createCharRoom();
      },
      UIControlEventTouchUpInside);
  myScrollView->addSubview(createButton_);
}

void RoomNameViewController::addLabel(const std::string& text, CGRect frame) {
  auto label = std::make_shared<UILabel>(frame);
  label->setText(text);
  label->textColor = UIColor::grayColor();
  myScrollView->addSubview(label);
}

void RoomNameViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  // There is one first responder at a time, so the later call wins and the cursor ends up in the
  // name field. Swapping the two lines would start the user in the password.
  pwdTextField->becomeFirstResponder();
  nameTextField->becomeFirstResponder();
}

void RoomNameViewController::touchesBegan(const std::vector<std::shared_ptr<UITouch>>&, UIEvent*) {
  view()->endEditing(true);
}

void RoomNameViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

bool RoomNameViewController::textFieldShouldChangeCharactersInRange(
    UITextField& textField, NSRange range, const std::string& replacement) {
  // A field without the password tag falls under the name's limit.
  const size_t limit = textField.tag == kPasswordFieldTag ? kPasswordUnits : kNameUnits;
  // The delegate is asked before the edit happens, so text() is still the old text and the
  // resulting length has to be worked out from the range and the replacement. Text set from code
  // doesn't pass through here.
  return RoomScreenTools::acceptsEdit(textField.text(), range.location, range.length, replacement,
                                      limit);
}

void RoomNameViewController::segmentAction(UISegmentedControl& control) {
  view()->endEditing(true);
  const MeetingRoomForm::Choice choice = MeetingRoomForm::choiceOf(control);
  // An absent part leaves its member as it was, so changing one control doesn't reset the choice
  // made in the other.
  if (choice.voiceMod) iVoiceMod = *choice.voiceMod;
  if (choice.autoDelete) bAutoDelete = *choice.autoDelete ? 1 : 0;
}

void RoomNameViewController::btnChooseIsAutoClose(UIButton& button) {
  // toggle flips the button and returns its new state, so the flag follows what the user sees
  // instead of being flipped separately.
  isAutoClose = MeetingRoomForm::toggle(button);
}

void RoomNameViewController::btnChooseIsAutoJoin(UIButton& button) {
  view()->endEditing(true);
  isAutoJoin = MeetingRoomForm::toggle(button);
}

void RoomNameViewController::createCharRoom() {
  const std::string name = nameTextField->text();
  // checkName tells the user about a refused name itself; leaving here means nothing has been
  // pushed or sent yet.
  if (!MeetingRoomForm::checkName(*view(), name)) return;
  // Exactly one side creates the room: this branch leaves the request to the pushed screen and
  // returns before the form's own request below. Without that return the room would be created
  // twice.
  if (isAutoJoin) {
    auto room = std::make_shared<ChatRoomViewController>();
    room->navigationItem()->hidesBackButton = true;
    room->curChatroomId.reset();
    room->roomname = name;
    room->backView = backView;
    room->isCreator = true;
    if (auto navigation = navigationController()) navigation->pushViewController(room, true);
    // Pushing need not load the view at once. Loading it here ensures that the creation call finds
    // the screen's view built.
    room->loadViewIfNeeded();
    room->createChatroomWithChatroomName(name, pwdTextField->text(), square, "", isAutoClose,
                                         iVoiceMod, bAutoDelete != 0, isAutoJoin);
    return;
  }
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingType = kVoiceRoomType;
  params->meetingName = name;
  // The password is optional; an empty field is sent as an empty string.
  params->meetingPwd = pwdTextField->text();
  params->square = square;
  params->autoClose = isAutoClose;
  params->autoDelete = bAutoDelete != 0;
  params->voiceMod = iVoiceMod;
  params->autoJoin = isAutoJoin;
  RoomScreenTools::showBusy(*view());
  auto manager = meetingManager();
  if (!manager) return;
  // The callback holds the form strongly, so the form lives until the manager drops the callback,
  // even if the user has left it. The view is held weakly, and hideBusy accepts the null pointer
  // of a view that is gone.
  auto self = sharedAs<RoomNameViewController>();
  std::weak_ptr<UIView> shown = view();
  manager->createMultMeetingByType(
      params, [self, shown](const ECError& error, const std::optional<std::string>&) {
        RoomScreenTools::hideBusy(shown.lock());
        if (error.errorCode == kSuccess) {
          self->returnClicked();
        } else {
          // The form stays open with its text untouched, so the user can try again without
          // retyping.
          RoomScreenTools::showToast(*self->view(), "创建会议失败");
        }
      });
}
