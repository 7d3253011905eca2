#pragma once

namespace tessaromedia {

// A reader-writer lock (not recursive): many shared holders or one exclusive holder. Any thread.
// The caller owns it and deletes it through this interface.
class RWLockWrapper {
 public:
  // A new lock. Never null: a lock the system refuses to make stops the process.
  static RWLockWrapper* CreateRWLock();

  virtual ~RWLockWrapper() = default;

  virtual void AcquireLockExclusive() = 0;
  virtual void ReleaseLockExclusive() = 0;
  virtual void AcquireLockShared() = 0;
  virtual void ReleaseLockShared() = 0;

 protected:
  // Prepares the system lock; 0 on success.
  virtual int Init() = 0;
};

}  // namespace tessaromedia
