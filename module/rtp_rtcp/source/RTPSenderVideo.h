#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CodecInst.h"
#include "module/rtp_rtcp/source/RateCounter.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RTPSenderAccess;
class RtpClock;
struct RTPFragmentationHeader;
union RTPVideoTypeHeader;

// The video part of an RTP sender. Video payload types register and their settings are kept, so
// that padding, keep-alive, resends and RTCP work on video modules; packetising video frames
// (VP8, H.264, generic, RED with FEC) is not available yet: SendVideo refuses every frame.
class RTPSenderVideo {
 public:
  RTPSenderVideo(int32_t id, RtpClock& clock, RTPSenderAccess& rtpSender);
  ~RTPSenderVideo();

  // A record for "VP8", "I420" or "H264" (by their first letters, any case); -1 for another name.
  int32_t RegisterVideoPayload(const char payloadName[32], int8_t payloadType, uint32_t maxBitRate,
                               ModuleRTPUtility::Payload*& payload);
  void SetVideoCodecType(RtpVideoCodecKind type);
  RtpVideoCodecKind VideoCodecType() const;
  void SetMaxConfiguredBitrate(uint32_t maxBitrate);
  uint32_t MaxConfiguredBitrate() const;

  // -1: video frames cannot be packetised yet.
  int32_t SendVideo(RtpVideoCodecKind videoType, PayloadFrameType frameType, int8_t payloadType,
                    uint32_t captureTimeStamp, const uint8_t* payloadData, uint32_t payloadSize,
                    const RTPFragmentationHeader* fragmentation,
                    const RTPVideoTypeHeader* rtpTypeHdr);
  // The 8-byte full intra request of RFC 2032, sent over the RTP path.
  int32_t SendIntraRequestPacket();

  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC);
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const;
  int32_t SetFecParameters(const FecParameters* deltaParams, const FecParameters* keyParams);
  // The bytes forward error correction adds to a packet: 19 when on.
  uint16_t FecPacketOverhead() const;

  uint8_t SelectiveRetransmissions() const;
  int32_t SetSelectiveRetransmissions(uint8_t settings);

  uint32_t VideoBitrate() const;
  uint32_t FecOverheadBitrate() const;
  void ProcessBitrate();

  RTPSenderVideo(const RTPSenderVideo&) = delete;
  RTPSenderVideo& operator=(const RTPSenderVideo&) = delete;

 private:
  const int32_t id_;
  RTPSenderAccess& rtpSender_;
  std::unique_ptr<CriticalSectionWrapper> sendVideoCritsect_;
  // Guarded by sendVideoCritsect_:
  RtpVideoCodecKind videoType_ = kRtpGenericVideo;
  uint32_t maxBitrate_ = 0;
  uint8_t retransmissionSettings_ = 2;
  bool fecEnabled_ = false;
  int8_t payloadTypeRED_ = -1;
  int8_t payloadTypeFEC_ = -1;
  FecParameters deltaFecParams_;
  FecParameters keyFecParams_;
  RateCounter fecOverheadRate_;
  RateCounter videoBitrate_;
};

}  // namespace tessaromedia
