/*
 * Collects the name and options of a new video conference and starts its creation in one of two
 * ways. loadView sets the options before buildForm draws controls that match them, and the control
 * handlers keep them current until createVideoConference reads them. When the creator is to join
 * at once, the conference screen is pushed and sends the creation request; otherwise the form
 * sends it and pops to backView on success. The opener has to set backView and keep that screen
 * alive, or a successful creation leaves the form open.
 */
#include "app/ChatRoom/MultiVideoConfNameViewController.h"

#include <optional>
#include <string>

#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/MeetingRoomForm.h"
#include "app/ChatRoom/MultiVideoConfViewController.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISegmentedControl.h"

namespace {

// Every other code in the answer to a creation is treated as a failure.
constexpr int64_t kSuccess = 200;

// The 4-inch screens (640 x 1136 pixels) give the form more height and less scrolling.
bool tallNarrowScreen() {
  // The bounds are in points, so they are multiplied by the scale: 320 x 568 at scale 2 gives 640
  // x 1136. The match is exact, and any other size gets the shorter form.
  std::shared_ptr<UIScreen> screen = UIScreen::mainScreen();
  const CGSize size = screen->bounds().size;
  return size.width * screen->scale() == 640 && size.height * screen->scale() == 1136;
}

}  // namespace

void MultiVideoConfNameViewController::loadView() {
  // These values must agree with what buildForm draws: the first segment of both choices and two
  // ticked boxes. The handlers run only on a change, so a mismatch would be sent without the user
  // seeing it.
  iVoiceMod = 1;
  bAutoDelete = true;
  isAutoClose = true;
  isAutoJoin = true;
  setTitle("创建视频会议房间");
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  root->backgroundColor = UIColor::grayColor();
  // buildForm adds its controls to view(), so the root view has to be in place before it runs.
  setView(root);
  // Keeps the content from extending under the navigation bar, where the top of the form would be
  // covered.
  edgesForExtendedLayout = UIRectEdgeNone;
  // The screen owns its navigation item and thereby this button, so a strong reference in the
  // action would keep the screen alive forever.
  auto self =
      std::weak_ptr<MultiVideoConfNameViewController>(sharedAs<MultiVideoConfNameViewController>());
  navigationItem()->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("videoConf03")
          ->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal),
      UIBarButtonItemStyleDone, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->popBack();
      }));
  buildForm();
}

void MultiVideoConfNameViewController::buildForm() {
  auto self =
      std::weak_ptr<MultiVideoConfNameViewController>(sharedAs<MultiVideoConfNameViewController>());
  const bool tall = tallNarrowScreen();
  // The button at the bottom ends at 230 + 44 = 274 points. It fits into the 280 of a tall screen,
  // while 240 shows only its top 10 points and the rest must be scrolled to. The content heights
  // leave 40 and 120 points of scrolling.
  myScrollView = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, tall ? 280 : 240));
  myScrollView->backgroundColor = UIColor::clearColor();
  myScrollView->showsVerticalScrollIndicator = false;
  myScrollView->showsHorizontalScrollIndicator = false;
  myScrollView->bounces = false;
  myScrollView->scrollsToTop = false;
  myScrollView->contentSize = CGSizeMake(320, tall ? 320 : 360);
  // A tap on the form outside the text field puts the keyboard away.
  myScrollView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
    if (auto screen = self.lock()) screen->keyboardHide();
  }));
  view()->addSubview(myScrollView);

  auto label = std::make_shared<UILabel>(CGRectMake(11, 5, 200, 18));
  label->setText("房间名称:");
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  myScrollView->addSubview(label);
  RoomScreenTools::addPicture(*myScrollView, "videoConfPortrait.png", 33, 52);
  nameTextField = std::make_shared<UITextField>(CGRectMake(55, 30, 254, 44));
  nameTextField->placeholder = "请输入房间名称";
  nameTextField->textColor = UIColor::whiteColor();
  nameTextField->background = UIImage::imageNamed("videoConfInput.png");
  nameTextField->keyboardAppearance = UIKeyboardAppearanceDark;
  nameTextField->clearButtonMode = UITextFieldViewModeWhileEditing;
  // As the field's delegate the form swaps the background picture when editing begins and ends.
  nameTextField->setDelegate(sharedAs<MultiVideoConfNameViewController>());
  myScrollView->addSubview(nameTextField);

  // One handler serves both segmented controls; segmentAction finds out from the sender which
  // choice was changed.
  MeetingRoomForm::addChoices(*myScrollView, 80, UIColor::whiteColor(), /*voiceSegment=*/0,
                              /*typeSegment=*/0, UIColor::whiteColor(),
                              [self](UISegmentedControl& sender) {
                                if (auto screen = self.lock()) screen->segmentAction(sender);
                              });
  autoCloseButton_ = MeetingRoomForm::addCheckButton(
      *myScrollView, CGRectMake(0, 160, 294, 30), /*on=*/true, "创建人退出时自动解散(单击选择)",
      UIColor::whiteColor(), [self](UIButton& sender) {
        if (auto screen = self.lock()) screen->btnChooseIsAutoClose(sender);
      });
  autoJoinButton_ = MeetingRoomForm::addCheckButton(
      *myScrollView, CGRectMake(0, 195, 276, 30), /*on=*/true, "创建后自动加入会议(单击选择)",
      UIColor::whiteColor(), [self](UIButton& sender) {
        if (auto screen = self.lock()) screen->btnChooseIsAutoJoin(sender);
      });

  createButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  createButton_->setFrame(CGRectMake(11, 230, 298, 44));
  createButton_->setImage(UIImage::imageNamed("videoConfCreate2.png"), UIControlStateNormal);
  createButton_->setImage(UIImage::imageNamed("videoConfCreate2_on.png"),
                          UIControlStateHighlighted);
  createButton_->addTarget(
      [self] {
        if (auto screen = self.lock()) screen->createVideoConference();
      },
      UIControlEventTouchUpInside);
  myScrollView->addSubview(createButton_);
}

