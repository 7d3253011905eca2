/*
 * Forwards socket creation unchanged to the static UdpSocketWrapper::CreateSocket. The call is
 * virtual here, so a derived factory can put its own sockets in place of these.
 */
#include "module/udp_transport/source/UdpSocketFactory.h"

namespace tessaromedia {

UdpSocketWrapper* UdpSocketFactory::CreateSocket(int32_t id, UdpSocketManager* manager,
                                                 void* callbackObject,
                                                 IncomingSocketCallback callback, bool ipV6Enable,
                                                 bool disableGQOS) {
  return UdpSocketWrapper::CreateSocket(id, manager, callbackObject, callback, ipV6Enable,
                                        disableGQOS);
}

}  // namespace tessaromedia
