/*
 * Composes a photo post with a spoken caption, a typed one or both, and sends it. The view is
 * built top down with view_Y as the running lower edge, so the order of the builder calls is part
 * of the layout. Holding the record button records, letting go enters the replay state kept in
 * isRecorder, and the next tap leaves it. Typed text is mirrored into the label on the picture,
 * and sending reads that label, not the text view. isSend bars a second post until the first is
 * answered or fails.
 */
#include "app/feed/IssueTrendsEditViewController.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <iterator>
#include <vector>

#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVAudioSession.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr const char* kLogSubject = "IssueTrendsEditViewController";
// Not scaled: the page starts this far down and its height is the screen's less this.
constexpr double kTop = 64;
constexpr double kBackgroundGrey = 249.0 / 255;
constexpr double kTabHeight = 40;        // scaled
// 37 + 3 makes the tab height of 40, so the underline lies on the tab's lower edge.
constexpr double kUnderlineDrop = 37;    // scaled
constexpr double kUnderlineHeight = 3;   // scaled
constexpr double kStateImageSide = 122;  // scaled
constexpr double kStateCycleSeconds = 1.5;
constexpr double kRecordSide = 90;  // scaled
constexpr double kCaptionInset = 15;
constexpr double kCaptionFont = 17;    // scaled
constexpr double kPlayTitleFont = 18;  // scaled
constexpr double kPlayWidth = 60;      // scaled
constexpr double kPlayHeight = 30;     // scaled
// The button is 30 high, so 10 stay free below it, the same gap the caption keeps.
constexpr double kPlayDrop = 40;       // scaled: above the picture's lower edge
constexpr double kCaptionDrop = 10;    // scaled
constexpr double kSwitchSeconds = 0.2;
constexpr double kKeyboardSeconds = 0.25;
constexpr int kPlayFrames = 3;

// Keeps the picture's own colours; a button could otherwise draw it as a template in its tint
// colour.
std::shared_ptr<UIImage> untinted(const char* name) {
  return UIImage::imageNamed(name)->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal);
}

// The recording is copied once, from the mapped file: a string sized first would be zero-filled
// and then overwritten. Only the stopped recorder writes the file, so it cannot shrink meanwhile.
std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status {};
  std::string bytes;
  // A mapping of length zero is refused by the system, so an empty file skips it and gives "".
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    const auto size = static_cast<size_t>(status.st_size);
    // Populating the mapping reads the pages ahead in one go instead of faulting on each one
    // during the copy.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED) {
      bytes.assign(static_cast<const char*>(mapped), size);
      ::munmap(mapped, size);
    }
  }
  ::close(fd);
  // A file that is missing, empty or cannot be mapped gives the same empty string, so callers
  // cannot tell these cases apart.
  return bytes;
}

}  // namespace

// Notifications are registered under this address, so the entry must go before the object does.
// The timers repeat and their callbacks hold weak pointers: left valid, they would go on ticking
// for a screen that no longer exists.
IssueTrendsEditViewController::~IssueTrendsEditViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (recorderTimer) recorderTimer->invalidate();
  if (playTimer) playTimer->invalidate();
}

// The limit is the one textViewDidChange measures in UTF-16 units, where most emoji count as two.
std::string IssueTrendsEditViewController::cutCaption(std::string_view caption) {
  return platform::Text::substringToIndex(caption, kMaxCaptionUnits);
}

nlohmann::json IssueTrendsEditViewController::recorderSettings() {
  return {{platform::AVSampleRateKey, 8000},
          {platform::AVFormatIDKey, platform::kAudioFormatLinearPCM},
          {platform::AVNumberOfChannelsKey, 2},
          {platform::AVLinearPCMBitDepthKey, 16},
          {platform::AVLinearPCMIsBigEndianKey, false},
          {platform::AVLinearPCMIsFloatKey, true}};
}

// Read from the view on each call. It is also the picture's height, since the picture is a square
// as wide as the screen.
double IssueTrendsEditViewController::w() { return view()->bounds().size.width; }

// Recorder, player and sender share this one path, so there is a single recording at a time.
std::string IssueTrendsEditViewController::recordingPath() const {
  return platform::Folders::documents() + "/" + kRecordingFile;
}

void IssueTrendsEditViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // The page is placed below the bar by hand; an automatic inset would push its content down a
  // second time.
  automaticallyAdjustsScrollViewInsets = false;
  view()->backgroundColor = UIColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1);
  setTitle("NEW PHOTO");
  backIcon();
  creatNextWalk();
  const CGSize screen = view()->bounds().size;
  const double width = screen.width;
  auto self = sharedAs<IssueTrendsEditViewController>();

  allScrollView = std::make_shared<UIScrollView>(CGRectMake(0, kTop, width, screen.height - kTop));
  allScrollView->showsHorizontalScrollIndicator = false;
  allScrollView->showsVerticalScrollIndicator = false;
  allScrollView->setDelegate(self);
  allScrollView->tag = kPageTag;
  allScrollView->backgroundColor = UIColor::whiteColor();
  view()->addSubview(allScrollView);

  photoView = std::make_shared<UIImageView>(CGRectMake(0, 0, width, width));
  photoView->backgroundColor = UIColor::clearColor();
  // Centre mode draws the picture at its own size, without scaling it to the square.
  photoView->contentMode = UIViewContentModeCenter;
  // Taken once, so the picture has to be set before the view loads.
  photoView->image = selectedImage;
  // Started this early so that the JPEG is often ready by the time Send is tapped.
  startEncodingPicture();
  // Image views ignore touches by default, and the play button inside this one would then get none
  // either.
  photoView->userInteractionEnabled = true;
  allScrollView->addSubview(photoView);
  view_Y = width;

  playRecordedButton = UIButton::buttonWithType(UIButtonTypeCustom);
  // An empty frame keeps the button out of the way until enterReplay places it.
  playRecordedButton->setFrame(CGRectZero);
  playRecordedButton->setImage(UIImage::imageNamed("phonetic"), UIControlStateNormal);
  // What comes off the left goes onto the right, so the icon moves 5 points away from the title
  // without changing size.
  playRecordedButton->imageEdgeInsets = UIEdgeInsetsMake(0, -5, 0, 5);
  playRecordedButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  playRecordedButton->titleLabel()->font = UIFont::systemFontOfSize(kPlayTitleFont * s());
  // The screen owns the button and the button owns its action, so a strong pointer here would keep
  // both alive for good.
  std::weak_ptr<IssueTrendsEditViewController> weak = self;
  playRecordedButton->addTarget(
      [weak](UIControl& sender) {
        if (auto screen = weak.lock()) screen->playClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  photoView->addSubview(playRecordedButton);

  photoSynchronizeLabel = std::make_shared<UILabel>(CGRectZero);
  photoSynchronizeLabel->textColor = UIColor::whiteColor();
  photoSynchronizeLabel->font = UIFont::systemFontOfSize(kCaptionFont * s());
  // Zero means no line limit; layoutCaption gives the label the height its text needs.
  photoSynchronizeLabel->numberOfLines = 0;
  photoView->addSubview(photoSynchronizeLabel);

  creatRecordingState();
  // These four calls depend on each other: the tabs move view_Y on, the lower area takes what is
  // left and sets listHeight_, and the two pages need that height and scrollView to be added to.
  creatSpeechSoundTextSelectButton();
  creatScrollView();
  creatRecordedView();
  textExplainView();
  // The page scrolls only if its parts are taller than its frame. With s() at 1, a 375 by 667
  // screen ends at 603, exactly the frame's height, and stays fixed; a 320 by 480 one ends at 520
  // against 416 and scrolls. The zero width rules out sideways scrolling.
  if (allScrollView->frame().size.height < view_Y)
    allScrollView->contentSize = CGSizeMake(0, view_Y);
  isMove = false;
  // Registered last, because the keyboard handlers move allScrollView.
  observeKeyboard(&IssueTrendsEditViewController::showKey,
                  &IssueTrendsEditViewController::hiddenKey);
}

void IssueTrendsEditViewController::creatNextWalk() {
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  auto item = std::make_shared<UIBarButtonItem>(std::string("Send"), UIBarButtonItemStylePlain,
                                                [weak](UIBarButtonItem&) {
                                                  if (auto self = weak.lock()) self->sendClick();
                                                });
  item->tintColor = Helper::colorWithHexString("333333", 1);
  navigationItem()->setRightBarButtonItem(item);
}

void IssueTrendsEditViewController::creatRecordingState() {
  const double side = kStateImageSide * s();
  recordingStateImageView =
      std::make_shared<UIImageView>(CGRectMake((w() - side) / 2, (w() - side) / 2, side, side));
  recordingStateImageView->animationImages = {UIImage::imageNamed("record01"),
                                              UIImage::imageNamed("record02"),
                                              UIImage::imageNamed("record03")};
  // One cycle covers the three pictures, so each shows for half a second.
  recordingStateImageView->animationDuration = kStateCycleSeconds;
  recordingStateImageView->setHidden(true);
  photoView->addSubview(recordingStateImageView);
}

void IssueTrendsEditViewController::creatSpeechSoundTextSelectButton() {
  const double width = w();
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  // The references it captures are good only during this function, where it is called. The
  // button's action outlives it and so copies the weak pointer.
  auto tab = [&](double x, const char* image) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(x, view_Y, width / 2, kTabHeight * s()));
    button->setImage(untinted(image), UIControlStateNormal);
    button->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->selectBtnClicl(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    allScrollView->addSubview(button);
    return button;
  };
  recordedButton = tab(0, "record_03_pre");
  // The voice page shows first. The tab of the page on show takes no taps, and selectBtnClicl
  // passes that state on.
  recordedButton->userInteractionEnabled = false;
  textExplainButton = tab(width / 2, "text");
  // A quarter of the width, centred under a tab of half the width: on 375 it runs from 46.875 to
  // 140.625, around the tab's middle at 93.75.
  lineView = std::make_shared<UIView>(
      CGRectMake(width / 8, view_Y + kUnderlineDrop * s(), width / 4, kUnderlineHeight * s()));
  lineView->backgroundColor = Helper::colorWithHexString("00bbfe", 1);
  allScrollView->addSubview(lineView);
  view_Y += kTabHeight * s();
}

