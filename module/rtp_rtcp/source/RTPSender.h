#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>

#include "module/interface/CodecInst.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RTPSenderAccess.h"
#include "module/rtp_rtcp/source/RateCounter.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RTPPacketHistory;
class RTPSenderAudio;
class RTPSenderVideo;
class RtpAudioFeedback;
class SSRCDatabase;
class TransmissionBucket;
class Transport;
struct RTPFragmentationHeader;
union RTPVideoTypeHeader;

// The send half of an RTP/RTCP module: the send payload registry, the stream's identity (SSRC,
// start timestamp, sequence number, CSRCs, retransmission stream), the RTP header writer, delivery
// to the Transport at once or paced, the packet history with NACK resends under a bit-rate budget,
// padding for video and keep-alive packets. An audio sender owns an audio part, a video sender a
// video part, fixed at creation.
//
// Threads: frames on the encoding threads, NACKs on the socket thread, paced sending, keep-alive
// and rates on the process thread, settings on API threads. The send lock guards the state; the
// transport lock guards the transport and each call to it; the two are never held together, and
// the history and the bucket are called with neither. Lock order: send lock, then a part's lock.
class RTPSender : public RTPSenderAccess, public RateCounter {
 public:
  // `randomSeed` seeds the generator of sequence starts and padding bytes; 0 draws a seed. The
  // first stream starts at a random sequence number too.
  RTPSender(int32_t id, bool audio, RtpClock& clock, uint64_t randomSeed = 0);
  ~RTPSender() override;

  void SetTransport(Transport* outgoingTransport);

