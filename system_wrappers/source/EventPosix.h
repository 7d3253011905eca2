#pragma once

#include <pthread.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "system_wrappers/interface/EventWrapper.h"

namespace tessaromedia {

class ThreadWrapper;

// The event over a POSIX mutex and condition timed on the monotonic clock, with its timer thread.
class EventPosix final : public EventWrapper {
 public:
  // A new event, or null when the mutex or the condition cannot be initialised.
  static EventPosix* Create();
  ~EventPosix() override;

  bool Set() override;
  bool Reset() override;
  EventWaitResult Wait(uint32_t maxTime) override;
  bool StartTimer(bool periodic, uint32_t time) override;
  bool StopTimer() override;

  EventPosix(const EventPosix&) = delete;
  EventPosix& operator=(const EventPosix&) = delete;

 private:
  enum State { kUp = 1, kDown = 2 };

  EventPosix() = default;

  // Waits until `deadline` (null: no limit); the event is reset on return in every case.
  EventWaitResult WaitUntil(const timespec* deadline);

  static bool Run(void* obj);
  // One timer cycle on the timer thread.
  bool Process();

  pthread_cond_t cond_;
  pthread_mutex_t mutex_;
  bool condReady_ = false;
  bool mutexReady_ = false;
  State state_ = kDown;  // Guarded by mutex_.
  uint64_t sets_ = 0;    // Guarded by mutex_; counts Set calls, so each waiter present sees one.

  std::unique_ptr<EventPosix> timerEvent_;  // the timer thread sleeps on it

  std::mutex timerLock_;
  timespec timerStart_{};      // Guarded by timerLock_.
  bool timerStarted_ = false;  // Guarded by timerLock_; false: the next cycle starts a timing.
  bool periodic_ = false;      // Guarded by timerLock_.
  uint32_t time_ = 0;          // Guarded by timerLock_.
  uint64_t count_ = 0;         // Guarded by timerLock_; cycles since the timer start.

  std::unique_ptr<ThreadWrapper> timerThread_;
};

}  // namespace tessaromedia
