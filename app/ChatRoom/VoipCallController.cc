#include "app/ChatRoom/VoipCallController.h"

#include <atomic>
#include <chrono>
#include <cstdio>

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
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr uint64_t kStatusProceeding = 0;
constexpr uint64_t kStatusAlerting = 1;
constexpr uint64_t kStatusFailed = 2;
constexpr uint64_t kStatusAnswered = 4;
constexpr uint64_t kStatusTransferred = 10;
constexpr uint64_t kStatusReleased = 11;
constexpr int64_t kCallTypeLanding = 0;
constexpr int64_t kCallTypeVoip = 1;
constexpr int64_t kCallTypeCallBack = 2;
constexpr int64_t kBusyReason = 175486;
constexpr int64_t kDeclinedReason = 175603;
constexpr int64_t kCallBackPlacedCode = 200;
constexpr const char* kSystemEvent = "KNOTIFICATION_onSystemEvent";

// Every call screen made takes the next serial; the busy flag is cleared only by the latest.
std::atomic<uint64_t> latestCallScreen{0};

UIColor highlight() { return UIColor::colorWithRed(46 / 255.0, 184 / 255.0, 111 / 255.0, 1); }
UIColor background() { return UIColor::colorWithRed(24 / 255.0, 24 / 255.0, 24 / 255.0, 1); }

std::shared_ptr<ECVoIPManager> voipManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->VoIPManager : nullptr;
}

std::shared_ptr<UILabel> whiteLabel(CGRect frame, const std::string& text, CGFloat fontSize) {
  auto label = std::make_shared<UILabel>(frame);
  label->setText(text);
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  label->textAlignment = NSTextAlignmentCenter;
  label->font = UIFont::systemFontOfSize(fontSize);
  return label;
}

std::shared_ptr<UIButton> functionButton(CGFloat x, CGFloat width, const char* icon,
                                         const char* title) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(x, 0, width, 50));
  button->setImage(UIImage::imageNamed(icon), UIControlStateNormal);
  button->setTitle(std::string(title), UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(13);
  return button;
}

void setIcon(UIButton& button, const char* icon, bool highlighted) {
  button.setImage(UIImage::imageNamed(icon), UIControlStateNormal);
  button.setTitleColor(highlighted ? highlight() : UIColor::whiteColor(), UIControlStateNormal);
}

// The key number at a keypad position: 1 to 9, then * (10), 0 and # (11).
int keyNumber(int position) {
  if (position <= 9) return position + 1;
  return position == 10 ? 0 : 11;
}

}  // namespace

VoipCallController::VoipCallController(std::string callerName, std::string callerNo,
                                       std::string voipNo, int64_t callType)
    : voipCallType_(callType),
      callerName_(std::move(callerName)),
      callerNo_(std::move(callerNo)),
      voipNo_(std::move(voipNo)),
      screenSerial_(++latestCallScreen) {
  if (auto manager = voipManager()) (void)manager->enableLoudsSpeaker(false);
}

VoipCallController::~VoipCallController() {
  if (timer_) timer_->invalidate();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  clearBusy();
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

void VoipCallController::loadView() {
  const CGRect frame = UIScreen::mainScreen()->applicationFrame();
  bgView_ = std::make_shared<UIView>(frame);
  bgView_->backgroundColor = background();
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  root->addSubview(bgView_);
  setView(root);
}

void VoipCallController::viewDidLoad() {
  buildControls();
  placeCall();
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onCallEvents(notification);
      },
      DeviceDelegateHelper::kCallEvent);
  center.addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onSystemEvents(notification);
      },
      kSystemEvent);
}

void VoipCallController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  view()->backgroundColor = background();
}

