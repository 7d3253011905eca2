// The chat screen's media: hold-to-talk recording with its indicator and level meter, pictures
// from the library and the camera (decoded at the size they are sent at, upright, fitted within
// bounds off the main run loop, with a thumbnail; GIFs within bounds of size and bytes unchanged),
// video clips converted to MP4, burn after reading, and the hand-over of every media body; then
// playing voice messages, the picture viewers, the movie player, the file answer and the video
// call.

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <system_error>

#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/ChatViewCell.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ChatViewControllerParts.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/ChatRoom/PhotoView1.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECMessageManager.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
#include "platform/uikit/UIImageUpright.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kIndicatorPicture = "press_speak_icon_07";
constexpr const char* kSlideUpText = "手指上划,取消发送";
constexpr const char* kReleaseText = "松开手指,取消发送";
constexpr const char* kTooShortText = "录音时间过短";
constexpr const char* kFetchingText = "正在获取文件";
constexpr const char* kFetchFailedText = "获取文件失败";
constexpr const char* kLoadingVideoText = "正在加载视频，请稍后";
constexpr const char* kCannotOpenText = "无法打开该文件";
constexpr const char* kVideoFailedText = "视频转换失败";
constexpr const char* kSnapCancel = "取消";
// The titles also identify the button in actionSheetClickedButtonAtIndex, so the sheet and the
// handler must use the same constants.
constexpr const char* kSnapCamera = "拍照";
constexpr const char* kSnapLibrary = "从相册中选取";
constexpr double kNoticeSeconds = 2;
constexpr double kNoticeMargin = 10;
// A sent picture is fitted within kPictureWidth x kPictureHeight pixels and its thumbnail within
// kThumbnailWidth x kThumbnailHeight, neither enlarged: a photo goes 960 high, and a panorama
// twice as wide at most, so that every receiver decodes it whatever its proportions.
constexpr double kPictureHeight = 960;
constexpr double kPictureWidth = 2 * kPictureHeight;
constexpr double kThumbnailHeight = 90;
constexpr double kThumbnailWidth = 2 * kThumbnailHeight;
// A GIF goes as its bytes within kGifSide on both sides and kGifBytes in all, else as a picture
// of its first frame. Every receiver downloads and keeps the bytes of each, and a GIF of a few
// pixels may hold any number of frames: 2 MiB holds a short animation at the full 960 x 960 (each
// frame at most 900 KiB of colour indices before LZW compresses it) or hundreds of frames of a
// sticker, and is over ten times what a sent photo takes (1280 x 960 at quality 0.5: 50 to
// 150 KB).
constexpr double kGifSide = kPictureHeight;
// 2 shifted by 20 bits is 2,097,152 bytes. A file of exactly this size still goes unchanged.
constexpr int64_t kGifBytes = int64_t{2} << 20;
constexpr double kJpegQuality = 0.5;
constexpr double kVideoSeconds = 30;
// Added to the picture's full path, extension included: "a.jpg" has its thumbnail in
// "a.jpg.jpg_thum".
constexpr const char* kThumbnailSuffix = ".jpg_thum";

// Numbers the recording files of every chat screen of the process.
int g_recordingNumber = 0;

std::string documentsPath(const std::string& name) {
  return (fs::path(platform::Folders::documents()) / name).string();
}

std::string now(const char* format) {
  return platform::DateFormatter(format).stringFromDate(platform::Date::now());
}

// Missing files, folders and an empty path all give false. The error_code overload keeps a file
// system error from throwing.
bool hasFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// The bytes are written to a ".part" file beside the target and renamed afterwards, so nobody
// opens `path` while it is still being written. Empty input is refused, which covers a picture
// that could not be encoded.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  const std::string part = path + ".part";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return false;
  }
  std::error_code error;
  fs::rename(part, path, error);
  if (error) fs::remove(part, error);
  return !error;
}

// A copy of `image` `size` points large, as JPEG at quality 0.5.
bool saveScaled(const std::shared_ptr<UIImage>& image, CGSize size, const std::string& path) {
  // A picture that cannot be scaled gives null and so false, and nothing is written.
  auto scaled = CommonTools::compressImage(image, size);
  return scaled && writeAtomically(path, UIImageJPEGRepresentation(scaled, kJpegQuality));
}

// A picture of `size` fitted within `bounds`, its proportions kept, never enlarged; no side
// below a pixel, so that a picture a pixel thin fills its side instead of being drawn faint over
// part of it.
CGSize fittedWithin(CGSize size, CGSize bounds) {
  // The smallest of the three factors wins, and 1.0 among them prevents enlarging. 4000 x 3000
  // within 1920 x 960 takes 0.32 and gives 1280 x 960; a panorama of 8000 x 1000 takes 0.24 and
  // gives 1920 x 240. Both sides must be above zero, which saveToDocument checks first.
  const double factor =
      std::min({1.0, bounds.width / size.width, bounds.height / size.height});
  // A picture of 1 x 5000 would come out 0.192 wide; it is raised to 1 x 960.
  return CGSizeMake(std::max(1.0, size.width * factor), std::max(1.0, size.height * factor));
}

// Null while there is no device or it has no manager, so callers test the result before use.
std::shared_ptr<ECMessageManager> messageManager() {
  auto device = ECDevice::sharedInstance();
  return device ? device->messageManager : nullptr;
}

// Null for a missing message and for a body that holds no file, such as text.
ECFileMessageBody* fileBody(const std::shared_ptr<ECMessage>& message) {
  return message ? dynamic_cast<ECFileMessageBody*>(message->messageBody.get()) : nullptr;
}

