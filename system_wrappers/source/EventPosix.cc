#include "system_wrappers/source/EventPosix.h"

#include <cerrno>

#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/source/Deadline.h"

namespace tessaromedia {

namespace {
constexpr char kTimerThreadName[] = "Tessaro_event_timer_thread";
}  // namespace

EventWrapper* EventWrapper::Create() { return EventPosix::Create(); }

int EventWrapper::KeyPressed() { return -1; }

EventPosix* EventPosix::Create() {
  std::unique_ptr<EventPosix> event(new EventPosix());
  event->mutexReady_ = pthread_mutex_init(&event->mutex_, nullptr) == 0;
  if (!event->mutexReady_) return nullptr;
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return nullptr;
  event->condReady_ = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                      pthread_cond_init(&event->cond_, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  return event->condReady_ ? event.release() : nullptr;
}

EventPosix::~EventPosix() {
  // A timer thread that would not stop in time is still joined when its wrapper is deleted.
  StopTimer();
  timerThread_.reset();
  timerEvent_.reset();
  if (condReady_) pthread_cond_destroy(&cond_);
  if (mutexReady_) pthread_mutex_destroy(&mutex_);
}

bool EventPosix::Set() {
  if (pthread_mutex_lock(&mutex_) != 0) return false;
  state_ = kUp;
  ++sets_;
  pthread_cond_broadcast(&cond_);
  pthread_mutex_unlock(&mutex_);
  return true;
}

bool EventPosix::Reset() {
  if (pthread_mutex_lock(&mutex_) != 0) return false;
  state_ = kDown;
  pthread_mutex_unlock(&mutex_);
  return true;
}

EventWaitResult EventPosix::Wait(uint32_t maxTime) {
  if (maxTime == kWaitForever) return WaitUntil(nullptr);
  if (maxTime == 0) {
    // A look without waiting: no timed wait, which costs a system call even when already due.
    if (pthread_mutex_lock(&mutex_) != 0) return kWaitError;
    const EventWaitResult answer = state_ == kUp ? kWaitSignaled : kWaitTimeout;
    state_ = kDown;
    pthread_mutex_unlock(&mutex_);
    return answer;
  }
  const timespec deadline = AddMilliseconds(MonotonicNow(), maxTime);
  return WaitUntil(&deadline);
}

EventWaitResult EventPosix::WaitUntil(const timespec* deadline) {
  if (pthread_mutex_lock(&mutex_) != 0) return kWaitError;
  // One Set releases every waiter present, also those that wake after the first reset it.
  const uint64_t setsBefore = sets_;
  int result = 0;
  while (state_ == kDown && sets_ == setsBefore && result == 0) {
    result = deadline != nullptr ? pthread_cond_timedwait(&cond_, &mutex_, deadline)
                                 : pthread_cond_wait(&cond_, &mutex_);
  }
  // A Set that raced with the deadline still counts, so that no Set is lost.
  EventWaitResult answer = kWaitSignaled;
  if (state_ == kDown && sets_ == setsBefore) {
    answer = result == ETIMEDOUT ? kWaitTimeout : kWaitError;
  }
  state_ = kDown;
  pthread_mutex_unlock(&mutex_);
  return answer;
}

bool EventPosix::StartTimer(bool periodic, uint32_t time) {
  if (timerThread_) {
    std::lock_guard<std::mutex> hold(timerLock_);
    if (periodic_) return false;
    time_ = time;
    timerStarted_ = false;
    timerEvent_->Set();  // the timer thread starts a new timing at once
    return true;
  }
  // A period of 0 would spin the real-time timer thread.
  if (periodic && time == 0) return false;
  timerEvent_.reset(EventPosix::Create());
  if (!timerEvent_) return false;
  timerThread_.reset(ThreadWrapper::CreateThread(Run, this, kPriorityRealtime, kTimerThreadName));
  if (!timerThread_) {
    timerEvent_.reset();
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(timerLock_);
    periodic_ = periodic;
    time_ = time;
    timerStarted_ = false;
    count_ = 0;
  }
  unsigned int id = 0;
  return timerThread_->Start(id);
}

bool EventPosix::StopTimer() {
  if (!timerThread_) return true;
  timerThread_->SetNotAlive();
  timerEvent_->Set();
  if (!timerThread_->Stop()) return false;
  timerThread_.reset();
  timerEvent_.reset();
  std::lock_guard<std::mutex> hold(timerLock_);
  timerStarted_ = false;
  count_ = 0;
  return true;
}

bool EventPosix::Run(void* obj) { return static_cast<EventPosix*>(obj)->Process(); }

bool EventPosix::Process() {
  timespec deadline;
  bool periodic;
  bool firstCycle;
  {
    std::lock_guard<std::mutex> hold(timerLock_);
    if (!timerStarted_) {
      timerStart_ = MonotonicNow();
      timerStarted_ = true;
      count_ = 0;
    }
    ++count_;
    // Every deadline is a whole multiple of the period after the start, so a late wake-up
    // delays one set but never the ones after it.
    deadline = AddMilliseconds(timerStart_, static_cast<uint64_t>(time_) * count_);
    periodic = periodic_;
    firstCycle = count_ == 1;
  }
  // A one-shot timer that has fired sleeps until it is restarted or stopped.
  const EventWaitResult result =
      timerEvent_->WaitUntil(periodic || firstCycle ? &deadline : nullptr);
  if (result == kWaitSignaled) return true;  // restarted or stopping
  if (result == kWaitError) return false;
  Set();
  return true;
}

}  // namespace tessaromedia
