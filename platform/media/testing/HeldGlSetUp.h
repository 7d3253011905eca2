#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/media/EAGLContext.h"

namespace platform::media::test {

// Holds every GL context set-up of the process (EAGLContext's set-up hook) until released, at most
// `limit` each: a stand-in for Mesa's set-up on a busy machine, which took seconds. A set-up
// still held when its limit passed counts as run out. Any thread.
class HeldGlSetUp {
 public:
  explicit HeldGlSetUp(std::chrono::milliseconds limit) : state_(std::make_shared<State>()) {
    EAGLContext::setSetUpHookForTest([state = state_, limit] {
      std::unique_lock<std::mutex> hold(state->lock);
      ++state->begun;
      if (!state->released.wait_for(hold, limit, [&] { return state->free; })) ++state->ranOut;
    });
  }
  ~HeldGlSetUp() {
    release();
    EAGLContext::setSetUpHookForTest({});
  }
  HeldGlSetUp(const HeldGlSetUp&) = delete;
  HeldGlSetUp& operator=(const HeldGlSetUp&) = delete;

  // Lets every set-up, held or later, go on.
  void release() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->free = true;
    state_->released.notify_all();
  }
  int begun() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->begun;
  }
  int ranOut() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->ranOut;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable released;
    bool free = false;  // Guarded by lock.
    int begun = 0;      // Guarded by lock.
    int ranOut = 0;     // Guarded by lock.
  };
  std::shared_ptr<State> state_;
};

}  // namespace platform::media::test
