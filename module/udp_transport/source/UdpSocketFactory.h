#pragma once

#include <cstdint>

#include "module/udp_transport/source/UdpSocketWrapper.h"

namespace tessaromedia {

class UdpSocketManager;

// Makes the sockets of one transport; tests hand a transport their own factory.
class UdpSocketFactory {
 public:
  virtual ~UdpSocketFactory() = default;

  // As UdpSocketWrapper::CreateSocket.
  virtual UdpSocketWrapper* CreateSocket(int32_t id, UdpSocketManager* manager,
                                         void* callbackObject, IncomingSocketCallback callback,
                                         bool ipV6Enable, bool disableGQOS);
};

}  // namespace tessaromedia
