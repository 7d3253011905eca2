/*
 * Lays out a voice row from the state of its recording on the phone. bubbleViewWithData only
 * switches the speaker animation; layoutSubviews does the measuring: readableSize gives the bytes,
 * these become seconds, the seconds a bubble width, and speaker and label are placed around that
 * bubble. A missing size means there is no readable recording: it hides the label, and on a
 * received row also hides the speaker and starts the flashing. A tap passes the message up as an
 * event.
 */
#include "app/ChatRoom/ChatViewVoiceCell.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/ChatRoom/UIResponderCustom.h"
#include "engine/client/ECMessageBody.h"
#include "platform/foundation/StringFormat.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr double kBubbleHeight = 45;
constexpr double kGap = 10;
constexpr double kSpeakerWidth = 26;
constexpr double kSpeakerHeight = 29;
constexpr double kSpeakerY = 8;
constexpr double kLabelWidth = 30;
constexpr double kLabelHeight = 15;
constexpr double kLabelDrop = 15;  // below the bubble's top
constexpr double kAnimationSeconds = 1;
constexpr int64_t kBubbleCap = 33;
constexpr int64_t kBackgroundTag = 1000;

// The caps keep the outer 33 points unstretched, so the bubble's corners hold their shape at any
// width getWidthWithTime gives.
std::shared_ptr<UIImage> stretched(const char* name) {
  return UIImage::imageNamed(name)->stretchableImageWithLeftCapWidth(kBubbleCap, kBubbleCap);
}

// The recording's file size when it is on the phone and may be read: a received voice counts
// only once downloaded.
std::optional<uintmax_t> readableSize(const ECMessage& message, const ECFileMessageBody& body) {
  if (body.localPath.empty()) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(body.localPath, error)) return std::nullopt;
  if (message.messageState == kECMessageStateReceived &&
      body.mediaDownloadStatus != kECMediaDownloadSuccessed) {
    return std::nullopt;
  }
  // The file can disappear after the check above, so a failure here also counts as no recording.
  const uintmax_t size = std::filesystem::file_size(body.localPath, error);
  if (error) return std::nullopt;
  return size;
}

}  // namespace

ChatViewVoiceCell::ChatViewVoiceCell(bool isSender, std::string reuseIdentifier)
    : ChatViewCell(isSender, std::move(reuseIdentifier)) {
  _lengthLabel = std::make_shared<UILabel>();
  _lengthLabel->textColor = UIColor::grayColor();
  _lengthLabel->backgroundColor = backgroundColor;
  _lengthLabel->font = UIFont::systemFontOfSize(13);
  _lengthLabel->textAlignment = isSender ? NSTextAlignmentRight : NSTextAlignmentLeft;
  contentView()->addSubview(_lengthLabel);

  const char* side = isSender ? "right" : "left";
  // Builds names such as "playback_left_icon_01"; the number is padded to two digits.
  auto frame = [side](int n) {
    return UIImage::imageNamed(
        platform::StringFormat::stringWithFormat("playback_%s_icon_%02d", side, n));
  };
  voicePlayImgView =
      std::make_shared<UIImageView>(CGRectMake(0, kSpeakerY, kSpeakerWidth, kSpeakerHeight));
  voicePlayImgView->image = frame(1);
  // Four pictures in one second, a quarter second each. The cycle ends on picture 1, which is also
  // the still one.
  voicePlayImgView->animationImages = {frame(2), frame(3), frame(2), frame(1)};
  voicePlayImgView->animationDuration = kAnimationSeconds;
  bubbleView->addSubview(voicePlayImgView);

  if (!isSender) {
    // Null when no view has the tag or it is not an image view, so later uses test the pointer
    // first.
    _downloadingImg =
        std::dynamic_pointer_cast<UIImageView>(bubbleView->viewWithTag(kBackgroundTag));
    if (_downloadingImg) {
      _downloadingImg->animationImages = {stretched("chat_receiver_bg_on"),
                                          stretched("chat_receiver_bg")};
      _downloadingImg->animationDuration = kAnimationSeconds;
    }
  }
}

double ChatViewVoiceCell::getHightOfCellViewWith(const ECMessage& /*message*/) {
  return kRowHeight;
}

