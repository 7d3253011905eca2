#pragma once

#include <pthread.h>

#include "system_wrappers/interface/RWLockWrapper.h"

namespace tessaromedia {

// The reader-writer lock over one POSIX rwlock with default attributes.
class RWLockPosix final : public RWLockWrapper {
 public:
  RWLockPosix() = default;
  ~RWLockPosix() override;

  void AcquireLockExclusive() override;
  void ReleaseLockExclusive() override;
  void AcquireLockShared() override;
  void ReleaseLockShared() override;

  RWLockPosix(const RWLockPosix&) = delete;
  RWLockPosix& operator=(const RWLockPosix&) = delete;

 private:
  friend class RWLockWrapper;

  int Init() override;

  pthread_rwlock_t lock_{};
  bool ready_ = false;  // the system lock was initialised
};

}  // namespace tessaromedia
