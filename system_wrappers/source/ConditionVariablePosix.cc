/*
 * Puts threads to sleep and wakes them over a pthread condition that measures its timed waits on
 * the monotonic clock, so setting the wall clock does not change their length. A waiter must hold
 * the critical section it passes in: the wait gives up its mutex while asleep and holds it again
 * on return.
 */
#include "system_wrappers/source/ConditionVariablePosix.h"

#include <cerrno>
#include <memory>

#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/source/CriticalSectionPosix.h"
#include "system_wrappers/source/Deadline.h"

namespace tessaromedia {

ConditionVariableWrapper* ConditionVariableWrapper::CreateConditionVariable() {
  return ConditionVariablePosix::Create();
}

ConditionVariablePosix* ConditionVariablePosix::Create() {
  std::unique_ptr<ConditionVariablePosix> condition(new ConditionVariablePosix());
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return nullptr;
  // A refused clock skips the init; the destructor then sees ready_ false and leaves the
  // uninitialised condition alone.
  condition->ready_ = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                      pthread_cond_init(&condition->cond_, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  return condition->ready_ ? condition.release() : nullptr;
}

ConditionVariablePosix::~ConditionVariablePosix() {
  if (ready_) pthread_cond_destroy(&cond_);
}

void ConditionVariablePosix::SleepCS(CriticalSectionWrapper& critSect) {
  // An unchecked cast: the section must be a CriticalSectionPosix.
  auto& section = static_cast<CriticalSectionPosix&>(critSect);
  pthread_cond_wait(&cond_, &section.mutex_);
}

bool ConditionVariablePosix::SleepCS(CriticalSectionWrapper& critSect, uint32_t maxTimeInMS) {
  if (maxTimeInMS == kWaitForever) {
    SleepCS(critSect);
    return true;
  }
  auto& section = static_cast<CriticalSectionPosix&>(critSect);
  const timespec deadline = AddMilliseconds(MonotonicNow(), maxTimeInMS);
  // Any end but a timeout answers true, a spurious one included, so callers re-check their own
  // state.
  return pthread_cond_timedwait(&cond_, &section.mutex_, &deadline) != ETIMEDOUT;
}

void ConditionVariablePosix::Wake() { pthread_cond_signal(&cond_); }

void ConditionVariablePosix::WakeAll() { pthread_cond_broadcast(&cond_); }

}  // namespace tessaromedia
