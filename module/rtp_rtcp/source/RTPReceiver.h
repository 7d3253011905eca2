#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RTPReceiverAudio.h"
#include "module/rtp_rtcp/source/RTPReceiverVideo.h"
#include "module/rtp_rtcp/source/RateCounter.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"
#include "module/rtp_rtcp/source/RtpReceiveSequence.h"
#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ModuleRtpRtcpImpl;
class RtpData;
class RtpFeedback;

// The receive half of an RTP/RTCP module: the receive payload registry, the followed stream
// (remote SSRC, payload type, CSRCs), decoder set-up on changes, delivery through the audio or
// video part, RFC 3550 receive statistics (loss, jitter, RFC 5450 offset jitter), keep-alives,
// the retransmission stream, the SSRC filter, packet time-out and dead-or-alive notices.
//
// Each packet gets one verdict from the followed stream's sequence bookkeeping
// (RtpReceiveSequence): taken (delivered, then counted), a duplicate (dropped), or away from the
// stream (held back). Held packets reach the payload's consumer only when their run is taken as the
// stream (a restart, a new source, the end of an outage, once the followed stream went silent),
// ahead of the packet that took it; the first stream after start is followed at once.
//
// Threads: packets on the socket thread, time-out, rates and statistics on the process thread,
// settings on API threads. The receive lock guards the state, the callback lock the callbacks;
// never both at once, so callbacks run without the receive lock. Lock order: receive lock, then
// the RTCP receiver's (for the round-trip time).
class RTPReceiver : public RTPReceiverAudio, public RTPReceiverVideo, public RateCounter {
 public:
  RTPReceiver(int32_t id, bool audio, RtpClock& clock, RemoteBitrateEstimator* remoteBitrate,
              ModuleRtpRtcpImpl& owner);
  ~RTPReceiver() override;

  int32_t SetDataCallback(RtpData* incomingDataCallback);
  int32_t SetFeedbackCallback(RtpFeedback* incomingMessagesCallback);

