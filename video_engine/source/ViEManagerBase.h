#pragma once

#include <memory>

namespace tessaromedia {

class RWLockWrapper;

// The reader/writer discipline of the channel, input and render managers: lookups hold the
// manager shared for as long as they use what they found; deleting a channel, capture device,
// file player or render stream holds it exclusively. A thread drops its shared hold before it
// takes the exclusive one. An operation holding several managers takes them in one order: the
// render manager, then the channel manager, then the input manager.
class ViEManagerBase {
 public:
  ViEManagerBase();
  virtual ~ViEManagerBase();

  ViEManagerBase(const ViEManagerBase&) = delete;
  ViEManagerBase& operator=(const ViEManagerBase&) = delete;

 private:
  friend class ViEManagerScopedBase;
  friend class ViEManagerWriteScoped;

  void ReadLockManager();
  void ReleaseLockManager();
  void WriteLockManager();
  void ReleaseWriteLockManager();

  std::unique_ptr<RWLockWrapper> instance_rwlock_;
};

// A shared hold on a manager for the scope of a lookup.
class ViEManagerScopedBase {
 public:
  explicit ViEManagerScopedBase(const ViEManagerBase& manager);
  ~ViEManagerScopedBase();

  ViEManagerScopedBase(const ViEManagerScopedBase&) = delete;
  ViEManagerScopedBase& operator=(const ViEManagerScopedBase&) = delete;

 protected:
  const ViEManagerBase* vie_manager_;
  int ref_count_ = 0;
};

// An exclusive hold on a manager for the scope of a deletion.
class ViEManagerWriteScoped {
 public:
  explicit ViEManagerWriteScoped(ViEManagerBase& manager);
  ~ViEManagerWriteScoped();

  ViEManagerWriteScoped(const ViEManagerWriteScoped&) = delete;
  ViEManagerWriteScoped& operator=(const ViEManagerWriteScoped&) = delete;

 private:
  ViEManagerBase* vie_manager_;
};

}  // namespace tessaromedia
