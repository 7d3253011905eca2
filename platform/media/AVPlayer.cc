/*
 * Plays an item by way of an audio player that is made on the first play and kept for later ones,
 * and turns that player's end callback into a notification.
 */
#include "platform/media/AVPlayer.h"

#include <string_view>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithURL(const std::string& url) {
  constexpr std::string_view kFileScheme = "file://";
  if (std::string_view(url).starts_with(kFileScheme)) {
    return std::make_shared<AVPlayerItem>(url.substr(kFileScheme.size()));
  }
  return std::make_shared<AVPlayerItem>(url);
}

std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<AVPlayer>(new AVPlayer(std::move(item)));
}

AVPlayer::~AVPlayer() {
  if (sound_) sound_->stop();
}

void AVPlayer::play() {
  if (!item_) return;
  if (!sound_) {
    sound_ = AVAudioPlayer::playerWithContentsOfFile(item_->path());
    // A failed load leaves sound_ null, so the next play tries the file again.
    if (!sound_) return;
    // A weak link, since this player owns the sound and a strong one would keep both alive
    // forever.
    sound_->delegate = weak_from_this();
  }
  sound_->play();
}

void AVPlayer::pause() {
  if (sound_) sound_->stop();
}

void AVPlayer::audioPlayerDidFinishPlaying(AVAudioPlayer& /*player*/, bool /*successfully*/) {
  NotificationCenter::defaultCenter().postNotification(
      Notification(AVPlayerItemDidPlayToEndTimeNotification, item_));
}

}  // namespace platform
