/*
 * Runs the voice room screen: it creates or joins a room through the engine's meeting manager,
 * lists the members, and animates the bars and lamps. A successful create or join ends in
 * enterRoom, which records the room and fetches the members; the fetch replaces membersArray,
 * later notices edit it, and reloadMembersData redraws it. The view must be loaded before a create
 * or join, since both write to its labels. Going back runs through endPassedOver, where inRoom_
 * keeps the engine's exit to one per entry and left_ tells a late answer that the user has gone.
 */
#include "app/ChatRoom/ChatRoomViewController.h"

#include <any>
#include <chrono>
#include <utility>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECVoIPAccount.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr int64_t kVoiceRoomType = 1;
constexpr int64_t kSuccess = 200;
constexpr int64_t kRoomGone = 707;
constexpr int64_t kWrongPassword = 708;
// The core reports a cause the room's server refused a call with as this base plus the cause.
constexpr int64_t kServerCauseBase = 175000;
constexpr uint64_t kJoined = 301;
constexpr uint64_t kLeft = 302;
constexpr uint64_t kDismissed = 303;
constexpr uint64_t kRemoved = 304;
constexpr uint64_t kRefused = 306;
constexpr auto kBarInterval = std::chrono::seconds(1);
constexpr auto kMeterInterval = std::chrono::milliseconds(500);
// The bars' common bottom edge: a bar of height h is placed at 55 - h, so one of 20 starts at 35
// and one of 40 at 15, and both end at 55.
constexpr double kBarBaseLine = 55;

// Kept for the whole process and read in the constructor, so a seed affects screens made after it
// is set, until it is set to nothing.
std::optional<uint32_t>& testSeed() {
  static std::optional<uint32_t> seed;
  return seed;
}

// Null when there is no device or it has no manager; callers check before use.
std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

std::shared_ptr<ECVoIPManager> voipManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->VoIPManager : nullptr;
}

UIColor roomBackground() { return UIColor(35 / 255.0, 47 / 255.0, 60 / 255.0, 1); }

// "%@" filled with an optional text, as the formatter writes none.
// The room's own refusal cause in a join's or creation's code: 707 as given, or 175707 as the core
// reports a call the room refused.
int64_t roomCause(int64_t code) {
  // 175707 becomes 707, while 707 passes unchanged. Both bounds are exclusive, so 175000 and
  // 176000 stay as they are.
  return code > kServerCauseBase && code < kServerCauseBase + 1000 ? code - kServerCauseBase : code;
}

std::string filled(const std::string& before, const std::optional<std::string>& value,
                   const std::string& after) {
  return before + value.value_or("(null)") + after;
}

std::string roomStatus(const std::optional<std::string>& roomNo) {
  // Without a room number the line reads 正在(null)房间.
  return filled("正在", roomNo, "房间");
}

bool samePerson(const ECVoIPAccount& a, const ECVoIPAccount& b) {
  // The same text as a phone number and as a VoIP account makes two different people, each with an
  // entry of their own.
  return a.account == b.account && a.isVoIP == b.isVoIP;
}

std::shared_ptr<UILabel> makeLabel(CGRect frame, const std::string& text, CGFloat size,
                                   UIColor color) {
  auto label = std::make_shared<UILabel>(frame);
  label->setText(text);
  label->font = UIFont::systemFontOfSize(size);
  label->textColor = color;
  label->backgroundColor = UIColor::clearColor();
  return label;
}

std::shared_ptr<UIBarButtonItem> whiteItem(const std::string& title,
                                           UIBarButtonItem::Action action) {
  auto item = std::make_shared<UIBarButtonItem>(title, UIBarButtonItemStyleDone, std::move(action));
  item->tintColor = UIColor::whiteColor();
  return item;
}

}  // namespace

ChatRoomViewController::ChatRoomViewController()
    : random_(testSeed() ? *testSeed() : std::random_device{}()) {}

