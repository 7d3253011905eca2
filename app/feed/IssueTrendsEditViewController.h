#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/BaseViewController.h"
#include "platform/media/AVAudioRecorder.h"
#include "platform/uikit/UITextView.h"

class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIScrollView;
class UITextView;

namespace platform {
class AVAudioPlayer;
struct Notification;
class Timer;
}  // namespace platform

// The post's last step: the square picture with a caption, either typed on the text page (shown
// on the picture as it is typed, at most 140 UTF-16 units, no Chinese) or spoken on the voice
// page by holding the record button (up to 60 s into "record.wav" in Documents, played back
// from a button on the picture). "Send" uploads the picture with its caption to
// "userPic/savePic1.do" (multipart), shows the server's message and, when the post was taken,
// returns to the home tab. A refused post (a reply whose "success" is false, or a transport
// failure) keeps the caption and the recording, so the user can send again. Main thread only;
// create with std::make_shared, set `selectedImage`, push.
class IssueTrendsEditViewController : public BaseViewController,
                                      public UITextViewDelegate,
                                      public platform::AVAudioRecorderDelegate {
 public:
  static constexpr const char* kPostPath = "userPic/savePic1.do";
  static constexpr const char* kRecordingFile = "record.wav";
  static constexpr const char* kPrompt = "Say something";
  static constexpr size_t kMaxCaptionUnits = 140;
  static constexpr int64_t kRecordingSeconds = 60;
  static constexpr double kPlayFrameSeconds = 0.3;
  static constexpr double kJPEGQuality = 1.0;
  static constexpr int64_t kPageTag = 888;
  static constexpr int64_t kLowerAreaTag = 889;

  ~IssueTrendsEditViewController() override;

  // The caption as kept: its first kMaxCaptionUnits UTF-16 units, never half a surrogate pair.
  static std::string cutCaption(std::string_view caption);
  // The recorder's settings: 8 kHz, linear PCM, two channels, 16 bits, little-endian (the
  // float flag is passed on; 16-bit samples are recorded as integers).
  static nlohmann::json recorderSettings();

  // UIViewController
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  void selectBtnClicl(UIButton& sender);
  void recordedClick(UIButton& sender);
  void recorderTimerClick();
  void stopRecorderClick(UIButton& sender);
  void playClick(UIButton& sender);
  void playTimerClick();
  void showKey(const platform::Notification& notification);
  void hiddenKey(const platform::Notification& notification);
  void sendClick();

  // UIScrollViewDelegate
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
  // UITextViewDelegate
  void textViewDidBeginEditing(UITextView& textView) override;
  bool textViewShouldChangeTextInRange(UITextView& textView, NSRange range,
                                       const std::string& replacement) override;
  void textViewDidChange(UITextView& textView) override;
  void textViewDidEndEditing(UITextView& textView) override;

  std::shared_ptr<UIImage> selectedImage;
  std::shared_ptr<platform::AVAudioRecorder> audioRecorder;
  std::shared_ptr<platform::AVAudioPlayer> audioPlayer;
  bool isRecorder = false;
  bool isSend = false;
  bool isMove = false;
  double view_Y = 0;
  std::shared_ptr<UIScrollView> allScrollView;
  std::shared_ptr<UIImageView> photoView;
  std::shared_ptr<UILabel> photoSynchronizeLabel;
  std::shared_ptr<UIButton> playRecordedButton;
  std::shared_ptr<UIImageView> recordingStateImageView;
  std::shared_ptr<UIButton> recordedButton;
  std::shared_ptr<UIButton> textExplainButton;
  std::shared_ptr<UIView> lineView;
  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UIButton> recorderingButton;
  std::shared_ptr<UILabel> stateLabel;
  std::shared_ptr<UITextView> explainTextView;
  std::shared_ptr<platform::Timer> recorderTimer;
  std::shared_ptr<platform::Timer> playTimer;

 private:
  void creatNextWalk();
  void creatRecordingState();
  void creatSpeechSoundTextSelectButton();
  void creatScrollView();
  void creatRecordedView();
  void textExplainView();
  bool makeRecorder();
  void enterReplay();
  void leaveReplay();
  void stopRecordingAnimation();
  // The caption label over the picture's lower part, growing upwards; the play button above it.
  void layoutCaption(const std::string& caption);
  void placePlayButton();
  void presentChineseAlert();
  void sendVoicePost(const std::string& caption);
  void sendTextPost(const std::string& caption);
  // The server's answer to a post; `voice` when the recording went with it.
  void postAnswered(const std::string& bytes, bool voice);
  void returnToHomeTab();
  std::string recordingPath() const;
  double w();
  // Starts encoding `selectedImage` on a worker while the user composes.
  void startEncodingPicture();
  // The JPEG of `selectedImage`: the one encoded ahead when it is of the same picture.
  std::string pictureJPEG();

  struct PictureEncoding;
  std::shared_ptr<PictureEncoding> encoding_;

  int64_t countdown_ = 0;
  int playFrame_ = 1;
  double listHeight_ = 0;  // the lower area's height
};
