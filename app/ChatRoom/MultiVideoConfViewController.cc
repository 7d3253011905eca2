/*
 * Builds the video conference screen and runs its stay in a room: entering, camera and microphone,
 * invitations and leaving. The constructor turns on the loudspeaker and picks a camera, loadView
 * lays out tiles and buttons, and viewWillAppear gives the engine the own tile and starts
 * listening for notices. Creating and joining both end in inRoom, which stores the room number and
 * queries the members; membersListed then offers each one to the tiles. Leaving runs through
 * exitVideoConf to backToView, which sets left_, the flag that late answers and video requests
 * check before they act.
 */
#include "app/ChatRoom/MultiVideoConfViewController.h"

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/MultiVideoView.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/CameraDeviceInfo.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECVoIPAccount.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr int64_t kVideoConfType = 2;
constexpr int64_t kSuccess = 200;
constexpr int64_t kSquare = 5;
constexpr double kTipsCycle = 0.5;
// One pass over the two banner images takes 0.5 seconds and six passes are made, so the banner
// blinks for 3 seconds and then stops on its own.
constexpr int64_t kTipsCycles = 6;

// Tile geometry: everything follows the large tile's place and sides.
constexpr double kX0 = 11;
constexpr double kY0 = 33;
// Equal to two small tiles and the gap between them, 92 + 11 + 92 = 195, so the two tiles stacked
// on the right end level with the large one. Change one of the three sizes and the others must
// follow.
constexpr double kLarge = 195;
constexpr double kSmall = 92;
// Also the outer margin: a row takes 11 + 195 + 11 + 92 = 309 points and leaves 11 free on a width
// of 320. The three small tiles below span 3 * 92 + 2 * 11 = 298, the same width as the leave bar.
constexpr double kGap = 11;

constexpr int64_t kDefaultFps = 12;

// An absent list counts as zero cameras. The result is signed so that "count - 1" gives -1 for no
// cameras instead of wrapping round to a huge number.
int64_t cameraCount(const std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>>& cameras) {
  return cameras ? int64_t(cameras->size()) : 0;
}

// "%@" filled with an optional text, as the formatter writes none.
std::string filled(const std::string& before, const std::optional<std::string>& value,
                   const std::string& after) {
  // With no value, filled("正在", none, "会议") gives "正在(null)会议".
  return before + value.value_or("(null)") + after;
}

}  // namespace

MultiVideoConfViewController::MultiVideoConfViewController() {
  controllerSpeak(true);
  isCreatorExit = false;
  if (auto voip = RoomScreenTools::voipManager()) cameraInfoArr = voip->getCameraInfo();
  membersArray.clear();
  // The list must be read before this line. Three cameras give index 2; no engine, no list or an
  // empty list gives -1, and then nothing is selected.
  curCameraIndex = cameraCount(cameraInfoArr) - 1;
  if (curCameraIndex >= 0) selectCamera((*cameraInfoArr)[size_t(curCameraIndex)]->index);
}

