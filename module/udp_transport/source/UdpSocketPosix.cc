/*
 * Owns one UDP descriptor from its creation to its close and moves datagrams through it. Binds,
 * options and sends go straight to the system call and keep errno on failure, while received
 * datagrams are read in batches and handed to the callback one by one. The descriptor is an atomic
 * that turns to -1 when it is closed, so the destructor and both sides of a close can each try it.
 * CloseBlocking and ReadyForDeletion form a handshake over flags guarded by one lock.
 */
#include "module/udp_transport/source/UdpSocketPosix.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "module/udp_transport/source/UdpSocketManager.h"
#include "module/udp_transport/source/UdpSocketManagerPosixImpl.h"
#include "system_wrappers/interface/ConditionVariableWrapper.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

UdpSocketPosix::UdpSocketPosix(int32_t id, UdpSocketManager* manager, bool ipV6Enable)
    : id_(id),
      manager_(manager),
      ipV6_(ipV6Enable),
      cs_(CriticalSectionWrapper::CreateCriticalSection()),
      readyForDeletionCond_(ConditionVariableWrapper::CreateConditionVariable()),
      closeBlockingCompletedCond_(ConditionVariableWrapper::CreateConditionVariable()) {
  Trace::Add(kLevelMemory, kModuleTransport, id, "UdpSocketPosix::UdpSocketPosix()");
  const int fd = socket(ipV6Enable ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  socket_ = fd;
  // A failed socket() is reported through the stored -1, which CreateSocket reads with GetFd
  // before it registers the socket.
  if (fd == -1) return;
  int nonBlocking = 1;
  if (ioctl(fd, FIONBIO, &nonBlocking) == -1) {
    Trace::Add(kLevelWarning, kModuleTransport, id, "Failed to make socket nonblocking");
  }
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) == -1) {
    Trace::Add(kLevelWarning, kModuleTransport, id, "Failed to set FD_CLOEXEC for socket");
  }
}

UdpSocketPosix::~UdpSocketPosix() {
  // The exchange lets one caller take the descriptor. Closing the same number twice could hit an
  // unrelated file that the system has since given that number.
  const int fd = socket_.exchange(-1);
  if (fd != -1) close(fd);
}

int32_t UdpSocketPosix::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

bool UdpSocketPosix::SetCallback(void* callbackObject, IncomingSocketCallback callback) {
  // Stored before AddSocket, because the socket thread may deliver as soon as the manager has the
  // socket.
  callbackObject_ = callbackObject;
  incomingCallback_ = callback;
  Trace::Add(kLevelDebug, kModuleTransport, id_, "UdpSocketPosix(%p)::SetCallback",
             static_cast<void*>(this));
  if (manager_ != nullptr && manager_->AddSocket(this)) {
    Trace::Add(kLevelDebug, kModuleTransport, id_,
               "UdpSocketPosix(%p)::SetCallback socket added to manager", static_cast<void*>(this));
    return true;
  }
  Trace::Add(kLevelDebug, kModuleTransport, id_,
             "UdpSocketPosix(%p)::SetCallback error adding me to mgr", static_cast<void*>(this));
  return false;
}

bool UdpSocketPosix::Bind(const SocketAddress& name) {
  sockaddr_storage storage;
  ToSockaddr(name, storage);
  // The length follows the family the socket was made with, not the family of the given address.
  const socklen_t length = ipV6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&storage), length) == 0) return true;
  // errno is saved before tracing, since calls made by the trace may overwrite it.
  error_ = errno;
  Trace::Add(kLevelError, kModuleTransport, id_, "UdpSocketPosix::Bind() error: %d", error_.load());
  return false;
}

bool UdpSocketPosix::ValidHandle() { return socket_ != -1; }

bool UdpSocketPosix::SetSockopt(int32_t level, int32_t optname, const int8_t* optval,
                                int32_t optlen) {
  if (setsockopt(socket_, level, optname, optval, static_cast<socklen_t>(optlen)) == 0) {
    return true;
  }
  error_ = errno;
  Trace::Add(kLevelError, kModuleTransport, id_, "UdpSocketPosix::SetSockopt(), error:%d",
             error_.load());
  return false;
}