// Timers and the observer are registered outside the object, so they are withdrawn here for a
// screen that goes away without passing through backToView.
ChatRoomViewController::~ChatRoomViewController() {
  stopTimers();
  if (menuView) menuView->removeFromSuperview();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void ChatRoomViewController::seedRandomForTest(std::optional<uint32_t> seed) { testSeed() = seed; }

std::string ChatRoomViewController::ownAccount() const {
  return DemoGlobalClass::sharedInstance().userName().value_or("");
}

// --- Build.

void ChatRoomViewController::loadView() {
  // Must precede setRightButton, which picks its title from this value.
  isLoud = true;
  setTitle(roomname);
  navigationItem()->title = roomname;
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  root->backgroundColor = roomBackground();
  setView(root);
  // The layout leaves the top offset for the navigation bar itself: the view lies under the bar
  // whether or not an earlier screen made the bar opaque.
  extendedLayoutIncludesOpaqueBars = true;
  membersArray.clear();
  setLeftButton(isJoin);
  setRightButton();

  const double top = RoomScreenTools::topOffset();
  const double height = root->bounds().size.height;
  auto strip = std::make_shared<UIImageView>(CGRectMake(0, top, 320, 29));
  strip->image = UIImage::imageNamed("point_bg.png");
  root->addSubview(strip);
  statusView =
      makeLabel(CGRectMake(5, top, 265, 29), roomStatus(curChatroomId), 13, UIColor::whiteColor());
  root->addSubview(statusView);
  auto caption = std::make_shared<UILabel>(CGRectMake(15, top + 40, 100, 15));
  caption->setText("成员列表");
  caption->textColor = UIColor::whiteColor();
  caption->backgroundColor = roomBackground();
  root->addSubview(caption);
  membersListView = std::make_shared<UIView>(CGRectMake(0, top + 55, 320, 80));
  root->addSubview(membersListView);

  buildBars(top + height / 2);

  auto hint = makeLabel(CGRectMake(0, top + height - 164, 320, 20), "您的发言能让成员都听到", 20,
                        UIColor::whiteColor());
  hint->textAlignment = NSTextAlignmentCenter;
  root->addSubview(hint);
  tipsLabel = makeLabel(CGRectMake(0, top + height - 134, 320, 14), "点击下方麦克风静音", 13,
                        UIColor::grayColor());
  tipsLabel->textAlignment = NSTextAlignmentCenter;
  root->addSubview(tipsLabel);
  amplitudeView = std::make_shared<UIView>(CGRectMake(0, top + height - 74, 320, 30));
  amplitudeView->backgroundColor = roomBackground();
  root->addSubview(amplitudeView);
  isMute = false;
  // The button, the timers and the notification center keep their handlers, so these hold the
  // screen weakly; a strong reference in the button would form a cycle and the screen would never
  // be destroyed.
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  micButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  micButton_->setFrame(CGRectMake(115, top + height - 105, 89, 61));
  micButton_->setImage(UIImage::imageNamed("mike_icon.png"), UIControlStateNormal);
  micButton_->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->muteMic(static_cast<UIButton*>(&sender));
      },
      UIControlEventTouchUpInside);
  root->addSubview(micButton_);
  buildLamps();
  // Matches the open microphone set above; muting stops the lamps again.
  playAmplitude();

  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onReceiveChatroomMsg(notification);
      },
      DeviceDelegateHelper::kReceiveMultiVoiceMeetingMsg);
}

void ChatRoomViewController::buildBars(double centreY) {
  auto background = UIImage::imageNamed("animation_bg.png");
  animBackview = std::make_shared<UIImageView>(background);
  animBackview->setClipsToBounds(true);
  animBackview->setCenter(CGPointMake(160, centreY));
  animationBoxCount = kBarCount;
  for (int64_t i = 0; i < animationBoxCount; ++i) {
    // The two lowest bits plus one give 1 to 4: a draw of 6 leaves 2, which picks
    // animation_box03.png.
    const uint32_t digit = (random_() & 3) + 1;
    auto picture = UIImage::imageNamed("animation_box0" + std::to_string(digit) + ".png");
    const double h = picture->size().height;
    auto bar = std::make_shared<UIImageView>(picture);
    // Bars are 9 wide in steps of 13 from 2, so slot 3 starts at 41. updateAnimationBox uses the
    // same formula, and the two must stay equal.
    bar->setFrame(CGRectMake(2 + 13 * double(i), kBarBaseLine - h, 9, h));
    // The icon added below shares this parent; the tag keeps updateAnimationBox from moving it
    // along with the bars.
    bar->tag = kBarTag;
    animBackview->addSubview(bar);
  }
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  animationBoxTimer = platform::Timer::scheduledTimerWithTimeInterval(
      kBarInterval,
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->updateAnimationBox();
      },
      /*repeats=*/true);
  auto icon = std::make_shared<UIImageView>(UIImage::imageNamed("multivoice_icon.png"));
  icon->setClipsToBounds(true);
  icon->setCenter(CGPointMake(160, animBackview->bounds().size.height / 2));
  animBackview->addSubview(icon);
  view()->addSubview(animBackview);
}