// A missing key and a value that is not a string both give an empty string, so callers need no
// check of their own.
std::string textOf(const nlohmann::json& dictionary, const char* key) {
  auto found = dictionary.find(key);
  return found != dictionary.end() && found->is_string() ? found->get<std::string>()
                                                         : std::string();
}

// Whether a library reference URL names a GIF: its path's extension, in lower case, is "gif".
bool isGifURL(const std::string& url) {
  // The query is cut off first, or it would be taken as part of the extension: "asset.GIF?id=1"
  // leaves "asset.GIF" and then ".gif". Without a '?' the whole text is used.
  std::string extension = fs::path(url.substr(0, url.find('?'))).extension().string();
  // std::tolower is undefined for negative values, which a plain char may hold for non-ASCII
  // bytes; hence the cast.
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".gif";
}

// What a picked picture is sent within, so that a larger one is decoded no larger: a GIF that
// does not go as its bytes goes as a picture of its first frame within kGifSide on both sides
// (see saveGifToDocument).
CGSize pickedPictureBounds(const std::string& referenceURL) {
  return isGifURL(referenceURL) ? CGSizeMake(kGifSide, kGifSide)
                                : CGSizeMake(kPictureWidth, kPictureHeight);
}

// The GIF file at `file` copied into Documents as a new GIF while it is within kGifSide and
// kGifBytes, else `picture` (its first frame) saved as a picture; the saved file's path, or empty.
std::string saveGifFile(const std::string& file, const std::shared_ptr<UIImage>& picture) {
  const std::optional<CGSize> stored = UIImagePixelSizeOfFile(file);
  // A file whose dimensions cannot be read is not sent, neither as a GIF nor as a picture.
  if (!stored) return {};
  const platform::ALAssetRepresentation representation(file);
  const int64_t size = representation.size();
  // One limit passed is enough: a GIF of 1000 x 400 goes as a still picture however few bytes it
  // has. With no first frame to fall back on, the result is empty and nothing is sent.
  if (stored->width > kGifSide || stored->height > kGifSide || size > kGifBytes) {
    return picture ? ChatViewController::saveToDocument(picture) : std::string();
  }
  // A negative size would turn into a huge unsigned one, so it is raised to 0 first.
  std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, size)));
  // Cut to the number of bytes actually read. If none were, writeAtomically refuses the empty
  // buffer and the path returned is empty.
  bytes.resize(representation.getBytes(bytes.data(), 0, bytes.size()));
  const std::string path = documentsPath(now("yyyyMMddHHmmssSSS") + ".gif");
  return writeAtomically(path, bytes) ? path : std::string();
}

// Sends `body` in the chat `sessionId`, in burn mode when `burn`; the chat screen showing that
// chat lists it when told.
void sendMediaTo(const std::shared_ptr<ECFileMessageBody>& body, const std::string& sessionId,
                 bool burn) {
  auto helper = DeviceChatHelper::sharedInstance();
  std::shared_ptr<ECMessage> message =
      burn ? helper->sendMediaMessage(body, sessionId, ChatViewController::kFireMessage)
           : helper->sendMediaMessage(body, sessionId);
  // Without a message from the helper there is nothing to list.
  if (!message) return;
  // Posting instead of touching a screen lets this run after the screen that picked the media has
  // closed. An open chat screen receives it in refreshTableView and compares the session id there.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      DeviceDelegateHelper::kMessageChanged, message);
}

std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }

std::string pathOfFileURL(std::string url) {
  constexpr std::string_view kFile = "file://";
  if (url.starts_with(kFile)) url = url.substr(kFile.size());
  return url;
}

}  // namespace

void ChatViewController::setRecordingNumberForTest(int number) { g_recordingNumber = number; }

// --- Recording.

void ChatViewController::createRecordIndicator() {
  auto picture = UIImage::imageNamed(kIndicatorPicture);
  amplitudeImageView_ = std::make_shared<UIImageView>(picture);
  // The image view takes its size from the picture, and the label below is placed by that size.
  const CGSize size = amplitudeImageView_->frame().size;
  const CGRect bounds = view()->bounds();
  amplitudeImageView_->setCenter(CGPointMake(bounds.size.width / 2, bounds.size.height / 2));
  // The label sits near the lower edge: in a picture 150 high it covers 110 to 140.
  recordInfoLabel_ = std::make_shared<UILabel>(CGRectMake(0, size.height - 40, size.width, 30));
  recordInfoLabel_->backgroundColor = UIColor::clearColor();
  recordInfoLabel_->textAlignment = NSTextAlignmentCenter;
  recordInfoLabel_->textColor = UIColor::whiteColor();
  recordInfoLabel_->font = UIFont::systemFontOfSize(13);
  amplitudeImageView_->addSubview(recordInfoLabel_);
  view()->addSubview(amplitudeImageView_);
  // The indicator stays in the view for good. It is hidden by lying behind the other subviews and
  // shown by being brought to the front, so recording never has to build it.
  view()->sendSubviewToBack(amplitudeImageView_.get());
}

void ChatViewController::hideRecordIndicator() {
  if (amplitudeImageView_) view()->sendSubviewToBack(amplitudeImageView_.get());
}

// Divides 0 to 1 into seven nearly equal steps, and the picture number falls as the level rises. A
// level of 0.5 gives 04, and one exactly on a bound, such as 0.14, belongs to the louder step, 06.
const char* ChatViewController::amplitudePictureName(double level) {
  if (level < 0.14) return "press_speak_icon_07";
  if (level < 0.28) return "press_speak_icon_06";
  if (level < 0.42) return "press_speak_icon_05";
  if (level < 0.57) return "press_speak_icon_04";
  if (level < 0.71) return "press_speak_icon_03";
  if (level < 0.85) return "press_speak_icon_02";
  return "press_speak_icon_01";
}

