#pragma once

#include <atomic>
#include <cstdint>

#include "module/rtp_rtcp/source/RtpUtility.h"
#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {

class RemoteBitrateEstimator;
struct ParsedRtpHeader;

// The video part of an RTP receiver. Video receive types register ("VP8", "I420", "H264",
// "ULPFEC"), so that a video module follows its stream, answers keep-alives, NACKs and RTCP;
// parsing video payloads (VP8, H.264, RED with FEC) is not available yet: every video payload is
// refused. Socket thread.
class RTPReceiverVideo {
 public:
  RTPReceiverVideo(int32_t id, RemoteBitrateEstimator* remoteBitrate);
  virtual ~RTPReceiverVideo();

  // A new record, or null for another name.
  ModuleRTPUtility::Payload* RegisterReceiveVideoPayload(const char payloadName[32],
                                                         int8_t payloadType, uint32_t maxRate);
  void SetPacketOverHead(uint16_t packetOverHead) { packetOverHead_.store(packetOverHead); }
  // -1: video payloads cannot be parsed yet.
  int32_t ParseVideoCodecSpecific(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                  uint16_t payloadDataLength, RtpVideoCodecKind videoType,
                                  bool isRED, const uint8_t* incomingRtpPacket,
                                  uint16_t incomingRtpPacketSize, int64_t nowMS);
  // Packets rebuilt by forward error correction; -1 as above.
  int32_t ReceiveRecoveredPacket(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                 uint16_t payloadDataLength);

 protected:
  virtual int32_t DeliverPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                     ParsedRtpHeader* rtpHeader) = 0;
  virtual uint32_t LastReceivedTimestamp() const = 0;
  virtual uint16_t LastReceivedSequenceNumber() const = 0;
  virtual int32_t LookupPayload(int8_t payloadType, ModuleRTPUtility::Payload& payload) const = 0;
  virtual bool IsOldPacket(uint16_t sequenceNumber, uint32_t timestamp) = 0;
  virtual int8_t RedPayloadType() const = 0;

 private:
  const int32_t id_;
  RemoteBitrateEstimator* const remoteBitrate_;  // not owned; may be null
  std::atomic<uint16_t> packetOverHead_{28};
  std::atomic<uint32_t> droppedPackets_{0};
};

}  // namespace tessaromedia
