#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/RTPVideoHeader.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

struct ParsedRtpHeader;

// Where a packet's payload lies within its NAL unit (H.264) or partition (VP8).
enum VCMNaluCompleteness {
  kNaluUnset = 0,
  kNaluComplete = 1,    // a whole unit
  kNaluStart = 2,       // the first part of a unit
  kNaluIncomplete = 3,  // a middle part
  kNaluEnd = 4,         // the last part
};

// One received RTP packet of a video frame: the header fields the jitter buffer works with and
// the payload. The payload is borrowed: it points into the received packet at first and into the
// frame's buffer once the frame stores it; null once its bytes were cut out as undecodable.
//
// A reassembled H.264 FU-A unit stands for every sequence number from its start fragment's
// (`firstSeqNum`) to its end fragment's (`seqNum`); for any other packet the two are equal. An
// FU-A packet without payload is a fragment whose unit is not whole yet: only its number arrived.
struct VCMPacket {
  VCMPacket() = default;
  // The packet as the RTP layer delivers it: the codec follows the header's RTP video codec
  // (13 H.264, 12 raw, 8 VP8, anything else unknown), and for H.264 and VP8 the completeness
  // follows the first-packet and marker flags.
  VCMPacket(const uint8_t* payload, uint32_t size, const ParsedRtpHeader& header);

  uint8_t payloadType = 0;
  uint32_t timestamp = 0;
  uint16_t seqNum = 0;
  uint16_t firstSeqNum = 0;
  const uint8_t* dataPtr = nullptr;
  uint32_t sizeBytes = 0;
  bool markerBit = false;
  PayloadFrameType frameType = kFrameEmpty;
  VideoCodecType codec = kVideoCodecUnknown;
  bool isFirstPacket = false;
  VCMNaluCompleteness completeNALU = kNaluComplete;
  bool insertStartCode = false;  // nothing sets it: no start code is ever added to a payload
  RTPVideoHeader codecSpecificHeader{};
  bool isFUA = false;  // the RTP layer rebuilt the payload from H.264 FU-A fragments
};

}  // namespace tessaromedia
