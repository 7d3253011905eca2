#pragma once

#include <cstdint>
#include <cstring>

#include "module/interface/RTPVideoHeader.h"

namespace tessaromedia {

constexpr int kRtpCsrcSize = 15;

// The audio part of a received header.
struct RTPAudioHeader {
  uint8_t numEnergy;  // the header parser sets it to the CSRC count
  uint8_t arrOfEnergy[kRtpCsrcSize];
  bool isCNG;       // comfort noise
  uint8_t channel;  // 2 marks a two-channel payload
};

union RTPTypeHeader {
  RTPAudioHeader Audio;
  RTPVideoHeader Video;
};

// The parsed RTP header of one received packet: filled by the header parser, completed by the RTP
// receiver and handed with the payload to the voice and video receivers, which may copy it whole.
// A new record is all zeros; Clear makes it so again.
struct ParsedRtpHeader {
  ParsedRtpHeader() { Clear(); }
  void Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  bool markerBit;
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t ssrc;
  uint8_t numCSRCs;
  uint32_t arrOfCSRCs[kRtpCsrcSize];
  uint8_t paddingLength;           // the packet's last byte when the P bit is set
  uint16_t headerLength;           // fixed header, CSRCs and the whole extension block
  int32_t frameType;               // a PayloadFrameType (module/interface/CodecInst.h)
  RTPTypeHeader type;              // audio or video part, by the payload's kind
  int32_t transmissionTimeOffset;  // 0 without the extension element
  bool isFUA;                      // a NAL unit rebuilt from FU-A fragments, or one of them
  // The first sequence number whose packet this record's payload came from. A NAL unit rebuilt
  // from FU-A fragments spans fuaFirstSequenceNumber (its start fragment) to sequenceNumber (its
  // end fragment, whose marker bit the record carries): every number of that span arrived, so a
  // receiver counts them all as present. Every other packet has it equal to sequenceNumber. A
  // fragment kept before its unit is whole is handed on without payload, with isFUA set and
  // fuaFirstSequenceNumber equal to its own number, so that its number is known to have arrived.
  uint16_t fuaFirstSequenceNumber;
};

}  // namespace tessaromedia
