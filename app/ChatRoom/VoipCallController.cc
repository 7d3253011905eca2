/*
 * Drives one outgoing call from dialling to dismissal. viewDidLoad builds the controls, places the
 * call and then subscribes to engine events; onCallEvents turns the events carrying callid_ into
 * status text, button states, the clock and timed closes. A call-back gets no callid_, so its
 * completion handler takes the place of those events. The timed closes and closeNow all end in
 * backFronts, where closed_ lets only the first of several pending closes dismiss the screen.
 * hungUp_ and ended_ feed callOver, and released_ keeps the release to one. Closures made here
 * hold weak pointers, so none keeps a closed screen alive.
 */
#include "app/ChatRoom/VoipCallController.h"

#include <chrono>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "engine/client/ECCallBackEntity.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECVoIPManager.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The callStatus values onCallEvents acts on. Another number, such as 3 or 7, reaches its default
// branch and changes nothing.
constexpr uint64_t kStatusProceeding = 0;
constexpr uint64_t kStatusAlerting = 1;
constexpr uint64_t kStatusFailed = 2;
constexpr uint64_t kStatusAnswered = 4;
constexpr uint64_t kStatusTransferred = 10;
constexpr uint64_t kStatusReleased = 11;
// The screen's own call types, not the engine's: placeCall passes makeCallWithType 0 for a type 1
// call and 2 for a type 0 call.
constexpr int64_t kCallTypeLanding = 0;
constexpr int64_t kCallTypeVoip = 1;
constexpr int64_t kCallTypeCallBack = 2;
// These two reasons share one text in failureText, and they alone keep a failed call's screen open
// instead of starting the three-second close.
constexpr int64_t kBusyReason = 175486;
constexpr int64_t kDeclinedReason = 175603;
// A call-back's success code is 200, so a plain test for zero would take success for an error.
constexpr int64_t kCallBackPlacedCode = 200;

// Null when there is no device or the device has no manager, so callers check before use. It is
// looked up afresh on each use rather than cached.
std::shared_ptr<ECVoIPManager> voipManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->VoIPManager : nullptr;
}

}  // namespace

VoipCallController::VoipCallController(std::string callerName, std::string callerNo,
                                       std::string voipNo, int64_t callType)
    : voipCallType_(callType),
      callerName_(std::move(callerName)),
      callerNo_(std::move(callerNo)),
      voipNo_(std::move(voipNo)) {
  if (auto manager = voipManager()) (void)manager->enableLoudsSpeaker(false);
}

// An ordinary close has already removed the observer in backFronts; the removal here covers a
// screen destroyed without one.
VoipCallController::~VoipCallController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  controls_.clearBusy();
}

std::string VoipCallController::failureText(int64_t reason) {
  if (reason == 175001) return "网络不给力";
  if (reason == kBusyReason || reason == kDeclinedReason) return "您拨叫的用户正忙，请稍后再拨";
  if (reason == 175404) return "对方不在线";
  if (reason == 175409) return "呼叫超时";
  if (reason == 170013) return "该版本不支持此功能";
  if (reason == 170014) return "对方版本不支持音频";
  if (reason == 171506) return "当前无网络，请检查网络情况";
  return "呼叫失败";
}

// bgView_ must be set here, since buildControls takes its sizes from it and adds the controls to
// it.
void VoipCallController::loadView() {
  setView(CallScreenControls::makeRootView(bgView_));
}

// The order matters: placeCall writes to the status label and buttons, so they must exist first.
// Subscribing needs a shared pointer to this object, which a constructor could not supply.
void VoipCallController::viewDidLoad() {
  buildControls();
  placeCall();
  CallScreenControls::observeEvents(sharedAs<VoipCallController>());
}

void VoipCallController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  view()->backgroundColor = CallScreenControls::backgroundColor();
}