void IssueTrendsEditViewController::creatScrollView() {
  const CGSize screen = view()->bounds().size;
  // Takes the rest of the screen but at least half its width. On 375 by 667 with s() at 1 the tabs
  // end at 415; 415 + 187.5 is within 603, so the height is 603 - 415 = 188.
  listHeight_ = view_Y + screen.width / 2 > screen.height - kTop ? screen.width / 2
                                                                 : screen.height - kTop - view_Y;
  scrollView = std::make_shared<UIScrollView>(CGRectMake(0, view_Y, screen.width, listHeight_));
  scrollView->showsHorizontalScrollIndicator = false;
  scrollView->showsVerticalScrollIndicator = false;
  scrollView->setDelegate(sharedAs<IssueTrendsEditViewController>());
  scrollView->backgroundColor = Helper::colorWithHexString("f2f2f2", 1);
  // Two pages side by side; the zero height keeps them from scrolling up and down.
  scrollView->contentSize = CGSizeMake(2 * screen.width, 0);
  scrollView->pagingEnabled = true;
  // Both scroll views report to this delegate, and the tag tells them apart.
  scrollView->tag = kLowerAreaTag;
  allScrollView->addSubview(scrollView);
  view_Y += listHeight_;
}

void IssueTrendsEditViewController::creatRecordedView() {
  const double width = w();
  auto page = std::make_shared<UIView>(CGRectMake(0, 0, width, listHeight_));
  scrollView->addSubview(page);
  auto label = std::make_shared<UILabel>(CGRectMake(0, 10 * s(), width, 18 * s()));
  label->setText("Record your voice");
  label->textColor = Helper::colorWithHexString("999999", 1);
  label->font = UIFont::systemFontOfSize(14 * s());
  label->textAlignment = NSTextAlignmentCenter;
  page->addSubview(label);

  const double side = kRecordSide * s();
  recorderingButton = UIButton::buttonWithType(UIButtonTypeCustom);
  recorderingButton->setFrame(
      CGRectMake((width - side) / 2, CGRectGetMaxY(label->frame()) + 14 * s(), side, side));
  recorderingButton->setImage(UIImage::imageNamed("record_02"), UIControlStateNormal);
  recorderingButton->setImage(UIImage::imageNamed("record_02_pre"), UIControlStateHighlighted);
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  // Pressing and releasing are separate actions so that enterReplay can take away the first and
  // keep the second.
  recorderingButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->recordedClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchDown);
  recorderingButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->stopRecorderClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  page->addSubview(recorderingButton);

  stateLabel = std::make_shared<UILabel>(
      CGRectMake(0, CGRectGetMaxY(recorderingButton->frame()) + 8 * s(), width, 25 * s()));
  stateLabel->setText("Hold to Talk");
  stateLabel->textAlignment = NSTextAlignmentCenter;
  stateLabel->textColor = Helper::colorWithHexString("666666", 1);
  stateLabel->font = UIFont::systemFontOfSize(17 * s());
  page->addSubview(stateLabel);
}

