#pragma once

#include <memory>
#include <string>

#include "platform/media/AVAudioPlayer.h"

namespace platform {

// Posted on the main run loop with the item as object when an item has played to its end.
inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification =
    "AVPlayerItemDidPlayToEndTimeNotification";

// One sound file for a player (a WAVE file of 16-bit PCM; "file://" addresses are taken as
// paths). Main thread.
class AVPlayerItem {
 public:
  static std::shared_ptr<AVPlayerItem> playerItemWithURL(const std::string& url);
  explicit AVPlayerItem(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Plays one item through the audio player's core, so it is journalled and sounds like any
// AVAudioPlayer; the end of the item is posted as AVPlayerItemDidPlayToEndTimeNotification after
// its duration on platform::Clock. An item that is no readable WAVE file plays nothing. `pause`
// stops the sound; a later `play` starts the item again from its beginning. Main thread; create
// with playerWithPlayerItem.
class AVPlayer : public AVAudioPlayerDelegate, public std::enable_shared_from_this<AVPlayer> {
 public:
  static std::shared_ptr<AVPlayer> playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
  ~AVPlayer() override;

  std::shared_ptr<AVPlayerItem> currentItem() const { return item_; }
  void play();
  void pause();
  // 1 while playing, else 0.
  float rate() const { return sound_ && sound_->isPlaying() ? 1.0F : 0.0F; }

  // AVAudioPlayerDelegate
  void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) override;

 private:
  explicit AVPlayer(std::shared_ptr<AVPlayerItem> item) : item_(std::move(item)) {}

  std::shared_ptr<AVPlayerItem> item_;
  std::shared_ptr<AVAudioPlayer> sound_;
};

}  // namespace platform