void VoipCallController::buildControls() {
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;
  // The button's closure keeps a weak pointer because the screen owns the button; a strong one
  // would form a cycle and the screen would never be destroyed.
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());

  // Added first so that the picture lies beneath the labels and buttons.
  auto picture = std::make_shared<UIImageView>(bgView_->bounds());
  picture->image = UIImage::imageNamed("call_bg01.png");
  bgView_->addSubview(picture);
  callerNameLabel_ = CallScreenControls::whiteLabel(CGRectMake((width - 200) / 2, 28, 200, 24), callerName_, 20);
  callerNoLabel_ = CallScreenControls::whiteLabel(CGRectMake((width - 200) / 2, 54, 200, 22), callerNo_, 18);
  realTimeStatusLabel_ = CallScreenControls::whiteLabel(CGRectMake(0, 80, width, 32), kConnecting, 14);
  realTimeStatusLabel_->numberOfLines = 2;
  // The clock writes to the same label as setStatus, so whichever writes last is what the user
  // sees.
  controls_.setClockLine(realTimeStatusLabel_);
  for (const auto& label : {callerNameLabel_, callerNoLabel_, realTimeStatusLabel_}) {
    bgView_->addSubview(label);
  }
  CallScreenControls::addEmptyStatusLabels(*bgView_, statusLabel_, netStatusLabel_,
                                           p2pStatusLabel_);

  // The function row starts 130 points above the bottom and the hang-up button 55: at a height of
  // 480 they begin at 350 and 425.
  controls_.buildFunctionRow(sharedAs<VoipCallController>(), bgView_, height - 130);

  hangUpButton_ = CallScreenControls::imageButton(
      CGRectMake(24, height - 55, 272, 42), "call_hang_up_button.png",
      "call_hang_up_button_on.png", [self] {
        if (auto screen = self.lock()) screen->hangupCall();
      });
  bgView_->addSubview(hangUpButton_);
}

// An empty callid_ means that nothing was placed: there was no manager, the engine returned no id,
// or the type is none of the three. Each of these leaves the screen waiting for the user.
void VoipCallController::placeCall() {
  std::shared_ptr<ECVoIPManager> manager = voipManager();
  if (voipCallType_ == kCallTypeVoip && manager) {
    callid_ = manager->makeCallWithType(0, callerNo_);
  } else if (voipCallType_ == kCallTypeLanding && manager) {
    callid_ = manager->makeCallWithType(2, voipNo_);
  }
  if (voipCallType_ == kCallTypeCallBack) {
    placeCallBack();
  } else if (callid_.empty()) {
    showWaitingForHangUp();
  }
}

void VoipCallController::placeCallBack() {
  setStatus(kCallingBack);
  for (const auto& button : {handfreeButton(), muteButton(), keyboardButton()}) {
    button->setHidden(true);
    button->setEnabled(false);
  }
  controls_.functionAreaView()->setHidden(true);
  hangUpButton_->setHidden(false);
  hangUpButton_->setEnabled(true);
  auto entity = std::make_shared<ECCallBackEntity>();
  entity->src = DemoGlobalClass::sharedInstance().userName().value_or("");
  entity->dest = callerNo_;
  std::shared_ptr<ECVoIPManager> manager = voipManager();
  if (!manager) return;
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
  manager->makeCallback(entity, [self](const ECError& error,
                                       const std::shared_ptr<ECCallBackEntity>&) {
    // The answer may come after the screen is gone, hence the lock. Either answer sets ended_,
    // because nothing further about this call is followed here.
    auto screen = self.lock();
    if (!screen) return;
    screen->ended_ = true;
    if (error.errorCode == kCallBackPlacedCode) {
      screen->setStatus(kCallBackPlaced);
    } else {
      screen->realTimeStatusLabel_->font = UIFont::systemFontOfSize(14);
      std::string text = "errorCode:" + std::to_string(error.errorCode);
      if (!error.errorDescription.empty()) text += "\rerrorDescription:" + error.errorDescription;
      screen->setStatus(text);
      // A long error can fill the label's two lines, so it is raised above its siblings.
      screen->bgView_->bringSubviewToFront(screen->realTimeStatusLabel_.get());
    }
    platform::DispatchQueue::main().after(std::chrono::seconds(2), [self] {
      if (auto later = self.lock()) later->backFronts();
    });
  });
}

void VoipCallController::showWaitingForHangUp() {
  ended_ = true;
  setStatus(kNotPlaced);
  handfreeButton()->setHidden(true);
  handfreeButton()->setEnabled(false);
  muteButton()->setHidden(true);
  muteButton()->setEnabled(false);
  hangUpButton_->setHidden(false);
  hangUpButton_->setEnabled(true);
  controls_.functionAreaView()->setHidden(true);
  controls_.closeKeyboard();
}

// Visibility and enabling are separate so that mute and hands-free can show greyed out while the
// call is still ringing. Hang-up stays usable whatever the arguments.
void VoipCallController::setTalkingButtons(bool shown, bool enabled) {
  for (const auto& button : {handfreeButton(), muteButton()}) {
    button->setHidden(!shown);
    button->setEnabled(enabled);
  }
  hangUpButton_->setHidden(false);
  hangUpButton_->setEnabled(true);
}