// The drop-down menu hangs on the window, not in this screen's view, so it would outlive the
// screen if it were not taken down here. The observer is registered under the raw pointer and has
// to go before the object does.
MultiVideoConfViewController::~MultiVideoConfViewController() {
  if (menuView) menuView->removeFromSuperview();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string MultiVideoConfViewController::ownAccount() const {
  return DemoGlobalClass::sharedInstance().userName().value_or("");
}

// Name and kind must both match: a member called by phone whose number equals the user's account
// is treated as somebody else.
bool MultiVideoConfViewController::isOwn(const ECVoIPAccount& account) const {
  return account.account.value_or("") == ownAccount() && account.isVoIP;
}

std::shared_ptr<ECCreateMeetingParams> MultiVideoConfViewController::conferenceParams(
    const std::string& name, bool autoClose, bool autoJoin, bool autoDelete, int64_t voiceMod) {
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingName = name;
  params->meetingPwd = "";
  params->meetingType = kVideoConfType;
  params->square = kSquare;
  params->autoClose = autoClose;
  params->autoJoin = autoJoin;
  params->autoDelete = autoDelete;
  params->voiceMod = voiceMod;
  params->keywords = "";
  return params;
}

std::string MultiVideoConfViewController::shortName(const std::string& account) {
  return RoomScreenTools::lastCharacters(account, 4);
}

// --- Build.

void MultiVideoConfViewController::loadView() {
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  root->backgroundColor = UIColor::grayColor();
  setView(root);
  // Keeps the content from running under the navigation bar, so that the tiles' y coordinates
  // count from the bar's lower edge.
  edgesForExtendedLayout = UIRectEdgeNone;
  setTitle(Confname);
  navigationItem()->title = Confname;
  // The screen owns its navigation item and the item owns the button handlers. A strong pointer in
  // a handler would close that circle and the screen would never be destroyed.
  auto self = std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
  navigationItem()->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("videoConf03")
          ->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal),
      UIBarButtonItemStyleDone, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->exitAlert();
      }));
  // Read only while the view is being built, like Confname for the title, so both must be set
  // before the view first loads. Setting isCreator later adds no button here.
  if (isCreator) {
    auto manage = std::make_shared<UIBarButtonItem>("管理", UIBarButtonItemStyleDone,
                                                    [self](UIBarButtonItem&) {
                                                      if (auto screen = self.lock())
                                                        screen->management();
                                                    });
    manage->tintColor = UIColor::whiteColor();
    navigationItem()->setRightBarButtonItem(manage);
  }
  createTitleUI();
  createVideoUI();
  // Needs createVideoUI to have run, since it measures from the bottom row of tiles: 239 + 92 + 20
  // = 351.
  const double buttonTop = view4->frame().origin.y + view4->frame().size.height + 20;
  cameraButton_ =
      createButtonWithRect(CGRectMake(34, buttonTop, 44, 44), kCameraButtonTag, "videoConf05");
  micButton_ =
      createButtonWithRect(CGRectMake(136, buttonTop, 44, 44), kMicButtonTag, "videoConf07");
  const double height = UIScreen::mainScreen()->bounds().size.height;
  leaveBar_ =
      createButtonWithRect(CGRectMake(11, height - 132, 298, 44), kLeaveBarTag, "videoConf58");
}

void MultiVideoConfViewController::createTitleUI() {
  pointImg = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, 22));
  pointImg->image = UIImage::imageNamed("video_Tips.png");
  // The images are only prepared here. The blinking starts when restartTips calls startAnimating;
  // until then the still image shows.
  pointImg->animationImages = {UIImage::imageNamed("video_Tips.png"),
                               UIImage::imageNamed("video_new_tips.png")};
  pointImg->animationDuration = kTipsCycle;
  pointImg->animationRepeatCount = kTipsCycles;
  view()->addSubview(pointImg);
  // Added after the banner image and therefore drawn over it; the clear background lets the banner
  // show through behind the text.
  statusView = std::make_shared<UILabel>(CGRectMake(11, 0, 265, 22));
  statusView->textColor = UIColor::whiteColor();
  statusView->font = UIFont::systemFontOfSize(13);
  statusView->backgroundColor = UIColor::clearColor();
  statusView->setText("正在加入会议...");
  view()->addSubview(statusView);
}

