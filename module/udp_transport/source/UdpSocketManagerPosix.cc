/*
 * Counts the references to the one process-wide manager and spreads its sockets over up to eight
 * workers. Create makes, initialises and starts the manager under InstanceLock; Return takes it
 * out under the same lock and deletes it after letting go. Within a manager critSect_ guards the
 * worker table, and Init must come before AddSocket, as it makes the workers that take the
 * sockets.
 */
#include "module/udp_transport/source/UdpSocketManagerPosix.h"

#include <algorithm>
#include <mutex>

#include "module/udp_transport/source/UdpSocketManagerPosixImpl.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

std::mutex& InstanceLock() {
  // Local to the function, so it is constructed on first use, even when that comes from another
  // file's static initialiser.
  static std::mutex lock;
  return lock;
}

int referenceCount = 0;                // Guarded by InstanceLock().
UdpSocketManager* instance = nullptr;  // Guarded by InstanceLock().

}  // namespace

UdpSocketManager* UdpSocketManager::Create(int32_t id, uint8_t& numOfWorkThreads) {
  std::lock_guard<std::mutex> hold(InstanceLock());
  ++referenceCount;
  if (instance == nullptr) instance = new UdpSocketManagerPosix();
  // Init answers false for a manager that is already initialised, so a later creator neither
  // changes the thread count nor starts the workers again.
  if (instance->Init(id, numOfWorkThreads)) instance->Start();
  return instance;
}

void UdpSocketManager::Return() {
  std::unique_ptr<UdpSocketManager> doomed;
  {
    std::lock_guard<std::mutex> hold(InstanceLock());
    // A Return without a matching Create changes nothing. With two references the first Return
    // leaves one and ends here.
    if (referenceCount == 0 || --referenceCount > 0) return;
    // The count is 0 now but `instance` stays set. The next Create raises the count to 1 and finds
    // the manager still running.
    if (UdpSocketManagerPosixImpl::CurrentWorker() != nullptr) {
      Trace::Add(kLevelWarning, kModuleTransport, -1,
                 "UdpSocketManager::Return() on a socket thread, the manager stays running");
      return;
    }
    doomed.reset(instance);
    // A Create that comes while the old manager is still stopping finds null and makes a new one.
    instance = nullptr;
  }
  // Deleted outside the lock: stopping the workers waits for their current step.
}

UdpSocketManagerPosix::UdpSocketManagerPosix()
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {}

UdpSocketManagerPosix::~UdpSocketManagerPosix() {
  // Stop takes the lock itself, so it runs before the lock is taken here.
  Stop();
  CriticalSectionScoped hold(critSect_.get());
  for (auto& worker : socketManager_) worker.reset();
}

bool UdpSocketManagerPosix::Init(int32_t id, uint8_t& numOfWorkThreads) {
  CriticalSectionScoped hold(critSect_.get());
  if (id_ != -1 || numOfWorkThreads_ != 0) return false;
  if (numOfWorkThreads == 0) return false;
  id_ = id;
  numOfWorkThreads_ = numOfWorkThreads;
  // Only the workers are capped: asked for 9, this makes 8, while WorkThreads() still answers 9.
  numOfWorkers_ = std::min(numOfWorkThreads, kMaxNumberOfSocketManagers);
  for (uint8_t i = 0; i < numOfWorkers_; ++i) {
    socketManager_[i] = std::make_unique<UdpSocketManagerPosixImpl>();
  }
  return true;
}

int32_t UdpSocketManagerPosix::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(critSect_.get());
  id_ = id;
  return 0;
}

bool UdpSocketManagerPosix::Start() {
  CriticalSectionScoped hold(critSect_.get());
  Trace::Add(kLevelDebug, kModuleTransport, id_, "UdpSocketManagerPosix(%d)::Start()",
             numOfWorkers_);
  for (uint8_t i = 0; i < numOfWorkers_; ++i) {
    if (!socketManager_[i]->Start()) {
      Trace::Add(kLevelError, kModuleTransport, id_,
                 "UdpSocketManagerPosix(%d)::Start() error starting socket managers",
                 numOfWorkers_);
      return false;
    }
  }
  return true;
}

bool UdpSocketManagerPosix::Stop() {
  CriticalSectionScoped hold(critSect_.get());
  Trace::Add(kLevelDebug, kModuleTransport, id_, "UdpSocketManagerPosix(%d)::Stop()",
             numOfWorkers_);
  for (uint8_t i = 0; i < numOfWorkers_; ++i) {
    if (!socketManager_[i]->Stop()) {
      Trace::Add(kLevelError, kModuleTransport, id_,
                 "UdpSocketManagerPosix(%d)::Stop() there are still active socket managers",
                 numOfWorkers_);
      return false;
    }
  }
  return true;
}

bool UdpSocketManagerPosix::AddSocket(UdpSocketWrapper* socket) {
  CriticalSectionScoped hold(critSect_.get());
  Trace::Add(kLevelDebug, kModuleTransport, id_, "UdpSocketManagerPosix(%d)::AddSocket()",
             numOfWorkers_);
  // Without workers there is no table entry to use, and the modulo below would divide by zero.
  if (numOfWorkers_ == 0) return false;
  const bool added = socketManager_[nextSocketManagerToAssign_]->AddSocket(socket);
  if (!added) {
    Trace::Add(kLevelError, kModuleTransport, id_,
               "UdpSocketManagerPosix(%d)::AddSocket() failed to add socket to manager",
               numOfWorkers_);
  }
  // A transport's RTP and RTCP sockets come in a row and share a worker; the next pair goes to
  // the next worker.
  if (secondOfPair_) {
    nextSocketManagerToAssign_ =
        static_cast<uint8_t>((nextSocketManagerToAssign_ + 1) % numOfWorkers_);
  }
  // With 2 workers, sockets 1 and 2 go to worker 0, 3 and 4 to worker 1, 5 and 6 to worker 0
  // again.
  secondOfPair_ = !secondOfPair_;
  return added;
}

bool UdpSocketManagerPosix::RemoveSocket(UdpSocketWrapper* socket) {
  CriticalSectionScoped hold(critSect_.get());
  Trace::Add(kLevelDebug, kModuleTransport, id_, "UdpSocketManagerPosix(%d)::RemoveSocket()",
             numOfWorkers_);
  for (uint8_t i = 0; i < numOfWorkers_; ++i) {
    // No record is kept of which worker got a socket, so they are asked in turn; the one that
    // holds it queues the removal for its own thread.
    if (socketManager_[i]->RemoveSocket(socket)) return true;
  }
  Trace::Add(kLevelError, kModuleTransport, id_,
             "UdpSocketManagerPosix(%d)::RemoveSocket() failed to remove socket from manager",
             numOfWorkers_);
  return false;
}

uint8_t UdpSocketManagerPosix::NumberOfWorkers() const {
  CriticalSectionScoped hold(critSect_.get());
  return numOfWorkers_;
}

}  // namespace tessaromedia
