#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::test {

// Threads of the test's process, one kept on each CPU it may run on, that wake every `period`
// from the probe's construction until `stop` (or its destruction) and keep how far behind its due
// time one woke at worst: how long the machine held an ordinary thread of this process back
// meanwhile. One on each CPU, for a machine holds one CPU back on its own (a virtual machine's
// host does), and a single thread, waking where a CPU is free, missed a CPU held 200 ms. They wait
// on nothing of the code under test, so their lateness is the machine's, never a lock's.
class LatenessProbe {
 public:
  explicit LatenessProbe(std::chrono::milliseconds period = std::chrono::milliseconds(10)) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
      }
    }
    if (cpus.empty()) cpus.push_back(-1);  // wherever the thread runs
    for (int cpu : cpus) threads_.emplace_back([this, period, cpu] { run(period, cpu); });
  }
  ~LatenessProbe() { stop(); }
  LatenessProbe(const LatenessProbe&) = delete;
  LatenessProbe& operator=(const LatenessProbe&) = delete;

  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopped_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  // The longest a thread woke behind its due time so far.
  std::chrono::microseconds longest() const {
    std::lock_guard<std::mutex> hold(lock_);
    return longest_;
  }
  // The longest a thread woke behind its due time since the last call (or its construction).
  std::chrono::microseconds takeLongest() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(longest_, std::chrono::microseconds{0});
  }

 private:
  void run(std::chrono::milliseconds period, int cpu) {
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    }
    std::unique_lock<std::mutex> hold(lock_);
    for (auto due = std::chrono::steady_clock::now() + period;; due += period) {
      if (wake_.wait_until(hold, due, [this] { return stopped_; })) return;
      const auto now = std::chrono::steady_clock::now();
      longest_ =
          std::max(longest_, std::chrono::duration_cast<std::chrono::microseconds>(now - due));
      // A wake that came more than a period late starts the next period from now.
      if (now - due > period) due = now;
    }
  }

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;                  // Guarded by lock_.
  std::chrono::microseconds longest_{0};  // Guarded by lock_.
  std::vector<std::thread> threads_;
};

}  // namespace platform::test