void MultiVideoConfViewController::createVideoUI() {
  const std::weak_ptr<VideoViewDelegate> delegate = sharedAs<MultiVideoConfViewController>();
  // The tag given here is the tile's identity: tileWithTag maps it back, and the loops over tiles
  // count from one tag to the next. The tags must therefore stay consecutive, with the own tile
  // just before the first member tile.
  const auto tile = [&](CGRect frame, int64_t tag) {
    auto made = std::make_shared<MultiVideoView>(frame);
    made->tag = tag;
    made->myDelegate = delegate;
    view()->addSubview(made);
    return made;
  };
  // The column right of the large tile starts at 11 + 195 + 11 = 217, and the row below it at 33 +
  // 195 + 11 = 239.
  const double right = kX0 + kLarge + kGap;
  const double bottom = kY0 + kLarge + kGap;
  // Added first, so it lies beneath the other tiles. An enlarged tile takes over this frame and
  // must cover it.
  mainView = tile(CGRectMake(kX0, kY0, kLarge, kLarge), kMainViewTag);
  mainView->voipLabel->setText("");
  mainView->icon->setHidden(true);
  // The own tile is marked as showing video from the start, because its picture comes from the
  // local camera and needs no request to another member.
  view1 = tile(CGRectMake(right, kY0, kSmall, kSmall), kOwnTileTag);
  view1->videoLabel->setText("");
  view1->isDisplayVideo = true;
  view2 = tile(CGRectMake(right, kY0 + kSmall + kGap, kSmall, kSmall), kFirstMemberTileTag);
  view3 = tile(CGRectMake(kX0, bottom, kSmall, kSmall), kFirstMemberTileTag + 1);
  view4 = tile(CGRectMake(kX0 + kSmall + kGap, bottom, kSmall, kSmall), kFirstMemberTileTag + 2);
  // Its left edge is 11 + 2 * (92 + 11) = 217, the same as the right-hand column, so it stands
  // directly under view2.
  view5 = tile(CGRectMake(kX0 + 2 * (kSmall + kGap), bottom, kSmall, kSmall), kLastMemberTileTag);
}

// One image name yields both pictures: "videoConf05" loads "videoConf05.png" for the normal state
// and "videoConf05_on.png" for the selected one. The tag decides which action is connected; a tag
// outside the three button tags gives a button that does nothing when tapped.
std::shared_ptr<UIButton> MultiVideoConfViewController::createButtonWithRect(
    CGRect frame, int64_t tag, const std::string& imageName) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->tag = tag;
  button->setImage(UIImage::imageNamed(imageName + ".png"), UIControlStateNormal);
  button->setImage(UIImage::imageNamed(imageName + "_on.png"), UIControlStateSelected);
  auto self = std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
  // The button is kept by the screen, so the handler holds the screen weakly. The cast to UIButton
  // is valid because the handler is attached only to the button made above.
  const auto connect = [&](std::function<void(MultiVideoConfViewController&, UIButton&)> act) {
    button->addTarget(
        [self, act](UIControl& sender) {
          if (auto screen = self.lock()) act(*screen, static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
  };
  if (tag == kCameraButtonTag) {
    connect(
        [](MultiVideoConfViewController& screen, UIButton& sender) { screen.changeCam(&sender); });
  } else if (tag == kMicButtonTag) {
    connect(
        [](MultiVideoConfViewController& screen, UIButton& sender) { screen.muteMic(&sender); });
  } else if (tag == kLeaveBarTag) {
    connect([](MultiVideoConfViewController& screen, UIButton&) { screen.exitAlert(); });
  }
  view()->addSubview(button);
  return button;
}

// Before loadView the tile pointers are still null, so even a valid tag yields null then. The
// loops in the member code use the result without a check and therefore need the view to be built
// first.
std::shared_ptr<MultiVideoView> MultiVideoConfViewController::tileWithTag(int64_t tag) const {
  switch (tag) {
    case kMainViewTag:
      return mainView;
    case kOwnTileTag:
      return view1;
    case kFirstMemberTileTag:
      return view2;
    case kFirstMemberTileTag + 1:
      return view3;
    case kFirstMemberTileTag + 2:
      return view4;
    case kLastMemberTileTag:
      return view5;
    default:
      return nullptr;
  }
}

void MultiVideoConfViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Hands over view1's inner view for the own picture. Members' pictures get their views one at a
  // time, with each request in requestVideo.
  if (auto voip = RoomScreenTools::voipManager())
    (void)voip->setVideoView(nullptr, view1->bgView.get());
  // Keeps the device from dimming and locking during a conference, when the user may not touch the
  // screen for long. The setting holds for the whole application, so viewWillDisappear has to undo
  // it.
  UIApplication::sharedApplication()->idleTimerDisabled = true;
  // Renewed, not added again: a screen shown twice still hears each notice once.
  auto self = std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
  platform::NotificationCenter::defaultCenter().renewObserver(
      this, {DeviceDelegateHelper::kReceiveMultiVideoMeetingMsg}, [self](std::string_view) {
        return [self](const platform::Notification& notification) {
          if (auto screen = self.lock()) screen->receiveMultiVideoMeetingMsg(notification);
        };
      });
}

// The notice observer stays registered here: a screen that is merely covered still has to follow
// its conference. Only backToView and the destructor remove it.
void MultiVideoConfViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  UIApplication::sharedApplication()->idleTimerDisabled = false;
}

