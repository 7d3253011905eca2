/*
 * Builds a video row once and refills it on each layout pass. The constructor fixes the frames of
 * bubble, thumbnail, play button and size label; layoutSubviews then chooses the picture, from the
 * video's own file or from the server, by what the phone holds for the message. getVideoImage
 * keeps the picture it makes beside the video, so later passes can load it instead of decoding the
 * video again. A tap on the button goes through playVideo, which hands the message up as an event
 * and plays nothing itself.
 */
#include "app/ChatRoom/ChatViewVideoCell.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/ChatRoom/UIResponderCustom.h"
#include "engine/client/ECMessageBody.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr double kBubbleWidth = 110;
constexpr double kBubbleHeight = 130;
constexpr double kThumbnailWidth = 90;
constexpr double kThumbnailHeight = 120;
constexpr double kPlaySide = 35;
constexpr double kThumbnailSeconds = 1;
constexpr CGSize kThumbnailLimit = {360, 480};
constexpr double kThumbnailQuality = 0.6;

// The error_code overload turns a missing or unreachable path into false where the other overload
// would throw.
bool hasFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// "<path without its extension>.jpg"; a path without an extension keeps all of it.
std::string thumbnailPath(const std::string& path) {
  std::filesystem::path file(path);
  if (file.has_extension()) file.replace_extension();
  return file.string() + ".jpg";
}

// The bytes go to a neighbouring name and a rename puts them in place, so a reader of `path` does
// not meet a thumbnail that is still being written.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  {
    // The inner block ends the stream's life, and so closes the file, before the rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

ChatViewVideoCell::ChatViewVideoCell(bool isSender, std::string reuseIdentifier)
    : ChatViewCell(isSender, std::move(reuseIdentifier)) {
  const CGRect portrait = portraitImg->frame();
  if (isSender) {
    // The offset of 120 is the bubble's 110 plus a gap of 10: with the portrait at x = 320 the
    // bubble spans 200 to 310. A received bubble keeps the same gap on the portrait's other side.
    bubbleView->setFrame(
        CGRectMake(portrait.origin.x - 120, portrait.origin.y - 5, kBubbleWidth, kBubbleHeight));
  } else {
    bubbleView->setFrame(CGRectMake(portrait.origin.x + portrait.size.width + 10, portrait.origin.y,
                                    kBubbleWidth, kBubbleHeight));
  }
  // The bubble is 20 points wider than the thumbnail. The split is 5 and 15, with the wider margin
  // on the portrait's side for both directions.
  displayImage = std::make_shared<UIImageView>(
      CGRectMake(isSender ? 5 : 15, 5, kThumbnailWidth, kThumbnailHeight));
  displayImage->contentMode = UIViewContentModeScaleAspectFill;
  // Aspect fill scales the picture past the view's edges when the proportions differ; without
  // clipping the excess would be drawn over the bubble.
  displayImage->setClipsToBounds(true);
  bubbleView->addSubview(displayImage);

  const CGRect thumbnail = displayImage->frame();
  // The offsets centre the 35-point button to within half a point: 27 + 17.5 = 44.5 of 90 across,
  // 42 + 17.5 = 59.5 of 120 down.
  playBtn = std::make_shared<UIButton>(
      CGRectMake(thumbnail.origin.x + 27, thumbnail.origin.y + 42, kPlaySide, kPlaySide));
  playBtn->setImage(UIImage::imageNamed("video_button_play_normal"), UIControlStateNormal);
  playBtn->setImage(UIImage::imageNamed("video_button_play_pressed"), UIControlStateHighlighted);
  playBtn->addTarget([this] { playVideo(); }, UIControlEventTouchUpInside);
  bubbleView->addSubview(playBtn);

  fileSizeLabel = std::make_shared<UILabel>();
  // The label starts at the thumbnail's left edge and ends at y = 110 + 15 = 125, the thumbnail's
  // lower edge.
  if (!isSender) fileSizeLabel->setFrame(CGRectMake(15, kBubbleHeight - 20, 50, 15));
  fileSizeLabel->textColor = UIColor::whiteColor();
  fileSizeLabel->font = UIFont::systemFontOfSize(12);
  bubbleView->addSubview(fileSizeLabel);
}

