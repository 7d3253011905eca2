#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace testbed {

// The loopback address of `family` (AF_INET or AF_INET6) with `port`, and its length.
socklen_t LoopbackAddress(int family, uint16_t port, sockaddr_storage& storage);

// A UDP socket bound to the loopback address of `family` on a port the kernel chooses (written to
// `port`); -1 when it cannot be made.
int OpenLoopbackSocket(int family, uint16_t& port);

}  // namespace testbed
