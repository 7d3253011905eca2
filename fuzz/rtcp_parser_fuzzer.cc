// Walks arbitrary bytes as an RTCP datagram (the first byte chooses reduced size) and checks that
// the walk ends and that what the parser reports stays within its bounds.

#include <cstdint>
#include <cstdlib>

#include "module/rtp_rtcp/source/RTCPUtility.h"

using namespace tessaromedia::RTCPUtility;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  RTCPParser parser(data + 1, static_cast<uint32_t>(size - 1), (data[0] & 1) != 0);
  if (!parser.IsValid()) return 0;
  size_t items = 0;
  for (RTCPPacketTypes kind = parser.Begin(); kind != kRtcpNotValidCode; kind = parser.Iterate()) {
    // Every item takes at least one byte of the datagram, except a packet's own report count.
    if (++items > 2 * size + 64) std::abort();
    const RTCPPacket& p = parser.Packet();
    switch (kind) {
      case kRtcpPsfbRpsiCode:
        if (p.RPSI.HasBitString && p.RPSI.NumberOfValidBits > 8 * kRpsiBitStringSize) std::abort();
        break;
      case kRtcpPsfbRembItemCode:
        if (p.REMBItem.NumberOfSSRCs > kRembMaxSsrcs) std::abort();
        break;
      case kRtcpAppItemCode:
        if (p.APP.Size > kAppItemSize) std::abort();
        break;
      default:
        break;
    }
  }
  return 0;
}
