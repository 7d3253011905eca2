/*
 * Runs one video call from creation to dismissal. The constructor turns the loudspeaker on and
 * selects a camera; viewDidLoad builds the views, then places the call or shows the ringing bar,
 * and last starts listening for events. Events carrying this call's id move the screen on to
 * talking, failure or release. The endings meet in backFront, directly or through a timer, and the
 * flags hungUp_, failed_, ended_, released_ and closed_ keep late timers and repeated requests
 * from releasing or dismissing twice.
 */
#include "app/ChatRoom/VideoViewController.h"

#include <chrono>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/VoipCallController.h"
#include "engine/client/CameraDeviceInfo.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECVoIPManager.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"

namespace {

// The callStatus values onCallEvents acts on; other values leave the screen as it is.
constexpr uint64_t kStatusProceeding = 0;
constexpr uint64_t kStatusAlerting = 1;
constexpr uint64_t kStatusFailed = 2;
constexpr uint64_t kStatusAnswered = 4;
constexpr uint64_t kStatusReleased = 11;
constexpr int64_t kVideoCall = 1;
constexpr uint64_t kNotRotated = 1;
constexpr CGFloat kStatusStripHeight = 29;
constexpr CGFloat kTimeLineHeight = 24;
constexpr CGFloat kPreviewWidth = 80;
constexpr CGFloat kPreviewHeight = 107;
constexpr CGFloat kPreviewBottomMargin = 20;

UIColor screenColor() { return UIColor::colorWithRed(45 / 255.0, 52 / 255.0, 61 / 255.0, 1); }

// A bar button: a picture ground (another while pressed) under a white title.
std::shared_ptr<UIButton> barButton(CGRect frame, const char* ground, const char* pressed,
                                    const std::string& title, std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setBackgroundImage(UIImage::imageNamed(ground), UIControlStateNormal);
  button->setBackgroundImage(UIImage::imageNamed(pressed), UIControlStateHighlighted);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  return button;
}

// Built from its two ends rather than replaced in place: GCC 12 reads the inlined in-place
// replace as copies that may overlap (-Wrestrict), which they cannot.
std::string filled(const char* format, const std::string& value) {
  const std::string text = format;
  // Only the first marker is filled, and a format without one comes back unchanged. kInvited with
  // "2001" gives "2001邀请您进行视频通话".
  const size_t at = text.find("%@");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + value + text.substr(at + 2);
}

}  // namespace

VideoViewController::VideoViewController(std::string callerName, std::string voipNo,
                                         int64_t callStatus)
    : callStatus_(callStatus), callerName_(std::move(callerName)), voipNo_(std::move(voipNo)) {
  if (ECVoIPManager* voip = manager()) {
    (void)voip->enableLoudsSpeaker(true);
    cameraInfoArr_ = voip->getCameraInfo();
  }
  // Must follow the reading of the camera list, from which it takes the device index and frame
  // rate.
  applyCamera();
}

VideoViewController::~VideoViewController() {
  // backFront removes the observer too; this covers a screen destroyed without having been closed.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  controls_.clearBusy();
}

// Returns a borrowed pointer, null when there is no device or it has no manager. Callers fetch it
// anew for each use and do not store it.
ECVoIPManager* VideoViewController::manager() const {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->VoIPManager.get() : nullptr;
}

CGPoint VideoViewController::draggedOrigin(CGPoint origin, CGPoint previous, CGPoint current,
                                           CGFloat xMax, CGFloat yMax) {
  CGPoint moved = CGPointMake(origin.x + current.x - previous.x, origin.y + current.y - previous.y);
  // One chain for both axes, so a move past two limits pins just the first one tested: from (100,
  // 100) by (250, 600) with limits 295 and 486 the result is (295, 700). The snap at the end of
  // the touch brings the other axis back.
  if (moved.x <= 0) {
    moved.x = 0;
  } else if (moved.y <= 0) {
    moved.y = 0;
  } else if (moved.x >= xMax) {
    moved.x = xMax;
  } else if (moved.y >= yMax) {
    moved.y = yMax;
  }
  return moved;
}

