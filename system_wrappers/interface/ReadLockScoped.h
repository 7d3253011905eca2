#pragma once

#include "system_wrappers/interface/RWLockWrapper.h"

namespace tessaromedia {

// Holds a reader-writer lock shared for a scope.
class ReadLockScoped {
 public:
  explicit ReadLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockShared(); }
  ~ReadLockScoped() { lock_.ReleaseLockShared(); }

  ReadLockScoped(const ReadLockScoped&) = delete;
  ReadLockScoped& operator=(const ReadLockScoped&) = delete;

 private:
  RWLockWrapper& lock_;
};

}  // namespace tessaromedia