double ChatViewVideoCell::getHightOfCellViewWith(const ECMessage& /*message*/) {
  return kRowHeight;
}

std::string ChatViewVideoCell::sizeText(int64_t length) {
  // The first division is on integers and drops the part of a kilobyte: 1572864 bytes are 1536 KB
  // and give "1.5M", 1023 bytes give "0.0M".
  return platform::StringFormat::stringWithFormat("%.1fM", double(length / 1024) / 1024.0);
}

std::shared_ptr<UIImage> ChatViewVideoCell::getVideoImage(const std::string& path) {
  const std::string cached = thumbnailPath(path);
  if (auto image = UIImage::imageWithContentsOfFile(cached)) return image;
  platform::media::AVAssetImageGenerator generator(path);
  // Applies the rotation stored with the track; without it a video filmed upright could come out
  // lying on its side.
  generator.appliesPreferredTrackTransform = true;
  generator.maximumSize = kThumbnailLimit;
  std::shared_ptr<UIImage> image = generator.copyCGImageAtTime(kThumbnailSeconds);
  if (!image) return nullptr;
  // The picture is returned whatever the write reports; if no cached file came of it, the next
  // call decodes the video again.
  writeAtomically(cached, UIImageJPEGRepresentation(image, kThumbnailQuality));
  return image;
}

void ChatViewVideoCell::playVideo() {
  if (!displayMessage) return;
  dispatchCustomEventWithName(UIResponderCustom::kChatViewVideoCellBubbleViewEvent,
                              {{UIResponderCustom::kECMessageKey, displayMessage}});
}

void ChatViewVideoCell::bubbleViewTapGesture(UIGestureRecognizer& /*tap*/) {}

void ChatViewVideoCell::layoutSubviews() {
  ChatViewCell::layoutSubviews();
  if (!displayMessage) return;
  // A reused cell shows nothing of its previous message.
  displayImage->image = nullptr;
  fileSizeLabel->setText("");
  auto* body = dynamic_cast<ECThumbnailMessageBody*>(displayMessage->messageBody.get());
  const bool received = displayMessage->messageState == kECMessageStateReceived;
  // A received video's file counts only once its download is marked successful; in other states
  // the file alone is enough. If the file then yields no picture, the view stays blank, as the
  // server branch is not tried.
  if (body && hasFile(body->localPath) &&
      (body->mediaDownloadStatus == kECMediaDownloadSuccessed || !received)) {
    if (auto image = getVideoImage(std::string(body->localPath))) displayImage->image = image;
  } else if (body && !body->thumbnailRemotePath.empty()) {
    // The load may finish after the cell is gone, so the callback holds it weakly. It holds the
    // message strongly: the address cannot pass to a new message meanwhile, which keeps the
    // pointer comparison below reliable.
    std::weak_ptr<ChatViewVideoCell> weak = sharedAs<ChatViewVideoCell>();
    std::shared_ptr<ECMessage> shown = displayMessage;
    const int64_t length = body->fileLength;
    platform::ImageCache::sharedImageCache().loadImageWithURL(
        body->thumbnailRemotePath, [weak, shown, length](std::shared_ptr<const std::string> data) {
          auto cell = weak.lock();
          if (!cell || cell->displayMessage != shown) return;
          if (data) {
            auto image = UIImage::imageWithData(std::vector<uint8_t>(data->begin(), data->end()));
            if (image) cell->displayImage->image = image;
          }
          // The size is shown even when the picture failed to load; a length of 0 leaves the label
          // empty.
          if (length > 0) cell->fileSizeLabel->setText(sizeText(length));
        });
  }
  updateMessageSendStatus(displayMessage->messageState);
}