CGPoint VideoViewController::snappedOrigin(CGPoint origin, CGFloat xMax, CGFloat yMax) {
  // With xMax 295 the half is 147.5: x = 147.4 goes to 0 and x = 147.5 to 295. An origin outside
  // the limits still lands on a corner, as y = 700 does with yMax 486.
  return CGPointMake(origin.x < xMax / 2 ? 0 : xMax, origin.y < yMax / 2 ? 0 : yMax);
}

void VideoViewController::loadView() {
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
  // makeRootView has to fill bgView_ as well as return the root, since the next line and all the
  // layout code use it.
  setView(CallScreenControls::makeRootView(bgView_));
  bgView_->backgroundColor = screenColor();
}

void VideoViewController::viewDidLoad() {
  // Comes before the branches: setStatus writes to statusLabel_, which is created here.
  buildViews();
  if (callStatus_ == kIncoming) {
    setStatus(filled(kInvited, voipNo_));
    incomingCallViewLayout();
  } else if (callStatus_ == kOutgoing) {
    placeCall();
    makeCallViewLayout();
  }
  view()->backgroundColor = screenColor();
  // Comes last, so that the labels exist and an outgoing call's id is stored before onCallEvents
  // compares ids.
  CallScreenControls::observeEvents(sharedAs<VideoViewController>());
}

void VideoViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // The engine gets plain pointers to the two picture views; this screen remains their owner.
  if (ECVoIPManager* voip = manager()) {
    (void)voip->setVideoView(remoteVideoView_.get(), localVideoView_.get());
  }
}

void VideoViewController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  // Undoes the loudspeaker setting made in the constructor and again when the call is answered.
  if (ECVoIPManager* voip = manager()) (void)voip->enableLoudsSpeaker(false);
}

void VideoViewController::buildViews() {
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;

  imgViewStatus_ = std::make_shared<UIImageView>(CGRectMake(0, 0, width, kStatusStripHeight));
  imgViewStatus_->image = UIImage::imageNamed("point_bg.png");
  bgView_->addSubview(imgViewStatus_);

  auto icon = std::make_shared<UIImageView>(UIImage::imageNamed("video_icon.png"));
  icon->setCenter(CGPointMake(width / 2, 213));
  bgView_->addSubview(icon);

  statusLabel_ = std::make_shared<UILabel>(CGRectMake(5, 0, 265, kStatusStripHeight));
  statusLabel_->textColor = UIColor::whiteColor();
  statusLabel_->font = UIFont::systemFontOfSize(13);
  statusLabel_->backgroundColor = UIColor::clearColor();
  bgView_->addSubview(statusLabel_);

  // Added after the strip, the icon and the status label, so it lies above them; its clear ground
  // lets them show through. It stops where the bottom bar begins.
  remoteVideoView_ = std::make_shared<UIView>(CGRectMake(0, 0, width, height - kBarHeight));
  remoteVideoView_->backgroundColor = UIColor::clearColor();
  bgView_->addSubview(remoteVideoView_);

  // On a ground 480 high the preview spans 283 to 390 and so stays above the bar, whose top is at
  // 426.
  localVideoView_ = std::make_shared<UIView>(
      CGRectMake(15, height > 480 ? 330 : 283, kPreviewWidth, kPreviewHeight));
  localVideoView_->backgroundColor = UIColor::clearColor();
  bgView_->addSubview(localVideoView_);
}

void VideoViewController::placeCall() {
  if (ECVoIPManager* voip = manager()) callID_ = voip->makeCallWithType(kVideoCall, voipNo_);
  // Without a manager the id stays empty too and counts as not placed. failed_ makes callOver()
  // true, so another call's screen may take over, but no timer is started: the text stays until
  // the user hangs up.
  failed_ = callID_.empty();
  setStatus(callID_.empty() ? kNotPlaced : kWaiting);
}

void VideoViewController::setStatus(const std::string& text) { statusLabel_->setText(text); }

