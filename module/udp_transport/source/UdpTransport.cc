/*
 * Static address helpers of the transport: they check address texts, find the host's own addresses
 * and convert between text and binary form. Validation first applies its own shape rules and then
 * asks the system parser, so a text must pass both. The helpers share no state, and the lookups
 * write their address output only on success.
 */
#include "module/udp_transport/source/UdpTransport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Four parts of three digits and three dots make 15 characters; eight IPv6 groups of four digits
// and seven colons make 39.
constexpr size_t kMaxIpV4TextLength = 15;
constexpr size_t kMaxIpV6TextLength = 39;
constexpr int kIpV4Dots = 3;
constexpr size_t kMaxIpV4PartLength = 3;
constexpr int kMaxIpV4PartValue = 255;
// The shortest IPv6 text, "::", has two colons.
constexpr int kMinIpV6Colons = 2;
constexpr int kMaxIpV6Colons = 7;
constexpr size_t kMaxIpV6GroupLength = 4;
constexpr size_t kHostNameSize = 255;

// Four parts of at most three characters between exactly three dots, each below 256 as atoi
// reads it.
bool IpV4TextShapeValid(const char* text) {
  const size_t length = std::strlen(text);
  if (length < 1 || length > kMaxIpV4TextLength) return false;
  // One slot more than the allowed dots: a fourth dot is still stored before the loop stops, and
  // the count of 4 is then refused.
  size_t dots[kIpV4Dots + 1];
  int dotCount = 0;
  for (size_t i = 0; i < length && dotCount <= kIpV4Dots; ++i) {
    if (text[i] == '.') dots[dotCount++] = i;
  }
  if (dotCount != kIpV4Dots) return false;
  const size_t starts[4] = {0, dots[0] + 1, dots[1] + 1, dots[2] + 1};
  const size_t ends[4] = {dots[0], dots[1], dots[2], length};
  for (int part = 0; part < 4; ++part) {
    if (ends[part] - starts[part] > kMaxIpV4PartLength) return false;
    // Zero-filled with one spare byte, so that even a three-character part is terminated for atoi.
    char digits[kMaxIpV4PartLength + 1] = {};
    std::memcpy(digits, text + starts[part], ends[part] - starts[part]);
    if (std::atoi(digits) > kMaxIpV4PartValue) return false;
  }
  return true;
}

// Walks the text once, closing a group at each colon. What follows the last colon is checked after
// the loop, either as a hex group or as a dotted IPv4 tail.
bool IpV6TextShapeValid(const char* text) {
  const size_t length = std::strlen(text);
  if (length < 1 || length > kMaxIpV6TextLength) return false;
  int colons = 0;
  int dots = 0;
  int adjacentColonPairs = 0;
  size_t groupStart = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (std::isxdigit(static_cast<unsigned char>(c))) continue;
    if (c == '.') {
      ++dots;
      continue;
    }
    if (c != ':' || dots > 0) return false;  // a colon after a dot fails too
    // At most one "::" may stand for left-out groups. ":::" counts as two pairs and is refused, as
    // is "1::2::3".
    if (i > 0 && text[i - 1] == ':') ++adjacentColonPairs;
    if (adjacentColonPairs > 1) return false;
    if (i - groupStart > kMaxIpV6GroupLength) return false;
    ++colons;
    groupStart = i + 1;
  }
  if (colons < kMinIpV6Colons || colons > kMaxIpV6Colons) return false;
  if (dots != 0 && dots != kIpV4Dots) return false;
  const char* tail = text + groupStart;
  if (dots == 0) return std::strlen(tail) <= kMaxIpV6GroupLength;
  return *tail == '\0' || IpV4TextShapeValid(tail);
}

}  // namespace

bool UdpTransport::IsIpAddressValid(const char* ipaddr, bool ipV6) {
  if (ipaddr == nullptr) return false;
  if (!(ipV6 ? IpV6TextShapeValid(ipaddr) : IpV4TextShapeValid(ipaddr))) return false;
  // The shape rules alone let "..." or "a.b.c.d" through, which inet_addr would turn into
  // 255.255.255.255; the system must read the text as an address too.
  in6_addr scratch;
  // An in6_addr has 16 bytes, enough for the result of either family.
  return inet_pton(ipV6 ? AF_INET6 : AF_INET, ipaddr, &scratch) == 1;
}

int32_t UdpTransport::LocalHostAddress(uint32_t& localIP) {
  char hostName[kHostNameSize] = {};
  hostent entry{};
  hostent* result = nullptr;
  char buffer[2048];
  int error = 0;
  // One byte is held back so that the name stays terminated even when gethostname cuts it off.
  if (gethostname(hostName, sizeof(hostName) - 1) != 0 ||
      gethostbyname_r(hostName, &entry, buffer, sizeof(buffer), &result, &error) != 0 ||
      result == nullptr) {
    Trace::Add(kLevelWarning, kModuleTransport, -1, "gethostname failed");
    return -1;
  }
  if (result->h_addrtype != AF_INET || result->h_addr_list[0] == nullptr) {
    Trace::Add(kLevelError, kModuleTransport, -1,
               "LocalHostAddress can only get local IP for IP Version 4");
    return -1;
  }
  in_addr address;
  // The result points into the local buffer, so the address is copied out before returning.
  std::memcpy(&address, result->h_addr_list[0], sizeof(address));
  localIP = ntohl(address.s_addr);
  return 0;
}

int32_t UdpTransport::LocalHostAddressIPV6(char localIP[16]) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return -1;
  int32_t result = -1;
  for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An interface may be listed without an address, so the pointer is tested before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
    const uint8_t* bytes = address->sin6_addr.s6_addr;
    // Link-local is fe80::/10, so only the top two bits of the second byte count: 0xBF & 0xC0 is
    // 0x80 and matches, 0xC0 does not.
    const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    if (IN6_IS_ADDR_LOOPBACK(&address->sin6_addr) || linkLocal) continue;
    std::memcpy(localIP, bytes, 16);
    result = 0;
    break;
  }
  // Reached with or without a match; the chosen address was copied, so the list can go.
  freeifaddrs(interfaces);
  return result;
}

int32_t UdpTransport::InetPresentationToNumeric(int32_t af, const char* src, void* dst) {
  if (src == nullptr || dst == nullptr) return -1;
  // inet_pton answers 0 for an unreadable text and -1 for an unknown family; both become -1 here.
  return inet_pton(af, src, dst) > 0 ? 0 : -1;
}

uint32_t UdpTransport::InetAddrIPV4(const char* ip) { return inet_addr(ip); }

int32_t UdpTransport::IPAddress(const SocketAddress& address, char* ip, uint32_t& ipSize,
                                uint16_t& sourcePort) {
  const void* bytes = nullptr;
  if (address.family == AF_INET) {
    bytes = &address.v4.address;
  } else if (address.family == AF_INET6) {
    bytes = address.v6.address;
  } else {
    return -1;
  }
  // Fails when the text and its final zero do not fit in ipSize bytes; sourcePort is then left as
  // it was.
  if (inet_ntop(address.family, bytes, ip, ipSize) == nullptr) return -1;
  sourcePort = ntohs(address.port);
  return 0;
}

}  // namespace tessaromedia
