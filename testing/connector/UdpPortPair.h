#pragma once

#include <cstdint>

namespace testbed {

// Two UDP sockets on 127.0.0.1: RTP on a port the kernel chose and RTCP on the next one.
struct UdpPortPair {
  int fds[2] = {-1, -1};  // RTP, RTCP
  uint16_t port = 0;      // RTP; RTCP at + 1

  // Binds both sockets; false when no free pair was found after a few attempts.
  bool Bind();
  // Closes both sockets.
  void Close();
};

}  // namespace testbed