void VideoViewController::after(double seconds, void (VideoViewController::*step)()) {
  // The timer holds a weak reference, so a waiting step does not keep the screen alive. Once
  // locked, the screen lives until the step returns, even if backFront dismisses it meanwhile.
  auto self = std::weak_ptr<VideoViewController>(sharedAs<VideoViewController>());
  platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::duration_cast<platform::Timer::Duration>(std::chrono::duration<double>(seconds)),
      [self, step](platform::Timer&) {
        if (auto screen = self.lock()) (screen.get()->*step)();
      },
      /*repeats=*/false);
}

void VideoViewController::onCallEvents(const platform::Notification& notification) {
  const auto* call = notification.objectAs<std::shared_ptr<VoIPCall>>();
  // Drops notifications without a call, events of other calls and anything that arrives after
  // closing.
  if (!call || !*call || (*call)->callID != callID_ || closed_) return;
  switch ((*call)->callStatus) {
    case kStatusProceeding:
      setStatus(kProceeding);
      break;
    case kStatusAlerting:
      setStatus(kAlerting);
      break;
    case kStatusFailed:
      failed_ = true;
      controls_.clearBusy();
      setStatus(VoipCallController::failureText((*call)->reason));
      // The failure text stands for 3 seconds; hangup then replaces it and closes after 1 more,
      // about 4 seconds after the event.
      after(3, &VideoViewController::hangup);
      break;
    case kStatusAnswered:
      DemoGlobalClass::sharedInstance().isCallBusy = true;
      // Has to run before timeLabel_ is used, because it creates that label. On a repeated
      // answered event it keeps the existing one.
      callingViewLayout();
      setStatus(kTalking);
      timeLabel_->setText("00:00");
      controls_.startClock();
      if (ECVoIPManager* voip = manager()) (void)voip->enableLoudsSpeaker(true);
      break;
    case kStatusReleased:
      // The engine has already ended the call, so this path only closes the screen and sends no
      // release.
      ended_ = true;
      controls_.clearBusy();
      setStatus(kHangingUp);
      after(1, &VideoViewController::backFront);
      break;
    default:
      break;
  }
}

void VideoViewController::onSystemEvents(const platform::Notification&) {}

void VideoViewController::answer() {
  if (closed_) return;
  // Having no manager gives -1 and takes the same path as a refusal by the engine.
  const int64_t result = manager() ? manager()->acceptCall(callID_, kVideoCall) : -1;
  UIApplication::sharedApplication()->idleTimerDisabled = true;
  if (result != 0) {
    // The refused call is released too, so that it does not ring on behind a closed screen.
    releaseCall();
    backFront();
    return;
  }
  // The in-call bar appears as soon as the engine accepts; the clock waits for the answered event.
  callingViewLayout();
}

void VideoViewController::hangup() {
  if (hungUp_ || closed_) return;  // the failure's timer may follow the user's hang-up
  hungUp_ = true;
  controls_.stopClock();
  setStatus(kHangingUp);
  after(1, &VideoViewController::backFront);
  // The release has its own timer and does not wait for the closing. If closeNow comes first it
  // sends the release itself, and released_ stops this one.
  after(0, &VideoViewController::releaseCall);
}

void VideoViewController::releaseCall() {
  if (released_) return;  // closeNow may have sent it before the hang-up's timer came
  released_ = true;
  // Stands before the manager check, so the busy flag is given up even when there is no engine to
  // tell.
  controls_.clearBusy();
  if (ECVoIPManager* voip = manager()) (void)voip->releaseCall(callID_);
}

void VideoViewController::closeNow() {
  // The release a hang-up, or a failure's hang-up, would still send.
  if (hungUp_ || failed_) releaseCall();
  backFront();
}

void VideoViewController::backFront() {
  if (closed_) return;  // a second dismissal would close the screen beneath
  // Set before the dismissal, so that whatever arrives during or after it finds the screen closed.
  closed_ = true;
  controls_.stopClock();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  dismissViewControllerAnimated(true);
}