void IssueTrendsEditViewController::textExplainView() {
  const double width = w();
  // Starts one screen width in, which makes it the second page.
  explainTextView = std::make_shared<UITextView>(CGRectMake(width, 0, width, listHeight_));
  // The prompt is real text in the view, not a placeholder. It stays out of the post because the
  // caption is read from the label.
  explainTextView->setText(kPrompt);
  explainTextView->setFont(UIFont::systemFontOfSize(kCaptionFont * s()));
  explainTextView->textColor = Helper::colorWithHexString("999999", 1);
  explainTextView->backgroundColor = UIColor::clearColor();
  explainTextView->returnKeyType = UIReturnKeyDone;
  explainTextView->setDelegate(sharedAs<IssueTrendsEditViewController>());
  scrollView->addSubview(explainTextView);
}

void IssueTrendsEditViewController::viewWillDisappear(bool animated) {
  view()->endEditing(true);
  // A player is made only in enterReplay, which needs a recorder, so without a recorder there is
  // nothing to stop at all.
  if (audioRecorder) {
    if (audioRecorder->isRecording()) audioRecorder->stop();
    if (audioPlayer && audioPlayer->isPlaying()) audioPlayer->stop();
  }
  BaseViewController::viewWillDisappear(animated);
}

// ---- Pages ----

void IssueTrendsEditViewController::selectBtnClicl(UIButton& sender) {
  // Reached from a tap and from the end of a swipe. The chosen tab goes dead and the other one
  // comes alive, so exactly one of them can be tapped.
  sender.userInteractionEnabled = false;
  const double width = w();
  const bool voice = &sender == recordedButton.get();
  if (voice) {
    // The text page is about to slide away, so its keyboard must not stay up.
    view()->endEditing(true);
    textExplainButton->userInteractionEnabled = true;
  } else {
    recordedButton->userInteractionEnabled = true;
  }
  // The animation holds the line itself and does not need the screen.
  auto line = lineView;
  // The underline moves by half the width: on 375 from 46.875 to 234.375.
  const double x = voice ? width / 8 : 5 * width / 8;
  UIView::animateWithDuration(kSwitchSeconds, [line, x] {
    CGRect frame = line->frame();
    frame.origin.x = x;
    line->setFrame(frame);
  });
  recordedButton->setImage(untinted(voice ? "record_03_pre" : "record_03"), UIControlStateNormal);
  textExplainButton->setImage(untinted(voice ? "text" : "text_pre"), UIControlStateNormal);
  // After a swipe the area already rests at this offset; after a tap this does the scrolling.
  scrollView->setContentOffset(CGPointMake(voice ? 0 : width, 0), /*animated=*/true);
}

void IssueTrendsEditViewController::scrollViewDidEndDecelerating(UIScrollView& scrolled) {
  if (scrolled.tag != kLowerAreaTag) return;
  // Paging comes to rest at 0 or at one width, so any offset other than 0 is the text page. The
  // animated scroll from selectBtnClicl does not end in a deceleration, so the two do not call
  // each other in a loop.
  selectBtnClicl(scrolled.contentOffset().x != 0 ? *textExplainButton : *recordedButton);
}

// ---- Voice caption ----

bool IssueTrendsEditViewController::makeRecorder() {
  // The same screen records and then plays back, so the session needs the category that allows
  // both. It is set before the recorder is made.
  platform::AVAudioSession::sharedInstance().setCategory(
      platform::AVAudioSession::kCategoryPlayAndRecord, 0);
  std::string error;
  audioRecorder =
      platform::AVAudioRecorder::recorderWithURL(recordingPath(), recorderSettings(), &error);
  if (!audioRecorder) {
    platform::Log::error(kLogSubject, "no recorder: " + error);
    return false;
  }
  audioRecorder->delegate = sharedAs<IssueTrendsEditViewController>();
  return audioRecorder->prepareToRecord();
}