// --- Create, join and the member list.

void MultiVideoConfViewController::createMultiVideoWithAutoClose(bool autoClose,
                                                                 bool /*isPresenter*/,
                                                                 int64_t voiceMod, bool autoDelete,
                                                                 bool isAutoJoin) {
  auto params = conferenceParams(Confname, autoClose, isAutoJoin, autoDelete, voiceMod);
  RoomScreenTools::showBusy(*view());
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  // The answer holds the screen: it updates it even after the user left.
  auto self = sharedAs<MultiVideoConfViewController>();
  manager->createMultMeetingByType(
      params, [self, autoClose, autoDelete](const ECError& error,
                                            const std::optional<std::string>& number) {
        // The busy overlay goes first. closeProgress hides the overlays on this view, so calling
        // it after showErrorToast would take the error text away as well.
        self->closeProgress();
        if (error.errorCode != kSuccess) {
          self->showErrorToast(error);
          return;
        }
        // Stored only once the room exists. leaveConfirmed needs both flags to decide whether the
        // creator dismisses the room or just leaves it; for a room that was joined they keep their
        // default, false.
        self->isAutoClose = autoClose;
        self->isAutoDelete = autoDelete;
        self->inRoom(number);
      });
}

void MultiVideoConfViewController::joinInVideoConf() {
  statusView->setText("连接中，请稍后....");
  RoomScreenTools::showBusy(*view());
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  // The answer keeps the screen alive. If the user goes back before it arrives, inRoom must still
  // run to leave the conference just entered; with a weak pointer the screen could be gone and the
  // user would stay in it unseen.
  auto self = sharedAs<MultiVideoConfViewController>();
  manager->joinMeeting(curVideoConfId.value_or(""), kVideoConfType, "",
                       [self](const ECError& error, const std::optional<std::string>& number) {
                         self->closeProgress();
                         if (error.errorCode != kSuccess) {
                           self->showErrorToast(error);
                           return;
                         }
                         self->inRoom(number);
                       });
}

void MultiVideoConfViewController::inRoom(const std::optional<std::string>& meetingNumber) {
  // From here on notices can be matched to this room; receiveMultiVideoMeetingMsg drops those that
  // arrive while no number is known. The number in the answer replaces the one the join was made
  // with.
  curVideoConfId = meetingNumber;
  statusView->setText(filled("正在", curVideoConfId, "会议"));
  if (left_) {
    // In the conference after the user left the screen: nobody sees it, so leave it again.
    if (auto manager = RoomScreenTools::meetingManager()) (void)manager->exitMeeting();
    return;
  }
  // Without a usable number there is nothing to query, so the tiles stay as they are.
  if (curVideoConfId && !curVideoConfId->empty()) queryMemberInVideoMeeting();
}

void MultiVideoConfViewController::queryMemberInVideoMeeting() {
  RoomScreenTools::showBusy(*view());
  auto manager = RoomScreenTools::meetingManager();
  if (!manager || !curVideoConfId) return;
  auto self = sharedAs<MultiVideoConfViewController>();
  manager->queryMeetingMembersByMeetingType(
      kVideoConfType, *curVideoConfId,
      [self](const ECError& error,
             const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members) {
        self->closeProgress();
        if (error.errorCode != kSuccess) {
          self->showErrorToast(error);
          return;
        }
        std::vector<std::shared_ptr<ECMultiVideoMeetingMember>> listed;
        for (const auto& member :
             members.value_or(std::vector<std::shared_ptr<ECMeetingMember>>{})) {
          // The query answers with the base type. Entries that are not video members, and null
          // ones, are dropped here, so the code after this can rely on videoState and videoSource.
          if (auto video = std::dynamic_pointer_cast<ECMultiVideoMeetingMember>(member)) {
            listed.push_back(video);
          }
        }
        self->membersListed(error, listed);
      });
}