void ChatViewController::recordingAmplitude(double level) {
  // Level notifications can arrive before the indicator has been created.
  if (amplitudeImageView_)
    amplitudeImageView_->image = UIImage::imageNamed(amplitudePictureName(level));
}

void ChatViewController::recordButtonTouchDown() {
  // Playback ends before recording begins, since both use the one audio session. The reload
  // redraws the row that was shown as playing.
  if (playVoiceMessage_) stopVoicePlayback(/*reloadTable=*/true);
  // The counter is reset before it is increased, so the numbers run from 1 to
  // kRecordingNumberLimit. They keep apart the files of two recordings begun within the same
  // second.
  if (g_recordingNumber >= kRecordingNumberLimit) g_recordingNumber = 0;
  ++g_recordingNumber;
  // The time is followed by the number padded to three digits, so recording 7 ends in "007.amr".
  const std::string name = platform::StringFormat::stringWithFormat(
      "tmp%@%03d.amr", now("yyyyMMddHHmmss"), g_recordingNumber);
  auto body = std::make_shared<ECVoiceMessageBody>(documentsPath(name), name);
  // The category must allow input before the recording starts; playVoiceMessage may have left the
  // session in a playback one.
  platform::AVAudioSession::sharedInstance().setCategory(
      platform::AVAudioSession::kCategoryPlayAndRecord, 0);
  if (auto manager = messageManager()) {
    auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
    manager->startVoiceRecording(
        body, [self](const ECError& error, const std::shared_ptr<ECVoiceMessageBody>& recorded) {
          auto screen = self.lock();
          if (!screen) return;
          screen->hideRecordIndicator();
          // Just a recording that ran into the length limit is sent from here. One ended by
          // lifting the finger is sent from the callback in recordButtonTouchUpInside, so the two
          // routes do not overlap.
          if (error.errorCode == kVoiceLimitCode && recorded) screen->sendMediaMessage(recorded);
        });
  } else {
    ChatRoomLog::log("no message manager: voice not recorded");
  }
  // Needs the label made by createRecordIndicator. The indicator appears even without a message
  // manager, and lifting the finger hides it again.
  recordInfoLabel_->setText(kSlideUpText);
  view()->bringSubviewToFront(amplitudeImageView_.get());
}

void ChatViewController::recordButtonTouchUpInside() {
  auto manager = messageManager();
  // No recording can have been started without a manager, so hiding the indicator is all there is
  // to do.
  if (!manager) {
    hideRecordIndicator();
    return;
  }
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  manager->stopVoiceRecording(
      [self](const ECError& error, const std::shared_ptr<ECVoiceMessageBody>& recorded) {
        auto screen = self.lock();
        if (!screen) return;
        screen->hideRecordIndicator();
        // Success sends the recording and one that is too short is explained to the user. Any
        // other error just hides the indicator.
        if (error.errorCode == kECSuccess && recorded) {
          screen->sendMediaMessage(recorded);
        } else if (error.errorCode == kVoiceTooShortCode) {
          screen->showTextNotice(kTooShortText);
        }
      });
}

void ChatViewController::recordButtonTouchUpOutside() {
  auto manager = messageManager();
  if (!manager) {
    hideRecordIndicator();
    return;
  }
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  // Lifting the finger outside the button cancels: the recording is stopped in the same way, but
  // its result is ignored and nothing is sent.
  manager->stopVoiceRecording([self](const ECError&, const std::shared_ptr<ECVoiceMessageBody>&) {
    if (auto screen = self.lock()) screen->hideRecordIndicator();
  });
}

// Changes the hint alone; recording goes on. Whether it is sent is decided by where the finger is
// lifted, so sliding back in makes it count again.
void ChatViewController::recordDragOutside() { recordInfoLabel_->setText(kReleaseText); }

void ChatViewController::recordDragInside() { recordInfoLabel_->setText(kSlideUpText); }

// --- Overlays.

void ChatViewController::showTextNotice(const std::string& text) {
  auto hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->mode = ProgressHUDModeText;
  hud->labelText = text;
  hud->margin = kNoticeMargin;
  // The notice lets touches through, so the chat stays usable while it shows.
  hud->userInteractionEnabled = false;
  hud->removeFromSuperViewOnHide = true;
  hud->hide(true, kNoticeSeconds);
}

// Stays up until hideProgress is called, unlike showTextNotice, which ends by itself. Whoever
// shows it must hide it on success and on failure.
void ChatViewController::showProgress(const std::string& text, bool spinner) {
  auto hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->mode = spinner ? ProgressHUDModeIndeterminate : ProgressHUDModeText;
  hud->labelText = text;
  if (!spinner) hud->margin = kNoticeMargin;
  hud->removeFromSuperViewOnHide = true;
}

void ChatViewController::hideProgress() {
  // The work is done in the condition: one overlay is hidden per turn until none is left. Notices
  // are hidden too, so a notice about a result must be shown after this call and not before it.
  while (ProgressHUD::hideHUDForView(*view(), true)) {
  }
}

// --- Pictures.

void ChatViewController::pictureBtnTap() {
  // The mode is set before the picker opens, because the picked picture is sent in whatever mode
  // this field holds at the time.
  isReadDeleteMessage_ = false;
  popTypeOfImagePicker(UIImagePickerControllerSourceTypePhotoLibrary);
}

void ChatViewController::presentPicker(const std::shared_ptr<UIImagePickerController>& picker) {
  presentViewController(picker, /*animated=*/true);
}