// Lengths 1 and 2 share 80 points; up to 9 each second adds 9, so 5 gives 107 and 9 gives 143.
// From 10 on each full ten seconds adds 9: 10 to 19 give 152, 50 to 59 give 188. From 60 on it
// stays at 200. Zero, which also stands for an unreadable recording, gets 140.
double ChatViewVoiceCell::getWidthWithTime(int64_t time) {
  if (time <= 0) return 140;
  if (time <= 2) return 80;
  if (time <= 9) return 80 + 9 * double(time - 2);
  if (time <= 59) return 80 + 9 * double(time / 10 + 7);
  return 200;
}

void ChatViewVoiceCell::bubbleViewWithData(std::shared_ptr<ECMessage> message) {
  ChatViewCell::bubbleViewWithData(std::move(message));
  // `message` has been moved away by now, so the mark is read from displayMessage, which the base
  // call has to set first.
  const bool playing =
      displayMessage &&
      ChatMessageFlags::value(*displayMessage, ChatMessageFlags::kMessageVoicePlayingKey);
  if (playing) {
    voicePlayImgView->startAnimating();
  } else {
    // Needed for reuse: the cell may still be animating for its previous message.
    voicePlayImgView->stopAnimating();
  }
}

void ChatViewVoiceCell::bubbleViewTapGesture(UIGestureRecognizer& /*tap*/) {
  if (!displayMessage) return;
  dispatchCustomEventWithName(UIResponderCustom::kChatViewVoiceCellBubbleViewEvent,
                              {{UIResponderCustom::kECMessageKey, displayMessage}});
}

void ChatViewVoiceCell::layoutSubviews() {
  ChatViewCell::layoutSubviews();
  if (!displayMessage) return;
  auto* body = dynamic_cast<ECVoiceMessageBody*>(displayMessage->messageBody.get());
  int64_t duration = 0;
  std::optional<uintmax_t> size;
  if (body) size = readableSize(*displayMessage, *body);
  // Whole seconds only: 6500 bytes give 10, 649 bytes give 0. Without a readable file the duration
  // stays 0, and that too is written into the body.
  if (size) duration = int64_t(*size / kBytesPerSecond);
  if (body) body->duration = duration;
  _lengthLabel->hidden = !size;
  if (size) _lengthLabel->setText(platform::StringFormat::stringWithFormat("%d″", int(duration)));

  const double w = getWidthWithTime(duration);
  const CGRect portrait = portraitImg->frame();
  const double y = bubbleView->frame().origin.y;
  if (isSender) {
    bubbleView->setFrame(CGRectMake(portrait.origin.x - w - kGap, y, w, kBubbleHeight));
    // 46 is the speaker's 26 plus a margin of 20 at the bubble's right edge, mirroring the 20 at
    // the left of a received one. The x is relative to the bubble, so it must follow each new
    // width.
    voicePlayImgView->setFrame(CGRectMake(w - 46, kSpeakerY, kSpeakerWidth, kSpeakerHeight));
  } else {
    bubbleView->setFrame(
        CGRectMake(portrait.origin.x + portrait.size.width + kGap, y, w, kBubbleHeight));
    voicePlayImgView->setFrame(CGRectMake(20, kSpeakerY, kSpeakerWidth, kSpeakerHeight));
    voicePlayImgView->hidden = _lengthLabel->hidden;
    if (_downloadingImg) {
      if (_lengthLabel->hidden) {
        _downloadingImg->startAnimating();
      } else {
        _downloadingImg->stopAnimating();
      }
    }
  }
  const CGRect bubble = bubbleView->frame();
  // The label lies outside the bubble, in the coordinates of the bubble's own frame. A sender's
  // label ends exactly where the bubble starts; a received one begins 3 points after it.
  const double labelX =
      isSender ? bubble.origin.x - kLabelWidth : bubble.origin.x + bubble.size.width + 3;
  _lengthLabel->setFrame(
      CGRectMake(labelX, bubble.origin.y + kLabelDrop, kLabelWidth, kLabelHeight));

  updateMessageSendStatus(displayMessage->messageState);
  // The y is read again after the status call, so the label follows if that call moved the bubble
  // up or down.
  CGRect label = _lengthLabel->frame();
  label.origin.y = bubbleView->frame().origin.y + kLabelDrop;
  _lengthLabel->setFrame(label);
}
