#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/rtp_rtcp/source/RtpPayloadParser.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ReceiverFEC;
class RemoteBitrateEstimator;
struct ParsedRtpHeader;

// The video part of an RTP receiver: makes the video receive payload records ("VP8", "I420",
// "H264", "ULPFEC"), tells the remote bitrate estimator of every packet, takes RED packets
// through the receiver FEC (which hands media packets, received or rebuilt, back through
// ReceiveRecoveredPacket), parses generic, VP8 and H.264 payloads into the header record and
// hands them on through DeliverPayloadData.
//
// H.264 FU-A fragments join by sequence number into whole NAL units. A fragment that leaves its
// unit unfinished is answered 0 (it arrived, so it counts as received) and handed on without
// payload, marked FU-A, so that the coding module does not ask for it again; a whole unit is
// handed once, with the start fragment's number in fuaFirstSequenceNumber and the end fragment's
// number and marker in sequenceNumber and markerBit.
//
// Socket thread. The video lock (recursive) guards the parsing state; it is held while the
// estimator and the receiver FEC are called, and released before a direct delivery.
class RTPReceiverVideo {
 public:
  RTPReceiverVideo(int32_t id, RemoteBitrateEstimator* remoteBitrate);
  virtual ~RTPReceiverVideo();

  // A new record, or null for another name. "ULPFEC" also gives the receiver FEC its payload
  // type; until then RED packets are refused.
  ModuleRTPUtility::Payload* RegisterReceiveVideoPayload(const char payloadName[32],
                                                         int8_t payloadType, uint32_t maxRate);
  void SetPacketOverHead(uint16_t packetOverHead) { packetOverHead_.store(packetOverHead); }
  // One received packet of a video payload type (RED resolved into `isRED`); 0 or -1.
  int32_t ParseVideoCodecSpecific(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                  uint16_t payloadDataLength, RtpVideoCodecKind videoType,
                                  bool isRED, const uint8_t* incomingRtpPacket,
                                  uint16_t incomingRtpPacketSize, int64_t nowMS);
  // A media packet from the receiver FEC, received inside RED or rebuilt; 0 or -1.
  virtual int32_t ReceiveRecoveredPacket(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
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
  // Entered with the video lock held; releases it (once) on every path.
  int32_t ParseVideoCodecSpecificSwitch(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                        uint16_t payloadDataLength, RtpVideoCodecKind videoType);
  int32_t ReceiveGenericCodec(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                              uint16_t payloadDataLength);
  int32_t ReceiveVp8Codec(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                          uint16_t payloadDataLength);
  int32_t ReceiveH264Codec(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                           uint16_t payloadDataLength);
  int32_t DeliverEmpty(ParsedRtpHeader* rtpHeader);

  const int32_t id_;
  RemoteBitrateEstimator* const remoteBitrate_;  // not owned; may be null
  std::atomic<uint16_t> packetOverHead_{28};
  std::unique_ptr<CriticalSectionWrapper> criticalSectionReceiverVideo_;
  // Made with the receiver; its packet state guarded by criticalSectionReceiverVideo_.
  const std::unique_ptr<ReceiverFEC> receiveFEC_;
  H264FragmentList h264FragmentList_;
};

}  // namespace tessaromedia
