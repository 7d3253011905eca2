#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"

class UIScreen;

namespace platform {
class RunLoop;
class Timer;
}  // namespace platform

inline constexpr const char* NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";

// A timer tied to the screen's refresh (60 Hz): once added to a run loop it calls its action on
// that loop's thread at the next refresh and then at every `frameInterval`-th one, at the pace of
// platform::Clock. Made by
// a screen (UIScreen::displayLinkWithTarget); the action holds what it captured (the platform's
// link retains its target) until `invalidate`. Main thread only.
class CADisplayLink : public std::enable_shared_from_this<CADisplayLink> {
 public:
  using Action = std::function<void(CADisplayLink& link)>;

  static constexpr double kRefreshesPerSecond = 60;

  ~CADisplayLink();

  // Refreshes between two calls (1 or more); read when the link is added to a run loop.
  int64_t frameInterval = 1;
  // Starts the calls on `loop`; a link runs on one loop only, and an invalid link never.
  void addToRunLoop(platform::RunLoop& loop, const std::string& mode);
  // Stops the calls for good and drops the action.
  void invalidate();
  bool isValid() const { return valid_; }
  // The clock's time (seconds) of the refresh of the call under way, and one refresh's length.
  double timestamp() const { return timestamp_; }
  double duration() const { return 1 / kRefreshesPerSecond; }

  // Use UIScreen::displayLinkWithTarget; public for make_shared.
  explicit CADisplayLink(Action action) : action_(std::move(action)) {}

 private:
  void fire();

  Action action_;
  std::shared_ptr<platform::Timer> timer_;
  bool valid_ = true;
  double timestamp_ = 0;
};