void ChatRoomViewController::buildLamps() {
  for (int64_t j = 0; j < kLampCount; ++j) {
    // Leaves a gap for the microphone button, which spans 115 to 204: lamp 6 starts at 103 and
    // ends at 112, lamp 7 starts at 214.
    const double x = j <= 6 ? 7 + 16 * double(j) : 102 + 16 * double(j);
    auto off = std::make_shared<UIImageView>(CGRectMake(x, 12, 9, 9));
    off->image = UIImage::imageNamed("status01_icon_off.png");
    off->tag = kLampOffTag;
    amplitudeView->addSubview(off);
    // Lies exactly over its dark twin, so showing or hiding this one picture switches the lamp.
    // Its tag carries the index j, which showAmplitude relies on.
    auto on = std::make_shared<UIImageView>(CGRectMake(x, 12, 9, 9));
    on->image = UIImage::imageNamed("status01_icon_on.png");
    on->tag = kLampOnTagBase + j;
    on->setHidden(true);
    amplitudeView->addSubview(on);
  }
}

void ChatRoomViewController::setLeftButton(bool exits) {
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  // The choice is fixed in the handler when the item is made; to change from going back to
  // exiting, the item has to be replaced, as createAnswered does.
  navigationItem()->setLeftBarButtonItem(
      whiteItem(exits ? "退出" : "返回", [self, exits](UIBarButtonItem&) {
        auto screen = self.lock();
        if (!screen) return;
        if (exits) {
          screen->showExitAlert();
        } else {
          screen->backToView();
        }
      }));
}

void ChatRoomViewController::setRightButton() {
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  // The creator gets the menu in place of the loudspeaker switch.
  if (isCreator) {
    navigationItem()->setRightBarButtonItem(whiteItem("管理", [self](UIBarButtonItem&) {
      if (auto screen = self.lock()) screen->management();
    }));
    return;
  }
  navigationItem()->setRightBarButtonItem(
      whiteItem(isLoud ? " 听筒 " : "扬声器", [self](UIBarButtonItem& item) {
        if (auto screen = self.lock()) screen->loudSperker(&item);
      }));
}

void ChatRoomViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Runs at each appearance, so returning from a screen on top refreshes the members. Before a
  // creation is answered there is no number and nothing to ask for.
  if (curChatroomId && !curChatroomId->empty()) querymeetingmember();
}

// --- Create, join and members.

void ChatRoomViewController::createChatroomWithChatroomName(const std::string& name,
                                                            const std::string& password,
                                                            int64_t square,
                                                            const std::string& keywords,
                                                            bool isAutoClose, int64_t voiceMod,
                                                            bool isAutoDelete, bool isAutoJoin) {
  statusView->setText("连接中，请稍后....");
  RoomScreenTools::showBusy(*view());
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingType = kVoiceRoomType;
  params->meetingName = name;
  params->meetingPwd = password;
  params->voiceMod = voiceMod;
  params->square = square;
  params->keywords = keywords;
  params->autoClose = isAutoClose;
  params->autoDelete = isAutoDelete;
  params->autoJoin = isAutoJoin;
  auto manager = meetingManager();
  if (!manager) return;
  // The answer holds the screen: it updates it even after the user left.
  auto self = sharedAs<ChatRoomViewController>();
  manager->createMultMeetingByType(
      params, [self](const ECError& error, const std::optional<std::string>& roomNo) {
        self->createAnswered(error, roomNo);
      });
}

