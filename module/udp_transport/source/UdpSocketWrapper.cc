/*
 * Makes sockets for the transport and supplies the behaviour they share. CreateSocket builds a
 * socket, checks its descriptor and registers it before handing it out. Starting and stopping just
 * flip an atomic flag that the reading side tests before each delivery.
 */
#include "module/udp_transport/source/UdpSocketWrapper.h"

#include <memory>

#include "module/udp_transport/source/UdpSocketManagerPosixImpl.h"
#include "module/udp_transport/source/UdpSocketPosix.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

UdpSocketWrapper* UdpSocketWrapper::CreateSocket(int32_t id, UdpSocketManager* manager,
                                                 void* callbackObject,
                                                 IncomingSocketCallback callback, bool ipV6Enable,
                                                 bool /*disableGQOS*/) {
  Trace::Add(kLevelMemory, kModuleTransport, id, "UdpSocketWrapper::CreateSocket");
  auto socket = std::make_unique<UdpSocketPosix>(id, manager, ipV6Enable);
  const int32_t fd = socket->GetFd();
  // A descriptor above the manager's limit is refused like a failed one, and the unique_ptr closes
  // it on return.
  if (fd == -1 || fd > UdpSocketManagerPosixImpl::kMaxDescriptor) {
    Trace::Add(kLevelError, kModuleTransport, id,
               "UdpSocketWrapper::CreateSocket failed to initialize socket");
    return nullptr;
  }
  socket->SetEventToNull();
  if (!socket->SetCallback(callbackObject, callback)) {
    // Refused by the manager: the socket is closed here rather than left open.
    Trace::Add(kLevelError, kModuleTransport, id,
               "UdpSocketWrapper::CreateSocket failed to ser callback");
    return nullptr;
  }
  // The manager already knows the socket by its raw pointer, so ownership leaves the unique_ptr
  // only after registration succeeded.
  return socket.release();
}

UdpSocketWrapper::~UdpSocketWrapper() {
  if (deleteEvent_ != nullptr) {
    // Tells a waiting thread that the socket is going away. The event is signalled, not deleted,
    // so it stays with whoever supplied it.
    deleteEvent_->Set();
    deleteEvent_ = nullptr;
  }
}

bool UdpSocketWrapper::StartReceiving() {
  wantsIncoming_ = true;
  return true;
}

bool UdpSocketWrapper::StartReceiving(uint32_t /*receiveBuffers*/) { return StartReceiving(); }

bool UdpSocketWrapper::StopReceiving() {
  wantsIncoming_ = false;
  return true;
}

int32_t UdpSocketWrapper::SetPCP(int32_t /*pcp*/) { return -1; }

void UdpSocketWrapper::SetEventToNull() { deleteEvent_ = nullptr; }

bool UdpSocketWrapper::CloseBlocking() { return false; }

int32_t UdpSocketWrapper::ReceiveBuffers() { return 0; }

}  // namespace tessaromedia
