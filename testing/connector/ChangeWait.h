#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace testbed {

// Waits until `predicate` holds, evaluating it without `lock` first and again after every change
// of `generation` (guarded by `lock`, announced on `changed`); false when `timeout` passed with the
// predicate still false. The predicate may take the lock itself.
inline bool WaitForChange(std::mutex& lock, std::condition_variable& changed,
                          const uint64_t& generation, const std::function<bool()>& predicate,
                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    const uint64_t seen = generation;
    hold.unlock();
    if (predicate()) return true;
    hold.lock();
    if (!changed.wait_until(hold, deadline, [&] { return generation != seen; })) {
      hold.unlock();
      return predicate();
    }
  }
}

}  // namespace testbed
