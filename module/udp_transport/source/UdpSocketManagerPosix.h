#pragma once

#include <cstdint>
#include <memory>

#include "module/udp_transport/source/UdpSocketManager.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class UdpSocketManagerPosixImpl;

// The socket manager over `select` workers. Sockets are handed out in pairs (a transport's RTP
// and RTCP socket) to the workers in turn. Any thread; the manager lock serialises everything.
class UdpSocketManagerPosix final : public UdpSocketManager {
 public:
  static constexpr uint8_t kMaxNumberOfSocketManagers = 8;

  UdpSocketManagerPosix();
  // Stops and deletes the workers (with the sockets they still hold).
  ~UdpSocketManagerPosix() override;

  bool Init(int32_t id, uint8_t& numOfWorkThreads) override;
  int32_t ChangeUniqueId(int32_t id) override;
  bool Start() override;
  bool Stop() override;
  bool AddSocket(UdpSocketWrapper* socket) override;
  bool RemoveSocket(UdpSocketWrapper* socket) override;

  // The number of workers made (tests).
  uint8_t NumberOfWorkers() const;

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t id_ = -1;                        // Guarded by critSect_.
  uint8_t numOfWorkers_ = 0;               // Guarded by critSect_.
  bool secondOfPair_ = false;              // Guarded by critSect_.
  uint8_t nextSocketManagerToAssign_ = 0;  // Guarded by critSect_.
  std::unique_ptr<UdpSocketManagerPosixImpl>
      socketManager_[kMaxNumberOfSocketManagers];  // Guarded by critSect_.
};

}  // namespace tessaromedia
