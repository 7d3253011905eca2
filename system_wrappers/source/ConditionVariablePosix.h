#pragma once

#include <pthread.h>

#include "system_wrappers/interface/ConditionVariableWrapper.h"

namespace tessaromedia {

// The condition variable over one POSIX condition timed on the monotonic clock.
class ConditionVariablePosix final : public ConditionVariableWrapper {
 public:
  // A new condition variable, or null when it cannot be initialised.
  static ConditionVariablePosix* Create();
  ~ConditionVariablePosix() override;

  void SleepCS(CriticalSectionWrapper& critSect) override;
  bool SleepCS(CriticalSectionWrapper& critSect, uint32_t maxTimeInMS) override;
  void Wake() override;
  void WakeAll() override;

  ConditionVariablePosix(const ConditionVariablePosix&) = delete;
  ConditionVariablePosix& operator=(const ConditionVariablePosix&) = delete;

 private:
  ConditionVariablePosix() = default;

  pthread_cond_t cond_;
  bool ready_ = false;  // the condition was initialised
};

}  // namespace tessaromedia