void ChatRoomViewController::createAnswered(const ECError& answer,
                                            const std::optional<std::string>& roomNo) {
  RoomScreenTools::hideBusy(view());
  // Success needs a room number too: code 200 with none, or an empty one, falls through to the
  // failure alert.
  if (answer.errorCode == kSuccess && roomNo && !roomNo->empty()) {
    setLeftButton(/*exits=*/true);
    enterRoom(roomNo);
    return;
  }
  // A copy, since the answer is const and the two causes known here get their own wording.
  ECError error = answer;
  const int64_t cause = roomCause(error.errorCode);
  if (cause == kRoomGone) {
    error.errorDescription = filled("房间", roomNo, "已解散或者不存在！");
  } else if (cause == kWrongPassword) {
    error.errorDescription = "密码验证失败！";
  }
  // The tag makes the answer to this alert lead back, since there is no room to show.
  RoomScreenTools::showAlert("创建语音群聊失败", ErrorCodeText::of(error),
                             sharedAs<ChatRoomViewController>(), "确定", {}, kAlertFailed);
}

void ChatRoomViewController::joinChatroomInRoom(const std::string& roomNo,
                                                const std::optional<std::string>& pwd) {
  statusView->setText("连接中，请稍后....");
  RoomScreenTools::showBusy(*view());
  auto manager = meetingManager();
  if (!manager) return;
  auto self = sharedAs<ChatRoomViewController>();
  manager->joinMeeting(
      roomNo, kVoiceRoomType, pwd.value_or(""),
      [self, roomNo](const ECError& error, const std::optional<std::string>& answerNo) {
        self->joinAnswered(roomNo, error, answerNo);
      });
}

void ChatRoomViewController::joinAnswered(const std::string& roomNo, const ECError& answer,
                                          const std::optional<std::string>& answerNo) {
  RoomScreenTools::hideBusy(view());
  // The answered number merely confirms the entry; the room recorded is the one that was asked
  // for.
  if (answer.errorCode == kSuccess && answerNo && !answerNo->empty()) {
    enterRoom(roomNo);
    return;
  }
  ECError error = answer;
  // Either form of the cause works: 708 and 175708 both end in the password text.
  const int64_t cause = roomCause(error.errorCode);
  if (cause == kRoomGone) {
    error.errorDescription = "房间" + roomNo + "已解散或者不存在！";
  } else if (cause == kWrongPassword) {
    error.errorDescription = "密码验证失败！";
  }
  RoomScreenTools::showAlert("加入群组失败", ErrorCodeText::of(error),
                             sharedAs<ChatRoomViewController>(), "确定", {}, kAlertFailed);
}

void ChatRoomViewController::enterRoom(const std::optional<std::string>& roomNo) {
  curChatroomId = roomNo;
  // Set before the check below, because leaveMeetingIfIn does nothing while it is false and a late
  // entry would then stay open in the engine.
  inRoom_ = true;
  if (left_) {
    // Entered after the user left the screen: nobody sees this room, so leave it again.
    leaveMeetingIfIn();
    return;
  }
  if (curChatroomId && !curChatroomId->empty()) querymeetingmember();
  statusView->setText(roomStatus(curChatroomId));
}

void ChatRoomViewController::querymeetingmember() {
  RoomScreenTools::showBusy(*view());
  auto manager = meetingManager();
  if (!manager) return;
  // Weak, unlike the create and join answers: a member list is of no use once the screen is gone,
  // whereas a late entry must still be left.
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  manager->queryMeetingMembersByMeetingType(
      kVoiceRoomType, curChatroomId.value_or(""),
      [self](const ECError& error,
             const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members) {
        auto screen = self.lock();
        if (!screen) return;
        RoomScreenTools::hideBusy(screen->view());
        if (error.errorCode != kSuccess) {
          screen->showToast(ErrorCodeText::of(error));
          return;
        }
        // Cleared only after the error check, so a failed fetch keeps the members already shown.
        screen->membersArray.clear();
        for (const auto& member :
             members.value_or(std::vector<std::shared_ptr<ECMeetingMember>>{})) {
          // Null entries and other kinds of member fail the cast and are skipped.
          if (auto voice = std::dynamic_pointer_cast<ECMultiVoiceMeetingMember>(member)) {
            screen->membersArray.push_back(voice);
          }
        }
        const std::string own = screen->ownAccount();
        auto& list = screen->membersArray;
        for (size_t i = 0; i < list.size(); ++i) {
          // Brings the own entry to the front by swapping, not shifting: 2001, 2002, 1001 becomes
          // 1001, 2002, 2001. The search stops at the first match, so a second own entry keeps its
          // place.
          if (list[i]->account && list[i]->account->account == own) {
            std::swap(list[0], list[i]);
            break;
          }
        }
        screen->reloadMembersData();
      });
}

