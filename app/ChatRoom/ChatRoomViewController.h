#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
class Timer;
struct Notification;
}  // namespace platform
class ECError;
class ECMultiVoiceMeetingMember;
class ECVoIPAccount;
class UIBarButtonItem;
class UIButton;
class UIImageView;
class UILabel;

// The voice room screen: creates or joins a voice room (meeting type 1) through the meeting
// manager, shows its members in two columns with the user's own entry first, mutes the
// microphone, switches loudspeaker and earpiece, animates a ring of 24 bars (every second) and a
// level meter of 14 lamps (every half second while the microphone is open), follows the room's
// notices, and gives the creator a menu to invite, manage members, dismiss the room and switch
// the loudspeaker. Whenever it returns to `backView` after having been in the room it leaves the
// engine's meeting, and it stops its timers and notices on leaving, also when a dismissal from
// the member list passes over it. Main thread only.
class ChatRoomViewController : public UIViewController, public UIAlertViewDelegate {
 public:
  static constexpr int64_t kBarTag = 500;
  static constexpr int64_t kLampOffTag = 1007;
  static constexpr int64_t kLampOnTagBase = 2000;
  static constexpr int64_t kMemberIconTag = 1001;
  static constexpr int64_t kMemberLabelTag = 1002;
  static constexpr int64_t kAlertFailed = 9997;
  static constexpr int64_t kAlertRemoved = 9996;
  static constexpr int64_t kAlertExit = 9995;
  static constexpr int64_t kAlertDismiss = 9999;
  static constexpr int64_t kAlertInvitePhone = 9998;
  static constexpr int64_t kAlertInviteVoip = 9900;
  static constexpr int64_t kAlertInviteEmpty = 9993;
  static constexpr int64_t kAlertRefused = 9992;
  static constexpr int64_t kBarCount = 24;
  static constexpr int64_t kLampCount = 14;

  ChatRoomViewController();
  ~ChatRoomViewController() override;

  // Seeds the random source of the screens made from now on (none: a fresh random seed).
  static void seedRandomForTest(std::optional<uint32_t> seed);

  void loadView() override;
  void viewWillAppear(bool animated) override;

  void createChatroomWithChatroomName(const std::string& name, const std::string& password,
                                      int64_t square, const std::string& keywords, bool isAutoClose,
                                      int64_t voiceMod, bool isAutoDelete, bool isAutoJoin);
  void joinChatroomInRoom(const std::string& roomNo, const std::optional<std::string>& pwd);
  void querymeetingmember();
  void reloadMembersData();
  void muteMic(UIButton* sender);
  // With the bar button its title follows; the creator's menu gives none.
  void loudSperker(UIBarButtonItem* sender);
  void playAmplitude();
  void showAmplitude();
  void stopAmplitude();
  void updateAnimationBox();
  void showExitAlert();
  void exitCurChatroom();
  void backToView();
  void showToast(const std::string& text);
  void onReceiveChatroomMsg(const platform::Notification& notification);

  // The creator's menu.
  void management();
  void menuListBtnClicked(UIButton& button);
  void ClearView();
  void addMember(bool isPhone);
  void kickOff();
  void dissolve();

  // What a dismissal from the member list does to the room screen it passes over: it leaves the
  // meeting, stops its timers and stops hearing notices.
  void endPassedOver();

  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;

  bool isCreatorExit = false;
  bool isLoud = true;
  std::shared_ptr<UILabel> statusView;
  std::shared_ptr<UIView> membersListView;
  std::shared_ptr<UIImageView> animBackview;
  int64_t animationBoxCount = kBarCount;
  std::shared_ptr<platform::Timer> animationBoxTimer;
  std::shared_ptr<UILabel> tipsLabel;
  std::shared_ptr<UIView> amplitudeView;
  bool isMute = false;
  std::weak_ptr<UIViewController> backView;
  std::optional<std::string> curChatroomId;
  std::string roomname;
  std::shared_ptr<platform::Timer> timer;
  bool isCreator = false;
  bool isJoin = false;
  std::shared_ptr<UIView> menuView;
  std::vector<std::shared_ptr<ECMultiVoiceMeetingMember>> membersArray;

  // The microphone button, and whether the user is in the room's meeting.
  std::shared_ptr<UIButton> micButton() const { return micButton_; }
  bool inRoom() const { return inRoom_; }

 private:
  void buildBars(double top);
  void buildLamps();
  void setLeftButton(bool exits);
  void setRightButton();
  void createAnswered(const ECError& error, const std::optional<std::string>& roomNo);
  void joinAnswered(const std::string& roomNo, const ECError& error,
                    const std::optional<std::string>& answerNo);
  void enterRoom(const std::optional<std::string>& roomNo);
  void membersJoined(const std::vector<std::shared_ptr<ECVoIPAccount>>& accounts);
  void membersLeft(const std::vector<std::shared_ptr<ECVoIPAccount>>& accounts);
  void memberRemoved(const std::shared_ptr<ECVoIPAccount>& who);
  void inviteAnswered(UIAlertView& alertView);
  void dismissRoom();
  void dismissAnswered(const ECError& error);
  void leaveMeetingIfIn();
  void stopTimers();
  std::string ownAccount() const;

  std::mt19937 random_;
  std::shared_ptr<UIButton> micButton_;
  bool inRoom_ = false;
  bool left_ = false;  // returned to `backView` or passed over
};
