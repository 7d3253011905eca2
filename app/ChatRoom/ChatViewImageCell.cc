/*
 * Shows a message's picture in a bubble sized to its proportions, decoding off the main queue. A
 * layout chooses between a burn-after-reading cover, the local file, the remote thumbnail and a
 * placeholder. For a file or thumbnail, showPictureOf reuses a picture already at hand or starts a
 * loader, whose result returns on the main queue through pictureDecoded. The shown and requested
 * source/stamp pairs keep repeated layouts from decoding again, and comparing message pointers
 * keeps a late result out of a cell that has moved on. A tap sends the event and, for a received
 * burn-after-reading picture, marks it opened and deletes it.
 */
#include "app/ChatRoom/ChatViewImageCell.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ChatRoom/BubblePictures.h"
#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kPictureHeight = 120;
constexpr double kMinWidth = 70;
constexpr double kMaxWidth = 200;
constexpr double kBubbleHeight = 130;
constexpr double kGifMarkSide = 50;

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// The error_code overload makes a path that can't be examined count as no file instead of throwing
// in the middle of a layout.
bool hasFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Failure is ignored on purpose of the overload used: a file already gone raises nothing, so the
// caller goes on to its next step.
void removeFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::remove(path, error);
}

std::string lowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// A thumbnail's address is stamped with nothing: what it gives does not change.
const std::string kThumbnailStamp;

// The picture as a bubble shows it, at `scale` pixels a point: `covering`, decoded to cover the
// narrowest bubble (kMinWidth x kPictureHeight points, which covers every bubble: a wider
// picture fills the bubble by its height), cut to the bubble its proportions give as a view
// filling it shows it, never enlarged. Null when `covering` is. Any thread.
std::shared_ptr<UIImage> asShown(const std::shared_ptr<UIImage>& covering, double scale) {
  if (!covering) return nullptr;
  const CGSize size = covering->size();
  if (size.width <= 0 || size.height <= 0) return nullptr;
  // At scale 2 a 1200 x 800 picture gives a width of 180 points, so the target is 360 x 240 and
  // the factor stays 1. A 60 x 60 one has a 240 x 240 target, and the factor 0.25 brings it back
  // to 60 x 60. One factor for both sides keeps the bubble's proportions.
  const double width =
      std::clamp(size.width * kPictureHeight / size.height, kMinWidth, kMaxWidth) * scale;
  const double height = kPictureHeight * scale;
  const double factor = std::min({1.0, size.width / width, size.height / height});
  return CommonTools::compressImage(covering, CGSizeMake(width * factor, height * factor));
}

}  // namespace

ChatViewImageCell::ChatViewImageCell(bool isSender, std::string reuseIdentifier)
    : ChatViewCell(isSender, std::move(reuseIdentifier)) {
  const CGRect portrait = portraitImg->frame();
  // The 140 is the initial bubble width of 130 plus a 10 gap to the portrait. These frames hold
  // only until the first call of getImageWithwidth.
  const double bubbleX =
      isSender ? portrait.origin.x - 140 : portrait.origin.x + portrait.size.width + 10;
  bubbleView->setFrame(CGRectMake(bubbleX, bubbleView->frame().origin.y, 130, kBubbleHeight));
  _displayImage =
      std::make_shared<UIImageView>(CGRectMake(isSender ? 5 : 15, 5, 110, kPictureHeight));
  _displayImage->contentMode = UIViewContentModeScaleAspectFill;
  _displayImage->setClipsToBounds(true);
  bubbleView->addSubview(_displayImage);
  _gifFlagImage = std::make_shared<UIImageView>(CGRectMake(0, 0, kGifMarkSide, kGifMarkSide));
  _gifFlagImage->image = UIImage::imageNamed("chat_play_gif");
  _gifFlagImage->setCenter(
      CGPointMake(_displayImage->bounds().size.width / 2, _displayImage->bounds().size.height / 2));
  _gifFlagImage->hidden = true;
  _displayImage->addSubview(_gifFlagImage);
}

double ChatViewImageCell::getHightOfCellViewWith(const ECMessage& /*message*/) {
  return kRowHeight;
}

bool ChatViewImageCell::isBurnt(const ECMessage& message) {
  // Without an id there is no key to look up, so such a message counts as not opened.
  return !message.messageId.empty() && defaults().boolForKey(message.messageId);
}

