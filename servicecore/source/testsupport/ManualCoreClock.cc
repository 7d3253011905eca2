/*
 * Models time as two counters under one mutex, and each pipe as a wake flag with two tallies. A
 * waiting thread loops in waitMilliseconds on a single condition variable; wake, advance and the
 * start of another wait notify it, and it checks its own flag and deadline again each time. The
 * await methods share that variable, so a test can line itself up with a thread before it moves
 * time on.
 */
#include "servicecore/source/testsupport/ManualCoreClock.h"

namespace {

size_t indexOf(WakeupPipe which) { return static_cast<size_t>(which); }

}  // namespace

ManualCoreClock::ManualCoreClock(int64_t startMilliseconds) : nowMilliseconds_(startMilliseconds) {}

int64_t ManualCoreClock::nowMilliseconds() {
  std::lock_guard<std::mutex> hold(lock_);
  return nowMilliseconds_;
}

int64_t ManualCoreClock::monotonicMilliseconds() {
  std::lock_guard<std::mutex> hold(lock_);
  return monotonicMilliseconds_;
}

void ManualCoreClock::sleepSeconds(int seconds) {
  if (seconds > 0) advance(std::chrono::seconds(seconds));
}

int ManualCoreClock::wait(WakeupPipe which, long seconds) {
  // Any negative count becomes -1, which waits without a deadline; 3 becomes 3000. The cast comes
  // first so that the product is computed in 64 bits.
  return waitMilliseconds(which, seconds < 0 ? -1 : static_cast<int64_t>(seconds) * 1000);
}

int ManualCoreClock::waitMilliseconds(WakeupPipe which, int64_t milliseconds) {
  std::unique_lock<std::mutex> hold(lock_);
  const size_t index = indexOf(which);
  ++waitsBegun_[index];
  changed_.notify_all();
  const bool forever = milliseconds < 0;
  // Measured on the monotonic counter, so stepWallClock cannot end a wait: begun at 5000 for 2000,
  // it ends once advance reaches 7000.
  const int64_t deadline = monotonicMilliseconds_ + milliseconds;
  int result = 0;
  ++sleeping_[index];
  for (;;) {
    // Checked before the deadline, so a wake wins over a timeout and a wake sent before the wait
    // began still counts. Taking it clears the flag: two wakes before one wait end only that wait.
    if (woken_[index]) {
      woken_[index] = false;
      result = 1;
      break;
    }
    if (!forever && monotonicMilliseconds_ >= deadline) break;
    changed_.wait(hold);
  }
  --sleeping_[index];
  return result;
}

bool ManualCoreClock::awaitSleeping(WakeupPipe which, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  const size_t index = indexOf(which);
  // A woken thread stays in sleeping_ until it runs again, hence the second condition.
  return changed_.wait_for(hold, timeout, [&] { return sleeping_[index] > 0 && !woken_[index]; });
}

int ManualCoreClock::wake(WakeupPipe which) {
  std::lock_guard<std::mutex> hold(lock_);
  woken_[indexOf(which)] = true;
  changed_.notify_all();
  return 1;
}

void ManualCoreClock::advance(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> hold(lock_);
  nowMilliseconds_ += by.count();
  monotonicMilliseconds_ += by.count();
  changed_.notify_all();
}

void ManualCoreClock::stepWallClock(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> hold(lock_);
  nowMilliseconds_ += by.count();
}

int ManualCoreClock::waitsBegun(WakeupPipe which) {
  std::lock_guard<std::mutex> hold(lock_);
  return waitsBegun_[indexOf(which)];
}

bool ManualCoreClock::awaitWaitsBegun(WakeupPipe which, int count,
                                      std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return waitsBegun_[indexOf(which)] >= count; });
}
