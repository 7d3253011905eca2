#pragma once

#include <cstdint>

namespace tessaromedia {

class UdpSocketWrapper;

// The process-wide owner of the socket threads. Every transport takes one reference with Create
// and gives it back with Return; the first reference makes, initialises and starts the manager,
// the last one stops and deletes it, and a later Create makes a new one. Any thread, except that
// the last Return must not come from inside a delivery (see Return).
class UdpSocketManager {
 public:
  // The manager with one more reference. Only the first creator's id and thread count count: the
  // manager is initialised (and started) once.
  static UdpSocketManager* Create(int32_t id, uint8_t& numOfWorkThreads);
  // Gives one reference back. The last one stops and deletes the manager; on a socket thread it
  // cannot (the thread would wait for itself), so the manager then stays running, unreferenced,
  // until the next Create takes it up again or the next last Return elsewhere deletes it.
  static void Return();

  virtual ~UdpSocketManager() = default;

  // Stores the id and makes the workers (at most 8, threads not started); false when already
  // initialised or asked for no thread.
  virtual bool Init(int32_t id, uint8_t& numOfWorkThreads) = 0;
  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // The number of threads asked for (not capped).
  virtual uint8_t WorkThreads() const { return numOfWorkThreads_; }
  virtual bool AddSocket(UdpSocketWrapper* socket) = 0;
  virtual bool RemoveSocket(UdpSocketWrapper* socket) = 0;

  UdpSocketManager(const UdpSocketManager&) = delete;
  UdpSocketManager& operator=(const UdpSocketManager&) = delete;

 protected:
  UdpSocketManager() = default;

  uint8_t numOfWorkThreads_ = 0;  // Guarded by the implementation's lock.
};

}  // namespace tessaromedia
