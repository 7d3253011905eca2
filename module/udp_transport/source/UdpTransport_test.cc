/*
 * Checks UdpTransport's static address helpers: validating address text, converting between text
 * and numeric form, and finding the host's own addresses. The first two tests work on fixed
 * inputs. The last depends on the machine, so it takes its expected values from getaddrinfo and
 * getifaddrs and skips its IPv6 half when the helper finds no address. No transport object is
 * created and the tests share no state.
 */
#include "module/udp_transport/source/UdpTransport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace tessaromedia {
namespace {

TEST(UdpTransportAddress, IsIpAddressValidNeedsTheShapeAndTheSystemsReading) {
  struct Case {
    const char* text;
    bool ipV6;
    bool valid;
  };
  // The flag picks the grammar, so the same text can pass as one family and fail as the other:
  // "::1" is listed both ways.
  const Case cases[] = {
      {"192.168.1.1", false, true},
      {"10.0.0.255", false, true},
      {"192.168.1.256", false, false},
      {"256.1.1.1", false, false},
      {"1.1.1", false, false},
      {"1.2.3.4.5", false, false},
      {"1.2.3.4444", false, false},
      {"", false, false},
      {"...", false, false},      // three dots alone read as 0.0.0.0 by their shape only
      {"a.b.c.d", false, false},  // as would letters
      {"::1", true, true},
      {"fe80::1:2", true, true},
      {"::ffff:1.2.3.4", true, true},
      {"1::2::3", true, false},
      {"12345::1", true, false},
      {"1:2:3:4:5:6:7:8:9", true, false},
      {"1:2:3:4:5:6:7:8", true, true},
      {"::1.2:3", true, false},
      {"1.2.3.4", true, false},
      {"::1", false, false},
  };
  for (const Case& c : cases) {
    // A failed expectation prints the expression c.text, not the row's content, so the trace names
    // the input.
    SCOPED_TRACE(std::string(c.text) + (c.ipV6 ? " as IPv6" : " as IPv4"));
    EXPECT_EQ(UdpTransport::IsIpAddressValid(c.text, c.ipV6), c.valid);
  }
  // Null stays out of the table because the trace there builds a std::string from the text, which
  // must not be null.
  EXPECT_FALSE(UdpTransport::IsIpAddressValid(nullptr, false));
}

TEST(UdpTransportAddress, IpAddressGivesTextAndHostOrderPort) {
  SocketAddress v4{};
  v4.family = AF_INET;
  v4.port = htons(5004);
  // inet_addr already answers in network order, so only the port needs a conversion.
  v4.v4.address = inet_addr("10.0.0.1");
  char text[64] = {};
  uint32_t size = sizeof(text);
  uint16_t port = 0;
  ASSERT_EQ(UdpTransport::IPAddress(v4, text, size, port), 0);
  EXPECT_STREQ(text, "10.0.0.1");
  EXPECT_EQ(port, 5004);
  EXPECT_EQ(size, 64u) << "not changed";

  SocketAddress v6{};
  v6.family = AF_INET6;
  v6.port = htons(6000);
  ASSERT_EQ(UdpTransport::InetPresentationToNumeric(AF_INET6, "fd00::2", v6.v6.address), 0);
  ASSERT_EQ(UdpTransport::IPAddress(v6, text, size, port), 0);
  EXPECT_STREQ(text, "fd00::2");
  EXPECT_EQ(port, 6000);

  SocketAddress unset{};
  EXPECT_EQ(UdpTransport::IPAddress(unset, text, size, port), -1);
  uint32_t tiny = 4;
  EXPECT_EQ(UdpTransport::IPAddress(v4, text, tiny, port), -1) << "does not fit";

  uint8_t numeric[16];
  // Each text is valid in the other family, so the refusal must come from the family asked for.
  EXPECT_EQ(UdpTransport::InetPresentationToNumeric(AF_INET, "fd00::2", numeric), -1);
  EXPECT_EQ(UdpTransport::InetPresentationToNumeric(AF_INET6, "10.0.0.1", numeric), -1);
  EXPECT_EQ(UdpTransport::InetAddrIPV4("10.0.0.1"), inet_addr("10.0.0.1"));
}

TEST(UdpTransportAddress, LocalAddressesAreTheHostsOwn) {
  char hostName[256] = {};
  // The last byte is held back and stays zero, since gethostname need not terminate a name it cuts
  // short.
  ASSERT_EQ(gethostname(hostName, sizeof(hostName) - 1), 0);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  uint32_t local = 0;
  if (getaddrinfo(hostName, nullptr, &hints, &found) == 0) {
    ASSERT_EQ(UdpTransport::LocalHostAddress(local), 0);
    bool listed = false;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      // The resolver's address is in network order and the helper's in host order. A name can have
      // several addresses, so one match is enough.
      listed |= ntohl(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr) == local;
    }
    EXPECT_TRUE(listed);
    freeaddrinfo(found);
  } else {
    EXPECT_EQ(UdpTransport::LocalHostAddress(local), -1) << "the host name does not resolve";
  }

  char v6[16] = {};
  if (UdpTransport::LocalHostAddressIPV6(v6) != 0) {
    GTEST_SKIP() << "no global IPv6 address on this machine";
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(v6);
  // Link-local is fe80::/10: the mask keeps the top two bits of the second byte, so FE80 to FEBF
  // all match.
  EXPECT_FALSE(bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) << "not link-local";
  EXPECT_NE(std::memcmp(v6, &in6addr_loopback, 16), 0);
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  bool own = false;
  for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test has to come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    own |= std::memcmp(&reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, v6, 16) == 0;
  }
  freeifaddrs(interfaces);
  EXPECT_TRUE(own);
}

}  // namespace
}  // namespace tessaromedia
