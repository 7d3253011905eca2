#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "system_wrappers/interface/ThreadWrapper.h"

namespace tessaromedia {

class EventWrapper;

// The thread wrapper over a joinable POSIX thread with a 1 MB stack.
class ThreadPosix final : public ThreadWrapper {
 public:
  // A new thread, or null when the attributes or the start event cannot be made.
  static ThreadPosix* Create(ThreadRunFunction func, void* obj, ThreadPriority prio,
                             const char* threadName);
  ~ThreadPosix() override;

  void SetNotAlive() override;
  bool Start(unsigned int& id) override;
  bool SetAffinity(const int* processorNumbers, unsigned int amountOfProcessors) override;
  bool Stop() override;
  bool Shutdown() override;

  // The round-robin priority for `prio` between the policy's `lowest` and `highest` values.
  static int SystemPriority(ThreadPriority prio, int lowest, int highest);

  ThreadPosix(const ThreadPosix&) = delete;
  ThreadPosix& operator=(const ThreadPosix&) = delete;

 private:
  ThreadPosix(ThreadRunFunction func, void* obj, ThreadPriority prio, const char* threadName);

  static void* StartThread(void* self);
  void Run();
  void TraceEnd();
  bool OnOwnThread() const;
  // Joins the system thread once it has ended its loop; never from the thread itself.
  void Join();

  std::atomic<ThreadRunFunction> runFunction_;  // cleared when the start-up is given up
  void* const obj_;
  const ThreadPriority prio_;

  std::mutex flagsLock_;
  std::condition_variable deadChanged_;
  bool alive_ = false;  // Guarded by flagsLock_; the loop continues while true.
  bool dead_ = true;    // Guarded by flagsLock_; true whenever no loop runs.

  std::unique_ptr<EventWrapper> startEvent_;
  char name_[kThreadMaxNameLength] = {};
  bool hasName_ = false;

  pthread_attr_t attributes_;
  bool attributesReady_ = false;
  pthread_t thread_{};
  bool created_ = false;  // a system thread exists and is not joined yet (owner's thread only)
};

}  // namespace tessaromedia
