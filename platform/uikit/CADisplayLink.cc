#include "platform/uikit/CADisplayLink.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

CADisplayLink::~CADisplayLink() {
  if (timer_) timer_->invalidate();
}

void CADisplayLink::addToRunLoop(platform::RunLoop& loop, const std::string& /*mode*/) {
  if (!valid_ || timer_) return;
  const auto refresh = std::chrono::duration_cast<platform::Clock::Duration>(
      std::chrono::duration<double>(1 / kRefreshesPerSecond));
  const auto interval = refresh * std::max<int64_t>(1, frameInterval);
  // The first call comes at the screen's next refresh, the later ones every `frameInterval`
  // refreshes from there: a view that starts drawing has its first frame within a refresh. The
  // run loop holds the timer, the timer holds the link, the link holds its target.
  timer_ = platform::Timer::timerWithFireDate(
      platform::Clock::current().now() + refresh, interval,
      [self = shared_from_this()](platform::Timer&) { self->fire(); }, /*repeats=*/true);
  loop.addTimer(timer_);
}

void CADisplayLink::invalidate() {
  valid_ = false;
  std::shared_ptr<platform::Timer> timer = std::move(timer_);
  Action action = std::move(action_);
  if (timer) timer->invalidate();
}

void CADisplayLink::fire() {
  if (!valid_ || !action_) return;
  timestamp_ =
      std::chrono::duration<double>(platform::Clock::current().now().time_since_epoch()).count();
  // The action may invalidate the link; keep it alive until it returns.
  Action action = action_;
  action(*this);
}