void IssueTrendsEditViewController::recordedClick(UIButton&) {
  // In the replay state a press belongs to Cancel, which is handled on release.
  if (isRecorder) return;
  // The recorder is made on the first press and reused for later recordings.
  if (!audioRecorder && !makeRecorder()) return;
  if (!audioRecorder->record()) {
    platform::Log::warning(kLogSubject, "the recording did not start");
    return;
  }
  // Each recording gets the full time, whatever the last one left over.
  countdown_ = kRecordingSeconds;
  // A timer still running from an earlier press would count this recording down twice as fast.
  if (recorderTimer) recorderTimer->invalidate();
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  recorderTimer = platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::seconds(1),
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->recorderTimerClick();
      },
      /*repeats=*/true);
  recordingStateImageView->setHidden(false);
  recordingStateImageView->startAnimating();
}

void IssueTrendsEditViewController::recorderTimerClick() {
  // Counts one second per tick: from 3 the ticks leave 2, 1 and 0, and the third one ends the
  // recording.
  if (--countdown_ > 0) return;
  if (recorderTimer) recorderTimer->invalidate();
  recorderTimer.reset();
  stopRecordingAnimation();
  // isRecorder stays false here. The finger is still down, and its release goes through
  // stopRecorderClick into the replay state.
  if (audioRecorder) audioRecorder->stop();
}

void IssueTrendsEditViewController::stopRecordingAnimation() {
  if (!recordingStateImageView->isAnimating()) return;
  recordingStateImageView->stopAnimating();
  recordingStateImageView->setHidden(true);
}

// One release action serves two purposes: it ends a recording, or it cancels the replay.
// isRecorder tells which.
void IssueTrendsEditViewController::stopRecorderClick(UIButton&) {
  if (recorderTimer) recorderTimer->invalidate();
  recorderTimer.reset();
  // Cancel may come during playback, which must not run on once the play button is gone.
  if (audioPlayer && audioPlayer->isPlaying()) audioPlayer->stop();
  stopRecordingAnimation();
  if (!audioRecorder) return;  // nothing was recorded
  if (isRecorder) {
    leaveReplay();
  } else {
    enterReplay();
  }
}

void IssueTrendsEditViewController::enterReplay() {
  // Without this the tap on Cancel would also count as the start of a recording.
  recorderingButton->removeTarget(UIControlEventTouchDown);
  recorderingButton->setImage(UIImage::imageNamed("record_replay"), UIControlStateNormal);
  recorderingButton->setImage(UIImage::imageNamed("record_replay"), UIControlStateHighlighted);
  isRecorder = true;
  // Must come before the player opens the same file, so that it reads a finished recording and its
  // full length.
  if (audioRecorder->isRecording()) audioRecorder->stop();
  stateLabel->setText("Cancel");
  // May give no player. The title then shows zero seconds and playClick does nothing.
  audioPlayer = platform::AVAudioPlayer::playerWithContentsOfFile(recordingPath());
  if (audioPlayer) {
    audioPlayer->numberOfLoops = 0;
    audioPlayer->prepareToPlay();
  }
  placePlayButton();
  const double seconds =
      audioPlayer ? std::chrono::duration<double>(audioPlayer->duration()).count() : 0;
  // Rounded to whole seconds: 4.6 shows as 5”.
  playRecordedButton->setTitle(platform::StringFormat::stringWithFormat("%.f”", seconds),
                               UIControlStateNormal);
}

void IssueTrendsEditViewController::leaveReplay() {
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  // Puts back the press action that enterReplay removed; without it the button could not record
  // again.
  recorderingButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->recordedClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchDown);
  recorderingButton->setImage(UIImage::imageNamed("record_02"), UIControlStateNormal);
  recorderingButton->setImage(UIImage::imageNamed("record_02_pre"), UIControlStateHighlighted);
  stateLabel->setText("Hold to Talk");
  isRecorder = false;
  // Empties the frame again, as before the first recording.
  playRecordedButton->setFrame(CGRectZero);
}

