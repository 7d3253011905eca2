#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace tessaromedia {

struct SocketAddressV6 {
  uint32_t flowInfo;  // always 0
  uint8_t address[16];
  uint32_t scopeId;  // always 0
};

struct SocketAddressV4 {
  uint32_t address;  // network byte order
  uint8_t zero[8];
};

// The address record of the UDP transport and its sockets: family (AF_INET, AF_INET6, 0 = unset),
// the port in network byte order, then the IPv4 or IPv6 part. Records are compared and copied
// whole, all bytes included, so a new record is all zeros (`SocketAddress address{}`).
struct SocketAddress {
  uint16_t family;
  uint16_t port;
  union {
    SocketAddressV6 v6;  // first, so that value-initialisation clears every byte
    SocketAddressV4 v4;
  };
};
static_assert(sizeof(SocketAddress) == 28, "the record has no padding");

// Byte-wise equality, as the sender-address cache compares.
bool operator==(const SocketAddress& a, const SocketAddress& b);

// The platform form of `address` in `storage`; answers its length, 0 for a family that is neither
// AF_INET nor AF_INET6.
socklen_t ToSockaddr(const SocketAddress& address, sockaddr_storage& storage);
// The record of a platform address as received: family, port and address copied as they stand.
SocketAddress FromSockaddr(const sockaddr_storage& storage);

}  // namespace tessaromedia
