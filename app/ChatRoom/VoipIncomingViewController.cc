/*
 * Drives one incoming call from ringing to dismissal through button taps, call events and timers.
 * Loading builds the controls, then refreshView either leaves the screen ringing or, when the
 * status is already answering, starts the delayed accept that a tap on the answer button also
 * starts. Reject, hang-up, a release event and the dismiss notification all end in exitView, the
 * first three by way of releaseCall. Three flags guard the late arrivals: callEnded_ is set by a
 * failure or release event, released_ once the call is given back, closed_ once dismissal begins.
 */
#include "app/ChatRoom/VoipIncomingViewController.h"

#include <chrono>

#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "engine/client/ECDevice.h"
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
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Values of VoIPCall::callStatus that onCallEvents acts on; 6 to 10 go through holdText, and
// others, such as 0, 3, 5 or 12, change nothing.
constexpr uint64_t kStatusAlerting = 1;
constexpr uint64_t kStatusFailed = 2;
constexpr uint64_t kStatusAnswered = 4;
constexpr uint64_t kStatusReleased = 11;
constexpr int64_t kVoiceMedia = 0;
constexpr const char* kRingingBackground = "call_bg02.png";
constexpr const char* kCallBackground = "call_bg01.png";

}  // namespace

VoipIncomingViewController::VoipIncomingViewController(std::string name, std::string phoneNO,
                                                       std::string callID)
    : device_(ECDevice::sharedInstance()),
      callID_(std::move(callID)),
      contactName_(std::move(name)),
      contactPhoneNO_(std::move(phoneNO)) {}

// Destruction can come after the next call has set the busy flag, so clearBusy here must leave a
// later call's flag alone.
VoipIncomingViewController::~VoipIncomingViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  controls_.clearBusy();
}

// Returns string literals, so the pointer stays valid. Null means the status has no text, and
// onCallEvents then leaves the line as it is.
const char* VoipIncomingViewController::holdText(uint64_t callStatus) {
  switch (callStatus) {
    case 6: return "呼叫保持...";
    case 7: return "呼叫被对方保持...";
    case 8: return "呼叫恢复...";
    case 9: return "呼叫被对方恢复...";
    case 10: return "呼叫被转移...";
    default: return nullptr;
  }
}

// Looked up afresh on each use and not owned by the screen. It is null without a device or while
// the device has no manager, so callers test it before use.
ECVoIPManager* VoipIncomingViewController::manager() const {
  return device_ ? device_->VoIPManager.get() : nullptr;
}

// Fills bgView_, whose bounds and subviews buildControls relies on in viewDidLoad.
void VoipIncomingViewController::loadView() {
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
  setView(CallScreenControls::makeRootView(bgView_));
}

// The order matters: refreshView touches labels and buttons that buildControls creates, and events
// are observed once those exist. With the ringing status refreshView returns at once; with
// kStatusAnswering set beforehand the call is answered without a tap.
void VoipIncomingViewController::viewDidLoad() {
  buildControls();
  refreshView();
  CallScreenControls::observeEvents(sharedAs<VoipIncomingViewController>());
}

void VoipIncomingViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  view()->backgroundColor = CallScreenControls::backgroundColor();
  // exitView has already dropped the observers of a closed screen, so they are not added back.
  if (closed_) return;
  auto self = std::weak_ptr<VoipIncomingViewController>(sharedAs<VoipIncomingViewController>());
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, kDismissModalView);  // one subscription however often it appears
  center.addObserver(
      this,
      [self](const platform::Notification&) {
        if (auto screen = self.lock()) screen->dismissView();
      },
      kDismissModalView);
}

