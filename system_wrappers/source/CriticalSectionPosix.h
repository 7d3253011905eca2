#pragma once

#include <pthread.h>

#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

// The critical section over one recursive POSIX mutex.
class CriticalSectionPosix final : public CriticalSectionWrapper {
 public:
  // A new section, or null when the mutex cannot be initialised.
  static CriticalSectionPosix* Create();
  ~CriticalSectionPosix() override;

  void Enter() override;
  void Leave() override;

  CriticalSectionPosix(const CriticalSectionPosix&) = delete;
  CriticalSectionPosix& operator=(const CriticalSectionPosix&) = delete;

 private:
  friend class ConditionVariablePosix;  // waits on the mutex itself

  CriticalSectionPosix() = default;

  pthread_mutex_t mutex_;
  bool ready_ = false;  // the mutex was initialised
};

}  // namespace tessaromedia