void ChatViewImageCell::getImageWithwidth(double width, double height) {
  // The height is fixed and the width follows the proportions: 400 x 300 gives 160, while 1000 x
  // 100 gives 1200 and is held to 200. A height of zero takes the narrowest width instead of
  // dividing by it.
  double shown = height > 0 ? width * kPictureHeight / height : kMinWidth;
  shown = std::clamp(shown, kMinWidth, kMaxWidth);
  const CGRect portrait = portraitImg->frame();
  const double y = bubbleView->frame().origin.y;
  if (isSender) {
    _displayImage->setFrame(CGRectMake(5, 5, shown, kPictureHeight));
    // The bubble is 20 wider than the picture, and the 30 adds a 10 gap to the portrait: for a
    // picture 160 wide, a bubble 180 wide starts 190 left of the portrait.
    bubbleView->setFrame(CGRectMake(portrait.origin.x - shown - 30, y, shown + 20, kBubbleHeight));
  } else {
    _displayImage->setFrame(CGRectMake(15, 5, shown, kPictureHeight));
    bubbleView->setFrame(
        CGRectMake(portrait.origin.x + portrait.size.width + 10, y, shown + 20, kBubbleHeight));
  }
  auto* body = displayMessage ? dynamic_cast<ECFileMessageBody*>(displayMessage->messageBody.get())
                              : nullptr;
  // Set on every sizing, since a reused cell may have shown a GIF before. The mark goes by the
  // local path's extension in lower case, so ".GIF" counts, and a message with no local path gets
  // no mark.
  _gifFlagImage->hidden = !(body && lowerExtension(body->localPath) == ".gif");
  _gifFlagImage->setCenter(CGPointMake(shown / 2, kPictureHeight / 2));
  if (displayMessage) updateMessageSendStatus(displayMessage->messageState);
}

void ChatViewImageCell::showImage(const std::shared_ptr<UIImage>& image, bool /*sizeByIt*/) {
  _displayImage->image = image;
  const CGSize size = image->size();
  getImageWithwidth(size.width, size.height);
}

void ChatViewImageCell::layoutSubviews() {
  ChatViewCell::layoutSubviews();
  if (!displayMessage) return;
  const auto placeholder = UIImage::imageNamed("chat_placeholder_image");
  const CGSize placeholderSize = placeholder->size();
  // Both sources are cleared because the view now holds a stock picture. The next showPictureOf
  // then neither takes it for the message's own nor skips its request as already made.
  auto sizeByPlaceholder = [&](const char* shown) {
    shownSource_.clear();
    requestedSource_.clear();
    _displayImage->image = UIImage::imageNamed(shown);
    getImageWithwidth(placeholderSize.width, placeholderSize.height);
  };

  const ECMessage& message = *displayMessage;
  // Tested before any file or thumbnail, so that a covered picture stays covered even when its
  // file is on the phone. The sender's own copy skips this and shows normally.
  if (!isSender && message.userData.find(kFireMessage) != std::string::npos) {
    sizeByPlaceholder(isBurnt(message) ? "chat_snapchat_readed" : "chat_snapchat_unread");
    return;
  }
  auto* body = dynamic_cast<ECThumbnailMessageBody*>(message.messageBody.get());
  const bool received = message.messageState == kECMessageStateReceived;
  // A received file is used only once its download is marked successful, as a file at that path
  // alone doesn't prove it is complete. Messages in any other state show their local file whatever
  // the download status.
  if (body && hasFile(body->localPath) &&
      (body->mediaDownloadStatus == kECMediaDownloadSuccessed || !received)) {
    showPictureOf(Source::kFile, body->localPath, BubblePictures::stampOfFile(body->localPath));
    return;
  }
  if (body && received && !body->thumbnailRemotePath.empty()) {
    showPictureOf(Source::kThumbnail, body->thumbnailRemotePath, kThumbnailStamp);
    return;
  }
  sizeByPlaceholder("chat_snapchat_readed");
}

void ChatViewImageCell::showPictureOf(Source kind, const std::string& source,
                                      const std::string& stamp) {
  // The picture shown already, or decoded for a bubble before (this chat entered again), shows
  // at once; the placeholder only while the picture decodes.
  const bool shownAlready = shownSource_ == source && shownStamp_ == stamp;
  std::shared_ptr<UIImage> picture =
      shownAlready ? _displayImage->image : BubblePictures::shared().find(source, stamp);
  if (picture) {
    shownSource_ = source;
    shownStamp_ = stamp;
    showImage(picture, true);
    return;
  }
  // The view is about to hold the placeholder. If the old source stayed, a later layout for it
  // would match and keep the placeholder as if it were the decoded picture.
  shownSource_.clear();
  showImage(UIImage::imageNamed("chat_placeholder_image"), true);
  // One decode at a time for what the cell shows, however often it is laid out meanwhile; a file
  // that does not decode is not tried again until it changes.
  if (requestedSource_ == source && requestedStamp_ == stamp) return;
  requestedSource_ = source;
  requestedStamp_ = stamp;
  if (kind == Source::kThumbnail) {
    loadThumbnail(source);
  } else {
    loadLocalPicture(source, stamp);
  }
}

void ChatViewImageCell::pictureDecoded(const std::shared_ptr<ECMessage>& shown,
                                       const std::string& source, const std::string& stamp,
                                       std::shared_ptr<UIImage> picture) {
  if (!picture) return;  // the placeholder stays
  // Kept before the message check: a picture that comes too late for this cell can still serve the
  // next layout that asks for the same source and stamp.
  BubblePictures::shared().keep(source, stamp, picture);
  if (displayMessage != shown) return;
  shownSource_ = source;
  shownStamp_ = stamp;
  showImage(picture, true);
}

