#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace testbed {

// What the kernel shows of the UDP socket bound to a local port on this machine (any process's):
// the bytes waiting unread in it (buffer overhead included), and the datagrams it dropped since it
// was bound because its receive buffer was full.
struct UdpSocketState {
  uint64_t queuedBytes = 0;
  uint64_t drops = 0;
};

// The socket bound to `port`, on IPv4 or IPv6; nothing when none is bound there.
inline std::optional<UdpSocketState> UdpSocketAt(uint16_t port) {
  char suffix[8];
  std::snprintf(suffix, sizeof(suffix), ":%04X", port);
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, field, last;
      if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
      if (local.size() <= 5 || local.compare(local.size() - 5, 5, suffix) != 0) continue;
      while (fields >> field) last = field;  // the drops close the row
      UdpSocketState socket;
      const size_t colon = queues.find(':');
      if (colon == std::string::npos) return std::nullopt;
      socket.queuedBytes = std::stoull(queues.substr(colon + 1), nullptr, 16);
      socket.drops = last.empty() ? 0 : std::stoull(last);
      return socket;
    }
  }
  return std::nullopt;
}

}  // namespace testbed
