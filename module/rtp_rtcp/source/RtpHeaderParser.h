#pragma once

#include <cstdint>

namespace tessaromedia {

class RtpHeaderExtensionMap;
struct ParsedRtpHeader;

// Reads the RTP header of one received packet (fixed header, CSRCs and the one-byte header
// extension elements) without allocating. Lives on the caller's stack for one packet; the bytes
// must outlive it.
class RtpHeaderParser {
 public:
  // The packet is [rtpData, rtpData + rtpDataLength); null gives an empty range.
  RtpHeaderParser(const uint8_t* rtpData, uint32_t rtpDataLength);

  // True when the second byte names an RTCP packet type (192, 195, 200-207).
  bool IsRtcp() const;
  // Fills `parsedPacket` (partly, on failure); false for a packet shorter than its fixed header,
  // CSRC list or extension block, or of another version than 2. Extension elements are looked up
  // in `ptrExtensionMap` (null: none are read); a bad element stops their reading, never the
  // parse.
  [[nodiscard]] bool Parse(ParsedRtpHeader& parsedPacket,
                           const RtpHeaderExtensionMap* ptrExtensionMap = nullptr) const;

 private:
  void ParseOneByteExtensionHeader(ParsedRtpHeader& parsedPacket,
                                   const RtpHeaderExtensionMap* ptrExtensionMap,
                                   const uint8_t* ptrRTPDataExtensionEnd, const uint8_t* ptr) const;

  const uint8_t* const ptrRTPDataBegin_;
  const uint8_t* const ptrRTPDataEnd_;
};

}  // namespace tessaromedia
