// Parses arbitrary bytes as an RTP header against an extension map the input also chooses, and
// checks that what the parser reports stays inside the packet.

#include <cstdint>
#include <cstdlib>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"

namespace {
constexpr size_t kMapBytes = 4;  // two bits per id 1..14: none, offset, audio level, unknown
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kMapBytes) return 0;
  tessaromedia::RtpHeaderExtensionMap map;
  const uint32_t choice = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
  for (uint8_t id = 1; id <= 14; ++id) {
    const uint32_t type = (choice >> (2 * (id - 1))) & 3;
    if (type != 0) map.Register(static_cast<tessaromedia::RTPExtensionType>(type), id);
  }
  const uint8_t* packet = data + kMapBytes;
  const auto length = static_cast<uint32_t>(size - kMapBytes);
  tessaromedia::RtpHeaderParser parser(packet, length);
  parser.IsRtcp();
  tessaromedia::ParsedRtpHeader header;
  if (parser.Parse(header, (data[0] & 0x80) != 0 ? nullptr : &map)) {
    if (header.numCSRCs > tessaromedia::kRtpCsrcSize || header.headerLength > length ||
        header.transmissionTimeOffset < 0 || header.transmissionTimeOffset > 0xFFFFFF) {
      std::abort();
    }
  }
  return 0;
}