void VideoViewController::makeCallViewLayout() {
  // A repeated call reuses the bar and only brings it to the front.
  if (makeCallView_) {
    bgView_->bringSubviewToFront(makeCallView_.get());
    return;
  }
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;
  // The screen owns the button and the button keeps its action, so a shared pointer captured there
  // would form a cycle and the screen would never be destroyed.
  auto self = std::weak_ptr<VideoViewController>(sharedAs<VideoViewController>());
  makeCallView_ = std::make_shared<UIView>(CGRectMake(0, height - kBarHeight, width, kBarHeight));
  hangUpButton_ = barButton(CGRectMake(15, 6, width - 30, 42), "video_button2_off.png",
                            "video_button2_on.png", "结束视频通话", [self] {
                              if (auto screen = self.lock()) screen->hangup();
                            });
  makeCallView_->addSubview(hangUpButton_);
  bgView_->addSubview(makeCallView_);
}

void VideoViewController::incomingCallViewLayout() {
  if (incomingCallView_) {
    bgView_->bringSubviewToFront(incomingCallView_.get());
    return;
  }
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;
  auto self = std::weak_ptr<VideoViewController>(sharedAs<VideoViewController>());
  incomingCallView_ =
      std::make_shared<UIView>(CGRectMake(0, height - kBarHeight, width, kBarHeight));
  incomingCallView_->backgroundColor = UIColor::colorWithRed(75 / 255.0, 85 / 255.0, 150 / 255.0, 1);
  // Positions are scaled from a width of 320, where the answer button spans 15 to 216 and the end
  // button 238 to 314. The end button keeps its width of 76: at 375 it spans about 274 to 350.
  answerButton_ = barButton(CGRectMake(15, 6, 201 * width / 320, 42), "video_button_off.png",
                            "video_button_on.png", "开始视频通话", [self] {
                              if (auto screen = self.lock()) screen->answer();
                            });
  endButton_ = barButton(CGRectMake(210 * width / 320 + 28, 6, 76, 42), "video_button1_off.png",
                         "video_button1_on.png", "结束", [self] {
                           if (auto screen = self.lock()) screen->hangup();
                         });
  incomingCallView_->addSubview(answerButton_);
  incomingCallView_->addSubview(endButton_);
  bgView_->addSubview(incomingCallView_);
}

void VideoViewController::callingViewLayout() {
  // The line is hidden, not removed, so setStatus can go on writing to it during the call.
  statusLabel_->setHidden(true);
  imgViewStatus_->setHidden(true);
  if (callingView_) {
    bgView_->bringSubviewToFront(callingView_.get());
    return;
  }
  // The loop takes the members' addresses so that reset clears the members themselves.
  // answerButton_ still holds its button, so a tap that led here through answer does not destroy
  // the button it came from.
  for (std::shared_ptr<UIView>* bar : {&makeCallView_, &incomingCallView_}) {
    if (*bar) (*bar)->removeFromSuperview();
    bar->reset();
  }
  const CGFloat width = bgView_->bounds().size.width;
  const CGFloat height = bgView_->bounds().size.height;
  auto self = std::weak_ptr<VideoViewController>(sharedAs<VideoViewController>());
  callingView_ = std::make_shared<UIView>(CGRectMake(0, height - kBarHeight, width, kBarHeight));
  callingView_->backgroundColor = UIColor::clearColor();
  // Replaces the outgoing bar's button, so hangUpButton() now returns the one in use.
  hangUpButton_ = CallScreenControls::imageButton(
      CGRectMake(15, 6, width - 30, 42), "call_hang_up_button.png", "call_hang_up_button_on.png",
      [self] {
        if (auto screen = self.lock()) screen->hangup();
      });
  callingView_->addSubview(hangUpButton_);
  bgView_->addSubview(callingView_);

  // The time label goes into the root view, not bgView_, hence the added origin. With bgView_ at 0
  // and 667 high, the bar starts at 613 and the label at 589.
  const CGFloat barTop = bgView_->frame().origin.y + height - kBarHeight;
  timeLabel_ = CallScreenControls::whiteLabel(
      CGRectMake(0, barTop - kTimeLineHeight, view()->bounds().size.width, kTimeLineHeight), "",
      14);
  // The clock must know its label before onCallEvents starts it.
  controls_.setClockLine(timeLabel_);
  view()->addSubview(timeLabel_);
  view()->bringSubviewToFront(timeLabel_.get());

  if (cameraCount() > 1) {
    cameraSwitchButton_ = CallScreenControls::imageButton(
        CGRectMake(230 * width / 320, 15 * width / 320, 70 * width / 320, 35 * width / 320),
        "camera_switch.png", "camera_switch.png", [self] {
          if (auto screen = self.lock()) screen->switchCamera();
        });
    bgView_->addSubview(cameraSwitchButton_);
  }
}