// The overlay goes first, while the form is still on screen. A pending creation is not cancelled,
// so its answer can still arrive after the pop.
void MultiVideoConfNameViewController::popBack() {
  closeProgress();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void MultiVideoConfNameViewController::keyboardHide() {
  view()->endEditing(true);
  if (auto navigation = navigationController()) navigation->navigationBar()->endEditing(true);
  myScrollView->endEditing(true);
}

// A control fills in just the choice it stands for, so the other option keeps its value. The third
// voice segment, for example, sets iVoiceMod to 3 and leaves bAutoDelete alone.
void MultiVideoConfNameViewController::segmentAction(UISegmentedControl& control) {
  nameTextField->resignFirstResponder();
  const MeetingRoomForm::Choice choice = MeetingRoomForm::choiceOf(control);
  if (choice.voiceMod) iVoiceMod = *choice.voiceMod;
  if (choice.autoDelete) bAutoDelete = *choice.autoDelete;
}

// toggle flips the button and returns its new state, so the stored option follows the tick: the
// first tap turns true into false.
void MultiVideoConfNameViewController::btnChooseIsAutoClose(UIButton& button) {
  nameTextField->resignFirstResponder();
  isAutoClose = MeetingRoomForm::toggle(button);
}

void MultiVideoConfNameViewController::btnChooseIsAutoJoin(UIButton& button) {
  nameTextField->resignFirstResponder();
  isAutoJoin = MeetingRoomForm::toggle(button);
}

void MultiVideoConfNameViewController::textFieldDidBeginEditing(UITextField& textField) {
  textField.background = UIImage::imageNamed("videoConfInput_on.png");
}

void MultiVideoConfNameViewController::textFieldDidEndEditing(UITextField& textField) {
  textField.background = UIImage::imageNamed("videoConfInput.png");
}

void MultiVideoConfNameViewController::closeProgress() {
  if (view()) GroupScreenTools::hideAllOverlays(*view(), true);
}

void MultiVideoConfNameViewController::createVideoConference() {
  nameTextField->resignFirstResponder();
  const std::string name = nameTextField->text();
  // checkName puts its own notice on the view, so a refused name, such as an empty one, ends here
  // without a request.
  if (!MeetingRoomForm::checkName(*view(), name)) return;
  if (isAutoJoin) {
    auto conference = std::make_shared<MultiVideoConfViewController>();
    conference->navigationItem()->hidesBackButton = true;
    // No room exists yet, so the conference starts without an identifier and has to create one.
    conference->curVideoConfId.reset();
    conference->Confname = name;
    // Passing on the form's own target lets the conference return past the form.
    conference->backView = backView;
    conference->isCreator = true;
    conference->isAutoClose = isAutoClose;
    if (auto navigation = navigationController()) navigation->pushViewController(conference, true);
    // A push does not guarantee that the view is loaded at once, so it is loaded here before the
    // creation starts to work with the screen.
    conference->loadViewIfNeeded();
    conference->createMultiVideoWithAutoClose(isAutoClose, /*isPresenter=*/false, iVoiceMod,
                                              bAutoDelete, isAutoJoin);
    return;
  }
  // The parameters come from the conference screen's own builder. autoJoin is false because this
  // branch creates the room without entering it.
  auto params =
      MultiVideoConfViewController::conferenceParams(name, isAutoClose,
                                                     /*autoJoin=*/false, bAutoDelete, iVoiceMod);
  RoomScreenTools::showBusy(*view());
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  // The failure notice uses the screen the request holds; the rest skips a screen that is gone.
  auto self = sharedAs<MultiVideoConfNameViewController>();
  auto weak = std::weak_ptr<MultiVideoConfNameViewController>(self);
  manager->createMultMeetingByType(
      params, [self, weak](const ECError& error, const std::optional<std::string>&) {
        // All overlays are hidden before the result is looked at; in the opposite order the
        // failure notice would be removed together with the busy overlay.
        if (auto screen = weak.lock()) screen->closeProgress();
        if (error.errorCode != kSuccess) {
          RoomScreenTools::showToast(*self->view(), "创建会议失败");
          return;
        }
        auto screen = weak.lock();
        // Popping to backView also removes screens opened above the form. If the form was popped
        // while waiting, it has no navigation controller any more, and a late success moves
        // nothing.
        auto back = screen ? screen->backView.lock() : nullptr;
        auto navigation = screen ? screen->navigationController() : nullptr;
        if (back && navigation) navigation->popToViewController(back.get(), true);
      });
}