void ChatViewController::popTypeOfImagePicker(UIImagePickerControllerSourceType source) {
  endOperation();
  auto picker = std::make_shared<UIImagePickerController>();
  // The picker holds the screen weakly, so an open picker does not keep a closed chat alive.
  picker->delegate = std::weak_ptr<UIImagePickerControllerDelegate>(sharedAs<ChatViewController>());
  picker->sourceType = source;
  picker->mediaTypes = {kUTTypeImage};
  // Lets the picker decode a large picture no larger than it will be sent, with the bounds chosen
  // from its reference URL.
  picker->pickedPictureBounds = pickedPictureBounds;
  presentPicker(picker);
}

void ChatViewController::showCameraAlert() {
  // The alert has no delegate, so its button does not reach alertViewClickedButtonAtIndex.
  std::make_shared<UIAlertView>("无法使用相机", "请在“设置-隐私-相机”选项中允许访问你的相机",
                                std::weak_ptr<UIAlertViewDelegate>(), std::string("确定"))
      ->show();
}

void ChatViewController::cameraBtnTap() {
  isReadDeleteMessage_ = false;
  endOperation();
  auto picker = std::make_shared<UIImagePickerController>();
  picker->delegate = std::weak_ptr<UIImagePickerControllerDelegate>(sharedAs<ChatViewController>());
  picker->sourceType = UIImagePickerControllerSourceTypeCamera;
  picker->mediaTypes = {kUTTypeImage};
  using platform::AVCaptureDevice;
  // A known permission is answered at once. One not yet decided leaves the switch and is asked for
  // below.
  switch (AVCaptureDevice::authorizationStatusForMediaType()) {
    case AVCaptureDevice::kAuthorized:
      presentPicker(picker);
      return;
    case AVCaptureDevice::kRestricted:
    case AVCaptureDevice::kDenied:
      showCameraAlert();
      return;
    case AVCaptureDevice::kNotDetermined:
      break;
  }
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  // The answer may come on another thread; the picker or the alert shows on the main thread.
  AVCaptureDevice::requestAccessForMediaType([self, picker](bool granted) {
    platform::DispatchQueue::main().async([self, picker, granted] {
      // The screen is looked up after the user has answered. If the chat was closed meanwhile,
      // neither the picker nor the alert appears.
      auto screen = self.lock();
      if (!screen) return;
      if (granted) {
        screen->presentPicker(picker);
      } else {
        screen->showCameraAlert();
      }
    });
  });
}

void ChatViewController::snapFireBtnTap() {
  // Cancel is the sheet's own button and no destructive button is given; the two sources follow as
  // ordinary titles.
  auto sheet = std::make_shared<UIActionSheet>(
      "", std::weak_ptr<UIActionSheetDelegate>(sharedAs<ChatViewController>()),
      std::string(kSnapCancel), std::nullopt, std::vector<std::string>{kSnapCamera, kSnapLibrary});
  sheet->showInView(view().get());
}

void ChatViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet,
                                                         int64_t buttonIndex) {
  // Returns before the mode is changed, so cancelling leaves a later send as it was.
  if (buttonIndex == actionSheet.cancelButtonIndex()) return;
  const std::string title = actionSheet.buttonTitleAtIndex(buttonIndex);
  if (title != kSnapCamera && title != kSnapLibrary) return;
  // Set once a source is known to have been chosen, and before the picker opens: the pictures
  // picked next go in burn mode.
  isReadDeleteMessage_ = true;
  popTypeOfImagePicker(title == kSnapCamera ? UIImagePickerControllerSourceTypeCamera
                                            : UIImagePickerControllerSourceTypePhotoLibrary);
}

void ChatViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    UIImagePickerController& picker, const platform::UserInfo& info) {
  // Null stands both for an absent type and for one that is not a string.
  auto typeEntry = info.find(UIImagePickerControllerMediaType);
  const std::string* type =
      typeEntry == info.end() ? nullptr : std::any_cast<std::string>(&typeEntry->second);
  // The picker closes before the contents are examined, so it also goes away when there is nothing
  // usable in them.
  picker.dismissViewControllerAnimated(true);
  if (!type) return;
  if (*type == kUTTypeMovie) {
    auto url = info.find(UIImagePickerControllerMediaURL);
    if (url != info.end()) {
      if (auto* text = std::any_cast<std::string>(&url->second)) sendPickedMovie(*text);
    }
    return;
  }
  if (*type != kUTTypeImage) return;
  auto original = info.find(UIImagePickerControllerOriginalImage);
  auto* image = original == info.end()
                    ? nullptr
                    : std::any_cast<std::shared_ptr<UIImage>>(&original->second);
  // Tested before the ordinary picture route, which would save a GIF as a still JPEG. A picture
  // without a reference URL goes on to that route.
  if (auto reference = info.find(UIImagePickerControllerReferenceURL); reference != info.end()) {
    auto* url = std::any_cast<std::string>(&reference->second);
    if (url && isGifURL(*url)) {
      // The decoded picture is passed along as the substitute for a GIF that exceeds the limits.
      saveGifToDocument(*url, image ? *image : nullptr);
      return;
    }
  }
  if (!image || !*image) return;
  // The block owns a reference to the picture, so it survives the end of this call and the picker.
  sendPictureSavedBy([picture = *image] { return saveToDocument(picture); });
}