void VoipCallController::buildControls() {
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());

  auto picture = std::make_shared<UIImageView>(bgView_->bounds());
  picture->image = UIImage::imageNamed("call_bg01.png");
  bgView_->addSubview(picture);
  callerNameLabel_ = whiteLabel(CGRectMake((width - 200) / 2, 28, 200, 24), callerName_, 20);
  callerNoLabel_ = whiteLabel(CGRectMake((width - 200) / 2, 54, 200, 22), callerNo_, 18);
  realTimeStatusLabel_ = whiteLabel(CGRectMake(0, 80, width, 32), kConnecting, 14);
  realTimeStatusLabel_->numberOfLines = 2;
  statusLabel_ = whiteLabel(CGRectMake((width - 300) / 2, 106, 300, 20), "", 12);
  netStatusLabel_ = whiteLabel(CGRectMake((width - 300) / 2, 126, 300, 20), "", 11);
  p2pStatusLabel_ = whiteLabel(CGRectMake((width - 300) / 2, 156, 300, 20), "", 12);
  for (const auto& label : {callerNameLabel_, callerNoLabel_, realTimeStatusLabel_, statusLabel_,
                            netStatusLabel_, p2pStatusLabel_}) {
    bgView_->addSubview(label);
  }

  functionAreaView_ = std::make_shared<UIView>(CGRectMake(0, height - 130, width, 50));
  functionAreaView_->backgroundColor = UIColor::clearColor();
  const CGFloat third = 79 * width / 320;
  KeyboardButton_ = functionButton(21 * width / 320, third, "dial_icon.png", "键盘");
  KeyboardButton_->addTarget([self] {
    if (auto screen = self.lock()) screen->showKeyboardView();
  }, UIControlEventTouchUpInside);
  muteButton_ = functionButton(111 * width / 320, third, "mute_icon.png", "静音");
  muteButton_->addTarget([self] {
    if (auto screen = self.lock()) screen->mute();
  }, UIControlEventTouchUpInside);
  muteButton_->setEnabled(false);
  handfreeButton_ = functionButton(201 * width / 320, third, "handsfree_icon.png", "免提");
  handfreeButton_->addTarget([self] {
    if (auto screen = self.lock()) screen->handfree();
  }, UIControlEventTouchUpInside);
  handfreeButton_->setEnabled(false);
  for (const auto& button : {KeyboardButton_, muteButton_, handfreeButton_}) {
    functionAreaView_->addSubview(button);
  }
  bgView_->addSubview(functionAreaView_);

  hangUpButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  hangUpButton_->setFrame(CGRectMake(24, height - 55, 272, 42));
  hangUpButton_->setImage(UIImage::imageNamed("call_hang_up_button.png"), UIControlStateNormal);
  hangUpButton_->setImage(UIImage::imageNamed("call_hang_up_button_on.png"),
                          UIControlStateHighlighted);
  hangUpButton_->addTarget([self] {
    if (auto screen = self.lock()) screen->hangupCall();
  }, UIControlEventTouchUpInside);
  bgView_->addSubview(hangUpButton_);
}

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
  for (const auto& button : {handfreeButton_, muteButton_, KeyboardButton_}) {
    button->setHidden(true);
    button->setEnabled(false);
  }
  functionAreaView_->setHidden(true);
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
    auto screen = self.lock();
    if (!screen) return;
    if (error.errorCode == kCallBackPlacedCode) {
      screen->setStatus(kCallBackPlaced);
    } else {
      screen->realTimeStatusLabel_->font = UIFont::systemFontOfSize(14);
      std::string text = "errorCode:" + std::to_string(error.errorCode);
      if (!error.errorDescription.empty()) text += "\rerrorDescription:" + error.errorDescription;
      screen->setStatus(text);
      screen->bgView_->bringSubviewToFront(screen->realTimeStatusLabel_.get());
    }
    platform::DispatchQueue::main().after(std::chrono::seconds(2), [self] {
      if (auto later = self.lock()) later->backFronts();
    });
  });
}

void VoipCallController::showWaitingForHangUp() {
  setStatus(kNotPlaced);
  handfreeButton_->setHidden(true);
  handfreeButton_->setEnabled(false);
  muteButton_->setHidden(true);
  muteButton_->setEnabled(false);
  hangUpButton_->setHidden(false);
  hangUpButton_->setEnabled(true);
  functionAreaView_->setHidden(true);
  closeKeyboard();
}

void VoipCallController::setTalkingButtons(bool shown, bool enabled) {
  for (const auto& button : {handfreeButton_, muteButton_}) {
    button->setHidden(!shown);
    button->setEnabled(enabled);
  }
  hangUpButton_->setHidden(false);
  hangUpButton_->setEnabled(true);
}

void VoipCallController::onCallEvents(const platform::Notification& notification) {
  const auto* call = notification.objectAs<std::shared_ptr<VoIPCall>>();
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
      clearBusy();
      const int64_t reason = (*call)->reason;
      setStatus(failureText(reason));
      functionAreaView_->setHidden(true);
      closeKeyboard();
      for (const auto& button : {handfreeButton_, muteButton_}) {
        button->setEnabled(false);
        button->setHidden(true);
      }
      if (reason != kBusyReason && reason != kDeclinedReason) closeAfter(3);
      break;
    }
    case kStatusAnswered: {
      DemoGlobalClass::sharedInstance().isCallBusy = true;
      setStatus("00:00");
      if (!timer_) {
        auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
        timer_ = platform::Timer::timerWithTimeInterval(
            std::chrono::seconds(1),
            [self](platform::Timer&) {
              if (auto screen = self.lock()) screen->updateRealtimeLabel();
            },
            /*repeats=*/true);
        platform::RunLoop::current().addTimer(timer_);
        timer_->fire();
      }
      setTalkingButtons(true, true);
      break;
    }
    case kStatusTransferred:
      setStatus(VoipCallController::kTransferred);
      break;
    case kStatusReleased:
      stopTimer();
      clearBusy();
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
  stopTimer();
  setStatus(kHangingUp);
  closeAfter(1);
  auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
  platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::seconds(0),
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->releaseCall();
      },
      /*repeats=*/false);
}

