#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace platform::test {

// What threads ran and how long they were ready to run but waited for a CPU (the kernel's
// schedstat). A thread that had all the CPU it wanted waited about nothing; beside one busy
// process per core, about as long as it ran.
struct ThreadTimes {
  std::chrono::nanoseconds ran{0};
  std::chrono::nanoseconds waited{0};
};

// The times of this process's main thread and of its threads named `name`, from the moment of
// construction: threads that started since count whole, those that ended since not at all. Any
// thread.
class ThreadWaits {
 public:
  explicit ThreadWaits(std::string name);
  ThreadTimes sinceStart() const;

 private:
  std::map<pid_t, ThreadTimes> now() const;

  const std::string name_;
  const std::map<pid_t, ThreadTimes> start_;
};

}  // namespace platform::test
