/*
 * Runs a push-to-talk screen for one interphone room: a member table, a status line, a talk button
 * and a speaking clock. Each appearance queries the member list; room notices then change those
 * rows in place and reload the table. Holding the button moves controlMicBtnStatus from kIdle to
 * kRequested and, once the grant arrives, to kHolding; letting go returns it to kIdle, and a late
 * answer is judged by that state. curInterphoneId has to be set before the view loads, since the
 * title, queries and notice filter use it. Exiting sets exited_, which bars new requests and
 * clocks.
 */
#include "app/ChatRoom/IntercomingViewController.h"

#include <any>
#include <chrono>
#include <cstdio>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "platform/media/SystemSound.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr int64_t kIntercomType = 3;
constexpr int64_t kSuccess = 200;
// The values from here to kMicReleased are matched against msg.type in onReceiveInterphoneMsg;
// another type changes no row and no status text.
constexpr uint64_t kInvited = 201;
constexpr uint64_t kJoined = 202;
constexpr uint64_t kLeft = 203;
constexpr uint64_t kMicTaken = 205;
constexpr uint64_t kMicReleased = 206;
constexpr auto kHold = std::chrono::seconds(1);
constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kExitDelay = std::chrono::seconds(1);

// Null when there is no shared device or it has no manager, so each caller tests the result before
// using it.
std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor color) {
  auto label = std::make_shared<UILabel>(frame);
  label->font = UIFont::systemFontOfSize(size);
  label->textColor = color;
  label->backgroundColor = UIColor::clearColor();
  return label;
}

std::string talkingIn(const std::string& id) { return "正在" + id + "对讲"; }

}  // namespace

IntercomingViewController::~IntercomingViewController() {
  if (controlMicTimer) controlMicTimer->invalidate();
  if (speakTimer) speakTimer->invalidate();
  // The observer is registered under the raw this pointer, so the entry must not outlive the
  // object.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The tail is used only for ids longer than three UTF-16 units: "1234567" gives "在567对讲", while
// "123" gives "在对讲".
std::string IntercomingViewController::titleFor(const std::string& interphoneId) {
  const std::string tail = platform::Text::utf16Length(interphoneId) > 3
                               ? RoomScreenTools::lastCharacters(interphoneId, 3)
                               : std::string();
  return "在" + tail + "对讲";
}

void IntercomingViewController::viewDidLoad() {
  view()->backgroundColor = UIColor(0.93, 0.93, 0.93, 1);
  edgesForExtendedLayout = UIRectEdgeNone;
  setTitle(titleFor(curInterphoneId));
  // The screen owns the controls that hold these handlers, so a strong pointer here would form a
  // cycle and the destructor would not run. Each handler locks it and does nothing once the screen
  // is gone.
  auto self = std::weak_ptr<IntercomingViewController>(sharedAs<IntercomingViewController>());
  auto exit =
      std::make_shared<UIBarButtonItem>("退出", UIBarButtonItemStyleDone, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->exitCurInterphon();
      });
  exit->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(exit);

  RoomScreenTools::addPicture(*view(), "point_bg.png", 160, 14.5);
  statusView = makeLabel(CGRectMake(5, 0, 265, 29), 13, UIColor::whiteColor());
  statusView->setText(talkingIn(curInterphoneId));
  view()->addSubview(statusView);
  auto persons = std::make_shared<UIImageView>(CGRectMake(270, 5, 20, 20));
  persons->image = UIImage::imageNamed("inter_phone_persons_ic.png");
  view()->addSubview(persons);
  inlineNumLabel = makeLabel(CGRectMake(290, 0, 30, 29), 13, UIColor::whiteColor());
  view()->addSubview(inlineNumLabel);

  memberListView =
      std::make_shared<UITableView>(CGRectMake(0, 29, 320, 184), UITableViewStylePlain);
  memberListView->separatorStyle = UITableViewCellSeparatorStyleNone;
  memberListView->allowsSelection = false;
  memberListView->autoresizingMask =
      UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  memberListView->setDataSource(sharedAs<IntercomingViewController>());
  memberListView->setDelegate(sharedAs<IntercomingViewController>());
  view()->addSubview(memberListView);

  // Has to be added after the table: the table reaches down to 29 + 184 = 213, while the panel
  // starts at 169 and its button at 176, so the later view must lie in front for the whole button
  // to take touches.
  auto panel = std::make_shared<UIView>(CGRectMake(0, 169, 320, 145));
  view()->addSubview(panel);
  timeLabel = makeLabel(CGRectMake(260, 5, 50, 30), 13, UIColor::blueColor());
  panel->addSubview(timeLabel);
  controlMicButton = UIButton::buttonWithType(UIButtonTypeCustom);
  controlMicButton->setFrame(CGRectMake(94, 7, 132, 132));
  controlMicButton->setImage(UIImage::imageNamed("voice_button01.png"), UIControlStateNormal);
  controlMicButton->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->controlMic(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchDown);
  // All three ways a touch can end go to releaseMic. Without the outside and cancel events, a
  // finger that slid off the button, or a touch the system took over, would leave the microphone
  // held.
  controlMicButton->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->releaseMic(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
  panel->addSubview(controlMicButton);

  struct Hint {
    const char* text;
    double top;
    double height;
    CGFloat size;
    UIColor color;
  };
  const UIColor grey(50 / 255.0, 50 / 255.0, 50 / 255.0, 1);
  const Hint hints[] = {
      {"长按麦克风开始抢麦", 320, 25, 15, UIColor::blackColor()},
      {"抢麦成功会有震动反馈即可开始说话", 345, 20, 13, grey},
      {"失败则需要重新抢", 365, 20, 13, grey},
      {"其实...等TA说完再按就不用抢了吗...", 385, 20, 10, UIColor::blackColor()},
  };
  for (const Hint& hint : hints) {
    auto label = makeLabel(CGRectMake(0, hint.top, 320, hint.height), hint.size, hint.color);
    label->setText(hint.text);
    label->textAlignment = NSTextAlignmentCenter;
    view()->addSubview(label);
  }

  // At 0, absent members read as waiting to join; the first notice for this room sets it to 1 and
  // they read as having left.
  rememberRealTalk = 0;
  speakTimeInterval = 0;
  controlMicBtnStatus = kIdle;
  membersArray.clear();
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onReceiveInterphoneMsg(notification);
      },
      DeviceDelegateHelper::kReceiveInterphoneMeetingMsg);
}

void IntercomingViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  fetchMembers();
}

bool IntercomingViewController::isOwn(const ECInterphoneMeetingMember& member) const {
  return member.number == DemoGlobalClass::sharedInstance().userName().value_or("");
}

void IntercomingViewController::reload() { memberListView->reloadData(); }

void IntercomingViewController::showErrorNotice(const ECError& error) {
  RoomScreenTools::showErrorToast(*view(), error);
}

// Replaces the rows with the server's list. The callback holds the screen strongly, so it stays
// alive until the reply comes and needs no lock; on an error the old rows stay as they were.
void IntercomingViewController::fetchMembers() {
  auto manager = meetingManager();
  if (!manager) return;
  auto self = sharedAs<IntercomingViewController>();
  manager->queryMeetingMembersByMeetingType(
      kIntercomType, curInterphoneId,
      [self](const ECError& error,
             const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members) {
        if (error.errorCode != kSuccess) {
          self->showErrorNotice(error);
          return;
        }
        auto& rows = self->membersArray;
        rows.clear();
        for (const auto& member :
             members.value_or(std::vector<std::shared_ptr<ECMeetingMember>>{})) {
          // Entries of another member type fail the cast and are left out, so the rest of the code
          // can rely on non-null interphone members.
          if (auto row = std::dynamic_pointer_cast<ECInterphoneMeetingMember>(member)) {
            rows.push_back(row);
          }
        }
        // Puts the user's own row first and marks it online whatever the server said. It is a
        // swap, not a shift: A, B, me becomes me, B, A. Without an own entry the order stays.
        for (size_t i = 0; i < rows.size(); ++i) {
          if (self->isOwn(*rows[i])) {
            rows[i]->isOnline = true;
            std::swap(rows[0], rows[i]);
            break;
          }
        }
        self->reload();
        self->updateNumLabel();
      });
}

// --- Rows.

int64_t IntercomingViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return int64_t(membersArray.size());
}

CGFloat IntercomingViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) {
  return 20;
}

