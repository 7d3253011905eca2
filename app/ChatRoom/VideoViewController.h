#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/CallScreen.h"
#include "app/ChatRoom/CallScreenControls.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
struct Notification;
}  // namespace platform
class CameraDeviceInfo;
class ECVoIPManager;
class UIButton;
class UIEvent;
class UIImageView;
class UILabel;
class UITouch;
class UIView;

// The full-screen screen of a one-to-one video call, outgoing (status 0: it places the call when
// its view loads) or incoming (status 1: it rings until answered). The remote picture fills the
// screen; the local preview sits in a small view the user drags and that snaps to the nearest
// corner. A bottom bar holds the call's buttons: end while calling, answer and end while ringing,
// hang-up (and the camera switch, with more than one camera) in the call, with the duration
// clock above it. It follows the engine's events of its call on the status line, and closes
// itself once when the call is over; meanwhile it gives way at once to the next call's screen
// (CallScreen). Main thread only.
class VideoViewController : public UIViewController, public CallScreen {
 public:
  static constexpr int64_t kOutgoing = 0;
  static constexpr int64_t kIncoming = 1;
  static constexpr const char* kInvited = "%@邀请您进行视频通话";
  static constexpr const char* kWaiting = "正在等待对方接受邀请......";
  static constexpr const char* kNotPlaced = "对方不在线或网络不给力";
  static constexpr const char* kProceeding = "呼叫中...";
  static constexpr const char* kAlerting = "等待对方接听";
  static constexpr const char* kTalking = "通话中...";
  static constexpr const char* kHangingUp = "正在挂机...";
  static constexpr CGFloat kBarHeight = 54;

  VideoViewController(std::string callerName, std::string voipNo, int64_t callStatus);
  ~VideoViewController() override;

  void setCallID(std::string callID) { callID_ = std::move(callID); }

  // The preview's origin after a move from `previous` to `current` (its own coordinates): at
  // most one limit applies, tested left, top, right, bottom.
  static CGPoint draggedOrigin(CGPoint origin, CGPoint previous, CGPoint current, CGFloat xMax,
                               CGFloat yMax);
  // The corner of the quadrant that holds `origin`; the halves' lines count right and down.
  static CGPoint snappedOrigin(CGPoint origin, CGFloat xMax, CGFloat yMax);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void onCallEvents(const platform::Notification& notification);
  void onSystemEvents(const platform::Notification& notification);
  void answer();
  void hangup();
  void releaseCall();
  void backFront();
  void makeCallViewLayout();
  void incomingCallViewLayout();
  void callingViewLayout();
  void switchCamera();
  void updateRealtimeLabel();
  void touchesMoved(const std::vector<std::shared_ptr<UITouch>>& touches,
                    UIEvent* event) override;
  void touchesEnded(const std::vector<std::shared_ptr<UITouch>>& touches,
                    UIEvent* event) override;

  // CallScreen
  bool callOver() const override { return hungUp_ || failed_ || ended_; }
  void closeNow() override;

  const std::string& callID() const { return callID_; }
  int64_t curCameraIndex() const { return curCameraIndex_; }
  bool clockRunning() const { return controls_.clockRunning(); }
  bool closed() const { return closed_; }
  std::shared_ptr<UILabel> statusLabel() const { return statusLabel_; }
  std::shared_ptr<UIImageView> imgViewStatus() const { return imgViewStatus_; }
  std::shared_ptr<UILabel> timeLabel() const { return timeLabel_; }
  std::shared_ptr<UIView> remoteVideoView() const { return remoteVideoView_; }
  std::shared_ptr<UIView> localVideoView() const { return localVideoView_; }
  std::shared_ptr<UIView> bgView() const { return bgView_; }
  std::shared_ptr<UIButton> hangUpButton() const { return hangUpButton_; }
  std::shared_ptr<UIButton> answerButton() const { return answerButton_; }
  // The ringing bar's end button.
  std::shared_ptr<UIButton> endButton() const { return endButton_; }
  std::shared_ptr<UIButton> cameraSwitchButton() const { return cameraSwitchButton_; }
  std::shared_ptr<UIView> makeCallView() const { return makeCallView_; }
  std::shared_ptr<UIView> incomingCallView() const { return incomingCallView_; }
  std::shared_ptr<UIView> callingView() const { return callingView_; }

 private:
  ECVoIPManager* manager() const;
  void buildViews();
  void placeCall();
  void applyCamera();
  size_t cameraCount() const;
  // Runs `step` on this screen after `delay`, unless the screen has gone.
  void after(double seconds, void (VideoViewController::*step)());
  void setStatus(const std::string& text);
  // The preview's limits: Xmax and Ymax.
  CGPoint previewLimits() const;

  CallScreenControls controls_;
  int64_t callStatus_;
  std::string callerName_;
  std::string voipNo_;
  std::string callID_;
  int64_t curCameraIndex_ = 0;
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> cameraInfoArr_;
  bool hungUp_ = false;
  bool failed_ = false;    // failed or never placed: the screen hangs up later
  bool ended_ = false;     // released by the engine
  bool released_ = false;  // the engine was asked to release the call
  bool closed_ = false;

  std::shared_ptr<UIView> bgView_;
  std::shared_ptr<UIImageView> imgViewStatus_;
  std::shared_ptr<UILabel> statusLabel_;
  std::shared_ptr<UILabel> timeLabel_;
  std::shared_ptr<UIView> remoteVideoView_;
  std::shared_ptr<UIView> localVideoView_;
  std::shared_ptr<UIButton> hangUpButton_;
  std::shared_ptr<UIButton> answerButton_;
  std::shared_ptr<UIButton> endButton_;
  std::shared_ptr<UIButton> cameraSwitchButton_;
  std::shared_ptr<UIView> makeCallView_;
  std::shared_ptr<UIView> incomingCallView_;
  std::shared_ptr<UIView> callingView_;
};
