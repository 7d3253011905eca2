#include "platform/foundation/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/Timer.h"

namespace platform {
namespace {

// How often `runUntil` looks at its predicate while nothing arrives for the loop.
constexpr RunLoop::Duration kPredicatePollInterval = std::chrono::milliseconds(5);

using TimerKey = std::pair<RunLoop::TimePoint, uint64_t>;  // fire date, scheduling order

}  // namespace

struct RunLoop::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> blocks;           // Guarded by lock.
  std::map<TimerKey, std::shared_ptr<Timer>> timers;  // Guarded by lock.
  uint64_t nextSequence = 0;                          // Guarded by lock.
  bool stopRequested = false;                         // Guarded by lock.
  bool woken = false;                                 // Guarded by lock.
  // The loop's thread waits on `wake`: a post needs to wake it only then.
  bool waiting = false;  // Guarded by lock.

  // With `lock` held: drops invalid timers from the front and returns the earliest fire date.
  std::optional<TimePoint> earliestFireDateLocked() {
    while (!timers.empty()) {
      auto first = timers.begin();
      if (first->second->isValid()) return first->first.first;
      timers.erase(first);
    }
    return std::nullopt;
  }
};

class RunLoop::Waker final : public Clock::Listener {
 public:
  explicit Waker(State& state) : state_(state) {}
  void clockAdvanced() override {
    std::lock_guard<std::mutex> hold(state_.lock);
    state_.woken = true;
    state_.wake.notify_all();
  }

 private:
  State& state_;
};

RunLoop::RunLoop() : state_(std::make_unique<State>()), waker_(std::make_unique<Waker>(*state_)) {}

RunLoop::~RunLoop() = default;

// Asked on every hand-off between threads: each thread asks the system once.
bool RunLoop::isMainThread() {
  thread_local const bool isMain = syscall(SYS_gettid) == getpid();
  return isMain;
}

RunLoop& RunLoop::main() {
  // Never destroyed: other threads may post to it until the process ends.
  static RunLoop* const loop = new RunLoop();
  return *loop;
}

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  thread_local std::unique_ptr<RunLoop> loop(new RunLoop());
  return *loop;
}

void RunLoop::post(std::function<void()> block) {
  if (!block) return;
  bool waiting;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->blocks.push_back(std::move(block));
    waiting = state_->waiting;
  }
  // Woken after the lock is let go, so the loop does not wake only to wait for it. A loop not
  // waiting yet finds the block before it waits.
  if (waiting) state_->wake.notify_all();
}

std::shared_ptr<Timer> RunLoop::performAfter(Duration delay, std::function<void()> block) {
  auto timer = Timer::timerWithTimeInterval(
      delay,
      [block = std::move(block)](Timer&) {
        if (block) block();
      },
      /*repeats=*/false);
  addTimer(timer);
  return timer;
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
  if (!timer || !timer->markScheduled()) return;
  const TimePoint fireDate = timer->fireDate();
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->timers.emplace(TimerKey{fireDate, state_->nextSequence++}, timer);
  state_->wake.notify_all();
}

bool RunLoop::runPostedBlocks() {
  size_t count;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    count = state_->blocks.size();
  }
  bool ran = false;
  for (size_t i = 0; i < count; ++i) {
    std::function<void()> block;
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      if (state_->blocks.empty()) break;
      block = std::move(state_->blocks.front());
      state_->blocks.pop_front();
    }
    block();
    ran = true;
  }
  return ran;
}

bool RunLoop::runDueTimers() {
  const TimePoint now = Clock::current().now();
  uint64_t passLimit;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    passLimit = state_->nextSequence;
  }
  bool ran = false;
  for (;;) {
    std::shared_ptr<Timer> timer;
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      auto& timers = state_->timers;
      for (auto it = timers.begin(); it != timers.end() && it->first.first <= now;) {
        if (!it->second->isValid()) {
          it = timers.erase(it);
          continue;
        }
        // Timers scheduled during this pass wait for the next one.
        if (it->first.second < passLimit) {
          timer = std::move(it->second);
          timers.erase(it);
          break;
        }
        ++it;
      }
    }
    if (!timer) break;
    ran = true;
    if (auto next = timer->fireScheduled()) {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->timers.emplace(TimerKey{*next, state_->nextSequence++}, std::move(timer));
    }
  }
  return ran;
}

bool RunLoop::runOnce() {
  const bool ranBlocks = runPostedBlocks();
  const bool ranTimers = runDueTimers();
  return ranBlocks || ranTimers;
}

void RunLoop::waitForWork(std::optional<TimePoint> realLimit, bool stopWakes) {
  // Registered before the time is read, so an advance after the reading still wakes this thread.
  // The time is read outside the loop's lock: a manual clock calls its listeners with its own
  // lock held, so the loop's lock never waits for the clock's.
  Clock& clock = Clock::addListenerToCurrent(*waker_);
  const TimePoint now = clock.now();
  {
    std::unique_lock<std::mutex> hold(state_->lock);
    bool mayWait =
        state_->blocks.empty() && !state_->woken && !(stopWakes && state_->stopRequested);
    std::optional<TimePoint> wakeAt = realLimit;
    if (mayWait) {
      if (auto fireDate = state_->earliestFireDateLocked()) {
        if (now >= *fireDate) {
          mayWait = false;
        } else if (auto real = clock.realWakeTime(*fireDate)) {
          wakeAt = wakeAt ? std::min(*wakeAt, *real) : *real;
        }
      }
    }
    if (mayWait) {
      state_->waiting = true;
      if (wakeAt) {
        state_->wake.wait_until(hold, *wakeAt);
      } else {
        state_->wake.wait(hold);
      }
      state_->waiting = false;
    }
    state_->woken = false;
  }
  clock.removeListener(*waker_);
}

void RunLoop::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      if (state_->stopRequested) {
        state_->stopRequested = false;
        return;
      }
    }
    runOnce();
    waitForWork(std::nullopt, /*stopWakes=*/true);
  }
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->stopRequested = true;
  state_->wake.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, Duration timeout) {
  const TimePoint giveUp = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    runOnce();
    if (predicate()) return true;
    const TimePoint realNow = std::chrono::steady_clock::now();
    if (realNow >= giveUp) return false;
    waitForWork(std::min(giveUp, realNow + kPredicatePollInterval), /*stopWakes=*/false);
  }
}

std::optional<RunLoop::TimePoint> RunLoop::limitDate() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->earliestFireDateLocked();
}

void RunLoop::resetForTest() {
  std::deque<std::function<void()>> blocks;
  std::map<TimerKey, std::shared_ptr<Timer>> timers;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    blocks.swap(state_->blocks);
    timers.swap(state_->timers);
    state_->stopRequested = false;
    state_->woken = false;
  }
  for (auto& entry : timers) entry.second->invalidate();
}

}  // namespace platform