std::shared_ptr<UITableViewCell> IntercomingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  bool made = false;
  std::shared_ptr<UITableViewCell> cell = RoomScreenTools::rowCell(tableView, kCellId, made);
  // Subviews are built only for a new cell; a reused one already has them. Both kinds are then
  // filled through the tags below, so a tag has to match between here and the lookups.
  if (made) {
    UIView& content = *cell->contentView();
    RoomScreenTools::addPicture(content, "status_icon01.png", 15, 10, kStateIconTag);
    auto account = makeLabel(CGRectMake(30, 0, 110, 20), 13, UIColor::blackColor());
    account->tag = kAccountTag;
    content.addSubview(account);
    auto state = makeLabel(CGRectMake(150, 0, 170, 20), 13,
                           UIColor(112 / 255.0, 112 / 255.0, 112 / 255.0, 1));
    state->tag = kStateTag;
    content.addSubview(state);
  }
  // The row is not range-checked, so a change in the size of membersArray needs a reload before
  // the table asks for cells again.
  const ECInterphoneMeetingMember& member = *membersArray[size_t(indexPath.row)];
  const char* icon = "status_icon01.png";
  std::string state = "等待加入";
  std::string suffix;
  if (member.isOnline) {
    icon = "status_icon02.png";
    state = "已加入";
    if (member.isMic) {
      icon = "status_icon03.png";
      suffix = ",正在讲话中...";
    }
  } else if (rememberRealTalk == 1) {
    state = "已退出";
  }
  // Comes last so that it overrides the state icon. The user's own row therefore shows talking or
  // joined only through its text.
  if (isOwn(member)) icon = "status_icon_me.png";
  UIView& content = *cell->contentView();
  std::static_pointer_cast<UIImageView>(content.viewWithTag(kStateIconTag))->image =
      UIImage::imageNamed(icon);
  std::static_pointer_cast<UILabel>(content.viewWithTag(kAccountTag))->setText(member.number);
  std::static_pointer_cast<UILabel>(content.viewWithTag(kStateTag))->setText(state + suffix);
  return cell;
}

// Shows online over total: two members online out of five reads "2/5". Call it after a change to
// isOnline or to the list, as reloading the table does not refresh it.
void IntercomingViewController::updateNumLabel() {
  size_t online = 0;
  for (const auto& member : membersArray) online += member->isOnline ? 1 : 0;
  inlineNumLabel->setText(std::to_string(online) + "/" + std::to_string(membersArray.size()));
}

// --- The microphone.

void IntercomingViewController::setButtonImage(const char* name, bool alsoHighlighted) {
  controlMicButton->setImage(UIImage::imageNamed(name), UIControlStateNormal);
  // Clearing the highlighted image makes the button fall back to its normal one; otherwise the
  // picture from the last press would show again on the next touch.
  controlMicButton->setImage(alsoHighlighted ? UIImage::imageNamed(name) : nullptr,
                             UIControlStateHighlighted);
}

// Touch down only starts the one-second hold; the request is sent when the timer fires. A shorter
// press is cancelled by releaseMic, which drops the timer, and sends nothing.
void IntercomingViewController::controlMic(UIButton& /*sender*/) {
  // The pointer stays set after the timer has fired, until releaseMic clears it. A second touch
  // down without a release in between thus cancels the wait and starts no new one.
  if (controlMicTimer) {
    controlMicTimer->invalidate();
    controlMicTimer.reset();
    return;
  }
  if (exited_) return;
  auto self = std::weak_ptr<IntercomingViewController>(sharedAs<IntercomingViewController>());
  controlMicTimer = platform::Timer::scheduledTimerWithTimeInterval(
      kHold,
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->controlMic();
      },
      /*repeats=*/false);
}

void IntercomingViewController::controlMic() {
  if (exited_) return;
  // Set before the request goes out, because takeAnswered reads it to tell a button still held
  // from one already let go.
  controlMicBtnStatus = kRequested;
  setButtonImage("voice_button02.png", /*alsoHighlighted=*/true);
  auto manager = meetingManager();
  if (!manager) return;
  auto self = sharedAs<IntercomingViewController>();
  manager->controlMicInInterphoneMeeting(
      curInterphoneId, [self](const ECError& error, const std::optional<std::string>& holder) {
        self->takeAnswered(error, holder);
      });
}

