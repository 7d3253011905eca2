#include "testing/media/UdpSocketTable.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testbed {
namespace {

// A socket with a small receive buffer that nobody reads: what the kernel shows of it, before and
// after more datagrams came than its buffer holds, and nothing once it is closed.
TEST(UdpSocketTable, ShowsWhatWaitsInASocketAndWhatItDropped) {
  const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);

  std::optional<UdpSocketState> state = UdpSocketAt(port);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->queuedBytes, 0u);
  EXPECT_EQ(state->drops, 0u);

  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);
  const std::vector<char> datagram(1000, 'x');
  constexpr int kSent = 50;
  for (int i = 0; i < kSent; ++i) {
    ASSERT_EQ(sendto(sender, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<sockaddr*>(&address), sizeof(address)),
              static_cast<ssize_t>(datagram.size()));
  }
  close(sender);
  state = UdpSocketAt(port);
  ASSERT_TRUE(state.has_value());
  EXPECT_GE(state->queuedBytes, datagram.size());
  // Those that did not fit: the sent ones less those that wait.
  int waiting = 0;
  std::vector<char> buffer(2000);
  while (recv(receiver, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) ++waiting;
  EXPECT_GT(waiting, 0);
  EXPECT_EQ(state->drops, static_cast<uint64_t>(kSent - waiting));
  close(receiver);
  EXPECT_FALSE(UdpSocketAt(port).has_value());
}

}  // namespace
}  // namespace testbed
