/*
 * Builds the jitter buffer's view of a packet from the parsed RTP header. The payload pointer is
 * stored without copying, so the bytes must outlive the packet's use of them.
 */
#include "module/video_coding/main/source/VCMPacket.h"

#include "module/interface/ParsedRtpHeader.h"

namespace tessaromedia {

namespace {

// A packet that is both first and last must be matched before the single flags, or it would pass
// for a mere start.
VCMNaluCompleteness CompletenessFromFlags(bool first, bool marker) {
  if (first && marker) return kNaluComplete;
  if (first) return kNaluStart;
  if (marker) return kNaluEnd;
  return kNaluIncomplete;
}

}  // namespace

VCMPacket::VCMPacket(const uint8_t* payload, uint32_t size, const ParsedRtpHeader& header)
    : payloadType(header.payloadType),
      timestamp(header.timestamp),
      seqNum(header.sequenceNumber),
      firstSeqNum(header.sequenceNumber),
      dataPtr(payload),
      sizeBytes(size),
      markerBit(header.markerBit),
      frameType(static_cast<PayloadFrameType>(header.frameType)),
      isFirstPacket(header.type.Video.isFirstPacket),
      codecSpecificHeader(header.type.Video) {
  switch (header.type.Video.codec) {
    case kRTPVideoH264:
      codec = kVideoCodecH264;
      completeNALU = CompletenessFromFlags(isFirstPacket, markerBit);
      break;
    // Raw and unknown payloads leave completeNALU at its default, kNaluComplete, whatever their
    // flags say.
    case kRTPVideoI420:
      codec = kVideoCodecI420;
      break;
    case kRTPVideoVP8:
      codec = kVideoCodecVP8;
      completeNALU = CompletenessFromFlags(isFirstPacket, markerBit);
      break;
    default:
      codec = kVideoCodecUnknown;
      break;
  }
  // For other packets firstSeqNum keeps the packet's own number.
  isFUA = header.isFUA;
  // A rebuilt FU-A unit stands for every number from its start fragment's on.
  if (isFUA) firstSeqNum = header.fuaFirstSequenceNumber;
}

}  // namespace tessaromedia
