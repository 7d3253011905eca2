#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class UIImageView;

namespace platform {
class Timer;
}

inline constexpr const char* MPMoviePlayerPlaybackDidFinishNotification =
    "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* MPMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";

enum MPMovieControlStyle {
  MPMovieControlStyleNone = 0,
  MPMovieControlStyleEmbedded = 1,
  MPMovieControlStyleFullscreen = 2,
};
enum MPMoviePlaybackState {
  MPMoviePlaybackStateStopped = 0,
  MPMoviePlaybackStatePlaying = 1,
  MPMoviePlaybackStatePaused = 2,
};

// A movie player: plays the file of a "file://" URL (MP4 and what else libavformat reads) for
// the movie's duration on platform::Clock, showing its first frame; each state change and the
// end are posted (the player as the notifications' object:
// std::shared_ptr<MPMoviePlayerController>). A file that cannot be read ends at once. Main thread
// only.
class MPMoviePlayerController : public std::enable_shared_from_this<MPMoviePlayerController> {
 public:
  explicit MPMoviePlayerController(std::string contentURL);
  ~MPMoviePlayerController();

  const std::string& contentURL() const { return contentURL_; }
  MPMovieControlStyle controlStyle = MPMovieControlStyleEmbedded;
  MPMoviePlaybackState playbackState() const { return state_; }
  // Seconds; 0 until the movie has been read.
  double duration() const { return duration_; }
  std::shared_ptr<UIImageView> view() const { return view_; }

  void play();
  void stop();

 private:
  void setState(MPMoviePlaybackState state);
  void finish();

  std::string contentURL_;
  MPMoviePlaybackState state_ = MPMoviePlaybackStateStopped;
  double duration_ = 0;
  std::shared_ptr<UIImageView> view_;
  std::shared_ptr<platform::Timer> end_;
};

// The full-screen screen of a movie player; it plays once it appears.
class MPMoviePlayerViewController : public UIViewController {
 public:
  explicit MPMoviePlayerViewController(std::string contentURL);
  std::shared_ptr<MPMoviePlayerController> moviePlayer() const { return moviePlayer_; }

  // UIViewController
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 private:
  std::shared_ptr<MPMoviePlayerController> moviePlayer_;
};