  int32_t RegisterReceivePayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                 uint8_t channels, uint32_t rate);
  int32_t DeRegisterReceivePayload(int8_t payloadType);
  int32_t ReceivePayloadType(const char payloadName[32], uint32_t frequency, uint8_t channels,
                             uint32_t rate, int8_t* payloadType) const;
  int32_t RegisterHeaderExtension(RTPExtensionType type, uint8_t id);
  int32_t DeregisterHeaderExtension(RTPExtensionType type);
  void CopyHeaderExtensionMap(RtpHeaderExtensionMap* map) const;

  // One parsed packet that arrived at `arrival`; below 0 when refused, else the payload part's
  // result.
  int32_t IncomingRTPPacket(ParsedRtpHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                            uint16_t incomingRtpPacketLength, const RtpArrival& arrival);

  int32_t SetPacketTimeout(uint32_t timeoutMS);
  void CheckPacketTimeout();
  void ReportDeadOrAlive(bool RTCPalive, uint32_t now);
  void ProcessBitrate(uint32_t now);  // with the owner's clock reading

  uint32_t RemoteSSRC() const;
  int32_t CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const;
  int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const;
  int32_t SetSSRCFilter(bool enable, uint32_t allowedSSRC);
  int32_t SSRCFilter(uint32_t& allowedSSRC) const;
  int32_t SetNACKStatus(int32_t method);
  void SetRetransmitStream(bool enable, uint32_t SSRC);
  void RetransmitStream(bool* enable, uint32_t* SSRC) const;

  // Fraction lost, cumulative lost, extended highest sequence number, jitter, max jitter and
  // offset jitter (each output may be null); a report interval ends when `reset` is set. -1
  // before any packet, or, without `reset`, before the first report.
  int32_t Statistics(uint8_t* fractionLost, uint32_t* cumulativeLost, uint32_t* extendedMax,
                     uint32_t* jitter, uint32_t* maxJitter, uint32_t* jitterTransmissionTimeOffset,
                     bool reset) const;
  int32_t Statistics(uint8_t* fractionLost, uint32_t* cumulativeLost, uint32_t* extendedMax,
                     uint32_t* jitter, uint32_t* maxJitter, uint32_t* jitterTransmissionTimeOffset,
                     int32_t* missing, bool reset) const;
  int32_t DataCounters(uint32_t* bytesReceived, uint32_t* packetsReceived) const;
  int32_t ResetDataCounters();
  RtpVideoCodecKind LastReceivedVideoCodecType() const;
  bool IsRedPayloadType(int8_t payloadType) const;

  // RTPReceiverAudio and RTPReceiverVideo
  int32_t ResetStatistics() override;
  int32_t DeliverPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                             ParsedRtpHeader* rtpHeader) override;
  uint32_t LastReceivedTimestamp() const override;
  uint16_t LastReceivedSequenceNumber() const override;
  int32_t LookupPayload(int8_t payloadType, ModuleRTPUtility::Payload& payload) const override;
  // A packet not ahead of the highest number that came later than its timestamp and the allowed
  // delay say (a resend).
  bool IsOldPacket(uint16_t sequenceNumber, uint32_t timestamp) override;
  int8_t RedPayloadType() const override;

  RTPReceiver(const RTPReceiver&) = delete;
  RTPReceiver& operator=(const RTPReceiver&) = delete;

 private:
  // A packet away from the stream, held back with its run.
  struct HeldPacket {
    uint32_t run = 0;
    ParsedRtpHeader header;
    std::vector<uint8_t> bytes;
    RtpArrival arrival;
  };
  static constexpr size_t kMaxHeldPackets = 256;

  // The part of IncomingRTPPacket after a packet is taken with `verdict`: the followed stream and
  // payload, delivery, and the counters.
  int32_t DeliverTakenPacket(ParsedRtpHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                             uint16_t incomingRtpPacketLength, const RtpArrival& arrival,
                             RtpReceiveSequence::Verdict verdict);
  // Keeps a packet of `run` back; the oldest packet of the shortest run goes when too many wait.
  void HoldPacket(uint32_t run, const ParsedRtpHeader& header, const uint8_t* packet,
                  uint16_t length, const RtpArrival& arrival);
  // The held packets of a run taken as the stream, in arrival order; the others are dropped.
  std::vector<HeldPacket> TakeHeldRun(uint32_t run);
  // Sets the video decoder up again for the followed stream's media payload (its sender restarted
  // under the same SSRC; a new SSRC does so in CheckSSRCChanged).
  void ReinitializeVideoDecoder();
  // Whether a video payload may reach the consumer: after the stream restarted, nothing does until
  // a packet of a key frame (or a parameter set, which shows nothing) opens the way; a payload held
  // back asks the sender for a key frame, once a second.
  bool PassesKeyFrameGate(const ParsedRtpHeader& header, const uint8_t* payload, uint16_t size);
  void CheckSSRCChanged(const ParsedRtpHeader* rtpHeader);
  int32_t CheckPayloadChanged(const ParsedRtpHeader* rtpHeader, int8_t firstPayloadByte,
                              bool& isRED, ModuleRTPUtility::AudioPayload& audioSpecific,
                              ModuleRTPUtility::VideoPayload& videoSpecific);
  void CheckCSRCChanged(const ParsedRtpHeader* rtpHeader);
  void UpdateReceiveStatistics(const ParsedRtpHeader* rtpHeader, uint16_t bytes, bool oldPacket,
                               const RtpArrival& arrival, RtpReceiveSequence::Verdict verdict);
  // The old-packet test's timing part for a packet behind the highest number.
  bool ArrivedLaterThanItsTimestamp(uint32_t timestamp);
  void UpdateJitter(const ParsedRtpHeader& rtpHeader, uint32_t receiveTimeRTP);
  uint32_t PayloadRate() const;

  ModuleRtpRtcpImpl& rtpRtcp_;
  const int32_t id_;
  const bool audio_;

  std::unique_ptr<CriticalSectionWrapper> criticalSectionCbs_;
  RtpFeedback* cbRtpFeedback_ = nullptr;  // Guarded by criticalSectionCbs_.
  RtpData* cbRtpData_ = nullptr;          // Guarded by criticalSectionCbs_.

  std::unique_ptr<CriticalSectionWrapper> criticalSectionRTPReceiver_;
  // Guarded by criticalSectionRTPReceiver_:
  bool receiving_ = false;  // a packet arrived since start or the last time-out
  uint32_t lastReceiveTime_ = 0;
  uint16_t lastReceivedPayloadLength_ = 0;
  int8_t lastReceivedPayloadType_ = -1;
  int8_t lastReceivedMediaPayloadType_ = -1;
  ModuleRTPUtility::AudioPayload lastReceivedAudioSpecific_{0, 1, 0};
  ModuleRTPUtility::VideoPayload lastReceivedVideoSpecific_{0, 0};
  uint32_t packetTimeOutMS_ = 0;
  int8_t redPayloadType_ = -1;
  std::map<int8_t, std::unique_ptr<ModuleRTPUtility::Payload>> payloadTypeMap_;
  RtpHeaderExtensionMap rtpHeaderExtensionMap_;
  bool followingStream_ = false;
  uint32_t SSRC_ = 0;
  // Which packets are taken, and the loss figures. Reports close its intervals.
  mutable RtpReceiveSequence sequence_;
  std::deque<HeldPacket> held_;  // in arrival order
  // A video stream restarted and no key frame of it came yet; one was asked for, when.
  bool awaitingKeyFrame_ = false;
  bool keyFrameAsked_ = false;
  uint32_t keyFrameAskedMs_ = 0;
  uint8_t numCSRCs_ = 0;
  uint32_t currentRemoteCSRC_[kRtpCsrcSize] = {};
  uint8_t numEnergy_ = 0;
  uint8_t currentRemoteEnergy_[kRtpCsrcSize] = {};
  bool useSSRCFilter_ = false;
  uint32_t SSRCFilter_ = 0;
  uint32_t jitterQ4_ = 0;
  mutable uint32_t jitterMaxQ4_ = 0;
  uint32_t jitterQ4TransmissionTimeOffset_ = 0;
  bool haveLocalTimeLastReceivedTimestamp_ = false;
  uint32_t localTimeLastReceivedTimestamp_ = 0;
  uint32_t lastReceivedTimestamp_ = 0;
  uint16_t lastReceivedSequenceNumber_ = 0;
  int32_t lastReceivedTransmissionTimeOffset_ = 0;
  uint16_t receivedPacketOH_ = 12;
  uint32_t receivedByteCount_ = 0;
  uint32_t receivedPacketCount_ = 0;
  mutable bool reportTaken_ = false;
  mutable uint8_t lastReportFractionLost_ = 0;
  mutable uint32_t lastReportCumulativeLost_ = 0;
  mutable uint32_t lastReportExtendedHighSeqNum_ = 0;
  mutable uint32_t lastReportJitter_ = 0;
  mutable uint32_t lastReportJitterTransmissionTimeOffset_ = 0;
  int32_t nackMethod_ = 0;
  bool RTX_ = false;
  uint32_t ssrcRTX_ = 0;
};

}  // namespace tessaromedia
