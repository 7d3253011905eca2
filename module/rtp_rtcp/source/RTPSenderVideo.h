#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CodecInst.h"
#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"
#include "module/rtp_rtcp/source/ProducerFec.h"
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

// The video part of an RTP sender: cuts each encoded frame into RTP packets by the send
// payload's kind (fixed-size fragments for "I420", the VP8 packetiser, one pre-cut payload per
// call for H.264), and with FEC on wraps every media packet in RED and sends the FEC packets an
// FEC group completes straight after its last media packet. Keeps the media and FEC bit rates,
// the FEC parameters of key and delta frames, the selective-retransmission setting and the
// RTP-path full intra request.
//
// Frames arrive on the encoding thread; settings on API threads; rates on the process thread.
// The video send lock guards the kind and every setting: a frame takes one copy of them when it
// starts, so settings changed meanwhile apply from the next frame. The FEC producer is touched
// only while sending; the send path lock keeps two senders of one module apart.
class RTPSenderVideo {
 public:
  RTPSenderVideo(int32_t id, RtpClock& clock, RTPSenderAccess& rtpSender);
  virtual ~RTPSenderVideo();

  // A record for "VP8", "I420" or "H264" (by their first letters, any case); -1 for another name.
  int32_t RegisterVideoPayload(const char payloadName[32], int8_t payloadType, uint32_t maxBitRate,
                               ModuleRTPUtility::Payload*& payload);
  void SetVideoCodecType(RtpVideoCodecKind type);
  virtual RtpVideoCodecKind VideoCodecType() const;
  void SetMaxConfiguredBitrate(uint32_t maxBitrate);
  uint32_t MaxConfiguredBitrate() const;

  // One frame (for H.264 one pre-cut payload); 0, or -1 (empty frame, a packet that could not be
  // built or sent).
  int32_t SendVideo(RtpVideoCodecKind videoType, PayloadFrameType frameType, int8_t payloadType,
                    uint32_t captureTimeStamp, const uint8_t* payloadData, uint32_t payloadSize,
                    const RTPFragmentationHeader* fragmentation,
                    const RTPVideoTypeHeader* rtpTypeHdr);
  // One media packet built in `dataBuffer` (1500 bytes): sent as it is, or in RED with the FEC
  // packets it completes. 0 when every packet went out, else -1 (or the FEC engine's failure).
  virtual int32_t SendVideoPacket(uint8_t* dataBuffer, uint16_t payloadLength,
                                  uint16_t rtpHeaderLength, StorageType storage, bool protect);
  // The 8-byte full intra request of RFC 2032, sent over the RTP path.
  int32_t SendIntraRequestPacket();

  // Switching FEC (on or off) resets both parameter records to rate 0, max frames 1.
  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC);
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const;
  // Both records are required.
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
  // The settings a frame is sent with, copied once under the lock.
  struct SendSettings {
    bool fecEnabled = false;
    int8_t payloadTypeRED = -1;
    int8_t payloadTypeFEC = -1;
    FecParameters deltaParams;
    FecParameters keyParams;
    uint8_t retransmissionSettings = 0;
  };

  SendSettings CurrentSettings() const;
  int32_t SendGenericFrame(const SendSettings& settings, int8_t payloadType,
                           uint32_t captureTimeStamp, const uint8_t* payloadData,
                           uint32_t payloadSize);
  int32_t SendVP8(const SendSettings& settings, int8_t payloadType, uint32_t captureTimeStamp,
                  const uint8_t* payloadData, uint32_t payloadSize,
                  const RTPVideoTypeHeader* rtpTypeHdr);
  int32_t SendH264Packet(const SendSettings& settings, int8_t payloadType,
                         uint32_t captureTimeStamp, const uint8_t* payloadData,
                         uint32_t payloadSize, const RTPVideoTypeHeader* rtpTypeHdr);
  // `endOfFrame`: whether the packet may close an FEC group (its marker bit, unless it is an
  // H.264 FU-A fragment that does not end its unit).
  int32_t SendVideoPacketWith(const SendSettings& settings, uint8_t* dataBuffer,
                              uint16_t payloadLength, uint16_t rtpHeaderLength,
                              StorageType storage, bool protect, bool endOfFrame);
  StorageType FecStorage(const SendSettings& settings) const;

  const int32_t id_;
  RTPSenderAccess& rtpSender_;
  std::unique_ptr<CriticalSectionWrapper> sendVideoCritsect_;
  // Guarded by sendVideoCritsect_:
  RtpVideoCodecKind videoType_ = kRtpGenericVideo;
  uint32_t maxBitrate_ = 0;
  uint8_t retransmissionSettings_ = kResendBaseLayer;
  bool fecEnabled_ = false;
  int8_t payloadTypeRED_ = -1;
  int8_t payloadTypeFEC_ = -1;
  FecParameters deltaFecParams_;
  FecParameters keyFecParams_;

  std::unique_ptr<CriticalSectionWrapper> sendPathCritsect_;
  // Guarded by sendPathCritsect_:
  ForwardErrorCorrection fec_;
  ProducerFec producerFec_;

  RateCounter fecOverheadRate_;
  RateCounter videoBitrate_;
};

}  // namespace tessaromedia
