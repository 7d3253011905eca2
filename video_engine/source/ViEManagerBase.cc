/*
 * Gives each manager one reader/writer lock and ties its holds to the lifetime of scope objects,
 * which take the shared or exclusive side when built and give it back when destroyed. The lock
 * methods are private, so code outside the base and its two friend classes cannot leave a hold
 * behind.
 */
#include "video_engine/source/ViEManagerBase.h"

#include <cassert>

#include "system_wrappers/interface/RWLockWrapper.h"

namespace tessaromedia {

ViEManagerBase::ViEManagerBase() : instance_rwlock_(RWLockWrapper::CreateRWLock()) {}

// Defined here because destroying the unique_ptr needs the complete RWLockWrapper, which the
// header only declares.
ViEManagerBase::~ViEManagerBase() = default;

void ViEManagerBase::ReadLockManager() { instance_rwlock_->AcquireLockShared(); }

void ViEManagerBase::ReleaseLockManager() { instance_rwlock_->ReleaseLockShared(); }

void ViEManagerBase::WriteLockManager() { instance_rwlock_->AcquireLockExclusive(); }

void ViEManagerBase::ReleaseWriteLockManager() { instance_rwlock_->ReleaseLockExclusive(); }

// Lookups know their manager as const; the cast is there because taking the lock is a non-const
// call.
ViEManagerScopedBase::ViEManagerScopedBase(const ViEManagerBase& manager) : vie_manager_(&manager) {
  const_cast<ViEManagerBase*>(vie_manager_)->ReadLockManager();
}

ViEManagerScopedBase::~ViEManagerScopedBase() {
  assert(ref_count_ == 0);
  const_cast<ViEManagerBase*>(vie_manager_)->ReleaseLockManager();
}

ViEManagerWriteScoped::ViEManagerWriteScoped(ViEManagerBase& manager) : vie_manager_(&manager) {
  vie_manager_->WriteLockManager();
}

ViEManagerWriteScoped::~ViEManagerWriteScoped() { vie_manager_->ReleaseWriteLockManager(); }

}  // namespace tessaromedia