int32_t UdpSocketPosix::SetTOS(int32_t serviceType) {
  const auto* value = reinterpret_cast<const int8_t*>(&serviceType);
  // When the second option fails on an IPv6 socket, the result is -1 although the first one has
  // already taken effect.
  if (!SetSockopt(IPPROTO_IP, IP_TOS, value, sizeof(serviceType))) return -1;
  // IP_TOS marks only the IPv4 packets of an IPv6 socket; its own packets carry the class.
  if (ipV6_ && !SetSockopt(IPPROTO_IPV6, IPV6_TCLASS, value, sizeof(serviceType))) return -1;
  return 0;
}

int32_t UdpSocketPosix::SendTo(const int8_t* data, int32_t length, const SocketAddress& to) {
  // A negative length would turn into a huge size_t in the cast below.
  if (length < 0) return -1;
  sockaddr_storage storage;
  const socklen_t addressLength = ipV6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  ToSockaddr(to, storage);
  const ssize_t sent = sendto(socket_, data, static_cast<size_t>(length), 0,
                              reinterpret_cast<const sockaddr*>(&storage), addressLength);
  if (sent == -1) {
    error_ = errno;
    Trace::Add(kLevelError, kModuleTransport, id_, "UdpSocketPosix::SendTo() error: %d",
               error_.load());
  }
  // The -1 of a failed send passes through unchanged. As the socket is non-blocking, a full send
  // buffer ends here too, with EAGAIN in error_, instead of making the caller wait.
  return static_cast<int32_t>(sent);
}

bool UdpSocketPosix::SetQos(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const SocketAddress&, int32_t) {
  return false;
}

int32_t UdpSocketPosix::GetFd() const { return socket_; }

int32_t UdpSocketPosix::GetError() const { return error_; }

void UdpSocketPosix::SetWorker(const UdpSocketManagerPosixImpl* worker) { worker_ = worker; }

bool UdpSocketPosix::CleanUp() {
  // Cleared even when the descriptor is already gone. A batch being delivered checks the flag
  // before each datagram, so its remaining ones are skipped.
  wantsIncoming_ = false;
  return socket_ != -1;
}

bool UdpSocketPosix::CloseBlocking() {
  const bool onOwnThread = worker_.load() == UdpSocketManagerPosixImpl::CurrentWorker();
  {
    CriticalSectionScoped hold(cs_.get());
    closeBlockingActive_ = true;
    // Both flags must be set before RemoveSocket, since the socket thread may run ReadyForDeletion
    // right after it and decides by them whether to close and whether to wait.
    closerWaits_ = !onOwnThread;
    if (!CleanUp()) {
      closeBlockingActive_ = false;
      return false;
    }
  }
  // The socket's lock is not held here: the socket thread takes the list lock, then the socket's.
  Trace::Add(kLevelDebug, kModuleTransport, id_, "calling UdpSocketManager::RemoveSocket()...");
  const bool removed = manager_ != nullptr && manager_->RemoveSocket(this);
  // ReadyForDeletion may have run before this lock is taken. Its flag stays set, so the loop below
  // then does not sleep and the early wake is not missed.
  CriticalSectionScoped hold(cs_.get());
  if (!removed) {
    // No worker holds the socket, so no socket thread would ever answer.
    closeBlockingActive_ = false;
    return false;
  }
  if (onOwnThread) {
    // Asked from inside one of this thread's deliveries: the descriptor is closed now (the thread
    // is between its reads) and the thread deletes the socket in its next step.
    const int fd = socket_.exchange(-1);
    if (fd != -1) close(fd);
    return true;
  }
  while (!readyForDeletion_) readyForDeletionCond_->SleepCS(*cs_);
  // Releases the socket thread, which may then delete this object, so no member may be used after
  // the lock is let go.
  closeBlockingCompleted_ = true;
  closeBlockingCompletedCond_->Wake();
  return true;
}

