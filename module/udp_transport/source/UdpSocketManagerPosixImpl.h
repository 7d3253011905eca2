#pragma once

#include <sys/epoll.h>

#include <map>
#include <memory>
#include <vector>

namespace tessaromedia {

class CriticalSectionWrapper;
class ThreadWrapper;
class UdpSocketPosix;
class UdpSocketWrapper;
struct UdpReceiveBatch;

// One worker of the socket manager: its thread "UdpSocketManagerPosixImplThread" waits for the read
// side of its sockets, or for a change of its socket lists or a stop, which write to its wake-up
// descriptor (without one, 10 ms at most), and hands each ready socket's datagrams to the socket's
// callback, what one read call takes per socket per step, in ascending descriptor order; after a
// step that read something it pauses 0.2 ms, so that a burst is read in a few steps. It waits
// with epoll, whose cost follows the ready sockets rather than all of them, since one thread
// serves every channel of the process. Sockets join and leave through two lists under the list
// lock, taken by the thread only between steps, so adding and removing never wait for a wait or a
// delivery. Start, Stop and deletion: the manager's thread; AddSocket and RemoveSocket: any thread.
class UdpSocketManagerPosixImpl {
 public:
  // The highest descriptor a worker takes (the classic read-set size).
  static constexpr int kMaxDescriptor = 1023;

  UdpSocketManagerPosixImpl();
  // Stops the thread, then deletes every socket it still holds.
  ~UdpSocketManagerPosixImpl();

  bool Start();
  bool Stop();
  // False for a descriptor above kMaxDescriptor; the socket is read from the next step.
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
  // Ends the thread's current wait; any thread.
  void Wake();
  // List lock held, or on the socket thread.
  std::map<int, UdpSocketPosix*>::iterator FindInMap(const UdpSocketPosix* socket);

  std::unique_ptr<CriticalSectionWrapper> critSectList_;
  std::vector<UdpSocketPosix*> addList_;     // Guarded by critSectList_.
  std::vector<UdpSocketPosix*> removeList_;  // Guarded by critSectList_.
  // Socket thread only (and the destructor once the thread has ended).
  std::map<int, UdpSocketPosix*> socketMap_;
  std::vector<epoll_event> events_;
  std::vector<int> ready_;
  std::unique_ptr<UdpReceiveBatch> batch_;
  const int epollFd_;
  int wakeFd_;  // an eventfd in the epoll set, or -1; fixed after construction
  std::unique_ptr<ThreadWrapper> thread_;
};

}  // namespace tessaromedia