void ChatRoomViewController::reloadMembersData() {
  // A copy of the list, so removing views in the loop does not disturb the iteration.
  const std::vector<std::shared_ptr<UIView>> shown = membersListView->subviews();
  for (const auto& subview : shown) {
    // The tags given to icons and labels below must lie in this range, or old rows would remain
    // under the new ones.
    if (subview->tag >= 1001 && subview->tag <= 1004) subview->removeFromSuperview();
  }
  for (size_t d = 0; d < membersArray.size(); ++d) {
    // Two columns filled row by row: entry 3 falls in column 1, row 1, with its icon at x 180, y
    // 40.
    const double column = double(d % 2);
    const double row = double(d / 2);
    auto icon = std::make_shared<UIImageView>(CGRectMake(30 + 150 * column, 20 + 20 * row, 9, 9));
    // The first entry has its own picture; after a fetch that is the user, if listed.
    icon->image = UIImage::imageNamed(d == 0 ? "touxiang.png" : "status01_icon.png");
    icon->tag = kMemberIconTag;
    membersListView->addSubview(icon);
    const auto& account = membersArray[d]->account;
    auto label = makeLabel(CGRectMake(42 + 150 * column, 19 + 20 * row, 100, 13),
                           account ? account->account.value_or("") : "", 12, UIColor::whiteColor());
    label->textAlignment = NSTextAlignmentLeft;
    label->tag = kMemberLabelTag;
    membersListView->addSubview(label);
  }
}

// --- Microphone, loudspeaker and the animations.

void ChatRoomViewController::muteMic(UIButton* /*sender*/) {
  isMute = !isMute;
  if (auto manager = voipManager()) (void)manager->setMute(isMute);
  if (isMute) {
    tipsLabel->setText("麦克风已关闭，可点击开启");
    // Stops the timer as well as hiding the lamps, as the next tick would light them again.
    stopAmplitude();
  } else {
    tipsLabel->setText("可点击下方麦克风静音");
    playAmplitude();
  }
}

void ChatRoomViewController::loudSperker(UIBarButtonItem* sender) {
  isLoud = !isLoud;
  if (auto manager = voipManager()) (void)manager->enableLoudsSpeaker(isLoud);
  // The title offers the other output, not the current one. A null sender switches the sound and
  // leaves titles alone.
  if (sender) sender->title = isLoud ? " 听筒 " : "扬声器";
}

void ChatRoomViewController::playAmplitude() {
  auto self = std::weak_ptr<ChatRoomViewController>(sharedAs<ChatRoomViewController>());
  // Overwrites the handle, so a running meter must be stopped first; otherwise its timer could no
  // longer be invalidated from here.
  timer = platform::Timer::scheduledTimerWithTimeInterval(
      kMeterInterval,
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->showAmplitude();
      },
      /*repeats=*/true);
}

void ChatRoomViewController::showAmplitude() {
  // The level is random and does not measure the voice. Both halves light from the middle
  // outwards: with m = 1 lamps 0 to 2 and 11 to 13 are dark and 3 to 10 lit; m = 0 lights five on
  // each side, m = 2 three.
  const int64_t m = int64_t(random_() % 3);
  for (const auto& lamp : amplitudeView->subviews()) {
    const int64_t tag = lamp->tag;
    if (tag >= kLampOnTagBase && tag <= kLampOnTagBase + 6) {
      lamp->setHidden(tag <= kLampOnTagBase + 1 + m);
    } else if (tag >= kLampOnTagBase + 7 && tag <= kLampOnTagBase + 13) {
      lamp->setHidden(tag >= kLampOnTagBase + 12 - m);
    }
  }
}

