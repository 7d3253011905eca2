/*
 * Plays a movie as a still first frame plus a timer as long as the movie. The view controller puts
 * the player's view on screen and starts it on appearing; play() then arms the timer, whose
 * callback ends playback through finish(). State changes go through setState(), which posts the
 * player itself as the object, so a player must be owned by a shared_ptr.
 */
#include "platform/media/MPMoviePlayerViewController.h"

#include <chrono>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/MovieFile.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImageView.h"

namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kLocalHost = "localhost";

// The path of a "file://" URL, with or without the "localhost" host.
std::string pathOfURL(const std::string& url) {
  if (!url.starts_with(kFileScheme)) return url;
  std::string path = url.substr(kFileScheme.size());
  if (path.starts_with(kLocalHost)) path = path.substr(kLocalHost.size());
  return path;
}

}  // namespace

MPMoviePlayerController::MPMoviePlayerController(std::string contentURL)
    : contentURL_(std::move(contentURL)), view_(std::make_shared<UIImageView>()) {
  view_->contentMode = UIViewContentModeScaleAspectFit;
  view_->backgroundColor = UIColor::blackColor();
}

MPMoviePlayerController::~MPMoviePlayerController() {
  if (end_) end_->invalidate();
}

void MPMoviePlayerController::play() {
  if (state_ == MPMoviePlaybackStatePlaying) return;
  const std::string path = pathOfURL(contentURL_);
  if (auto movie = platform::media::MovieFile::open(path)) duration_ = movie->duration();
  view_->image = platform::media::AVAssetImageGenerator(path).copyCGImageAtTime(0);
  setState(MPMoviePlaybackStatePlaying);
  // The timer holds the player weakly, so a pending end does not keep a released player alive.
  std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
  const auto length = std::chrono::duration_cast<platform::RunLoop::Duration>(
      std::chrono::duration<double>(duration_));
  end_ = platform::RunLoop::main().performAfter(length, [weak] {
    if (auto player = weak.lock()) player->finish();
  });
}

// Cancels the pending end, so a stopped movie posts the state change but not the did-finish
// notification.
void MPMoviePlayerController::stop() {
  if (end_) end_->invalidate();
  end_.reset();
  if (state_ != MPMoviePlaybackStateStopped) setState(MPMoviePlaybackStateStopped);
}

void MPMoviePlayerController::setState(MPMoviePlaybackState state) {
  state_ = state;
  platform::NotificationCenter::defaultCenter().postNotificationName(
      MPMoviePlayerPlaybackStateDidChangeNotification, shared_from_this());
}

// Observers hear of the stopped state first and of the finish second.
void MPMoviePlayerController::finish() {
  end_.reset();
  setState(MPMoviePlaybackStateStopped);
  platform::NotificationCenter::defaultCenter().postNotificationName(
      MPMoviePlayerPlaybackDidFinishNotification, shared_from_this());
}

MPMoviePlayerViewController::MPMoviePlayerViewController(std::string contentURL)
    : moviePlayer_(std::make_shared<MPMoviePlayerController>(std::move(contentURL))) {}

void MPMoviePlayerViewController::viewDidLoad() {
  view()->backgroundColor = UIColor::blackColor();
  moviePlayer_->view()->setFrame(view()->bounds());
  view()->addSubview(moviePlayer_->view());
}

// play() does nothing while playing, so appearing again mid-movie does not restart it; after the
// end it plays anew.
void MPMoviePlayerViewController::viewDidAppear(bool /*animated*/) { moviePlayer_->play(); }
