/*
 * Decodes a received packet's RTP header from a bounded byte range, checking the remaining length
 * before each group of reads. Parse takes the 12 fixed bytes, then the CSRC list, then the
 * optional extension block, and counts each part in headerLength. For the 0xBEDE profile it hands
 * the block's body to ParseOneByteExtensionHeader, which resolves ids through the caller's map and
 * fills in the transmission time offset. The parser holds nothing but the two range pointers, so
 * its public calls do not depend on each other's order.
 */
#include "module/rtp_rtcp/source/RtpHeaderParser.h"

#include <cstddef>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr std::ptrdiff_t kFixedHeaderLength = 12;
constexpr std::ptrdiff_t kExtensionHeaderLength = 4;
constexpr uint8_t kRtpVersion = 2;
constexpr uint16_t kOneByteExtensionProfile = 0xBEDE;
constexpr uint8_t kElementIdTerminating = 15;
// The four-bit field holds the data byte count less one, so 2 stands for three bytes.
constexpr uint8_t kTransmissionTimeOffsetLen = 2;  // "len" field: three data bytes

constexpr uint8_t kRtcpFullIntraRequest = 192;
constexpr uint8_t kRtcpExtendedJitterReport = 195;
constexpr uint8_t kRtcpFirstType = 200;  // sender report
constexpr uint8_t kRtcpLastType = 207;   // extended report

}  // namespace

RtpHeaderParser::RtpHeaderParser(const uint8_t* rtpData, uint32_t rtpDataLength)
    : ptrRTPDataBegin_(rtpData),
      ptrRTPDataEnd_(rtpData != nullptr ? rtpData + rtpDataLength : nullptr) {}

bool RtpHeaderParser::IsRtcp() const {
  // A null packet has equal begin and end pointers, so it leaves here along with packets too short
  // to have a second byte.
  if (ptrRTPDataEnd_ - ptrRTPDataBegin_ < 2) return false;
  const uint8_t packetType = ptrRTPDataBegin_[1];
  return packetType == kRtcpFullIntraRequest || packetType == kRtcpExtendedJitterReport ||
         (packetType >= kRtcpFirstType && packetType <= kRtcpLastType);
}

bool RtpHeaderParser::Parse(ParsedRtpHeader& parsedPacket,
                            const RtpHeaderExtensionMap* ptrExtensionMap) const {
  const std::ptrdiff_t length = ptrRTPDataEnd_ - ptrRTPDataBegin_;
  if (length < kFixedHeaderLength) return false;
  const uint8_t* ptr = ptrRTPDataBegin_;
  const uint8_t V = ptr[0] >> 6;
  const bool P = (ptr[0] & 0x20) != 0;
  const bool X = (ptr[0] & 0x10) != 0;
  const uint8_t CC = ptr[0] & 0x0F;
  if (V != kRtpVersion) return false;
  const std::ptrdiff_t csrcOctets = 4 * CC;
  // The CSRC loop below reads without further tests, so the whole list has to fit first: 15
  // entries need 12 + 60 = 72 bytes.
  if (length < kFixedHeaderLength + csrcOctets) return false;

  parsedPacket.markerBit = (ptr[1] & 0x80) != 0;
  parsedPacket.payloadType = ptr[1] & 0x7F;
  parsedPacket.sequenceNumber = ModuleRTPUtility::ReadUInt16BigEndian(ptr + 2);
  parsedPacket.fuaFirstSequenceNumber = parsedPacket.sequenceNumber;
  parsedPacket.timestamp = ModuleRTPUtility::ReadUInt32BigEndian(ptr + 4);
  parsedPacket.ssrc = ModuleRTPUtility::ReadUInt32BigEndian(ptr + 8);
  parsedPacket.numCSRCs = CC;
  parsedPacket.paddingLength = P ? ptrRTPDataEnd_[-1] : 0;
  ptr += kFixedHeaderLength;
  for (uint8_t i = 0; i < CC; ++i, ptr += 4) {
    parsedPacket.arrOfCSRCs[i] = ModuleRTPUtility::ReadUInt32BigEndian(ptr);
  }
  parsedPacket.type.Audio.numEnergy = CC;
  parsedPacket.headerLength = static_cast<uint16_t>(kFixedHeaderLength + csrcOctets);
  // Set before the early return, so a reused record does not keep the offset of an earlier packet.
  parsedPacket.transmissionTimeOffset = 0;
  if (!X) return true;

  const std::ptrdiff_t remain = ptrRTPDataEnd_ - ptr;
  if (remain < kExtensionHeaderLength) return false;
  parsedPacket.headerLength += kExtensionHeaderLength;
  const uint16_t definedByProfile = ModuleRTPUtility::ReadUInt16BigEndian(ptr);
  // The length word counts 32-bit words without the block's own header, so 2 means eight bytes of
  // elements.
  const std::ptrdiff_t XLen = 4 * ModuleRTPUtility::ReadUInt16BigEndian(ptr + 2);
  ptr += kExtensionHeaderLength;
  // remain was taken before ptr moved past the block header, so those four bytes are counted on
  // both sides: eight body bytes need a remain of at least 12.
  if (remain < XLen + kExtensionHeaderLength) return false;
  if (definedByProfile == kOneByteExtensionProfile) {
    ParseOneByteExtensionHeader(parsedPacket, ptrExtensionMap, ptr + XLen, ptr);
  }
  // The whole block is added whatever the profile and wherever element reading stopped, so the
  // header length does not depend on the elements.
  parsedPacket.headerLength = static_cast<uint16_t>(parsedPacket.headerLength + XLen);
  return true;
}