void ChatRoomViewController::stopAmplitude() {
  if (timer) timer->invalidate();
  timer.reset();
  // Allows a call before the view is loaded.
  if (!amplitudeView) return;
  for (const auto& lamp : amplitudeView->subviews()) {
    // Relies on the lit pictures having tags above 1999 and the dark ones not.
    if (lamp->tag > 1999) lamp->setHidden(true);
  }
}

void ChatRoomViewController::updateAnimationBox() {
  // A random start, then consecutive slots with a wrap, so the bars keep their cyclic order and no
  // two share a slot. With five bars and a draw of 3 they take 4, 0, 1, 2, 3. This needs as many
  // tagged bars as animationBoxCount.
  int64_t slot = int64_t(random_() % uint32_t(animationBoxCount));
  for (const auto& bar : animBackview->subviews()) {
    if (bar->tag != kBarTag) continue;
    slot = slot + 1 == animationBoxCount ? 0 : slot + 1;
    const double h = bar->frame().size.height;
    bar->setFrame(CGRectMake(2 + 13 * double(slot), kBarBaseLine - h, 9, h));
  }
}

// --- Leaving.

void ChatRoomViewController::showExitAlert() {
  // Only the creator is asked first; others leave at once.
  if (!isCreator) {
    exitCurChatroom();
    return;
  }
  RoomScreenTools::showAlert("退出选项", "真的要退出吗？", sharedAs<ChatRoomViewController>(),
                             "取消", {"退出"}, kAlertExit);
}

void ChatRoomViewController::exitCurChatroom() {
  stopAmplitude();
  // backToView tries to leave as well, but finds the flag cleared and sends nothing more.
  leaveMeetingIfIn();
  backToView();
}

void ChatRoomViewController::leaveMeetingIfIn() {
  if (!inRoom_) return;
  // Cleared before the engine call, so the several ways out of the screen add up to one exit for
  // each entry.
  inRoom_ = false;
  if (auto manager = meetingManager()) (void)manager->exitMeeting();
}

void ChatRoomViewController::stopTimers() {
  // Both handles are dropped after being invalidated, so a repeated call finds nothing to do.
  if (animationBoxTimer) animationBoxTimer->invalidate();
  animationBoxTimer.reset();
  if (timer) timer->invalidate();
  timer.reset();
}

void ChatRoomViewController::backToView() {
  // Comes before the check below: the room is left and the timers stopped even if the earlier
  // screen is gone or there is no navigation controller.
  endPassedOver();
  auto back = backView.lock();
  auto navigation = navigationController();
  if (back && navigation) navigation->popToViewController(back.get(), true);
}

void ChatRoomViewController::endPassedOver() {
  // enterRoom reads this when a create or join is answered after the user went back, and leaves
  // the room again.
  left_ = true;
  RoomScreenTools::hideBusy(view());
  // Back at the list the user is no longer in the room: the engine's meeting must not outlive
  // the screen, or every later call or join is refused as busy.
  leaveMeetingIfIn();
  stopTimers();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  ClearView();
}

void ChatRoomViewController::showToast(const std::string& text) {
  RoomScreenTools::showToast(*view(), text);
}

// --- Notices.