void ChatViewImageCell::loadLocalPicture(const std::string& path, const std::string& stamp) {
  // The weak pointer lets the cell go while a decode runs. The message is held strongly, so its
  // address can't be reused by another message and the pointer comparison in pictureDecoded stays
  // reliable.
  std::weak_ptr<ChatViewImageCell> weak = sharedAs<ChatViewImageCell>();
  std::shared_ptr<ECMessage> shown = displayMessage;
  // Read here, before the work leaves the main queue, and passed along by value.
  const double scale = UIScreen::mainScreen()->scale();
  platform::DispatchQueue::global().async([weak, shown, path, stamp, scale] {
    std::shared_ptr<UIImage> picture = asShown(
        UIImageCoveringFromFile(path, kMinWidth * scale, kPictureHeight * scale), scale);
    platform::DispatchQueue::main().async([weak, shown, path, stamp, picture] {
      if (auto cell = weak.lock()) cell->pictureDecoded(shown, path, stamp, picture);
    });
  });
}

void ChatViewImageCell::loadThumbnail(const std::string& address) {
  std::weak_ptr<ChatViewImageCell> weak = sharedAs<ChatViewImageCell>();
  std::shared_ptr<ECMessage> shown = displayMessage;
  const double scale = UIScreen::mainScreen()->scale();
  // The callback reads and changes the cell's fields directly, so it has to run on the main queue.
  // Only the decoding is sent to the global queue, with the shared bytes held by the closure until
  // it is done.
  platform::ImageCache::sharedImageCache().loadImageWithURL(
      address, [weak, shown, address, scale](std::shared_ptr<const std::string> data) {
        auto cell = weak.lock();
        if (!cell) return;
        // A download that failed, or came for a message no longer shown (whose bytes are not
        // decoded), is asked for again at a later layout.
        if (!data || cell->displayMessage != shown) {
          // Cleared only if the cell still waits for this address; otherwise it would wipe a newer
          // request and let that one be started twice.
          if (cell->requestedSource_ == address) cell->requestedSource_.clear();
          return;
        }
        // Bytes from another phone: decoded off the main run loop, as a file is.
        platform::DispatchQueue::global().async([weak, shown, address, scale, data] {
          std::shared_ptr<UIImage> picture =
              asShown(UIImageCoveringFromData(std::vector<uint8_t>(data->begin(), data->end()),
                                              kMinWidth * scale, kPictureHeight * scale),
                      scale);
          platform::DispatchQueue::main().async([weak, shown, address, picture] {
            if (auto cell = weak.lock()) {
              cell->pictureDecoded(shown, address, kThumbnailStamp, picture);
            }
          });
        });
      });
}

void ChatViewImageCell::bubbleViewTapGesture(UIGestureRecognizer& /*tap*/) {
  if (!displayMessage) return;
  std::shared_ptr<ECMessage> message = displayMessage;
  // An opened burn-after-reading picture sends no event at all, so it can't be opened a second
  // time.
  if (isBurnt(*message)) return;
  // The event goes out before the burning, which clears the paths in the message. The local
  // pointer keeps the message for the steps below even if displayMessage changes meanwhile.
  dispatchCustomEventWithName(UIResponderCustom::kChatViewImageCellBubbleViewEvent,
                              {{UIResponderCustom::kECMessageKey, message}});
  isAllowClickReadDeleteMessage =
      message->userData.find(kFireMessage) != std::string::npos && !isSender;
  // The mark is written before the deletion starts, so a second tap stops at isBurnt and the next
  // layout shows the opened cover without waiting for the server. For other pictures the stored
  // value is false.
  defaults().setBool(isAllowClickReadDeleteMessage, message->messageId);
  defaults().synchronize();
  if (isAllowClickReadDeleteMessage) burn(message);
}

// The server's copy goes first; whatever it answers, the phone keeps nothing of the picture.
void ChatViewImageCell::burn(const std::shared_ptr<ECMessage>& message) {
  // Captures the message and not the cell, so the clean-up still works after the cell is reused or
  // gone. The files are removed before the paths are cleared, since the paths are what locates
  // them. The database row is updated even when the body is of another kind.
  auto forget = [message](const ECError& /*error*/, const std::shared_ptr<ECMessage>&) {
    if (auto* body = dynamic_cast<ECThumbnailMessageBody*>(message->messageBody.get())) {
      removeFile(body->localPath);
      removeFile(body->thumbnailLocalPath);
      body->localPath.clear();
      body->thumbnailLocalPath.clear();
    }
    (void)IMMsgDBAccess::sharedInstance().updateMessageLocalPath(
        message->messageId, "", int64_t(kECMediaDownloadSuccessed), message->sessionId);
  };
  std::shared_ptr<ECMessageManager> manager = ECDevice::sharedInstance()->messageManager;
  if (!manager) {
    ChatRoomLog::log("no message manager: the burnt picture is deleted on this phone only");
    forget(ECError(), message);
    return;
  }
  manager->deleteMessage(message, forget);
}
