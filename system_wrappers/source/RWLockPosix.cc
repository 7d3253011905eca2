#include "system_wrappers/source/RWLockPosix.h"

#include <cstdlib>
#include <memory>

namespace tessaromedia {

RWLockWrapper* RWLockWrapper::CreateRWLock() {
  auto lock = std::make_unique<RWLockPosix>();
  if (lock->Init() != 0) {
    // Callers rely on never receiving null, so a refused lock ends the process in every build.
    std::abort();
  }
  return lock.release();
}

int RWLockPosix::Init() {
  int result = pthread_rwlock_init(&lock_, nullptr);
  ready_ = result == 0;
  return result;
}

RWLockPosix::~RWLockPosix() {
  if (ready_) pthread_rwlock_destroy(&lock_);
}

void RWLockPosix::AcquireLockExclusive() { pthread_rwlock_wrlock(&lock_); }

void RWLockPosix::ReleaseLockExclusive() { pthread_rwlock_unlock(&lock_); }

void RWLockPosix::AcquireLockShared() { pthread_rwlock_rdlock(&lock_); }

void RWLockPosix::ReleaseLockShared() { pthread_rwlock_unlock(&lock_); }

}  // namespace tessaromedia