void ChatViewController::sendPictureSavedBy(std::function<std::string()> save) {
  // One serial queue per screen, made at the first picture. Scaling and encoding stay off the main
  // thread, and pictures are saved and sent in the order they were picked.
  if (!picturesQueue_) picturesQueue_ = platform::DispatchQueue::createSerial("chat.pictures");
  // The picture goes to this chat in the mode of its pick, even when the screen has gone by then.
  // Each block holds the queue, so that the last one to hold it is a block: the queue then ends
  // on its own thread once its blocks have run, and the screen never waits for it.
  picturesQueue_->async([queue = picturesQueue_, save = std::move(save), sessionId = sessionId_,
                         burn = isReadDeleteMessage_] {
    const std::string path = save();
    // An empty path means that saving failed, and no message is created.
    if (path.empty()) return;
    // Sending and listing go back to the main thread. The block carries the path, session and mode
    // by value, so it does not need the screen.
    platform::DispatchQueue::main().async([path, sessionId, burn] {
      sendMediaTo(std::make_shared<ECImageMessageBody>(path, lastComponent(path)), sessionId,
                  burn);
    });
  });
}

void ChatViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

std::shared_ptr<UIImage> ChatViewController::fixOrientation(const std::shared_ptr<UIImage>& image) {
  // When no upright copy can be made, the original is returned, so a picture that was given is not
  // lost.
  std::shared_ptr<UIImage> upright = UIImageUpright(image);
  return upright ? upright : image;
}

// Returns the path of the saved JPEG, or an empty string when there is no picture, it has no area
// or it cannot be saved. The size test also protects the division in fittedWithin.
std::string ChatViewController::saveToDocument(const std::shared_ptr<UIImage>& image) {
  if (!image) return {};
  const CGSize size = image->size();
  if (size.width <= 0 || size.height <= 0) return {};
  // Both are scaled from `image`: each comes out upright, and the full picture is never turned.
  const std::string path = documentsPath(now("yyyyMMddHHmmssSSS") + ".jpg");
  if (!saveScaled(image, fittedWithin(size, CGSizeMake(kPictureWidth, kPictureHeight)), path)) {
    return {};
  }
  // The result is ignored on purpose: without its thumbnail the picture can still be sent. 4000 x
  // 3000 is scaled by 0.03 to 120 x 90.
  saveScaled(image, fittedWithin(size, CGSizeMake(kThumbnailWidth, kThumbnailHeight)),
             path + kThumbnailSuffix);
  return path;
}

void ChatViewController::saveGifToDocument(const std::string& assetURL,
                                           const std::shared_ptr<UIImage>& picture) {
  // The library may answer after the screen has closed. The GIF is then not sent, unlike a picture
  // already handed to sendPictureSavedBy.
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  platform::ALAssetsLibrary library;
  library.assetForURL(
      assetURL,
      [self, picture](const std::shared_ptr<platform::ALAsset>& asset) {
        auto screen = self.lock();
        if (!screen || !asset) return;
        // The asset gives just its file's path here. Reading, checking and copying the file happen
        // on the picture queue.
        screen->sendPictureSavedBy(
            [file = asset->path(), picture] { return saveGifFile(file, picture); });
      },
      {});
}

// --- Video.

void ChatViewController::videoBtnTap() {
  endOperation();
  auto picker = std::make_shared<UIImagePickerController>();
  picker->delegate = std::weak_ptr<UIImagePickerControllerDelegate>(sharedAs<ChatViewController>());
  // With no camera an alert says so, and the picker opens with its default source instead.
  if (UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) {
    picker->sourceType = UIImagePickerControllerSourceTypeCamera;
  } else {
    std::make_shared<UIAlertView>("提示", "设备不支持摄像头", std::weak_ptr<UIAlertViewDelegate>(),
                                  std::string("确定"))
        ->show();
  }
  picker->mediaTypes = {kUTTypeMovie};
  // Limits a clip to 30 seconds, the unit the picker expects.
  picker->videoMaximumDuration = kVideoSeconds;
  presentPicker(picker);
}

// Returns the file URL of the new MP4, or nothing when the clip cannot be converted. The caller's
// thread is blocked until the export has ended, and the source clip is left in place.
std::optional<std::string> ChatViewController::convertToMp4(const std::string& movieURL) {
  const std::string source = pathOfFileURL(movieURL);
  const auto presets =
      platform::media::AVAssetExportSession::exportPresetsCompatibleWithAsset(source);
  // A clip that does not support the 640 x 480 preset is refused before any output file is named.
  if (std::find(presets.begin(), presets.end(), platform::media::AVAssetExportPreset640x480) ==
      presets.end()) {
    return std::nullopt;
  }
  const std::string path = documentsPath(now("yyyyMMddHHmmssSSS") + ".mp4");
  platform::media::AVAssetExportSession session(source,
                                                platform::media::AVAssetExportPreset640x480);
  session.outputURL = "file://" + path;
  session.outputFileType = platform::media::AVFileTypeMPEG4;
  session.shouldOptimizeForNetworkUse = true;
  // The export runs and reports on its own queue; this caller waits for its report.
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  // The handler refers to a local promise. That holds because this method waits for the report
  // before it returns. The report must not depend on the waiting thread, or the wait would never
  // end.
  session.exportAsynchronouslyWithCompletionHandler([&ended] { ended.set_value(); });
  done.wait();
  if (session.status() != platform::media::AVAssetExportSessionStatusCompleted) {
    ChatRoomLog::log("video export failed: " + session.error());
    // Whatever a failed export left behind is removed. The file may not exist at all, so the error
    // is ignored.
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::nullopt;
  }
  return "file://" + path;
}