void MultiVideoConfViewController::membersListed(
    const ECError&, const std::vector<std::shared_ptr<ECMultiVideoMeetingMember>>& members) {
  // The new list replaces the old one, but the tiles are not cleared: addMemberToView recognises
  // members who already have a tile and leaves them there.
  membersArray = members;
  const std::string own = ownAccount();
  std::shared_ptr<ECMultiVideoMeetingMember> ownMember;
  const std::vector<std::shared_ptr<ECMultiVideoMeetingMember>> snapshot = membersArray;
  for (const auto& member : snapshot) {
    if (member->voipAccount && member->voipAccount->account.value_or("") == own) {
      // This decides whether the own tile's sheet offers to publish the video or to stop
      // publishing it.
      myVideoState = member->videoState;
      ownMember = member;
    }
    addMemberToView(member);
  }
  if (!ownMember) return;
  // Moves the user to the front and keeps the others in order: [A, own, B] becomes [own, A, B]. A
  // list without the user stays as it came.
  std::erase(membersArray, ownMember);
  membersArray.insert(membersArray.begin(), ownMember);
}

// --- Loudspeaker, camera and microphone.

void MultiVideoConfViewController::controllerSpeak(bool on) {
  if (auto voip = RoomScreenTools::voipManager()) (void)voip->enableLoudsSpeaker(on);
}

int64_t MultiVideoConfViewController::selectCamera(int64_t position) {
  // An absent list has a count of 0, so this one test also keeps the list from being dereferenced
  // when there is none.
  if (position < 0 || position >= cameraCount(cameraInfoArr)) return -1;
  const platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  int64_t fps = defaults.integerForKey(kCameraFpsKey);
  // A stored rate of 0, which is also what a setting never saved reads as, is replaced by the
  // default of 12.
  if (fps == 0) fps = kDefaultFps;
  int64_t capability = defaults.integerForKey(kCameraResolutionKey);
  const std::shared_ptr<CameraDeviceInfo>& camera = (*cameraInfoArr)[size_t(position)];
  const int64_t capabilities =
      camera && camera->capabilityArray ? int64_t(camera->capabilityArray->size()) : 0;
  // The stored resolution is a position in a camera's capability list, and cameras can have lists
  // of different length. A stored 4 on a camera with three entries falls back to 0, as does a
  // camera with no list.
  if (capability < 0 || capability >= capabilities) capability = 0;
  auto voip = RoomScreenTools::voipManager();
  return voip ? voip->selectCamera(position, capability, fps, /*rotate=*/0) : -1;
}

void MultiVideoConfViewController::changeCam(UIButton*) {
  const int64_t count = cameraCount(cameraInfoArr);
  if (count == 0) return;
  // Goes round in a circle: with two cameras, 0 leads to 1 and 1 leads back to 0. A start value of
  // -1 leads to 0.
  curCameraIndex = curCameraIndex + 1 >= count ? 0 : curCameraIndex + 1;
  selectCamera((*cameraInfoArr)[size_t(curCameraIndex)]->index);
}

void MultiVideoConfViewController::muteMic(UIButton* sender) {
  isMute = !isMute;
  if (auto voip = RoomScreenTools::voipManager()) (void)voip->setMute(isMute);
  // A caller without a button still gets the icon changed, through the button kept from loadView.
  UIButton* button = sender ? sender : micButton_.get();
  if (button) {
    // Both states are swapped together; otherwise the selected picture would still show the old
    // microphone state.
    const std::string name = isMute ? "videoConf13" : "videoConf07";
    button->setImage(UIImage::imageNamed(name + ".png"), UIControlStateNormal);
    button->setImage(UIImage::imageNamed(name + "_on.png"), UIControlStateSelected);
  }
  // Switching the microphone back on also asks for the loudspeaker again; muting leaves the
  // loudspeaker alone.
  if (!isMute) controllerSpeak(true);
}