// Lays the controls out from the size of bgView_ and leaves them in the ringing state: function
// row and hang-up hidden, reject and answer visible. The button callbacks hold the screen weakly,
// because the screen owns the buttons and a strong capture would keep both alive.
void VoipIncomingViewController::buildControls() {
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;
  auto self = std::weak_ptr<VoipIncomingViewController>(sharedAs<VoipIncomingViewController>());

  backgroundImg_ = std::make_shared<UIImageView>(bgView_->bounds());
  bgView_->addSubview(backgroundImg_);
  setBackground(kRingingBackground);
  lblName_ = CallScreenControls::whiteLabel(CGRectMake(0, 30, width, 20), contactName_, 17);
  // The number is read once, here, so setContactVoip has to be called before the view loads for
  // the fallback to show.
  lblPhoneNO_ = CallScreenControls::whiteLabel(
      CGRectMake(0, 53, width, 22), contactPhoneNO_.empty() ? contactVoip_ : contactPhoneNO_, 15);
  lblIncoming_ = CallScreenControls::whiteLabel(CGRectMake(0, 80, width, 20), "", 14);
  for (const auto& label : {lblName_, lblPhoneNO_, lblIncoming_}) bgView_->addSubview(label);
  // The duration clock writes to the same label as the status texts, so a hold text lasts until
  // the next tick.
  controls_.setClockLine(lblIncoming_);
  CallScreenControls::addEmptyStatusLabels(*bgView_, statusLabel_, netStatusLabel_,
                                           p2pStatusLabel_);

  controls_.buildFunctionRow(sharedAs<VoipIncomingViewController>(), bgView_, height - 123);
  controls_.functionAreaView()->setHidden(true);

  auto hangUp = [self] {
    if (auto screen = self.lock()) screen->hangup();
  };
  // Reject and answer share the row with equal margins. For a width of 320, reject spans 24 to 153
  // and answer 167 to 296, while hang-up covers 24 to 296 in their place.
  rejectButton_ = CallScreenControls::imageButton(CGRectMake(24, height - 55, width / 2 - 31, 42),
                                                  "call_refuse_button.png",
                                                  "call_refuse_button_on.png", hangUp);
  answerButton_ = CallScreenControls::imageButton(
      CGRectMake(width / 2 + 7, height - 55, width / 2 - 31, 42), "call_answer_button.png",
      "call_answer_button_on.png", [self] {
        if (auto screen = self.lock()) screen->accept();
      });
  hangUpButton_ = CallScreenControls::imageButton(CGRectMake(24, height - 55, width - 48, 42),
                                                  "call_hang_up_button.png",
                                                  "call_hang_up_button_on.png", hangUp);
  hangUpButton_->setHidden(true);
  for (const auto& button : {rejectButton_, answerButton_, hangUpButton_}) {
    bgView_->addSubview(button);
  }
}

void VoipIncomingViewController::setBackground(const char* name) {
  backgroundName_ = name;
  backgroundImg_->image = UIImage::imageNamed(name);
}

void VoipIncomingViewController::showInCallButtons() {
  for (const auto& button : {handfreeButton(), muteButton(), hangUpButton_}) {
    button->setEnabled(true);
    button->setHidden(false);
  }
}

void VoipIncomingViewController::hideAnswerButtons() {
  for (const auto& button : {rejectButton_, answerButton_}) {
    button->setEnabled(false);
    button->setHidden(true);
  }
}

void VoipIncomingViewController::accept() {
  status_ = kStatusAnswering;
  refreshView();
}

// Acts on the answering status alone. The controls switch at once, while the accept itself waits
// 0.1 s in a one-shot timer, so answers() has to check again whether the call still stands.
void VoipIncomingViewController::refreshView() {
  if (status_ != kStatusAnswering) return;
  lblIncoming_->setText(kAnswering);
  hideAnswerButtons();
  showInCallButtons();
  controls_.functionAreaView()->setHidden(false);
  setBackground(kCallBackground);
  auto self = std::weak_ptr<VoipIncomingViewController>(sharedAs<VoipIncomingViewController>());
  platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::milliseconds(100),
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->answers();
      },
      /*repeats=*/false);
}

void VoipIncomingViewController::answers() {
  // An ended call is not accepted, and a closing screen leaves the loudspeaker alone.
  if (callEnded_ || released_ || closed_) return;
  ECVoIPManager* voip = manager();
  if (!voip) return;
  (void)voip->enableLoudsSpeaker(true);
  (void)voip->acceptCall(callID_, kVoiceMedia);
}