void ChatViewController::sendPickedMovie(const std::string& movieURL) {
  std::optional<std::string> mp4 = convertToMp4(movieURL);
  if (!mp4) {
    // Nothing is sent and the clip is kept, so nothing recorded is lost.
    showTextNotice(kVideoFailedText);
    return;
  }
  std::error_code error;
  const std::string clip = pathOfFileURL(movieURL);
  // The picked clip is deleted once its MP4 exists, and not before.
  if (fs::exists(clip, error)) fs::remove(clip, error);
  // The message body takes a plain path, while convertToMp4 returns a URL.
  const std::string path = pathOfFileURL(*mp4);
  sendMediaMessage(std::make_shared<ECVideoMessageBody>(path, lastComponent(path)));
}

// --- Sending.

void ChatViewController::sendMediaMessage(const std::shared_ptr<ECFileMessageBody>& body) {
  // Uses the session and mode of this moment. Pictures do not come through here: they carry the
  // values from the time of their pick.
  sendMediaTo(body, sessionId_, isReadDeleteMessage_);
}

// --- Playing voice messages.

void ChatViewController::reloadMessage(const std::shared_ptr<ECMessage>& message) {
  if (!message) return;
  // The same id is not enough: the listed entry must be this very object. If a finished download
  // has put another object in its place, that method has already reloaded the row.
  if (auto index = findMessage(message->messageId); index && messageArray_[*index] == message) {
    reloadRow(*index);
  }
}

void ChatViewController::stopVoicePlayback(bool reloadTable) {
  // Does nothing when no voice message is playing, so callers need not check.
  if (!playVoiceMessage_) return;
  // The flag is cleared before the table reloads, so the cell is drawn as stopped.
  ChatMessageFlags::setValue(playVoiceMessage_, ChatMessageFlags::kMessageVoicePlayingKey, false);
  if (auto manager = messageManager()) manager->stopPlayingVoiceMessage();
  playVoiceMessage_.reset();
  // Callers that change the rows themselves, as deleteMessageAt does, pass false to avoid a reload
  // in between.
  if (reloadTable && tableView_) tableView_->reloadData();
}

void ChatViewController::voiceCellBubbleViewTap(const std::shared_ptr<ECMessage>& message) {
  ECFileMessageBody* body = fileBody(message);
  if (!body) return;
  // With the file on the phone, a tap plays it or stops it if it is playing; playVoiceMessage
  // decides which.
  if (hasFile(body->localPath)) {
    playVoiceMessage(message);
    return;
  }
  // Just a received message with a remote path can be fetched. A sent one whose file has gone has
  // no source to load from here.
  if (message->messageState != kECMessageStateReceived || body->remotePath.empty()) return;
  showProgress(kFetchingText, /*spinner=*/false);
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  DeviceChatHelper::sharedInstance()->downloadMediaMessage(
      message, [self](const ECError& error, const std::shared_ptr<ECMessage>&) {
        auto screen = self.lock();
        if (!screen) return;
        // Hidden before the notice appears, because hideProgress would take the notice away too.
        // After a successful download the message is not started: the user taps again.
        screen->hideProgress();
        if (error.errorCode != kECSuccess) screen->showTextNotice(kFetchFailedText);
      });
}

void ChatViewController::playVoiceMessage(const std::shared_ptr<ECMessage>& message) {
  // Read before the flag is cleared below, so it tells whether this tap starts or stops. Tapping A
  // while A plays gives false and ends after the stop; tapping B while A plays gives true, so A
  // stops and B begins.
  const bool play = !ChatMessageFlags::value(*message, ChatMessageFlags::kMessageVoicePlayingKey);
  if (playVoiceMessage_) {
    std::shared_ptr<ECMessage> previous = playVoiceMessage_;
    ChatMessageFlags::setValue(previous, ChatMessageFlags::kMessageVoicePlayingKey, false);
    if (auto manager = messageManager()) manager->stopPlayingVoiceMessage();
    // The flag is already false here, so the row of the previous message is drawn as stopped.
    reloadMessage(previous);
    playVoiceMessage_.reset();
  }
  if (!play) return;
  auto voice = std::dynamic_pointer_cast<ECVoiceMessageBody>(message->messageBody);
  // Tested before anything is marked as playing, so a body of another kind leaves no row in that
  // state.
  if (!voice) return;
  playVoiceMessage_ = message;
  ChatMessageFlags::setValue(message, ChatMessageFlags::kMessageVoicePlayingKey, true);
  // Ear mode uses the play-and-record category, whose default output on iOS is the receiver at the
  // ear; plain playback uses the loudspeaker.
  platform::AVAudioSession::sharedInstance().setCategory(
      DemoGlobalClass::sharedInstance().isPlayEar()
          ? platform::AVAudioSession::kCategoryPlayAndRecord
          : platform::AVAudioSession::kCategoryPlayback,
      0);
  if (auto manager = messageManager()) {
    auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
    manager->playVoiceMessage(voice, [self, message](const ECError&) {
      auto screen = self.lock();
      if (!screen) return;
      // Clears the flag of the message this callback was made for, even if another one plays by
      // now.
      ChatMessageFlags::setValue(message, ChatMessageFlags::kMessageVoicePlayingKey, false);
      screen->reloadMessage(message);
      // A late report about A must not clear B, which may have been started since; hence the
      // comparison.
      if (screen->playVoiceMessage_ == message) screen->playVoiceMessage_.reset();
    });
  }
  // Redraws the row once the flag is set, so it shows as playing.
  reloadMessage(message);
}

// --- Pictures.