// Sits on the caption if there is one, else near the picture's lower edge. On 375 with s() at 1
// that is y = 335; above a caption 20 high, which starts at 345, it is 315.
void IssueTrendsEditViewController::placePlayButton() {
  const double height = kPlayHeight * s();
  CGRect frame = CGRectMake(kCaptionInset, w() - kPlayDrop * s(), kPlayWidth * s(), height);
  if (!Helper::isBlankString(photoSynchronizeLabel->text())) {
    frame.origin.y = photoSynchronizeLabel->frame().origin.y - height;
  }
  playRecordedButton->setFrame(frame);
}

void IssueTrendsEditViewController::playClick(UIButton&) {
  if (!audioPlayer) return;
  if (audioPlayer->isPlaying()) audioPlayer->stop();
  audioPlayer->play();
  playFrame_ = 1;
  // A second tap during playback would otherwise leave two timers advancing the same frame.
  if (playTimer) playTimer->invalidate();
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  playTimer = platform::Timer::scheduledTimerWithTimeInterval(
      platform::durationFromSeconds(kPlayFrameSeconds),
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->playTimerClick();
      },
      /*repeats=*/true);
}

void IssueTrendsEditViewController::playTimerClick() {
  // The end of playback is found by asking on each tick, so the plain icon comes back up to one
  // tick late.
  if (audioPlayer && audioPlayer->isPlaying()) {
    playRecordedButton->setImage(
        UIImage::imageNamed(platform::StringFormat::stringWithFormat("recording0%d", playFrame_)),
        UIControlStateNormal);
    // Runs 1, 2, 3 and back to 1, as 3 % 3 + 1 = 1; the value is the picture's number.
    playFrame_ = playFrame_ % kPlayFrames + 1;
    return;
  }
  if (playTimer) playTimer->invalidate();
  playTimer.reset();
  playRecordedButton->setImage(UIImage::imageNamed("phonetic"), UIControlStateNormal);
}

// ---- Caption ----

void IssueTrendsEditViewController::layoutCaption(const std::string& caption) {
  const double width = w();
  // Measured with the label's own width and font size, so the height fits the lines it will break
  // into.
  const double t =
      Helper::textHeightFromTextString(caption, width - 2 * kCaptionInset, kCaptionFont * s());
  photoSynchronizeLabel->setText(caption);
  // The lower edge is fixed and the text grows upwards: on 375 with s() at 1, a caption 40 high
  // starts at 325 and ends at 365.
  photoSynchronizeLabel->setFrame(
      CGRectMake(kCaptionInset, width - kCaptionDrop * s() - t, width - 2 * kCaptionInset, t));
  // The play button rides on top of the caption, at 325 - 30 = 295 in that case. Outside the
  // replay state its frame is empty and must stay so.
  if (isRecorder) {
    CGRect frame = playRecordedButton->frame();
    frame.origin.y = photoSynchronizeLabel->frame().origin.y - frame.size.height;
    playRecordedButton->setFrame(frame);
  }
}

void IssueTrendsEditViewController::textViewDidBeginEditing(UITextView& textView) {
  // A blank label means the view still shows the prompt, which has to go before typing starts. A
  // real caption is kept for further editing.
  if (Helper::isBlankString(photoSynchronizeLabel->text())) textView.setText("");
}

bool IssueTrendsEditViewController::textViewShouldChangeTextInRange(
    UITextView& textView, NSRange range, const std::string& replacement) {
  // The Done key arrives as a line break. It closes the keyboard and is not added to the text.
  if (replacement == "\n") {
    textView.endEditing(true);
    return false;
  }
  // The range counts UTF-16 units, so the edit is done on that form; byte positions would go wrong
  // with any text beyond ASCII.
  std::u16string text = platform::Text::utf16(textView.text());
  // Start and length are held within the text, since replace() throws when the start lies past the
  // end.
  const size_t at = std::min<size_t>(range.location, text.size());
  const size_t length = std::min<size_t>(range.length, text.size() - at);
  text.replace(at, length, platform::Text::utf16(replacement));
  // The view does not have the change yet, so the label gets the text worked out here: "sea" with
  // "t" put in at 3 gives "seat".
  layoutCaption(platform::Text::utf8(text));
  return true;
}

