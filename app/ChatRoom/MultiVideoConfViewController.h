#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/ChatRoom/VideoView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

namespace platform {
struct Notification;
}  // namespace platform
class CameraDeviceInfo;
class ECCreateMeetingParams;
class ECError;
class ECMultiVideoMeetingMember;
class ECMultiVideoMeetingMsg;
class ECVoIPAccount;
class MultiVideoView;
class UIButton;
class UIImageView;
class UILabel;

// The screen of one video conference (meeting type 2): creates a room and stays in it, or joins
// one; shows the user's own camera and up to four other members on tiles (a fifth and later
// member waits in the list without a tile), follows the conference notices, requests and cancels
// member video from a tile's sheet, publishes the own video, switches cameras, mutes the
// microphone, lets the creator invite by engine account or phone number, and leaves (the creator
// of a room made to close and delete itself dismisses it on the way out).
//
// Once the screen has left (`backToView`) answers that come late change only the screen itself:
// they start nothing more in the engine, and a join or creation answered after leaving leaves the
// conference again. Each member video is counted once in `videoCount`: when its request
// succeeded, and uncounted by whichever of "取消视频" and the tile's release comes first. Main
// thread only.
class MultiVideoConfViewController : public UIViewController,
                                     public UIAlertViewDelegate,
                                     public UIActionSheetDelegate,
                                     public UITextFieldDelegate,
                                     public VideoViewDelegate {
 public:
  static constexpr int64_t kMainViewTag = 7000;
  static constexpr int64_t kOwnTileTag = 7001;
  static constexpr int64_t kFirstMemberTileTag = 7002;
  static constexpr int64_t kLastMemberTileTag = 7005;
  static constexpr int64_t kCameraButtonTag = 8001;
  static constexpr int64_t kMicButtonTag = 8002;
  static constexpr int64_t kLeaveBarTag = 8003;
  static constexpr int64_t kAlertEmptyInvite = 9992;
  static constexpr int64_t kAlertInvitePhone = 9993;
  static constexpr int64_t kAlertInviteVoip = 9994;
  static constexpr int64_t kAlertExit = 9995;
  static constexpr int64_t kAlertRemoved = 9996;
  static constexpr int64_t kAlertDismissed = 9997;
  static constexpr int64_t kAlertRefused = 9998;
  static constexpr int64_t kMemberSheetTag = 100;
  static constexpr int64_t kOwnSheetTag = 105;
  static constexpr int64_t kMaxVideoCount = 10;
  static constexpr const char* kCameraFpsKey = "camera_fps_key";
  static constexpr const char* kCameraResolutionKey = "camera_Resolution_key";

  // Loudspeaker on; reads the cameras and selects the last one.
  MultiVideoConfViewController();
  ~MultiVideoConfViewController() override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The presenter flag is ignored.
  void createMultiVideoWithAutoClose(bool autoClose, bool isPresenter, int64_t voiceMod,
                                     bool autoDelete, bool isAutoJoin);
  void joinInVideoConf();
  void queryMemberInVideoMeeting();
  void controllerSpeak(bool on);
  // The engine's result, or -1 for a position with no camera.
  int64_t selectCamera(int64_t position);
  void changeCam(UIButton* sender);
  void muteMic(UIButton* sender);
  void management();
  void menuListBtnClicked(UIButton& button);
  void ClearView();
  void addMember(bool isPhone);
  void exitAlert();
  void deleteMultiVideo();
  void exitVideoConf();
  void backToView();
  void showProgress(const std::string& text);
  void closeProgress();

  // Members and their video.
  void addMemberToView(const std::shared_ptr<ECMultiVideoMeetingMember>& member);
  void removeMemberFromView(const std::shared_ptr<ECMultiVideoMeetingMember>& member);
  void setVideoConf(const std::string& address);
  void receiveMultiVideoMeetingMsg(const platform::Notification& notification);
  void resetVideoViewFrame();

  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;
  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;
  // VideoViewDelegate
  bool respondsToOnChooseIndex() const override { return true; }
  void onChooseIndex(int64_t index, const std::shared_ptr<ECVoIPAccount>& voipAccount) override;

  // The tile with `tag` (7000 to 7005); null for any other tag.
  std::shared_ptr<MultiVideoView> tileWithTag(int64_t tag) const;
  // A new conference's request: meeting type 2, capacity 5, no password and no keywords.
  static std::shared_ptr<ECCreateMeetingParams> conferenceParams(const std::string& name,
                                                                 bool autoClose, bool autoJoin,
                                                                 bool autoDelete, int64_t voiceMod);
  // The short name of an account on a tile: its last 4 characters.
  static std::string shortName(const std::string& account);

  std::weak_ptr<UIViewController> backView;
  std::optional<std::string> curVideoConfId;
  std::string Confname;
  std::optional<std::string> addr;
  std::shared_ptr<ECVoIPAccount> curMember;
  bool isCreator = false;
  bool isCreatorExit = false;
  bool isAutoClose = false;
  bool isAutoDelete = false;
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> cameraInfoArr;
  std::shared_ptr<MultiVideoView> mainView;
  std::shared_ptr<MultiVideoView> view1;
  std::shared_ptr<MultiVideoView> view2;
  std::shared_ptr<MultiVideoView> view3;
  std::shared_ptr<MultiVideoView> view4;
  std::shared_ptr<MultiVideoView> view5;
  std::shared_ptr<UIImageView> pointImg;
  std::shared_ptr<UIAlertView> myAlertView;
  std::vector<std::shared_ptr<ECMultiVideoMeetingMember>> membersArray;
  int64_t myVideoState = 0;
  std::optional<std::string> confAddr;
  std::shared_ptr<UIView> menuView;

  int64_t curCameraIndex = -1;
  std::shared_ptr<UILabel> statusView;
  bool isMute = false;
  int64_t videoCount = 0;

  std::shared_ptr<UIButton> cameraButton() const { return cameraButton_; }
  std::shared_ptr<UIButton> micButton() const { return micButton_; }
  std::shared_ptr<UIButton> leaveBar() const { return leaveBar_; }
  bool hasLeft() const { return left_; }

 private:
  using MemberKey = std::pair<std::string, bool>;  // account and kind

  void createTitleUI();
  void createVideoUI();
  std::shared_ptr<UIButton> createButtonWithRect(CGRect frame, int64_t tag,
                                                 const std::string& imageName);
  void inRoom(const std::optional<std::string>& meetingNumber);
  void membersListed(const ECError& error,
                     const std::vector<std::shared_ptr<ECMultiVideoMeetingMember>>& members);
  void showErrorToast(const ECError& error);
  void showKeptAlert(const std::shared_ptr<UIAlertView>& alert);
  void dismissKeptAlert();
  void invite(UIAlertView& alertView, bool isPhone);
  void leaveConfirmed();
  std::string ownAccount() const;
  bool isOwn(const ECVoIPAccount& account) const;

  // Member video.
  void requestVideo(const std::shared_ptr<MultiVideoView>& tile,
                    const std::shared_ptr<ECVoIPAccount>& account, const std::string& source,
                    bool fromSheet);
  void videoCounted(const ECVoIPAccount& account);
  void videoUncounted(const ECVoIPAccount& account);
  void releaseTile(MultiVideoView& tile);

  // Notices.
  void membersJoined(const ECMultiVideoMeetingMsg& msg);
  bool membersLeft(const std::vector<std::shared_ptr<ECVoIPAccount>>& accounts);
  void memberRemoved(const ECMultiVideoMeetingMsg& msg);
  void memberVideoChanged(const ECMultiVideoMeetingMsg& msg, bool published);
  void restartTips(const std::string& status);

  // Sheets.
  void memberSheetAnswered(const std::string& title);
  void ownSheetAnswered(const std::string& title);
  void zoom(MultiVideoView& tile);
  void removeCurMember();

  std::shared_ptr<UIButton> cameraButton_;
  std::shared_ptr<UIButton> micButton_;
  std::shared_ptr<UIButton> leaveBar_;
  std::set<MemberKey> countedVideos_;  // the member videos `videoCount` holds
  bool left_ = false;                  // returned to `backView`
};