bool UdpSocketPosix::ReadyForDeletion() {
  CriticalSectionScoped hold(cs_.get());
  // Lets the socket thread ask about a socket that is not being closed and leave it untouched.
  if (!closeBlockingActive_) return false;
  // Yields -1 when CloseBlocking ran on the socket thread and has already closed the descriptor.
  const int fd = socket_.exchange(-1);
  if (fd != -1) close(fd);
  readyForDeletion_ = true;
  // With a close from the socket thread itself nobody would set closeBlockingCompleted_, and
  // waiting for it would hang the thread.
  if (!closerWaits_) return true;
  // The closing thread can go on only once SleepCS below gives up the lock. Both sides test their
  // flag in a loop, so a wake without cause does no harm.
  readyForDeletionCond_->Wake();
  while (!closeBlockingCompleted_) closeBlockingCompletedCond_->SleepCS(*cs_);
  return true;
}

// Links each message to its own buffer once. HasIncoming reuses these links on every call and
// renews just the address fields.
UdpReceiveBatch::UdpReceiveBatch() {
  // Keeps the literal buffer size in the header equal to the limit HasIncoming compares with, so a
  // longer datagram is exactly one that did not fit.
  static_assert(sizeof(buffers[0]) == UdpSocketPosix::kMaxPacketSize);
  for (int i = 0; i < kDatagrams; ++i) {
    vectors[i] = {buffers[i], sizeof(buffers[i])};
    // Cleared first, as clearing later would wipe the vector pointer set next.
    messages[i] = {};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
}

bool UdpSocketPosix::HasIncoming(UdpReceiveBatch& batch) {
  const socklen_t fromLength = ipV6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  for (int i = 0; i < UdpReceiveBatch::kDatagrams; ++i) {
    batch.messages[i].msg_hdr.msg_name = &batch.from[i];
    // The system overwrites this field with the length of the sender's address, so it is reset
    // before each read.
    batch.messages[i].msg_hdr.msg_namelen = fromLength;
  }
  // MSG_TRUNC answers each datagram's real length, so a longer one is seen and dropped instead of
  // being delivered cut as if whole.
  const int received =
      recvmmsg(socket_, batch.messages, UdpReceiveBatch::kDatagrams, MSG_TRUNC, nullptr);
  // An error, including EAGAIN for an empty queue, gives -1. The batch then counts 0, the loop
  // does not run and the result is false.
  batch.received = received > 0 ? received : 0;
  for (int i = 0; i < received; ++i) {
    const auto length = static_cast<ssize_t>(batch.messages[i].msg_len);
    // A datagram of 2048 bytes is still delivered, one of 2049 is dropped.
    if (length > kMaxPacketSize) {
      TraceDroppedLongDatagram(length);
      continue;
    }
    // Checked before each datagram: a delivery may stop receiving or close the socket.
    if (length <= 0 || !wantsIncoming_ || incomingCallback_ == nullptr) continue;
    // The sender lives on this stack and the bytes in the reused batch, so a callback must copy
    // what it wants to keep.
    const SocketAddress sender = FromSockaddr(batch.from[i]);
    incomingCallback_(callbackObject_, batch.buffers[i], static_cast<int32_t>(length), &sender);
  }
  // With exactly 32 datagrams queued this is true although none is left, and the next call then
  // finds nothing.
  return received == UdpReceiveBatch::kDatagrams;
}

void UdpSocketPosix::TraceDroppedLongDatagram(ssize_t length) {
  // Traced on the 1st, 2nd, 4th, 8th, ... drop, so that a flood cannot fill the trace.
  const uint32_t count = ++droppedLongDatagrams_;
  // Clearing the lowest set bit leaves 0 just for powers of two: 4 & 3 is 0 and is traced, 6 & 5
  // is 4 and is not.
  if ((count & (count - 1)) != 0) return;
  Trace::Add(kLevelWarning, kModuleTransport, id_,
             "UdpSocketPosix::HasIncoming() dropped a datagram of %zd bytes, longer than %d "
             "(%u so far)",
             length, kMaxPacketSize, count);
}

}  // namespace tessaromedia
