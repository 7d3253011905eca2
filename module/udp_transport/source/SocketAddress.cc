/*
 * Converts between the transport's compact address record and the platform's sockaddr_storage, and
 * compares records. Ports, addresses and the IPv6 flow and scope fields are copied in the byte
 * order they already have, so an AF_INET or AF_INET6 record made by FromSockaddr keeps its values
 * through ToSockaddr and back.
 */
#include "module/udp_transport/source/SocketAddress.h"

#include <netinet/in.h>

#include <cstring>

namespace tessaromedia {

bool operator==(const SocketAddress& a, const SocketAddress& b) {
  return std::memcmp(&a, &b, sizeof(SocketAddress)) == 0;
}

socklen_t ToSockaddr(const SocketAddress& address, sockaddr_storage& storage) {
  // The caller's storage may hold an older, longer address; clearing it leaves no stale bytes
  // behind the fields set below.
  std::memset(&storage, 0, sizeof(storage));
  if (address.family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = address.port;
    in.sin_addr.s_addr = address.v4.address;
    return sizeof(sockaddr_in);
  }
  if (address.family == AF_INET6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = address.port;
    in6.sin6_flowinfo = address.v6.flowInfo;
    std::memcpy(&in6.sin6_addr, address.v6.address, sizeof(address.v6.address));
    in6.sin6_scope_id = address.v6.scopeId;
    return sizeof(sockaddr_in6);
  }
  return 0;
}

SocketAddress FromSockaddr(const sockaddr_storage& storage) {
  // An IPv4 address fills only 4 of the union's 24 bytes; the others must be zero for operator==
  // to match.
  SocketAddress address{};
  address.family = storage.ss_family;
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    address.port = in.sin_port;
    address.v4.address = in.sin_addr.s_addr;
  } else if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    address.port = in6.sin6_port;
    address.v6.flowInfo = in6.sin6_flowinfo;
    std::memcpy(address.v6.address, &in6.sin6_addr, sizeof(address.v6.address));
    address.v6.scopeId = in6.sin6_scope_id;
  }
  return address;
}

}  // namespace tessaromedia