// Handles the reply to a microphone request in four cases: granted or refused, with the button
// still held or already released. The state, not the reply, tells whether the finger is still
// down.
void IntercomingViewController::takeAnswered(const ECError& error,
                                             const std::optional<std::string>& holder) {
  if (error.errorCode == kSuccess) {
    if (controlMicBtnStatus == kIdle) {
      // Let go (or left) before the grant: give the microphone back at once.
      controlMicBtnStatus = kHolding;
      // releaseMic sends a request only from kHolding, which is why the state is raised first; it
      // ends at kIdle again.
      releaseMic();
      return;
    }
    for (const auto& member : membersArray) {
      if (isOwn(*member)) {
        member->isMic = true;
        break;
      }
    }
    reload();
    controlMicBtnStatus = kHolding;
    statusView->setText("控麦成功，请讲话");
    restartSpeakClock();
    platform::media::SystemSound::playSystemSound(
        platform::media::SystemSound::kSystemSoundID_Vibrate);
    return;
  }
  // After an early release the button already shows its resting picture, so the failure text and
  // picture appear only while the request is still pending. They stay until the finger lifts and
  // releaseMic restores the button.
  if (controlMicBtnStatus == kRequested) {
    statusView->setText("控麦失败，稍后重试");
    setButtonImage("voice_button03.png", /*alsoHighlighted=*/true);
  }
  controlMicBtnStatus = kIdle;
  // A refusal may name the current holder. Every row is then rewritten, so the flag moves to that
  // member and is cleared on the others.
  if (holder && !holder->empty()) {
    for (const auto& member : membersArray) member->isMic = member->number == *holder;
    reload();
  }
  showErrorNotice(error);
}

void IntercomingViewController::releaseMic(UIButton& /*sender*/) { releaseMic(); }

// Called on touch end and by takeAnswered for a late grant. From kRequested it sends nothing: it
// only falls back to kIdle, and takeAnswered returns the microphone if the grant still comes.
void IntercomingViewController::releaseMic() {
  if (controlMicTimer) {
    controlMicTimer->invalidate();
    controlMicTimer.reset();
  }
  if (controlMicBtnStatus == kHolding) {
    if (auto manager = meetingManager()) {
      auto self = sharedAs<IntercomingViewController>();
      manager->releaseMicInInterphoneMeeting(
          curInterphoneId, [self](const ECError& error, const std::optional<std::string>&) {
            self->releaseAnswered(error);
          });
    }
  }
  // The button and state reset at once, without waiting for the server; the row, status line and
  // clock wait for releaseAnswered.
  setButtonImage("voice_button01.png", /*alsoHighlighted=*/false);
  controlMicBtnStatus = kIdle;
}

void IntercomingViewController::releaseAnswered(const ECError& error) {
  if (error.errorCode == kSuccess) {
    statusView->setText(talkingIn(curInterphoneId));
    for (const auto& member : membersArray) {
      if (isOwn(*member)) {
        member->isMic = false;
        break;
      }
    }
    reload();
  } else {
    showErrorNotice(error);
  }
  // The clock stops even when the release was refused, while the row keeps its talking mark in
  // that case.
  resetSpeakClock();
}

// Starts the one-second tick for whoever is speaking, the user or another member. The old timer is
// invalidated first, or two would run and the count would grow twice a second. Zeroing the count
// is left to resetSpeakClock.
void IntercomingViewController::restartSpeakClock() {
  if (exited_) return;
  if (speakTimer) speakTimer->invalidate();
  auto self = std::weak_ptr<IntercomingViewController>(sharedAs<IntercomingViewController>());
  speakTimer = platform::Timer::scheduledTimerWithTimeInterval(
      kTick,
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->speakTimeIntervalGrow();
      },
      /*repeats=*/true);
}

void IntercomingViewController::resetSpeakClock() {
  // With no clock running, the label is already blank and the count zero, so repeated calls, such
  // as a release reply followed by a release notice, change nothing.
  if (!speakTimer) return;
  speakTimeInterval = 0;
  timeLabel->setText("");
  speakTimer->invalidate();
  speakTimer.reset();
}

void IntercomingViewController::speakTimeIntervalGrow() {
  ++speakTimeInterval;
  char text[32];
  // Minutes and seconds: 125 gives 125 / 60 = 2 and 125 % 60 = 5, shown as "02:05". Minutes are
  // not wrapped into hours, so 3600 reads "60:00".
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(speakTimeInterval / 60),
                static_cast<long long>(speakTimeInterval % 60));
  timeLabel->setText(text);
}

