#pragma once

#include <cstdint>

namespace tessaromedia {

class CriticalSectionWrapper;

// A condition variable that sleeps on a critical section made by
// CriticalSectionWrapper::CreateCriticalSection (no other kind works). Any thread. The caller owns
// it and deletes it through this interface.
class ConditionVariableWrapper {
 public:
  // A new condition variable, or null when the system refuses to make it.
  static ConditionVariableWrapper* CreateConditionVariable();

  virtual ~ConditionVariableWrapper() = default;

  // Releases `critSect` (held exactly once by the caller), sleeps until woken, holds it again.
  virtual void SleepCS(CriticalSectionWrapper& critSect) = 0;
  // As above, for at most `maxTimeInMS` (kWaitForever: no limit). False exactly when the limit
  // passed; true for a wake-up or any other return.
  virtual bool SleepCS(CriticalSectionWrapper& critSect, uint32_t maxTimeInMS) = 0;
  virtual void Wake() = 0;
  virtual void WakeAll() = 0;
};

}  // namespace tessaromedia
