#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChatRoom/CallScreen.h"
#include "app/ChatRoom/CallScreenControls.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
struct Notification;
}  // namespace platform
class UIButton;
class UILabel;
class UIView;

// The full-screen voice call screen of an outgoing call: it places the call when its view loads
// (type 1 a VoIP call to `callerNo`, 0 a telephone call to `voipNo`, 2 a call-back to `callerNo`),
// follows the engine's events of that one call on the status line, runs the duration clock once
// answered, offers the keypad (DTMF), mute, hands-free and hang-up, and closes itself when the
// call is over. It closes once: later hang-ups, releases and close timers do nothing. It clears
// the busy flag only while no later call screen has been made. Once its call is over it gives way
// at once to the next call's screen (CallScreen). Main thread only.
class VoipCallController : public UIViewController, public CallScreen {
 public:
  static constexpr const char* kConnecting = "网络正在连接请稍后...";
  static constexpr const char* kCallingBack = "正在回拨...";
  static constexpr const char* kCallBackPlaced = "回拨呼叫成功,请注意接听系统来电";
  static constexpr const char* kNotPlaced = "对方不在线或网络不给力";
  static constexpr const char* kProceeding = "呼叫中...";
  static constexpr const char* kAlerting = "等待对方接听";
  static constexpr const char* kTransferred = "呼叫被转移...";
  static constexpr const char* kHangingUp = "正在挂机...";
  static constexpr int kKeyTagBase = CallScreenControls::kKeyTagBase;

  VoipCallController(std::string callerName, std::string callerNo, std::string voipNo,
                     int64_t callType);
  ~VoipCallController() override;

  // The status-line text of a failed call's reason.
  static std::string failureText(int64_t reason);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void onCallEvents(const platform::Notification& notification);
  void onSystemEvents(const platform::Notification& notification);
  void showKeyboardView();
  void dtmfNumber(const UIButton& key);
  void mute();
  void handfree();
  void hangupCall();
  void releaseCall();
  void updateRealtimeLabel();
  void backFronts();

  // CallScreen
  bool callOver() const override { return hungUp_ || ended_; }
  void closeNow() override;

  const std::string& callid() const { return callid_; }
  bool isLouder() const { return controls_.isLouder(); }
  bool isShowKeyboard() const { return controls_.isShowKeyboard(); }
  bool clockRunning() const { return controls_.clockRunning(); }
  std::shared_ptr<UILabel> realTimeStatusLabel() const { return realTimeStatusLabel_; }
  std::shared_ptr<UIView> functionAreaView() const { return controls_.functionAreaView(); }
  std::shared_ptr<UIView> keyboardView() const { return controls_.keyboardView(); }
  std::shared_ptr<UIButton> keyboardButton() const { return controls_.keyboardButton(); }
  std::shared_ptr<UIButton> muteButton() const { return controls_.muteButton(); }
  std::shared_ptr<UIButton> handfreeButton() const { return controls_.handfreeButton(); }
  std::shared_ptr<UIButton> hangUpButton() const { return hangUpButton_; }

  // Sets the clock, as if it had run so long.
  void setClockForTest(int hours, int minutes, int seconds);

 private:
  void buildControls();
  void placeCall();
  void placeCallBack();
  void showWaitingForHangUp();
  void setTalkingButtons(bool shown, bool enabled);
  void closeAfter(double seconds);
  void setStatus(const std::string& text);

  CallScreenControls controls_;
  int64_t voipCallType_;
  std::string callid_;
  std::string callerName_;
  std::string callerNo_;
  std::string voipNo_;
  bool hungUp_ = false;
  bool ended_ = false;     // failed, released or never placed
  bool released_ = false;  // the hang-up's release went out
  bool closed_ = false;

  std::shared_ptr<UIView> bgView_;
  std::shared_ptr<UILabel> callerNameLabel_;
  std::shared_ptr<UILabel> callerNoLabel_;
  std::shared_ptr<UILabel> realTimeStatusLabel_;
  std::shared_ptr<UILabel> statusLabel_;
  std::shared_ptr<UILabel> netStatusLabel_;
  std::shared_ptr<UILabel> p2pStatusLabel_;
  std::shared_ptr<UIButton> hangUpButton_;
};
