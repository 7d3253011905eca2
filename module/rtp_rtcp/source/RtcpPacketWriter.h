#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"

namespace tessaromedia {

class TMMBRSet;

// The bytes of every RTCP packet this system writes, appended to one compound buffer of
// kIpPacketSize bytes at `pos`, which each writer advances. Results: 0 written; -2 no room left
// (nothing of the packet written, except NACK entries already written); -1 the packet cannot be
// built. Stateless; any thread.
namespace RtcpPacketWriter {

constexpr int32_t kBufferSize = kIpPacketSize;
constexpr int32_t kNoRoom = -2;

// A report block to write: the source it is about and the values reported.
struct ReportBlockToWrite {
  uint32_t sourceSSRC;
  RTCPReportBlock block;  // its SSRC fields are not written
};

// Sender report: sender information, then at most 31 report blocks (further ones are left out).
int32_t SR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t ntpSeconds, uint32_t ntpFraction,
           uint32_t rtpTimestamp, uint32_t packetCount, uint32_t octetCount,
           const std::vector<ReportBlockToWrite>& blocks);
int32_t RR(uint8_t* buffer, int32_t& pos, uint32_t ssrc,
           const std::vector<ReportBlockToWrite>& blocks);
// The own CNAME chunk, then one chunk per mixed CNAME while they fit (later ones are left out).
int32_t SDES(uint8_t* buffer, int32_t& pos, uint32_t ssrc, const char* cname,
             const std::map<uint32_t, const char*>& mixedCnames);
int32_t BYE(uint8_t* buffer, int32_t& pos, uint32_t ssrc, const uint32_t* csrcs, uint8_t csrcCount);
// `length` must be a multiple of 4.
int32_t APP(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint8_t subType, uint32_t name,
            const uint8_t* data, uint16_t length);
int32_t IJ(uint8_t* buffer, int32_t& pos, uint32_t jitter);
// Entries of packet id and bitmask for an ascending list of sequence numbers (with wrap). The
// length field counts every entry written, so no number of the list is left out while it fits;
// the last entry may fill the buffer. A number that is out of order (at or before the packet id
// whose mask it would join) is left out with an error trace under `traceId` (module RTP/RTCP).
int32_t NACK(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
             const uint16_t* nackList, int32_t nackSize, int32_t traceId = -1);
int32_t TMMBR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
              uint32_t bitrateKbit, uint32_t packetOverhead);
// One entry per entry of the set with a rate.
int32_t TMMBN(uint8_t* buffer, int32_t& pos, uint32_t ssrc, const TMMBRSet& boundingSet);
int32_t PLI(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC);
int32_t SLI(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC, uint8_t pictureId);
int32_t RPSI(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC, uint8_t payloadType,
             uint64_t pictureId);
int32_t FIR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
            uint8_t sequenceNumber);
int32_t REMB(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t bitrate, const uint32_t* ssrcs,
             uint8_t ssrcCount);
int32_t XR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
           const RTCPVoIPMetricsRecord& metrics);

// bitrate = mantissa x 2^exponent with the smallest exponent whose mantissa stays within
// `maxMantissa`.
void ExponentMantissa(uint32_t bitrate, uint32_t maxMantissa, uint8_t& exponent,
                      uint32_t& mantissa);

}  // namespace RtcpPacketWriter
}  // namespace tessaromedia