std::vector<std::string> ChatViewController::getImageMessageLocalPath() {
  // Reads all pictures of the session from the database, so the viewer can also reach those on
  // pages the list has not loaded. Bodies without a local path are skipped, and positions count
  // the remaining ones.
  std::vector<std::string> paths;
  for (const auto& body : DeviceDBHelper::sharedInstance().getAllTypeMessageLocalPathOfSessionId(
           sessionId_, kECMessageBodyImage)) {
    auto* file = dynamic_cast<ECFileMessageBody*>(body.get());
    if (!file || file->localPath.empty()) continue;
    // Stored paths may name an older documents folder, so just the file name is used, as in
    // normaliseBody.
    paths.push_back(documentsPath(lastComponent(file->localPath)));
  }
  return paths;
}

int64_t ChatViewController::getImageMessageIndex(const ECMessageBody& body) {
  auto* file = dynamic_cast<const ECFileMessageBody*>(&body);
  if (!file) return 0;
  const std::vector<std::string> paths = getImageMessageLocalPath();
  for (size_t i = paths.size(); i-- > 0;) {
    // Whole paths are compared, so the body's path must already point into the current documents
    // folder. A picture that is not found gives 0, and the viewer opens at the first one.
    if (paths[i] == file->localPath) return int64_t(i);
  }
  return 0;
}

void ChatViewController::imageCellBubbleViewTap(const std::shared_ptr<ECMessage>& message) {
  ECFileMessageBody* body = fileBody(message);
  if (!body) return;
  // A picture still arriving has a part-written file: the tap waits for its download instead
  // of showing that or downloading it a second time into the same file.
  if (message->messageState == kECMessageStateReceived && !ChatViewImageCell::isBurnt(*message) &&
      DeviceChatHelper::sharedInstance()->isDownloading(message->messageId)) {
    showProgress(kFetchingText, /*spinner=*/true);
    // downloadMediaAttachFileCompletion compares this id when a download ends, then closes the
    // spinner and opens the picture.
    awaitedPicture_ = message->messageId;
    return;
  }
  if (hasFile(body->localPath)) {
    // The viewer is laid over the whole window, so it also covers the navigation bar. Without a
    // key window there is nowhere to put it.
    UIWindow* window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return;
    auto viewer = PhotoView1::make(getImageMessageLocalPath(), getImageMessageIndex(*body));
    viewer->setFrame(
        CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, view()->frame().size.height));
    window->addSubview(viewer);
    return;
  }
  if (message->messageState != kECMessageStateReceived || body->remotePath.empty()) return;
  // A burnt picture is not fetched a second time, even though its remote path is still there.
  if (ChatViewImageCell::isBurnt(*message)) return;
  showProgress(kFetchingText, /*spinner=*/true);
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  // The download's file, named when it starts: a burn may empty the body's path meanwhile.
  auto target = std::make_shared<std::string>();
  // The callback reads `target` when it runs, while the path is stored in it after this call has
  // returned. The string is shared so that both see the same value.
  DeviceChatHelper::sharedInstance()->downloadMediaMessage(
      message, [self, message, target](const ECError& error, const std::shared_ptr<ECMessage>&) {
        ECFileMessageBody* body = fileBody(message);
        // A picture burnt while it downloaded keeps nothing on this phone.
        if (body && ChatViewImageCell::isBurnt(*message)) {
          std::error_code ignored;
          // The file named at the start and the one in the body may differ, so both are removed.
          // Removing a file that is not there just sets the ignored error.
          if (!target->empty()) fs::remove(*target, ignored);
          if (!body->localPath.empty()) fs::remove(body->localPath, ignored);
          // The path is emptied in the message and then in the database, so the picture is not
          // found again after the list is reloaded.
          body->localPath.clear();
          (void)IMMsgDBAccess::sharedInstance().updateMessageLocalPath(
              message->messageId, "", int64_t(kECMediaDownloadSuccessed), message->sessionId);
        }
        auto screen = self.lock();
        if (!screen) return;
        if (body) {
          // Takes both outcomes: it hides the spinner, then shows either the picture or the
          // failure.
          screen->pictureFetched(error, *body);
        } else {
          screen->hideProgress();
          if (error.errorCode != kECSuccess) screen->showTextNotice(kFetchFailedText);
        }
      });
  *target = body->localPath;
}

void ChatViewController::pictureFetched(const ECError& error, const ECFileMessageBody& body) {
  // Comes first, since it would also hide the failure notice shown below.
  hideProgress();
  if (error.errorCode != kECSuccess) {
    showTextNotice(kFetchFailedText);
    return;
  }
  const std::string& path = body.localPath;
  // Pictures with other endings, such as ".gif", are fetched but open no browser. The comparison
  // distinguishes upper and lower case.
  if (path.ends_with(".jpg") || path.ends_with(".png")) {
    std::vector<PhotoBrowserPhoto::Source> list;
    for (const std::string& picture : getImageMessageLocalPath()) list.emplace_back(picture);
    // The list and the index come from the same query of the session, so the browser opens at the
    // picture just fetched.
    showPhotoBrowser(list, getImageMessageIndex(body));
  }
}

void ChatViewController::showPhotoBrowser(const std::vector<PhotoBrowserPhoto::Source>& list,
                                          int64_t index) {
  // An empty list keeps the photos of the previous call; otherwise they are replaced.
  if (!list.empty()) {
    photos_.clear();
    for (const auto& element : list) {
      // Sources that give no photo are left out, so photos_ holds no null entries.
      if (auto photo = PhotoBrowserPhoto::fromSource(element)) photos_.push_back(photo);
    }
  }
  // The browser asks this screen for its photos through the delegate methods below, so photos_ is
  // filled before the browser is made.
  auto browser = std::make_shared<PhotoBrowser>(
      std::weak_ptr<PhotoBrowserDelegate>(sharedAs<ChatViewController>()));
  browser->displayActionButton = true;
  browser->displayNavArrows = false;
  browser->displaySelectionButtons = false;
  browser->alwaysShowControls = false;
  browser->zoomPhotosToFill = true;
  browser->enableGrid = false;
  browser->startOnGrid = false;
  browser->enableSwipeToDismiss = false;
  browser->setCurrentPhotoIndex(index);
  // Without a navigation controller the browser is not shown.
  if (auto navigation = navigationController()) navigation->pushViewController(browser, true);
}

