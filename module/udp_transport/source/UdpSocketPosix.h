#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/udp_transport/source/UdpSocketWrapper.h"

namespace tessaromedia {

class ConditionVariableWrapper;
class CriticalSectionWrapper;
class UdpSocketManager;
class UdpSocketManagerPosixImpl;

// Room for the datagrams one socket thread reads from a socket in one call; socket thread only.
struct UdpReceiveBatch {
  // Datagrams read from a socket per call at most.
  static constexpr int kDatagrams = 32;
  UdpReceiveBatch();
  int8_t buffers[kDatagrams][2048];
  sockaddr_storage from[kDatagrams];
  iovec vectors[kDatagrams];
  mmsghdr messages[kDatagrams];
  int received = 0;  // datagrams the last call read
};

// A non-blocking, close-on-exec UDP socket. Sends and options run on the caller's thread without
// a lock of the socket; datagrams are read on the socket thread of the worker that holds it.
//
// The blocking close hands the socket from the closing thread to the socket thread: the closing
// thread marks the close under the socket's lock, asks the manager to remove the socket (manager
// lock, then list lock, without the socket's lock) and sleeps on the socket's lock until the
// socket thread, holding the list lock and then the socket's lock, has closed the descriptor in
// ReadyForDeletion; then it lets the socket thread go on to delete it. Lock order: manager, list,
// socket.
class UdpSocketPosix final : public UdpSocketWrapper {
 public:
  // Datagrams are read into a buffer of this size; longer ones are dropped.
  static constexpr int32_t kMaxPacketSize = 2048;

  UdpSocketPosix(int32_t id, UdpSocketManager* manager, bool ipV6Enable);
  ~UdpSocketPosix() override;

  int32_t ChangeUniqueId(int32_t id) override;
  bool SetCallback(void* callbackObject, IncomingSocketCallback callback) override;
  bool Bind(const SocketAddress& name) override;
  bool ValidHandle() override;
  bool SetSockopt(int32_t level, int32_t optname, const int8_t* optval, int32_t optlen) override;
  int32_t SetTOS(int32_t serviceType) override;
  int32_t SendTo(const int8_t* data, int32_t length, const SocketAddress& to) override;
  bool CloseBlocking() override;
  bool SetQos(int32_t serviceType, int32_t tokenRate, int32_t bucketSize, int32_t peekBandwith,
              int32_t minPolicedSize, int32_t maxSduSize, const SocketAddress& stRemName,
              int32_t overrideDSCP) override;

  int32_t GetFd() const;
  // The errno of the last failed bind, setsockopt or sendto.
  int32_t GetError() const;

  // Socket thread: reads what is queued, up to a batch's room, in one call and hands each
  // datagram to the callback in order while receiving. True when the batch was full, so more
  // may wait.
  bool HasIncoming(UdpReceiveBatch& batch);
  // Socket thread, list lock held: closes the descriptor of a socket being closed and, for a
  // closing thread that waits, waits until it has let go. False when no close was asked for.
  bool ReadyForDeletion();
  // The worker that took the socket (set by the worker when it accepts it).
  void SetWorker(const UdpSocketManagerPosixImpl* worker);

 private:
  // Stops deliveries; false when the descriptor is closed already.
  bool CleanUp();
  void TraceDroppedLongDatagram(ssize_t length);

  std::atomic<int32_t> id_;
  UdpSocketManager* const manager_;
  const bool ipV6_;
  // Written before the socket is registered, read by the socket thread after.
  void* callbackObject_ = nullptr;
  IncomingSocketCallback incomingCallback_ = nullptr;
  std::atomic<int32_t> error_{0};
  std::atomic<int> socket_{-1};
  std::atomic<const UdpSocketManagerPosixImpl*> worker_{nullptr};
  uint32_t droppedLongDatagrams_ = 0;  // socket thread only

  std::unique_ptr<CriticalSectionWrapper> cs_;
  std::unique_ptr<ConditionVariableWrapper> readyForDeletionCond_;
  std::unique_ptr<ConditionVariableWrapper> closeBlockingCompletedCond_;
  bool closeBlockingActive_ = false;     // Guarded by cs_.
  bool closeBlockingCompleted_ = false;  // Guarded by cs_.
  bool readyForDeletion_ = false;        // Guarded by cs_.
  bool closerWaits_ = true;              // Guarded by cs_.
};

}  // namespace tessaromedia
