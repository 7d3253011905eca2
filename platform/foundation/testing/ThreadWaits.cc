/*
 * Reads per-thread CPU and wait times from /proc and sums their growth since a snapshot taken at
 * construction.
 */
#include "platform/foundation/testing/ThreadWaits.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace platform::test {

// now() filters by name_, so name_ must stay declared before start_.
ThreadWaits::ThreadWaits(std::string name) : name_(std::move(name)), start_(now()) {}

std::map<pid_t, ThreadTimes> ThreadWaits::now() const {
  std::map<pid_t, ThreadTimes> threads;
  const pid_t main = getpid();
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const pid_t tid = static_cast<pid_t>(std::atol(task.path().filename().c_str()));
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    // The main thread's id equals the process id. The kernel keeps 15 characters of a thread's
    // name, so a longer name_ matches no other thread.
    if (tid != main && comm != name_) continue;
    long long ran = 0;
    long long waited = 0;
    // A thread that ends during the listing fails to read and is left out.
    if (std::ifstream(task.path() / "schedstat") >> ran >> waited) {
      threads[tid] = {std::chrono::nanoseconds(ran), std::chrono::nanoseconds(waited)};
    }
  }
  return threads;
}

ThreadTimes ThreadWaits::sinceStart() const {
  ThreadTimes sum;
  for (const auto& [tid, times] : now()) {
    auto before = start_.find(tid);
    const ThreadTimes from = before == start_.end() ? ThreadTimes{} : before->second;
    sum.ran += times.ran - from.ran;
    sum.waited += times.waited - from.waited;
  }
  return sum;
}

}  // namespace platform::test