void VoipCallController::onCallEvents(const platform::Notification& notification) {
  const auto* call = notification.objectAs<std::shared_ptr<VoIPCall>>();
  // The empty() test is needed besides the comparison: with no call placed, an event with an empty
  // id would otherwise match. closed_ drops events that arrive after dismissal.
  if (!call || !*call || (*call)->callID != callid_ || callid_.empty() || closed_) return;
  switch ((*call)->callStatus) {
    case kStatusProceeding:
      setStatus(VoipCallController::kProceeding);
      setTalkingButtons(true, false);
      break;
    case kStatusAlerting:
      if (auto manager = voipManager()) (void)manager->enableLoudsSpeaker(false);
      setStatus(VoipCallController::kAlerting);
      setTalkingButtons(true, false);
      break;
    case kStatusFailed: {
      ended_ = true;
      controls_.clearBusy();
      const int64_t reason = (*call)->reason;
      setStatus(failureText(reason));
      controls_.functionAreaView()->setHidden(true);
      controls_.closeKeyboard();
      for (const auto& button : {handfreeButton(), muteButton()}) {
        button->setEnabled(false);
        button->setHidden(true);
      }
      // A busy or declined call starts no timer; its screen stays until a release event, a hang-up
      // or closeNow.
      if (reason != kBusyReason && reason != kDeclinedReason) closeAfter(3);
      break;
    }
    case kStatusAnswered: {
      DemoGlobalClass::sharedInstance().isCallBusy = true;
      // Written before startClock, whose first tick then replaces it. A repeated answer shows
      // 00:00 only until the next tick, as the running count is kept.
      setStatus("00:00");
      controls_.startClock();
      setTalkingButtons(true, true);
      break;
    }
    case kStatusTransferred:
      setStatus(VoipCallController::kTransferred);
      break;
    case kStatusReleased:
      ended_ = true;
      // Stopped before the status is set, or a later tick would overwrite the text.
      controls_.stopClock();
      controls_.clearBusy();
      setStatus(kHangingUp);
      closeAfter(0);
      break;
    default:
      break;
  }
}

void VoipCallController::onSystemEvents(const platform::Notification&) {}

void VoipCallController::hangupCall() {
  if (hungUp_ || closed_) return;  // the call is released and the screen closed once
  hungUp_ = true;
  if (voipCallType_ == kCallTypeCallBack) {
    closeAfter(1);
    return;
  }
  controls_.stopClock();
  setStatus(kHangingUp);
  closeAfter(1);
  // The release waits for a zero-delay timer, so this method returns before the engine is called.
  // The close timer is separate and leaves the text readable for a second.
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
  platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::seconds(0),
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->releaseCall();
      },
      /*repeats=*/false);
}

void VoipCallController::releaseCall() {
  if (released_) return;  // closeNow may have sent it before the hang-up's timer came
  released_ = true;
  controls_.clearBusy();
  if (auto manager = voipManager()) (void)manager->releaseCall(callid_);
}

void VoipCallController::closeNow() {
  // A screen closed before its hang-up timer fires may be destroyed, and the timer's weak pointer
  // would then find nothing to release. The release is therefore sent now.
  if (hungUp_ && voipCallType_ != kCallTypeCallBack) releaseCall();
  backFronts();
}

void VoipCallController::updateRealtimeLabel() { controls_.updateRealtimeLabel(); }

void VoipCallController::backFronts() {
  if (closed_) return;  // a second dismissal would close the screen beneath
  closed_ = true;
  controls_.stopClock();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  dismissViewControllerAnimated(true);
}

// Toggles the keypad: a second call takes it away again.
void VoipCallController::showKeyboardView() {
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
  controls_.showKeyboardView([self](const UIButton& key) {
    if (auto screen = self.lock()) screen->dtmfNumber(key);
  });
}

// The digit comes from the key's tag: 1009 sends "9", 1010 "*", 1000 "0" and 1011 "#".
void VoipCallController::dtmfNumber(const UIButton& key) {
  if (auto manager = voipManager()) {
    (void)manager->sendDTMF(callid_, CallScreenControls::dtmfOfTag(key.tag));
  }
}

// The raw pointer may be null and is guaranteed only until the statement ends, when the temporary
// shared_ptr holding the manager goes.
void VoipCallController::mute() { controls_.mute(voipManager().get()); }

void VoipCallController::handfree() { controls_.handfree(voipManager().get()); }

void VoipCallController::setClockForTest(int hours, int minutes, int seconds) {
  controls_.setClock(hours, minutes, seconds);
}

// Timers are not cancelled, so several may be pending, such as the one second of a hang-up and the
// zero of the release event that follows. The earliest closes the screen. Zero still goes through
// a timer, not a direct call.
void VoipCallController::closeAfter(double seconds) {
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
  platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::duration_cast<platform::Timer::Duration>(std::chrono::duration<double>(seconds)),
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->backFronts();
      },
      /*repeats=*/false);
}

void VoipCallController::setStatus(const std::string& text) { realTimeStatusLabel_->setText(text); }