void IssueTrendsEditViewController::textViewDidChange(UITextView& textView) {
  if (platform::Text::utf16Length(textView.text()) <= kMaxCaptionUnits) return;
  textView.endEditing(true);
  const std::string cut = cutCaption(textView.text());
  textView.setText(cut);
  // The label already took the overlong text before the change went in, so it has to be set again
  // to match the cut.
  layoutCaption(cut);
}

void IssueTrendsEditViewController::textViewDidEndEditing(UITextView& textView) {
  const CGSize screen = view()->bounds().size;
  allScrollView->setFrame(CGRectMake(0, kTop, screen.width, screen.height - kTop));
  // The prompt returns only when nothing was typed; otherwise the caption stays in the view.
  if (!Helper::isBlankString(textView.text())) return;
  textView.setText(kPrompt);
  // With no caption to sit on, the play button drops back to the place placePlayButton gives it
  // for a blank one.
  if (isRecorder) {
    playRecordedButton->setFrame(
        CGRectMake(kCaptionInset, w() - kPlayDrop * s(), kPlayWidth * s(), kPlayHeight * s()));
  }
}

void IssueTrendsEditViewController::showKey(const platform::Notification& notification) {
  // Drops the fraction, so a height of 258.5 moves the page to -258.
  const double k = std::trunc(keyboardHeight(notification));
  isMove = true;
  auto page = allScrollView;
  UIView::animateWithDuration(kKeyboardSeconds, [page, k] {
    CGRect frame = page->frame();
    // Sets a position instead of adding a shift, so a second notification with another keyboard
    // height does not add up.
    frame.origin.y = -k;
    page->setFrame(frame);
  });
}

void IssueTrendsEditViewController::hiddenKey(const platform::Notification&) {
  // A hide without a show before it leaves the page where it is.
  if (!isMove) return;
  auto page = allScrollView;
  UIView::animateWithDuration(kKeyboardSeconds, [page] {
    CGRect frame = page->frame();
    frame.origin.y = 0;
    page->setFrame(frame);
  });
  isMove = false;
}

// ---- Sending ----

void IssueTrendsEditViewController::presentChineseAlert() {
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  Helper::alertViewWithTitle("提示", "不能含有中文",
                             [weak](std::shared_ptr<UIAlertController> alert) {
                               if (auto self = weak.lock())
                                 self->presentViewController(alert, true);
                             });
}

void IssueTrendsEditViewController::sendClick() {
  if (isSend) return;
  // From here each way out has to clear the flag: the early returns below do it themselves, the
  // posts do it when answered or failed. A path that forgot would leave Send dead.
  isSend = true;
  view()->endEditing(true);
  if (audioRecorder) {
    // The recording has to be complete before its file is read for the post.
    if (audioRecorder->isRecording()) audioRecorder->stop();
    if (audioPlayer && audioPlayer->isPlaying()) audioPlayer->stop();
  }
  const std::string caption = photoSynchronizeLabel->text();
  // Only a recording in the replay state is sent. A cancelled one leaves isRecorder false, and the
  // post then needs text.
  if (audioRecorder && isRecorder) {
    // With a voice the caption may be blank, but the rule on Chinese text still applies.
    if (Helper::testChineseIsTrue(caption)) {
      presentChineseAlert();
      isSend = false;
      return;
    }
    sendVoicePost(caption);
    return;
  }
  if (Helper::isBlankString(caption)) {
    auto alert = std::make_shared<MyAlertView>(
        "Heads UP!", "Please add text or voice to the picture!", std::nullopt, "OK");
    alert->show();
    isSend = false;
    return;
  }
  if (Helper::testChineseIsTrue(caption)) {
    presentChineseAlert();
    isSend = false;
    return;
  }
  sendTextPost(caption);
}

void IssueTrendsEditViewController::sendVoicePost(const std::string& caption) {
  const double seconds =
      audioPlayer ? std::chrono::duration<double>(audioPlayer->duration()).count() : 0;
  // The length goes out as text with six decimals, 4.5 as "4.500000". The description is left out
  // altogether when blank.
  nlohmann::json parameter = {
      {"userId", inquireUserId()},
      {"voiceLen", platform::StringFormat::stringWithFormat("%f", seconds)}};
  if (!Helper::isBlankString(caption)) parameter["picDesc"] = caption;
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  PostDataRequest::sharedInstance().postDataVideoAndImageRequest(
      kPostPath, parameter, pictureJPEG(), readFile(recordingPath()),
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->postAnswered(bytes, /*voice=*/true);
      },
      [weak](const platform::HTTPError&) {
        // A failed request shows no message; it only allows another try, with the recording still
        // on disk.
        if (auto self = weak.lock()) self->isSend = false;
      });
}

