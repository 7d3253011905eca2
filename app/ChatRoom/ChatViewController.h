#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ChatRoom/CustomEmojiView.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/Timer.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/uikit/GrowingTextView.h"
#include "platform/net/PhotoBrowser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class ECError;
class ECFileMessageBody;
class ECMessage;
class ECMessageBody;
class UIButton;
class UIImage;
class UIGestureRecognizer;
class UIImageView;
class UILabel;
namespace platform {
class DispatchQueue;
}

// The chat screen of one session (a group when the id begins with "g"): the booked chat's
// 30-minute count-down, the report and leave popover, the end panel with the rating; the paged
// message list (newest at the bottom, pages of 15, a load-more marker row first while older
// messages may exist); the input bar with its four modes (text, emoji keyboard, extra panel,
// voice) and text sending. Main thread only; message notifications posted on other threads are
// handled on the main thread.
class ChatViewController : public UIViewController,
                           public UITableViewDataSource,
                           public UITableViewDelegate,
                           public GrowingTextViewDelegate,
                           public CustomEmojiViewDelegate,
                           public UIAlertViewDelegate,
                           public UIActionSheetDelegate,
                           public UIImagePickerControllerDelegate,
                           public PhotoBrowserDelegate {
 public:
  static constexpr int64_t kPageSize = 15;
  static constexpr int64_t kChatSeconds = 1800;
  static constexpr int64_t kTimeLineGapMs = 180000;
  static constexpr int64_t kResendAlertTag = 1500;
  static constexpr int64_t kReportRowTag = 1111111;
  static constexpr int64_t kLeaveRowTag = 1111112;
  static constexpr int64_t kFirstStarTag = 1500;
  static constexpr int64_t kRatingOkTag = 1506;
  // The tag of the text input's text view (scripts type into it).
  static constexpr int64_t kInputTextTag = 3000;
  static constexpr double kBarHeight = 43;
  static constexpr double kContainerHeight = 153;
  static constexpr double kEmojiHeight = 216;
  static constexpr const char* kScrollTableNotification = "KNOTIFICATION_ScrollTable";
  static constexpr const char* kRefreshMoreDataNotification = "KNOTIFICATION_RefreshMoreData";
  static constexpr const char* kChangeMainDisplayNotification = "Notification_ChangeMainDisplay";
  static constexpr const char* kMarkerCellId = "cellrefresscellid";

  enum ToolbarDisplay : int64_t { kText = 0, kEmoji = 1, kMore = 2, kVoice = 3 };

  // initWithSessionId:
  explicit ChatViewController(std::string sessionId);
  ~ChatViewController() override;

  const std::string& sessionId() const { return sessionId_; }
  bool isGroup() const { return isGroup_; }
  // Before loading: seconds to the booked chat's start (negative once started).
  void setStartTime(int64_t startTime) { startTime_ = startTime; }
  int64_t startTime() const { return startTime_; }
  void setChatDic(nlohmann::json chatDic) { chatDic_ = std::move(chatDic); }
  const nlohmann::json& chatDic() const { return chatDic_; }
  // Replaces the chat time left; only shown while counting.
  void setTime(int64_t time) { time_ = time; }
  int64_t time() const { return time_; }
  // A booked chat (its booking names an order) is left only through the end panel's rating;
  // any other chat also has a back item, and its end panel leaves it.
  bool isBooked() const;

  static std::string getDeviceWithType(int64_t type);
  static std::string getNetWorkWithType(int64_t type);

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // --- Count-down, popover, report, leave, rating.
  void chatTimeChange();
  void clearBtnClicked();
  void sureBtn1Click(UIButton& button);
  void endChat();
  void chatViewDis(UIButton& button);
  void popViewController();

  // --- Message list.
  // Without a message: reload the newest page; with one: append it when it is this session's.
  void refreshTableView(const std::shared_ptr<ECMessage>& message);
  void loadMoreMessage();
  void scrollTableView();
  // Both move the list to its end animated (the argument changes nothing; nothing here calls the
  // second).
  void scrollViewToBottom(bool animated);
  void scrollViewtobottom();
  void sendMessageCompletion(const platform::Notification& notification);
  void downloadMediaAttachFileCompletion(const platform::Notification& notification);
  void ReceiveMessageDelete(const platform::Notification& notification);
  void clearMessageArray(const platform::Notification& notification);
  void cellHandleLongPress(UIGestureRecognizer& recognizer);
  void copyMenuAction();
  void deleteMenuAction();

  // --- Input bar.
  void switchToolbarDisplay(UIButton& button);
  void toolbarDisplayChangedToFrameY(double y, double duration);
  void keyboardWillChangeFrame(const platform::Notification& notification);
  void endOperation();
  void sendTextMessage();

  // --- Media input (ChatViewControllerMedia.cc): voice recording, pictures, video, sending.
  static constexpr int kRecordingNumberLimit = 1000;
  static constexpr int64_t kVoiceTooShortCode = 170008;
  static constexpr int64_t kVoiceLimitCode = 170006;
  static constexpr const char* kFireMessage = "fireMessage";
  void recordButtonTouchDown();
  void recordButtonTouchUpInside();
  void recordButtonTouchUpOutside();
  void recordDragOutside();
  void recordDragInside();
  void recordingAmplitude(double level);
  void pictureBtnTap();
  void cameraBtnTap();
  void popTypeOfImagePicker(UIImagePickerControllerSourceType source);
  void snapFireBtnTap();
  void videoBtnTap();
  // The picture turned upright by its orientation (itself when up or not turnable).
  static std::shared_ptr<UIImage> fixOrientation(const std::shared_ptr<UIImage>& image);
  // Saves the picture fitted within the bounds pictures are sent at, never enlarged, with its
  // thumbnail; the picture's path, empty when it could not be written. Any thread.
  static std::string saveToDocument(const std::shared_ptr<UIImage>& image);
  // Sends the library's GIF at `assetURL` as its bytes, or as `picture` (the GIF's first frame
  // decoded within the side GIFs are sent at) when it is larger than that on either side or in
  // bytes; read and saved off the main run loop.
  void saveGifToDocument(const std::string& assetURL, const std::shared_ptr<UIImage>& picture);
  // The MP4 file's URL, or none when the clip gives no 640x480 export or the export fails.
  static std::optional<std::string> convertToMp4(const std::string& movieURL);
  void sendMediaMessage(const std::shared_ptr<ECFileMessageBody>& body);
  // The picture of the level meter for `level`.
  static const char* amplitudePictureName(double level);

  // --- Media output: playing and viewing, calls.
  void voiceCellBubbleViewTap(const std::shared_ptr<ECMessage>& message);
  void imageCellBubbleViewTap(const std::shared_ptr<ECMessage>& message);
  void videoCellPlayVideoTap(const std::shared_ptr<ECMessage>& message);
  void fileCellBubbleViewTap(const std::shared_ptr<ECMessage>& message);
  void playVoiceMessage(const std::shared_ptr<ECMessage>& message);
  std::vector<std::string> getImageMessageLocalPath();
  int64_t getImageMessageIndex(const ECMessageBody& body);
  void showPhotoBrowser(const std::vector<PhotoBrowserPhoto::Source>& list, int64_t index);
  void createMPPlayerController(const std::string& path);
  void movieFinishedCallback(const platform::Notification& notification);
  void movieStateChangeCallback(const platform::Notification& notification);
  void videoCallBtnTap();

  // --- Calls.
  // Opens the voice call screen for a VoIP call to the session's account, named after the title
  // label's text. No control calls it; the screen's owner may.
  void voiceCallBtnTap();
  // A title label the owner may set (held weakly); only its text is read.
  void setTitleLabel(const std::shared_ptr<UILabel>& label) { titleLabel_ = label; }

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void scrollViewWillBeginDragging(UIScrollView& scrollView) override;
  // GrowingTextViewDelegate
  void growingTextViewDidBeginEditing(GrowingTextView& view) override;
  void growingTextViewDidEndEditing(GrowingTextView& view) override;
  bool growingTextViewShouldChangeTextInRange(GrowingTextView& view, NSRange range,
                                              const std::string& replacement) override;
  void growingTextViewWillChangeHeight(GrowingTextView& view, CGFloat height) override;
  // CustomEmojiViewDelegate
  void emojiBtnInput(int64_t index) override;
  void backspaceText() override;
  void emojiSendBtn(UIButton& button) override;
  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;
  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;
  // UIImagePickerControllerDelegate
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const platform::UserInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
  // PhotoBrowserDelegate
  int64_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) override;
  std::shared_ptr<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser& browser,
                                                              int64_t index) override;
  // UIResponder: the cells' events.
  void dispatchCustomEventWithName(const std::string& name,
                                   const platform::UserInfo& userInfo) override;

  // For tests.
  // The list: a message, or null for the load-more marker.
  const std::vector<std::shared_ptr<ECMessage>>& messageArray() const { return messageArray_; }
  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  std::shared_ptr<UILabel> chatDaoJiShiLabel() const { return chatDaoJiShiLabel_; }
  std::shared_ptr<UIView> outedChatView() const { return outedChatView_; }
  bool isExistOutedChatView() const { return isExistOutedChatView_; }
  std::shared_ptr<UIView> endChatView() const { return endChatView_; }
  std::shared_ptr<UIView> naviView() const { return naviView_; }
  int64_t score() const { return score_; }
  bool isCounting() const { return chatTime_ != nullptr; }
  std::shared_ptr<UIView> containerView() const { return containerView_; }
  std::shared_ptr<GrowingTextView> inputTextView() const { return inputTextView_; }
  std::shared_ptr<UIButton> recordBtn() const { return recordBtn_; }
  std::shared_ptr<UIView> inputView() const { return inputView_; }
  std::shared_ptr<CustomEmojiView> emojiView() const { return emojiView_; }
  std::shared_ptr<UIButton> barButton(int64_t tag) const;
  int64_t toolbarDisplay() const { return toolbarDisplay_; }
  double viewHeight() const { return viewHeight_; }
  std::shared_ptr<UIImageView> amplitudeImageView() const { return amplitudeImageView_; }
  std::shared_ptr<UILabel> recordInfoLabel() const { return recordInfoLabel_; }
  bool isReadDeleteMessage() const { return isReadDeleteMessage_; }
  std::shared_ptr<ECMessage> playingVoiceMessage() const { return playVoiceMessage_; }
  const std::vector<std::shared_ptr<PhotoBrowserPhoto>>& photos() const { return photos_; }
  static void setRecordingNumberForTest(int number);
  // Picks the row for the menu as a long press on its bubble would.
  void longPressRowForTest(int64_t row);

 private:
  class MarkerCell;

  void createToolBarView();
  void createMoreView();
  void outChatView();
  void showToast(const std::string& text);
  void report();
  void leave();
  void updateCountDownLabel();
  void stopTimer();
  void addObservers();
  void removeObserver(const char* name);
  void postScrollTableLater();
  void scheduleLoadMore();
  void appendMessage(const std::shared_ptr<ECMessage>& message);
  void reloadRow(size_t index);
  // The index of the newest list element with `messageId`, skipping the marker.
  std::optional<size_t> findMessage(const std::string& messageId) const;
  void showMenu(UIView& bubble, int64_t bodyType);
  void deleteMessageAt(size_t index);
  void showResendAlert(const std::shared_ptr<ECMessage>& message);
  bool showsTimeLine(size_t index);
  void placeEmojiBelow();
  void raiseEmojiLater();
  void setBarImages();
  void setInputBox(bool editing);
  void closeOperation();
  double restY() const;
  // Media helpers (ChatViewControllerMedia.cc).
  void createRecordIndicator();
  void hideRecordIndicator();
  void showTextNotice(const std::string& text);
  void showProgress(const std::string& text, bool spinner);
  void hideProgress();
  void stopVoicePlayback(bool reloadTable);
  void reloadMessage(const std::shared_ptr<ECMessage>& message);
  void presentPicker(const std::shared_ptr<UIImagePickerController>& picker);
  void showCameraAlert();
  void sendPickedMovie(const std::string& movieURL);
  // Runs `save` (which saves a picture's file and gives its path, empty on failure) on the
  // pictures' queue, then sends the file as a picture of this chat in the burn mode of the pick,
  // picks in the order they came.
  void sendPictureSavedBy(std::function<std::string()> save);
  // A tapped picture's download ended: the photo browser on the session's pictures, or the
  // failure's notice.
  void pictureFetched(const ECError& error, const ECFileMessageBody& body);

  std::string sessionId_;
  // The received picture tapped while its download ran: opened when that download ends.
  std::string awaitedPicture_;
  std::weak_ptr<UILabel> titleLabel_;
  bool isGroup_;
  int64_t startTime_ = 0;
  int64_t time_ = 0;
  nlohmann::json chatDic_ = nlohmann::json::object();
  std::shared_ptr<platform::Timer> chatTime_;
  std::shared_ptr<UILabel> chatDaoJiShiLabel_;
  std::shared_ptr<UIView> outedChatView_;
  bool isExistOutedChatView_ = false;
  int64_t score_ = 0;
  std::shared_ptr<UIView> naviView_;
  std::shared_ptr<UIView> endChatView_;
  double viewHeight_ = 0;

  std::vector<std::shared_ptr<ECMessage>> messageArray_;
  // Each shown message's cell height, measured once (a redrawn row is measured again).
  std::map<std::weak_ptr<ECMessage>, double, std::owner_less<std::weak_ptr<ECMessage>>>
      cellHeights_;
  std::shared_ptr<UITableView> tableView_;
  std::optional<size_t> longPressIndex_;
  bool scrollBTMOnce_ = false;
  bool isScrollToButtom_ = true;
  std::shared_ptr<ECMessage> resendMessage_;

  std::shared_ptr<UIView> containerView_;
  double oldInputHeight_ = kContainerHeight;
  std::shared_ptr<UIButton> switchVoiceBtn_;
  std::shared_ptr<UIButton> emojiBtn_;
  std::shared_ptr<UIButton> moreBtn_;
  std::shared_ptr<UIView> inputView_;
  std::shared_ptr<GrowingTextView> inputTextView_;
  std::shared_ptr<UIImageView> inputMaskImage_;
  std::shared_ptr<UIButton> recordBtn_;
  std::shared_ptr<UIView> moreView_;
  std::shared_ptr<CustomEmojiView> emojiView_;
  int64_t toolbarDisplay_ = kText;
  bool isDisplayKeyborad_ = false;
  bool emojiCreateOnce_ = false;
  bool isOpenMembersList_ = false;
  uint64_t arrowLocation_ = 0;
  std::string groupMemberNickName_;

  std::shared_ptr<UIImageView> amplitudeImageView_;
  std::shared_ptr<UILabel> recordInfoLabel_;
  bool isReadDeleteMessage_ = false;
  std::shared_ptr<ECMessage> playVoiceMessage_;
  std::vector<std::shared_ptr<PhotoBrowserPhoto>> photos_;
  std::shared_ptr<UIViewController> moviePlayer_;
  std::shared_ptr<platform::DispatchQueue> picturesQueue_;  // made at the first pick
};
