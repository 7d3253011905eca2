/*
 * Finds two adjacent loopback UDP ports: the first socket gets its port, the second is bound to
 * the next number, and both are given up for a fresh attempt when that number cannot be bound.
 */
#include "testing/connector/UdpPortPair.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/media/LoopbackSocket.h"

namespace testbed {

namespace {
constexpr int kBindAttempts = 50;
}  // namespace

bool UdpPortPair::Bind() {
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    uint16_t rtpPort = 0;
    const int rtp = OpenLoopbackSocket(AF_INET, rtpPort);
    if (rtp == -1) return false;
    // Port 65535 has no successor: adding 1 would wrap to 0 in uint16_t.
    if (rtpPort == 0xFFFF) {
      close(rtp);
      continue;
    }
    const int rtcp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    sockaddr_storage address;
    const socklen_t length = LoopbackAddress(AF_INET, static_cast<uint16_t>(rtpPort + 1), address);
    if (rtcp != -1 && bind(rtcp, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      fds[0] = rtp;
      fds[1] = rtcp;
      port = rtpPort;
      return true;
    }
    close(rtp);
    if (rtcp != -1) close(rtcp);
  }
  return false;
}

void UdpPortPair::Close() {
  for (int& fd : fds) {
    if (fd != -1) close(fd);
    // The reset to -1 lets Close run twice without closing a descriptor number that is in use
    // elsewhere by then.
    fd = -1;
  }
}

}  // namespace testbed