void ChatRoomViewController::onReceiveChatroomMsg(const platform::Notification& notification) {
  // The pointer form of any_cast yields null for another type instead of throwing; a null message
  // inside is dropped too.
  const auto* held = std::any_cast<std::shared_ptr<ECMultiVoiceMeetingMsg>>(&notification.object);
  if (!held || !*held) return;
  const ECMultiVoiceMeetingMsg& msg = **held;
  // Exact comparison, case included. Notices without a number, or arriving before this screen has
  // a room, are ignored.
  if (!msg.roomNo || !curChatroomId || *msg.roomNo != *curChatroomId) return;
  auto self = sharedAs<ChatRoomViewController>();
  switch (msg.type) {
    case kJoined:
      statusView->setText("有人加入房间");
      membersJoined(msg.joinArr.value_or(std::vector<std::shared_ptr<ECVoIPAccount>>{}));
      break;
    case kLeft:
      statusView->setText("有人退出房间");
      membersLeft(msg.exitArr.value_or(std::vector<std::shared_ptr<ECVoIPAccount>>{}));
      break;
    case kDismissed:
      // Set when the user's own dismissal succeeded: they expect the room to end, so the screen
      // goes back without telling them. Everyone else gets the alert, whose answer leads back.
      if (isCreatorExit) {
        backToView();
      } else {
        RoomScreenTools::showAlert("房间被解散", "抱歉，该房间已经被创建者解散，点击确定可以退出！",
                                   self, "确定", {}, kAlertFailed);
      }
      break;
    case kRemoved:
      memberRemoved(msg.who);
      break;
    case kRefused:
      RoomScreenTools::showAlert("拒接", "抱歉，对方拒绝了你的请求", self, "确定", {},
                                 kAlertRefused);
      break;
    default:
      break;
  }
}

void ChatRoomViewController::membersJoined(
    const std::vector<std::shared_ptr<ECVoIPAccount>>& accounts) {
  for (const auto& account : accounts) {
    if (!account) continue;
    bool shown = false;
    for (const auto& member : membersArray) {
      // Checked against the growing list, so an account named twice in one notice is added once.
      if (member->account && samePerson(*member->account, *account)) shown = true;
    }
    if (shown) continue;
    auto member = std::make_shared<ECMultiVoiceMeetingMember>();
    member->account = account;
    member->role = 0;
    // Appended at the end, which keeps the own entry at the front where the fetch put it.
    membersArray.push_back(member);
  }
  reloadMembersData();
}

void ChatRoomViewController::membersLeft(
    const std::vector<std::shared_ptr<ECVoIPAccount>>& accounts) {
  std::erase_if(membersArray, [&](const std::shared_ptr<ECMultiVoiceMeetingMember>& member) {
    // An entry without an account cannot be matched and stays until the next fetch.
    if (!member->account) return false;
    for (const auto& account : accounts) {
      if (account && samePerson(*member->account, *account)) return true;
    }
    return false;
  });
  reloadMembersData();
}

void ChatRoomViewController::memberRemoved(const std::shared_ptr<ECVoIPAccount>& who) {
  const std::string removed = who ? who->account.value_or("") : "";
  // Only the own VoIP account ends the stay. The list is left as it is, since answering the alert
  // closes the screen.
  if (who && removed == ownAccount() && who->isVoIP) {
    RoomScreenTools::showAlert("您已被请出房间", "抱歉，您被创建者请出房间了，点击确定以退出",
                               sharedAs<ChatRoomViewController>(), "确定", {}, kAlertRemoved);
    return;
  }
  statusView->setText("有人被踢出房间");
  std::erase_if(membersArray, [&](const std::shared_ptr<ECMultiVoiceMeetingMember>& member) {
    // Compares the text alone, so the phone and VoIP entries of one number both go. Without the
    // test of who, a notice naming nobody would have an empty text and remove the entries that
    // have none.
    return who && member->account && member->account->account.value_or("") == removed;
  });
  reloadMembersData();
}

// --- Alerts.

void ChatRoomViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                           int64_t buttonIndex) {
  // The tag tells which question was answered, so each alert raised with this screen as its
  // delegate needs a tag whose case fits it.
  switch (alertView.tag) {
    case kAlertFailed:
    case kAlertRemoved:
      // Whichever button was pressed, as these alerts merely report that the room is over for the
      // user.
      backToView();
      break;
    case kAlertExit:
      // Button 0 is the cancel button and changes nothing; 1 is the first of the other buttons.
      if (buttonIndex == 1) exitCurChatroom();
      break;
    case kAlertDismiss:
      if (buttonIndex == 1) dismissRoom();
      break;
    case kAlertInvitePhone:
    case kAlertInviteVoip:
      if (buttonIndex == 1) inviteAnswered(alertView);
      break;
    // Alerts that just inform, such as the refused invitation, end here and the user stays in the
    // room.
    default:
      break;
  }
}