void VoipCallController::releaseCall() {
  clearBusy();
  if (auto manager = voipManager()) (void)manager->releaseCall(callid_);
}

void VoipCallController::updateRealtimeLabel() {
  if (++ssInt_ >= 60) {
    ssInt_ = 0;
    if (++mmInt_ > 59) {
      mmInt_ = 0;
      if (++hhInt_ > 23) hhInt_ = 0;
    }
  }
  char text[16];
  if (hhInt_ == 0) {
    std::snprintf(text, sizeof text, "%02d:%02d", mmInt_, ssInt_);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hhInt_, mmInt_, ssInt_);
  }
  setStatus(text);
}

void VoipCallController::backFronts() {
  if (closed_) return;  // a second dismissal would close the screen beneath
  closed_ = true;
  stopTimer();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  dismissViewControllerAnimated(true);
}

void VoipCallController::showKeyboardView() {
  isShowKeyboard_ = !isShowKeyboard_;
  if (!keyboardView_) {
    const CGFloat height = bgView_->bounds().size.height;
    keyboardView_ = std::make_shared<UIView>(CGRectMake(31, height - 329, 258, 184));
    keyboardView_->backgroundColor = UIColor::clearColor();
    auto self = std::weak_ptr<VoipCallController>(sharedAs<VoipCallController>());
    for (int position = 0; position < 12; ++position) {
      const int key = keyNumber(position);
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      button->setFrame(CGRectMake(86 * (position % 3), 46 * (position / 3), 86, 46));
      char name[32];
      std::snprintf(name, sizeof name, "keyboard_%0.2ld.png", static_cast<long>(key));
      button->setImage(UIImage::imageNamed(name), UIControlStateNormal);
      std::snprintf(name, sizeof name, "keyboard_%0.2ld_on.png", static_cast<long>(key));
      button->setImage(UIImage::imageNamed(name), UIControlStateHighlighted);
      button->tag = kKeyTagBase + key;
      std::weak_ptr<UIButton> weakKey = button;
      button->addTarget([self, weakKey] {
        auto screen = self.lock();
        auto pressed = weakKey.lock();
        if (screen && pressed) screen->dtmfNumber(*pressed);
      }, UIControlEventTouchUpInside);
      keyboardView_->addSubview(button);
    }
    bgView_->addSubview(keyboardView_);
  }
  if (isShowKeyboard_) {
    bgView_->bringSubviewToFront(keyboardView_.get());
    setIcon(*KeyboardButton_, "dial_icon_on.png", true);
  } else {
    setIcon(*KeyboardButton_, "dial_icon.png", false);
    keyboardView_->removeFromSuperview();
    keyboardView_.reset();
  }
}

void VoipCallController::closeKeyboard() {
  isShowKeyboard_ = true;
  showKeyboardView();
}

void VoipCallController::dtmfNumber(const UIButton& key) {
  std::string dtmf = "#";
  if (key.tag >= kKeyTagBase && key.tag <= kKeyTagBase + 9) {
    dtmf = std::string(1, static_cast<char>('0' + (key.tag - kKeyTagBase)));
  } else if (key.tag == kKeyTagBase + 10) {
    dtmf = "*";
  }
  if (auto manager = voipManager()) (void)manager->sendDTMF(callid_, dtmf);
}

void VoipCallController::mute() {
  std::shared_ptr<ECVoIPManager> manager = voipManager();
  if (!manager) return;
  if (manager->getMuteStatus()) {
    (void)manager->setMute(false);
    setIcon(*muteButton_, "mute_icon.png", false);
  } else {
    (void)manager->setMute(true);
    setIcon(*muteButton_, "mute_icon_on.png", true);
  }
}

void VoipCallController::handfree() {
  std::shared_ptr<ECVoIPManager> manager = voipManager();
  if (manager && manager->enableLoudsSpeaker(!isLouder_) == 0) isLouder_ = !isLouder_;
  setIcon(*handfreeButton_, isLouder_ ? "handsfree_icon_on.png" : "handsfree_icon.png", isLouder_);
}

bool VoipCallController::clockRunning() const { return timer_ && timer_->isValid(); }

void VoipCallController::setClockForTest(int hours, int minutes, int seconds) {
  hhInt_ = hours;
  mmInt_ = minutes;
  ssInt_ = seconds;
}

void VoipCallController::stopTimer() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

void VoipCallController::clearBusy() {
  if (screenSerial_ == latestCallScreen) DemoGlobalClass::sharedInstance().isCallBusy = false;
}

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