  // Identity.
  void SetSSRC(uint32_t ssrc);
  // A new SSRC unless one was set from outside (then 0).
  uint32_t RenewSSRC();
  void SetSequenceNumber(uint16_t seq);
  void SetStartTimestamp(uint32_t timestamp, bool force);
  uint32_t StartTimestamp() const;
  // -1 for more than 15.
  int32_t SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength);
  int32_t CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const;
  void SetCSRCStatus(bool include);
  // Starting takes the start timestamp from the clock (unless forced); stopping prepares the
  // next stream: a new SSRC and a random sequence number, unless forced.
  void SetSendingStatus(bool enabled);
  void SetSendingMediaStatus(bool enabled);
  bool SendingMedia() const;
  void SetRTXSendStatus(bool enable, bool setSSRC, uint32_t SSRC);
  void RTXSendStatus(bool* enable, uint32_t* SSRC) const;

  // Payload registry.
  int32_t RegisterPayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                          uint8_t channels, uint32_t rate);
  int32_t DeRegisterSendPayload(int8_t payloadType);
  int8_t SendPayloadType() const;
  int32_t SendPayloadFrequency() const;

  // Frames and packets.
  int32_t SendOutgoingData(PayloadFrameType frameType, int8_t payloadType,
                           uint32_t captureTimeStamp, const uint8_t* payloadData,
                           uint32_t payloadSize, const RTPFragmentationHeader* fragmentation,
                           const RTPVideoTypeHeader* rtpTypeHdr = nullptr);
  void SetTargetSendBitrate(uint32_t bits);
  // -1 outside 100..1500.
  int32_t SetMaxPayloadLength(uint16_t maxPayloadLength, uint16_t packetOverHead);
  int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id);
  int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type);
  uint16_t SendExtensionsLength() const;

  // Resends and pacing.
  int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  bool StoringPackets() const;
  void OnReceivedNACK(uint16_t nackSequenceNumbersLength, const uint16_t* nackSequenceNumbers,
                      uint16_t avgRTT);
  // Bytes sent; 0 when skipped (not held, not resendable, resent within `minResendTime`, or
  // longer than `maxBytes`); -1 when the transport failed.
  int32_t ResendPacket(uint16_t packetId, uint32_t minResendTime = 0,
                       uint32_t maxBytes = UINT32_MAX);
  void ProcessSendToNetwork();
  void SetTransmissionSmoothingStatus(bool enable);
  bool TransmissionSmoothingStatus() const;

  // Keep-alive. Refuses the types media is sent with (registered, telephone-event, RED).
  int32_t EnableRTPKeepalive(int8_t unknownPayloadType, uint16_t deltaTransmitTimeMS);
  int32_t DisableRTPKeepalive();
  bool RTPKeepalive() const;
  int32_t RTPKeepaliveStatus(bool* enable, int8_t* unknownPayloadType,
                             uint16_t* deltaTransmitTimeMS) const;
  bool KeepaliveDue() const;
  int32_t SendKeepalivePacket();

  // Counters.
  uint32_t PacketsSent() const { return packetsSent_.load(); }
  uint32_t PayloadBytesSent() const { return payloadBytesSent_.load(); }
  int32_t ResetDataCounters();
  uint32_t NackOverheadBitrate() const;
  uint32_t VideoBitrate() const;
  uint32_t FecOverheadBitrate() const;
  void ProcessBitrate();
  void ProcessBitrate(uint32_t now);  // with the owner's clock reading

  // Audio part (-1 or false on a video sender).
  int32_t SetAudioFeedback(RtpAudioFeedback* messagesCallback);
  int32_t SendTelephoneEvent(uint8_t key, uint16_t time, uint8_t level);
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const;
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples);
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID);
  int32_t GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const;
  int32_t SetAudioLevel(uint8_t levelDBov);
  int32_t SetSendREDPayloadType(int8_t payloadType);
  int32_t SendREDPayloadType(int8_t& payloadType) const;

  // Video part (-1 or 0 on an audio sender).
  RtpVideoCodecKind VideoCodecType() const;
  uint32_t MaxConfiguredVideoBitrate() const;
  int32_t SendIntraRequest();
  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC);
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const;
  int32_t SetFecParameters(const FecParameters* deltaParams, const FecParameters* keyParams);
  int32_t SelectiveRetransmissions() const;
  int32_t SetSelectiveRetransmissions(uint8_t settings);

  // RTPSenderAccess
  uint32_t SSRC() const override;
  uint32_t Timestamp() const override;
  int32_t BuildRTPheader(uint8_t* dataBuffer, int8_t payloadType, bool markerBit,
                         uint32_t captureTimeStamp, bool timeStampProvided = true,
                         bool incSequenceNumber = true) override;
  uint16_t HeaderLength() const override;
  uint16_t TakeSequenceNumber() override;
  uint16_t SequenceNumber() const override;
  uint16_t MaxPayloadLength() const override;
  uint16_t MaxDataPayloadLength() const override;
  uint16_t PacketOverhead() const override;
  uint16_t SendBitrateKbit() const override;
  int32_t SendPacketToNetwork(uint8_t* dataBuffer, uint16_t payloadLength, uint16_t rtpHeaderLength,
                              StorageType storage) override;

  RTPSender(const RTPSender&) = delete;
  RTPSender& operator=(const RTPSender&) = delete;

 private:
  static constexpr int kNackByteCountSize = 60;

  int32_t CheckPayloadType(int8_t payloadType, RtpVideoCodecKind& videoType);
  uint16_t BuildRTPHeaderExtension(uint8_t* dataBuffer) const;
  uint8_t BuildTransmissionTimeOffsetExtension(uint8_t* dataBuffer) const;
  void UpdateTransmissionTimeOffset(uint8_t* rtpPacket, uint16_t rtpPacketLength,
                                    const ParsedRtpHeader& rtpHeader, int64_t timeDiffMs) const;
  int32_t SendPaddingForBitrate(int8_t payloadType, uint32_t captureTimeStamp);
  int32_t SendPaddingPackets(int8_t payloadType, uint32_t captureTimeStamp, int32_t bytes);
  int32_t SendToTransport(const uint8_t* packet, uint16_t length);
  int32_t SendResentPacket(const uint8_t* packet, uint16_t length);
  void CountSent(uint32_t bytes, uint16_t headerLength, bool countPayload);
  // The send rate the NACK budget allows (bits/s): the target, else what media measured.
  uint32_t NackBudgetRateLocked() const;
  bool NackBudgetAvailable(uint32_t now);
  void RecordNackBytes(uint32_t bytes, uint32_t now);
  uint32_t RecentNackBytesLocked(uint32_t now) const;
  bool IsMediaPayloadTypeLocked(int8_t payloadType) const;
  uint16_t RandomSequenceNumberLocked();

  const int32_t id_;
  const bool audioConfigured_;
  std::unique_ptr<RTPSenderAudio> audio_;
  std::unique_ptr<RTPSenderVideo> video_;

  std::unique_ptr<CriticalSectionWrapper> sendCritsect_;
  std::unique_ptr<CriticalSectionWrapper> transportCritsect_;
  Transport* transport_ = nullptr;  // Guarded by transportCritsect_.

  // Guarded by sendCritsect_:
  bool sendingMedia_ = true;
  // Written under the lock; read alone without it on the send path.
  std::atomic<uint16_t> maxPayloadLength_{kIpPacketSize - kDefaultPacketOverhead};
  std::atomic<uint16_t> targetSendBitrate_{0};  // kbit/s; 0 = unknown
  uint16_t packetOverHead_ = kDefaultPacketOverhead;
  int8_t payloadType_ = -1;
  std::map<int8_t, std::unique_ptr<ModuleRTPUtility::Payload>> payloadTypeMap_;
  RtpHeaderExtensionMap rtpHeaderExtensionMap_;
  int32_t transmissionTimeOffset_ = 0;
  uint32_t nackByteCountTimes_[kNackByteCountSize] = {};
  uint32_t nackByteCount_[kNackByteCountSize] = {};
  RateCounter nackBitrate_;
  std::unique_ptr<RTPPacketHistory> packetHistory_;  // locks itself
  std::unique_ptr<TransmissionBucket> sendBucket_;   // locks itself
  uint32_t timeLastSendToNetworkUpdate_ = 0;
  std::atomic<bool> transmissionSmoothing_{false};  // written under the lock; read alone
  std::atomic<uint32_t> packetsSent_{0};
  std::atomic<uint32_t> payloadBytesSent_{0};
  std::atomic<bool> keepAliveIsActive_{false};
  int8_t keepAlivePayloadType_ = -1;
  uint32_t keepAliveLastSent_ = 0;
  uint16_t keepAliveDeltaTimeSend_ = 0;
  bool startTimeStampForced_ = false;
  uint32_t startTimeStamp_ = 0;
  SSRCDatabase* ssrcDB_ = nullptr;
  bool sequenceNumberForced_ = false;
  uint16_t sequenceNumber_ = 0;
  uint16_t sequenceNumberRTX_ = 0;
  bool ssrcForced_ = false;
  uint32_t ssrc_ = 0;
  uint32_t timeStamp_ = 0;
  uint8_t CSRCs_ = 0;
  uint32_t CSRC_[kRtpCsrcSize] = {};
  std::atomic<bool> includeCSRCs_{true};
  bool RTX_ = false;
  uint32_t ssrcRTX_ = 0;
  std::mt19937 random_;
};

}  // namespace tessaromedia