void RtpHeaderParser::ParseOneByteExtensionHeader(ParsedRtpHeader& parsedPacket,
                                                  const RtpHeaderExtensionMap* ptrExtensionMap,
                                                  const uint8_t* ptrRTPDataExtensionEnd,
                                                  const uint8_t* ptr) const {
  if (ptrExtensionMap == nullptr) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, -1, "No extension map.");
    return;
  }
  while (ptrRTPDataExtensionEnd - ptr > 0) {
    const uint8_t id = *ptr >> 4;
    const uint8_t len = *ptr & 0x0F;
    ++ptr;
    if (id == kElementIdTerminating) {
      Trace::Add(kLevelWarning, kModuleRtpRtcp, -1, "Ext id: 15 encountered, parsing terminated.");
      return;
    }
    RTPExtensionType type = kRtpExtensionNone;
    if (ptrExtensionMap->GetType(id, &type) != 0) {
      Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "Failed to find extension id: %d", id);
      return;
    }
    // Every element read must end inside the extension.
    if (ptrRTPDataExtensionEnd - ptr < len + 1) {
      Trace::Add(kLevelWarning, kModuleRtpRtcp, -1, "Extension id: %d runs past the extension", id);
      return;
    }
    switch (type) {
      case kRtpExtensionTransmissionTimeOffset:
        if (len != kTransmissionTimeOffsetLen) {
          Trace::Add(kLevelWarning, kModuleRtpRtcp, -1,
                     "Incorrect transmission time offset len: %d", len);
          return;
        }
        parsedPacket.transmissionTimeOffset =
            static_cast<int32_t>(ModuleRTPUtility::ReadUInt24BigEndian(ptr));
        break;
      case kRtpExtensionAudioLevel:
        break;  // the level is not kept
      default:
        Trace::Add(kLevelWarning, kModuleRtpRtcp, -1, "Extension type not implemented.");
        return;
    }
    // Moves past the len + 1 data bytes, which the bounds test above showed to lie within the
    // extension.
    ptr += len + 1;
    while (ptrRTPDataExtensionEnd - ptr > 0 && *ptr == 0) ++ptr;  // padding between elements
  }
}

}  // namespace tessaromedia