// --- Notices.

void IntercomingViewController::onReceiveInterphoneMsg(const platform::Notification& notification) {
  // The pointer form of any_cast returns null instead of throwing when the object holds another
  // type. The poster has to store exactly this shared_ptr type for the notice to be handled.
  const auto* held = std::any_cast<std::shared_ptr<ECInterphoneMeetingMsg>>(&notification.object);
  if (!held || !*held) return;
  const ECInterphoneMeetingMsg& msg = **held;
  if (!msg.interphoneId || *msg.interphoneId != curInterphoneId) return;
  // Set only after the room check, so notices for other rooms do not alter how absent members are
  // labelled here.
  rememberRealTalk = 1;
  const std::string voip = msg.voip.value_or("");
  switch (msg.type) {
    case kInvited:
      statusView->setText(msg.fromVoip.value_or("(null)") + "邀请您加入对讲" + *msg.interphoneId);
      reload();  // absent members now read as having left
      break;
    case kJoined:
      statusView->setText("有人加入对讲");
      // Only flags of known rows change. An account missing from membersArray gets no row until
      // fetchMembers runs again.
      for (const std::string& account : msg.joinArr.value_or(std::vector<std::string>{})) {
        for (const auto& member : membersArray) {
          if (member->number == account) member->isOnline = true;
        }
      }
      reload();
      updateNumLabel();
      break;
    case kLeft:
      statusView->setText("有人退出对讲");
      for (const std::string& account : msg.exitArr.value_or(std::vector<std::string>{})) {
        for (const auto& member : membersArray) {
          if (member->number != account) continue;
          member->isOnline = false;
          // Cleared along with the online flag; otherwise a member who left while speaking would
          // read as talking again on rejoining.
          member->isMic = false;
        }
      }
      reload();
      updateNumLabel();
      break;
    case kMicTaken:
      statusView->setText(msg.voip.value_or("(null)") + "控麦");
      // Assigning to every row, not just the matching one, takes the mark off the previous speaker
      // even if no release notice came.
      for (const auto& member : membersArray) member->isMic = member->number == voip;
      reload();
      restartSpeakClock();
      break;
    case kMicReleased:
      statusView->setText(msg.voip.value_or("(null)") + "放麦");
      for (const auto& member : membersArray) {
        if (member->number == voip) {
          member->isMic = false;
          break;
        }
      }
      reload();
      resetSpeakClock();
      break;
    default:
      // Still needed, since the flag set above may have changed the text of absent members.
      reload();
      break;
  }
}

// --- Leaving.

void IntercomingViewController::exitCurInterphon() {
  auto self = std::weak_ptr<IntercomingViewController>(sharedAs<IntercomingViewController>());
  // Leaving starts one second after the tap. Until the timer fires exited_ is still false, so
  // notices and the talk button keep working.
  platform::Timer::scheduledTimerWithTimeInterval(
      kExitDelay,
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->exitInterphone();
      },
      /*repeats=*/false);
}

void IntercomingViewController::exitInterphone() {
  // Nothing may take the microphone after the exit: the hold timer and the clock stop, and a
  // grant still on its way is given back (the microphone reads idle).
  exited_ = true;
  if (controlMicTimer) controlMicTimer->invalidate();
  controlMicTimer.reset();
  if (speakTimer) speakTimer->invalidate();
  speakTimer.reset();
  // Makes takeAnswered treat a late grant as one to hand back; releaseMic does not test exited_,
  // so that path stays open.
  controlMicBtnStatus = kIdle;
  DemoGlobalClass::sharedInstance().setCurinterphoneid(std::nullopt);
  // The result is dropped on purpose: the screen closes whether or not the call succeeds.
  if (auto manager = meetingManager()) (void)manager->exitMeeting();
  backToView();
}

void IntercomingViewController::backToView() {
  // Done before the pop, since a pending reply can keep this object alive after it leaves the
  // stack, and notices would go on updating its views.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  auto back = backView.lock();
  auto navigation = navigationController();
  // backView is held weakly. If that screen is gone, or this one is not in a navigation stack, no
  // pop takes place.
  if (back && navigation) navigation->popToViewController(back.get(), true);
}