void IssueTrendsEditViewController::sendTextPost(const std::string& caption) {
  nlohmann::json parameter = {{"picDesc", caption}, {"userId", inquireUserId()}};
  std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
  PostDataRequest::sharedInstance().postDataAndImageRequestImageStr(
      kPostPath, parameter, {pictureJPEG()}, "myPic",
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->postAnswered(bytes, /*voice=*/false);
      },
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock()) self->isSend = false;
      });
}

// The picture's encoding, run once by whichever of the worker and the sender comes first: the
// sender never waits for a block the worker pool has not started.
struct IssueTrendsEditViewController::PictureEncoding {
  explicit PictureEncoding(std::shared_ptr<UIImage> picture)
      : image(std::move(picture)), jpeg(done.get_future().share()) {}
  void runIfUnclaimed() {
    // The exchange gives false to the first caller alone. The other returns at once and takes the
    // result from the future, since setting a promise twice throws.
    if (!claimed.exchange(true)) done.set_value(UIImageJPEGRepresentation(image, kJPEGQuality));
  }
  const std::shared_ptr<UIImage> image;
  std::atomic<bool> claimed{false};
  // Has to stay declared above jpeg: members are set up in this order, and jpeg gets its future
  // from here.
  std::promise<std::vector<uint8_t>> done;
  std::shared_future<std::vector<uint8_t>> jpeg;
};

void IssueTrendsEditViewController::startEncodingPicture() {
  if (!selectedImage) return;
  // Shared by the screen and the worker's block, so the encoding can finish even if the screen is
  // closed first.
  auto encoding = std::make_shared<PictureEncoding>(selectedImage);
  encoding_ = encoding;
  platform::DispatchQueue::global().async([encoding] { encoding->runIfUnclaimed(); });
}

std::string IssueTrendsEditViewController::pictureJPEG() {
  // A picture that was swapped after the view loaded, or was not there then, has no matching
  // encoding and is encoded on the spot.
  if (!encoding_ || encoding_->image != selectedImage) {
    const std::vector<uint8_t> jpeg = UIImageJPEGRepresentation(selectedImage, kJPEGQuality);
    return std::string(jpeg.begin(), jpeg.end());
  }
  // If the worker has not begun, the encoding runs right here. If it is under way, get() waits for
  // the rest; if it is done, both steps return at once.
  encoding_->runIfUnclaimed();
  const std::vector<uint8_t>& jpeg = encoding_->jpeg.get();
  return std::string(jpeg.begin(), jpeg.end());
}

void IssueTrendsEditViewController::postAnswered(const std::string& bytes, bool voice) {
  // Cleared before the answer is read, so an unreadable or refusing one still lets the user send
  // again.
  isSend = false;
  const std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  if (!reply) {
    platform::Log::warning(kLogSubject, "the post's answer is no reply");
    return;
  }
  // The server's message is shown for success and refusal alike; only success attaches the way
  // home, which then waits for the tap.
  auto alert = std::make_shared<MyAlertView>("提示", reply->message, std::nullopt, "确定");
  if (reply->success) {
    // Only a taken post lets the recording go; a refused one can be sent again as it is.
    if (voice && audioRecorder) audioRecorder->deleteRecording();
    std::weak_ptr<IssueTrendsEditViewController> weak = sharedAs<IssueTrendsEditViewController>();
    alert->setBtnClickCallBack([weak] {
      if (auto self = weak.lock()) self->returnToHomeTab();
    });
  }
  alert->show();
}

void IssueTrendsEditViewController::returnToHomeTab() {
  // Kept in a local pointer, because popping to the root takes this screen off the stack.
  auto navigation = navigationController();
  if (auto tabs = tabBarController()) tabs->setSelectedIndex(0);
  if (navigation) navigation->popToRootViewControllerAnimated(true);
}
