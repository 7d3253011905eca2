#pragma once

#include <sys/select.h>

#include <map>
#include <memory>
#include <vector>

namespace tessaromedia {

class CriticalSectionWrapper;
class ThreadWrapper;
class UdpSocketPosix;
class UdpSocketWrapper;

// One worker of the socket manager: its thread "UdpSocketManagerPosixImplThread" waits in
// `select` (10 ms) on the read side of its sockets and hands each ready socket's datagram to the
// socket's callback, one datagram per socket per step. Sockets join and leave through two lists
// under the list lock, taken by the thread only between steps, so adding and removing never wait
// for a `select` or a delivery. Start, Stop and deletion: the manager's thread; AddSocket and
// RemoveSocket: any thread.
class UdpSocketManagerPosixImpl {
 public:
  // Descriptors must fit the `select` set.
  static constexpr int kMaxDescriptor = FD_SETSIZE - 1;

  UdpSocketManagerPosixImpl();
  // Stops the thread, then deletes every socket it still holds.
  ~UdpSocketManagerPosixImpl();

  bool Start();
  bool Stop();
  // False for a descriptor the `select` set cannot take; the socket is read from the next step.
  bool AddSocket(UdpSocketWrapper* socket);
  // True when this worker holds the socket; it closes and deletes it in its next step.
  bool RemoveSocket(UdpSocketWrapper* socket);

  // The worker whose thread calls this, null off the socket threads.
  static const UdpSocketManagerPosixImpl* CurrentWorker();

  UdpSocketManagerPosixImpl(const UdpSocketManagerPosixImpl&) = delete;
  UdpSocketManagerPosixImpl& operator=(const UdpSocketManagerPosixImpl&) = delete;

 private:
  static bool Run(void* obj);
  bool Process();
  void UpdateSocketMap();
  // List lock held, or on the socket thread.
  std::map<int, UdpSocketPosix*>::iterator FindInMap(const UdpSocketPosix* socket);

  std::unique_ptr<CriticalSectionWrapper> critSectList_;
  std::vector<UdpSocketPosix*> addList_;     // Guarded by critSectList_.
  std::vector<UdpSocketPosix*> removeList_;  // Guarded by critSectList_.
  // Socket thread only (and the destructor once the thread has ended).
  std::map<int, UdpSocketPosix*> socketMap_;
  fd_set readFds_;
  std::unique_ptr<ThreadWrapper> thread_;
};

}  // namespace tessaromedia