// Filters first: a missing call, another call's ID, or a screen already released or closed is
// ignored, which makes a repeated release event harmless. A failure sets callEnded_ but not
// released_, so a later release event or hang-up still releases the call.
void VoipIncomingViewController::onCallEvents(const platform::Notification& notification) {
  const auto* call = notification.objectAs<std::shared_ptr<VoIPCall>>();
  if (!call || !*call || (*call)->callID != callID_ || released_ || closed_) return;
  const uint64_t callStatus = (*call)->callStatus;
  switch (callStatus) {
    case kStatusAlerting:
      showInCallButtons();
      break;
    case kStatusFailed:
      // Stops a pending delayed accept and makes callOver() true, yet the screen stays up until
      // something else closes it.
      callEnded_ = true;
      controls_.clearBusy();
      break;
    case kStatusAnswered:
      // Undoes the loudspeaker that answers() switched on. The controls are set again below
      // because this event can arrive without accept() having run.
      if (ECVoIPManager* voip = manager()) (void)voip->enableLoudsSpeaker(false);
      lblIncoming_->setText("00:00");
      controls_.startClock();
      hideAnswerButtons();
      showInCallButtons();
      controls_.functionAreaView()->setHidden(false);
      setBackground(kCallBackground);
      break;
    // Releases now but closes a second later, leaving the last line readable. A hang-up within
    // that second closes at once, and the timer then finds closed_ set.
    case kStatusReleased: {
      callEnded_ = true;
      releaseCall();
      auto self =
          std::weak_ptr<VoipIncomingViewController>(sharedAs<VoipIncomingViewController>());
      platform::Timer::scheduledTimerWithTimeInterval(
          std::chrono::seconds(1),
          [self](platform::Timer&) {
            if (auto screen = self.lock()) screen->exitView();
          },
          /*repeats=*/false);
      break;
    }
    default:
      if (const char* text = holdText(callStatus)) lblIncoming_->setText(text);
      break;
  }
}

void VoipIncomingViewController::onSystemEvents(const platform::Notification&) {}

// After a release event the call is already given back, so this just closes the screen early.
void VoipIncomingViewController::hangup() {
  if (closed_) return;  // released and dismissed once
  if (!released_) releaseCall();
  exitView();
}

void VoipIncomingViewController::releaseCall() {
  // Set before the manager is called, so a release event posted during that call is already
  // ignored.
  released_ = true;
  controls_.clearBusy();
  if (ECVoIPManager* voip = manager()) (void)voip->releaseCall(callID_);
}

// The single way out. closed_ goes up before the dismissal, so a leftover timer, a second tap or a
// queued dismissView returns at the top.
void VoipIncomingViewController::exitView() {
  if (closed_) return;  // a second dismissal would close the screen beneath
  closed_ = true;
  controls_.stopClock();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  dismissViewControllerAnimated(true);
}

// Runs from the notification's handler and queues the exit, so exitView does not remove observers
// while the notification is still being delivered.
void VoipIncomingViewController::dismissView() {
  auto self = std::weak_ptr<VoipIncomingViewController>(sharedAs<VoipIncomingViewController>());
  platform::DispatchQueue::main().async([self] {
    if (auto screen = self.lock()) screen->exitView();
  });
}

void VoipIncomingViewController::showKeyboardView() {
  auto self = std::weak_ptr<VoipIncomingViewController>(sharedAs<VoipIncomingViewController>());
  controls_.showKeyboardView([self](const UIButton& key) {
    if (auto screen = self.lock()) screen->dtmfNumber(key);
  });
}

// Turns the key's tag into its DTMF character, for example tag 1011 into "#", and sends it on this
// screen's call.
void VoipIncomingViewController::dtmfNumber(const UIButton& key) {
  if (ECVoIPManager* voip = manager()) {
    (void)voip->sendDTMF(callID_, CallScreenControls::dtmfOfTag(key.tag));
  }
}

void VoipIncomingViewController::mute() { controls_.mute(manager()); }

void VoipIncomingViewController::handfree() { controls_.handfree(manager()); }

void VoipIncomingViewController::updateRealtimeLabel() { controls_.updateRealtimeLabel(); }