// --- Inviting.

void MultiVideoConfViewController::management() {
  // Built on first use and again after ClearView has dropped it. The menu is owned by the screen,
  // so both of its handlers hold the screen weakly.
  if (!menuView) {
    auto self =
        std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
    menuView = RoomScreenTools::makeDropDownMenu(
        {"邀请用户(VoIP)", "邀请用户(电话)"},
        [self](UIButton& entry) {
          if (auto screen = self.lock()) screen->menuListBtnClicked(entry);
        },
        [self] {
          if (auto screen = self.lock()) screen->ClearView();
        });
  }
  RoomScreenTools::showDropDownMenu(*this, menuView);
}

void MultiVideoConfViewController::menuListBtnClicked(UIButton& button) {
  // The tags follow the order of the titles passed in management: 0 is the VoIP entry, 1 the phone
  // entry.
  if (button.tag == 0) addMember(/*isPhone=*/false);
  if (button.tag == 1) addMember(/*isPhone=*/true);
  ClearView();
}

// Forgetting the menu makes management build a fresh one next time. With no menu open this does
// nothing, so backToView can call it without asking.
void MultiVideoConfViewController::ClearView() {
  if (menuView) menuView->removeFromSuperview();
  menuView.reset();
}

void MultiVideoConfViewController::addMember(bool isPhone) {
  auto alert = std::make_shared<UIAlertView>(
      isPhone ? "接听电话加入群聊" : "VoIP加入群聊",
      isPhone ? "请输入要邀请加入聊天室的号码（固号需加区号），对方接听免费电话后即可加入聊天。"
              : "请输入要邀请加入聊天室的VoIP账号，对方接听后即可加入聊天。",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<MultiVideoConfViewController>()), "取消",
      std::vector<std::string>{"确定"});
  // The tag carries the kind of invitation to alertViewClickedButtonAtIndex, which has nothing
  // else to tell the two dialogs apart.
  alert->tag = isPhone ? kAlertInvitePhone : kAlertInviteVoip;
  // Must come before the text field is fetched: an alert in the default style has no field at
  // index 0.
  alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  std::shared_ptr<UITextField> entry = alert->textFieldAtIndex(0);
  if (isPhone) {
    entry->keyboardType = UIKeyboardTypePhonePad;
    entry->placeholder = "请输入号码，固话需加拨区号";
  } else {
    entry->placeholder = "请输入VoIP号";
  }
  alert->show();
}

void MultiVideoConfViewController::invite(UIAlertView& alertView, bool isPhone) {
  std::shared_ptr<UITextField> entry = alertView.textFieldAtIndex(0);
  const std::string number = entry ? entry->text() : "";
  if (number.empty()) {
    RoomScreenTools::showAlert("提示", "邀请的号码不能为空",
                               sharedAs<MultiVideoConfViewController>(), "确定", {},
                               kAlertEmptyInvite);
    return;
  }
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  // Held weakly, unlike for joining: a late answer could only show an error, and without the
  // screen there is nowhere to show it.
  auto self = std::weak_ptr<MultiVideoConfViewController>(sharedAs<MultiVideoConfViewController>());
  manager->inviteMembersJoinMultiMediaMeeting(
      curVideoConfId.value_or(""), isPhone, {number},
      [self](const ECError& error, const std::optional<std::string>&) {
        auto screen = self.lock();
        if (screen && error.errorCode != kSuccess) screen->showErrorToast(error);
      });
}

// --- Leaving.

