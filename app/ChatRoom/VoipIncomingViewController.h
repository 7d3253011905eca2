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
class ECDevice;
class ECVoIPManager;
class UIButton;
class UIImageView;
class UILabel;
class UIView;

// The full-screen screen of an incoming voice (or voice meeting) call: it rings with the caller's
// name and number and offers answer and reject; once answered it becomes the in-call screen with
// the duration clock, keypad, mute, hands-free and hang-up, and closes itself when the call ends.
// It closes once, and its delayed accept does nothing once the call ended or the screen closes.
// Once its call is over it gives way at once to the next call's screen (CallScreen).
// Main thread only.
class VoipIncomingViewController : public UIViewController, public CallScreen {
 public:
  static constexpr int kStatusRinging = 20;
  static constexpr int kStatusAnswering = 19;
  static constexpr const char* kAnswering = "正在接听...";
  static constexpr const char* kDismissModalView = "Notification_DismissModalView";

  VoipIncomingViewController(std::string name, std::string phoneNO, std::string callID);
  ~VoipIncomingViewController() override;

  void setContactVoip(std::string contactVoip) { contactVoip_ = std::move(contactVoip); }
  void setStatus(int status) { status_ = status; }
  int status() const { return status_; }

  // The status-line text of a hold, resume or transfer event, or none.
  static const char* holdText(uint64_t callStatus);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void accept();
  void refreshView();
  void answers();
  void onCallEvents(const platform::Notification& notification);
  void onSystemEvents(const platform::Notification& notification);
  void hangup();
  void releaseCall();
  void exitView();
  void dismissView();
  void showKeyboardView();
  void dtmfNumber(const UIButton& key);
  void mute();
  void handfree();
  void updateRealtimeLabel();

  // CallScreen
  bool callOver() const override { return callEnded_ || released_; }
  void closeNow() override { exitView(); }

  const std::string& callID() const { return callID_; }
  bool isLouder() const { return controls_.isLouder(); }
  bool clockRunning() const { return controls_.clockRunning(); }
  std::string backgroundImageName() const { return backgroundName_; }
  std::shared_ptr<UILabel> lblName() const { return lblName_; }
  std::shared_ptr<UILabel> lblPhoneNO() const { return lblPhoneNO_; }
  std::shared_ptr<UILabel> lblIncoming() const { return lblIncoming_; }
  std::shared_ptr<UIView> functionAreaView() const { return controls_.functionAreaView(); }
  std::shared_ptr<UIView> keyboardView() const { return controls_.keyboardView(); }
  std::shared_ptr<UIButton> keyboardButton() const { return controls_.keyboardButton(); }
  std::shared_ptr<UIButton> muteButton() const { return controls_.muteButton(); }
  std::shared_ptr<UIButton> handfreeButton() const { return controls_.handfreeButton(); }
  std::shared_ptr<UIButton> rejectButton() const { return rejectButton_; }
  std::shared_ptr<UIButton> answerButton() const { return answerButton_; }
  std::shared_ptr<UIButton> hangUpButton() const { return hangUpButton_; }

 private:
  ECVoIPManager* manager() const;
  void buildControls();
  void setBackground(const char* name);
  void showInCallButtons();
  void hideAnswerButtons();

  std::shared_ptr<ECDevice> device_;
  CallScreenControls controls_;
  int status_ = kStatusRinging;
  std::string callID_;
  std::string contactName_;
  std::string contactPhoneNO_;
  std::string contactVoip_;
  bool callEnded_ = false;
  bool released_ = false;
  bool closed_ = false;
  std::string backgroundName_;

  std::shared_ptr<UIView> bgView_;
  std::shared_ptr<UIImageView> backgroundImg_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UILabel> lblPhoneNO_;
  std::shared_ptr<UILabel> lblIncoming_;
  std::shared_ptr<UILabel> statusLabel_;
  std::shared_ptr<UILabel> netStatusLabel_;
  std::shared_ptr<UILabel> p2pStatusLabel_;
  std::shared_ptr<UIButton> rejectButton_;
  std::shared_ptr<UIButton> answerButton_;
  std::shared_ptr<UIButton> hangUpButton_;
};
