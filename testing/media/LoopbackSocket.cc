/*
 * Opens UDP sockets on the loopback interface: LoopbackAddress fills in the address, and
 * OpenLoopbackSocket binds to it and reads back the port.
 */
#include "testing/media/LoopbackSocket.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace testbed {

socklen_t LoopbackAddress(int family, uint16_t port, sockaddr_storage& storage) {
  // Also clears the IPv6 flow label and scope, which are not set below.
  std::memset(&storage, 0, sizeof(storage));
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sizeof(sockaddr_in);
  }
  // Any family other than AF_INET is treated as IPv6.
  auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  in6.sin6_addr = in6addr_loopback;
  return sizeof(sockaddr_in6);
}

int OpenLoopbackSocket(int family, uint16_t& port) {
  const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd == -1) return -1;
  sockaddr_storage address;
  socklen_t length = LoopbackAddress(family, 0, address);
  // Port 0 makes the kernel choose; getsockname then overwrites the address with the real port. On
  // failure `port` is left untouched.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                 : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  return fd;
}

}  // namespace testbed