size_t VideoViewController::cameraCount() const {
  return cameraInfoArr_ ? cameraInfoArr_->size() : 0;
}

void VideoViewController::applyCamera() {
  ECVoIPManager* voip = manager();
  if (!voip) return;
  int64_t index = 0;
  int64_t fps = 0;
  // curCameraIndex_ is a position in the list, while the engine wants the camera's own index:
  // position 1 in a list with indexes 5, 6, 7 selects 6. With no camera at that position, index 0
  // and rate 0 are sent.
  if (static_cast<size_t>(curCameraIndex_) < cameraCount()) {
    const std::shared_ptr<CameraDeviceInfo>& camera =
        (*cameraInfoArr_)[static_cast<size_t>(curCameraIndex_)];
    if (camera) {
      index = camera->index;
      if (camera->capabilityArray && !camera->capabilityArray->empty() &&
          camera->capabilityArray->front()) {
        // Only the first capability counts, so rates 24 and 15 give 24; a camera without
        // capabilities is selected with 0.
        fps = camera->capabilityArray->front()->maxfps;
      }
    }
  }
  (void)voip->selectCamera(index, 0, fps, kNotRotated);
}

void VideoViewController::switchCamera() {
  const size_t count = cameraCount();
  // Wraps after the last camera: with three, position 2 is followed by 0. With none it stays at 0.
  if (++curCameraIndex_ >= static_cast<int64_t>(count)) curCameraIndex_ = 0;
  applyCamera();
}

void VideoViewController::updateRealtimeLabel() { controls_.updateRealtimeLabel(); }

CGPoint VideoViewController::previewLimits() const {
  const CGRect screen = UIScreen::mainScreen()->bounds();
  const CGRect frame = localVideoView_->frame();
  // Only the in-call bar counts. On a 375 x 667 screen the 80 x 107 preview may reach (295, 540)
  // before the call and (295, 486) during it.
  const CGFloat barHeight = callingView_ ? callingView_->frame().size.height : 0;
  return CGPointMake(screen.size.width - frame.size.width,
                     screen.size.height - frame.size.height - barHeight - kPreviewBottomMargin);
}

void VideoViewController::touchesMoved(const std::vector<std::shared_ptr<UITouch>>& touches,
                                       UIEvent*) {
  // Only the first touch drags; there is no preview to move until viewDidLoad has built it.
  if (touches.empty() || !touches.front() || !localVideoView_) return;
  const UITouch& touch = *touches.front();
  const CGPoint limits = previewLimits();
  CGRect frame = localVideoView_->frame();
  // Both positions are in the preview's own coordinates, so they are read before setFrame moves
  // it; their difference is the distance dragged.
  frame.origin = draggedOrigin(frame.origin, touch.previousLocationInView(localVideoView_.get()),
                               touch.locationInView(localVideoView_.get()), limits.x, limits.y);
  localVideoView_->setFrame(frame);
}

void VideoViewController::touchesEnded(const std::vector<std::shared_ptr<UITouch>>&, UIEvent*) {
  if (!localVideoView_) return;
  // Computed afresh, since the in-call bar may have appeared during the drag and lowered the y
  // limit.
  const CGPoint limits = previewLimits();
  CGRect frame = localVideoView_->frame();
  frame.origin = snappedOrigin(frame.origin, limits.x, limits.y);
  localVideoView_->setFrame(frame);
}