void MultiVideoConfViewController::exitAlert() {
  showKeptAlert(std::make_shared<UIAlertView>(
      "退出视频会议", "真的要结束会议吗？",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<MultiVideoConfViewController>()), "结束",
      std::vector<std::string>{"取消"}));
  // The alert is already on show, but myAlertView is that same object, so the tag is in place when
  // the user taps a button.
  myAlertView->tag = kAlertExit;
}

// Only one kept alert stands at a time: a notice that the room was dismissed replaces an open
// question about leaving instead of piling up on it.
void MultiVideoConfViewController::showKeptAlert(const std::shared_ptr<UIAlertView>& alert) {
  dismissKeptAlert();
  myAlertView = alert;
  alert->show();
}

void MultiVideoConfViewController::dismissKeptAlert() {
  if (myAlertView) myAlertView->dismissWithClickedButtonIndex(0, false);
}

void MultiVideoConfViewController::leaveConfirmed() {
  if (!isCreator) {
    exitVideoConf();
    return;
  }
  // Must be set before the dismissal is requested. The notice that follows would otherwise tell
  // the creator that the conference was dismissed; with the flag set, it just closes the screen.
  isCreatorExit = true;
  // Both flags are needed. A room made with only one of them is left like any other and not
  // dismissed by this screen.
  if (isAutoDelete && isAutoClose) {
    deleteMultiVideo();
  } else {
    exitVideoConf();
  }
}

void MultiVideoConfViewController::deleteMultiVideo() {
  auto manager = RoomScreenTools::meetingManager();
  if (!manager) return;
  auto self = sharedAs<MultiVideoConfViewController>();
  manager->deleteMultMeetingByMeetingType(
      kVideoConfType, curVideoConfId.value_or(""),
      [self](const ECError& error, const std::optional<std::string>&) {
        self->closeProgress();
        if (error.errorCode != kSuccess) {
          GroupScreenTools::hideAllOverlays(*self->view(), true);
          RoomScreenTools::showErrorToast(*self->view(), error);
        }
        // The user leaves even if the dismissal failed; the error has been shown by then.
        self->exitVideoConf();
      });
}

void MultiVideoConfViewController::exitVideoConf() {
  if (left_) return;  // a dismissal notice and the dismissal's answer may both end the screen
  if (auto manager = RoomScreenTools::meetingManager()) (void)manager->exitMeeting();
  backToView();
}

void MultiVideoConfViewController::backToView() {
  // Set before anything else, so that what runs from here on, including late answers, sees that
  // the screen has left and sends no more video requests.
  left_ = true;
  closeProgress();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // The invite menu lies on the window: it must not stay over the screen returned to.
  ClearView();
  // The target is held weakly, so the pop takes place only while that screen still exists and this
  // one is in a navigation stack.
  auto back = backView.lock();
  auto navigation = navigationController();
  if (back && navigation) navigation->popToViewController(back.get(), true);
}

// --- Overlays and dialogs.

void MultiVideoConfViewController::showProgress(const std::string& text) {
  RoomScreenTools::showConferenceNotice(*view(), text);
}

void MultiVideoConfViewController::closeProgress() {
  if (view()) GroupScreenTools::hideAllOverlays(*view(), true);
}

void MultiVideoConfViewController::showErrorToast(const ECError& error) {
  showProgress(ErrorCodeText::of(error));
}

void MultiVideoConfViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                                 int64_t buttonIndex) {
  switch (alertView.tag) {
    case kAlertInvitePhone:
    case kAlertInviteVoip:
      // Index 0 is the cancel button, so the invitation goes out on index 1, "确定".
      if (buttonIndex == 1) invite(alertView, alertView.tag == kAlertInvitePhone);
      break;
    case kAlertExit:
      // Here the cancel position is taken by "结束" and the second button is "取消", so ending the
      // conference is index 0, not 1.
      if (buttonIndex == 0) leaveConfirmed();
      break;
    case kAlertRemoved:
    case kAlertDismissed:
      // Both of these alerts have a single button, so the index is not looked at: any answer
      // leaves the conference.
      dismissKeptAlert();
      exitVideoConf();
      break;
    default:
      break;
  }
}