int64_t ChatViewController::numberOfPhotosInPhotoBrowser(PhotoBrowser& /*browser*/) {
  return int64_t(photos_.size());
}

std::shared_ptr<PhotoBrowserPhoto> ChatViewController::photoBrowserPhotoAtIndex(
    PhotoBrowser& /*browser*/, int64_t index) {
  // An index outside the list gives null instead of reading past the end.
  if (index < 0 || size_t(index) >= photos_.size()) return nullptr;
  return photos_[size_t(index)];
}

// --- Video and files.

void ChatViewController::videoCellPlayVideoTap(const std::shared_ptr<ECMessage>& message) {
  ECFileMessageBody* body = fileBody(message);
  if (!body) return;
  // A sent clip is played from its own file. A received one must also be marked as downloaded,
  // because its path may be set while the file is still being written.
  if (!body->localPath.empty() && (message->messageState != kECMessageStateReceived ||
                                   body->mediaDownloadStatus == kECMediaDownloadSuccessed)) {
    createMPPlayerController(body->localPath);
    return;
  }
  showProgress(kLoadingVideoText, /*spinner=*/true);
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  DeviceChatHelper::sharedInstance()->downloadMediaMessage(
      message, [self, message](const ECError& error, const std::shared_ptr<ECMessage>&) {
        auto screen = self.lock();
        if (!screen) return;
        screen->hideProgress();
        ECFileMessageBody* body = fileBody(message);
        // The path is read from the body after the download, which may have set it. A failed
        // download just closes the spinner.
        if (error.errorCode == kECSuccess && body)
          screen->createMPPlayerController(body->localPath);
      });
}

void ChatViewController::createMPPlayerController(const std::string& path) {
  auto player = std::make_shared<MPMoviePlayerViewController>("file://localhost" + path);
  player->moviePlayer()->controlStyle = MPMovieControlStyleFullscreen;
  player->moviePlayer()->view()->backgroundColor = UIColor::clearColor();
  player->moviePlayer()->view()->setFrame(view()->bounds());
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  auto& center = platform::NotificationCenter::defaultCenter();
  // Held weakly, so the observers do not keep the player alive after it is dismissed.
  std::weak_ptr<MPMoviePlayerController> watched = player->moviePlayer();
  // Any player in the app may post these notifications; the filter lets through those of this one.
  auto fromWatched = [watched](const platform::Notification& note) {
    auto* object = note.objectAs<std::shared_ptr<MPMoviePlayerController>>();
    return object && *object == watched.lock();
  };
  center.addObserver(
      this,
      [self, fromWatched](const platform::Notification& note) {
        if (!fromWatched(note)) return;
        if (auto screen = self.lock()) screen->movieFinishedCallback(note);
      },
      MPMoviePlayerPlaybackDidFinishNotification);
  center.addObserver(
      this,
      [self, fromWatched](const platform::Notification& note) {
        if (!fromWatched(note)) return;
        if (auto screen = self.lock()) screen->movieStateChangeCallback(note);
      },
      MPMoviePlayerPlaybackStateDidChangeNotification);
  // Kept so that movieFinishedCallback can dismiss the player when the film ends.
  moviePlayer_ = player;
  presentViewController(player, /*animated=*/false);
}

void ChatViewController::movieFinishedCallback(const platform::Notification& /*notification*/) {
  // Removed by name, so the screen's other notifications stay registered.
  platform::NotificationCenter::defaultCenter().removeObserver(
      this, MPMoviePlayerPlaybackDidFinishNotification);
  if (auto player = moviePlayer_) {
    // The member is emptied before the dismissal, while the local copy keeps the player alive. A
    // second call then finds nothing to dismiss.
    moviePlayer_.reset();
    player->dismissViewControllerAnimated(true);
  }
}

void ChatViewController::movieStateChangeCallback(const platform::Notification& notification) {
  auto* player = notification.objectAs<std::shared_ptr<MPMoviePlayerController>>();
  if (player && *player) (void)(*player)->playbackState();
}

void ChatViewController::fileCellBubbleViewTap(const std::shared_ptr<ECMessage>& /*message*/) {
  // A tapped file is neither downloaded nor opened; the user gets a short notice.
  showTextNotice(kCannotOpenText);
}

// --- Calls.

void ChatViewController::videoCallBtnTap() {
  endOperation();
  // The speaker is switched on before the call screen is made, when the device and its call
  // manager exist. The result is ignored, so the call goes ahead either way.
  if (auto device = ECDevice::sharedInstance(); device && device->VoIPManager) {
    (void)device->VoIPManager->enableLoudsSpeaker(true);
  }
  std::shared_ptr<IncomingCallScreens> screens = IncomingCallScreens::installed();
  // The nickname comes from chatDic_ and is empty when the chat has none; the session id is the
  // party to call.
  auto call =
      screens ? screens->makeVideoViewController(textOf(chatDic_, "ChatPeopleNickName"), sessionId_,
                                                 IncomingCallScreens::kVideoCallOutgoing, "")
              : nullptr;
  // Reached when no call screens are installed or none could be made. The chat stays open and a
  // log line is written.
  if (!call) {
    ChatRoomLog::log("video call screen: not there");
    return;
  }
  presentViewController(call, /*animated=*/true);
}
