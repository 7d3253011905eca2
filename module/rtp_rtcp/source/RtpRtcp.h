#pragma once

#include <cstdint>
#include <vector>

#include "module/interface/CodecInst.h"
#include "module/interface/module.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"

namespace tessaromedia {

class ModuleRtpRtcpImpl;
class RemoteBitrateEstimator;
class RtpClock;
class Transport;
struct RTPFragmentationHeader;
struct RTPVideoHeader;
struct VideoCodec;

// The RTP/RTCP module of one voice or video channel, the only way the engines reach RTP and
// RTCP: it turns encoded frames into RTP packets and received packets into payloads with
// statistics, runs RTCP (reports, round trip, BYE, NACK, feedback) and resends what the peer
// lost. A Module: a process thread calls Process about every 5 ms.
//
// Results are 0 or -1 unless said otherwise; nothing throws. Threads: settings and queries from
// API threads, IncomingPacket on the socket thread (where the receive callbacks run),
// SendOutgoingData on the encoding threads, Process on the process thread (time-out,
// dead-or-alive and keep-alive work). The Transport is called on the thread that produced the
// packet and must not call back into the module's sender; callbacks may call the module.
class RtpRtcp : public Module {
 public:
  struct Configuration {
    int32_t id = -1;
    bool audio = false;
    RtpClock* clock = nullptr;  // null: the system clock
    ModuleRtpRtcpImpl* defaultModule = nullptr;
    RtpData* incomingData = nullptr;
    RtpFeedback* incomingMessages = nullptr;
    Transport* outgoingTransport = nullptr;
    RtcpFeedback* rtcpFeedback = nullptr;
    RtcpIntraFrameObserver* intraFrameCallback = nullptr;
    RtcpBandwidthObserver* bandwidthCallback = nullptr;
    RtpAudioFeedback* audioMessages = nullptr;
    RemoteBitrateEstimator* remoteBitrateEstimator = nullptr;
    // Seeds the generators of sequence starts, padding bytes and report intervals; 0 draws one.
    uint64_t randomSeed = 0;
  };

  // A new module; the caller owns it and deletes it through this interface. None of the
  // configuration's pointers is owned, except the system clock made when it names none.
  static RtpRtcp* CreateRtpRtcp(const Configuration& configuration);

  // Receive side.
  virtual int32_t SetPacketTimeout(uint32_t RTPtimeoutMS, uint32_t RTCPtimeoutMS) = 0;
  virtual int32_t SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds) = 0;
  virtual int32_t PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds) = 0;
  virtual int32_t RegisterReceivePayload(const CodecInst& voiceCodec) = 0;
  virtual int32_t RegisterReceivePayload(const VideoCodec& videoCodec) = 0;
  virtual int32_t ReceivePayloadType(const CodecInst& voiceCodec, int8_t* plType) = 0;
  virtual int32_t ReceivePayloadType(const VideoCodec& videoCodec, int8_t* plType) = 0;
  virtual int32_t DeRegisterReceivePayload(int8_t payloadType) = 0;
  virtual int32_t RegisterReceiveRtpHeaderExtension(RTPExtensionType type, uint8_t id) = 0;
  virtual int32_t DeregisterReceiveRtpHeaderExtension(RTPExtensionType type) = 0;
  virtual uint32_t RemoteTimestamp() const = 0;
  virtual int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const = 0;
  virtual uint32_t RemoteSSRC() const = 0;
  virtual int32_t RemoteCSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const = 0;
  virtual int32_t SSRCFilter(uint32_t& allowedSSRC) const = 0;
  virtual int32_t SetSSRCFilter(bool enable, uint32_t allowedSSRC) = 0;
  virtual int32_t SetRTXReceiveStatus(bool enable, uint32_t SSRC) = 0;
  virtual int32_t RTXReceiveStatus(bool* enable, uint32_t* SSRC) const = 0;
  // -1 for a packet that is not valid RTP or RTCP, or that is refused.
  virtual int32_t IncomingPacket(const uint8_t* incomingPacket, uint16_t packetLength) = 0;

  // Transport, lengths, keep-alive, send payloads.
  virtual int32_t SetMaxTransferUnit(uint16_t size) = 0;
  virtual int32_t SetTransportOverhead(bool TCP, bool IPV6, uint8_t authenticationOverhead = 0) = 0;
  virtual uint16_t MaxPayloadLength() const = 0;
  virtual uint16_t MaxDataPayloadLength() const = 0;
  // Header-only packets of a type media is never sent with, every `deltaTransmitTimeMS`
  // (1000-60000) without media.
  virtual int32_t SetRTPKeepaliveStatus(bool enable, int8_t unknownPayloadType,
                                        uint16_t deltaTransmitTimeMS) = 0;
  virtual int32_t RTPKeepaliveStatus(bool* enable, int8_t* unknownPayloadType,
                                     uint16_t* deltaTransmitTimeMS) const = 0;
  virtual bool RTPKeepalive() const = 0;
  virtual int32_t RegisterSendPayload(const CodecInst& voiceCodec) = 0;
  virtual int32_t RegisterSendPayload(const VideoCodec& videoCodec) = 0;
  virtual int32_t DeRegisterSendPayload(int8_t payloadType) = 0;
  virtual int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) = 0;
  virtual int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type) = 0;
  virtual void SetTransmissionSmoothingStatus(bool enable) = 0;
  virtual bool TransmissionSmoothingStatus() const = 0;

  // Send identity, sending and media.
  virtual uint32_t StartTimestamp() const = 0;
  virtual int32_t SetStartTimestamp(uint32_t timestamp) = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual int32_t SetSequenceNumber(uint16_t seq) = 0;
  virtual uint32_t SSRC() const = 0;
  virtual int32_t SetSSRC(uint32_t ssrc) = 0;
  virtual int32_t CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const = 0;
  virtual int32_t SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength) = 0;
  virtual int32_t SetCSRCStatus(bool include) = 0;
  virtual int32_t SetRTXSendStatus(bool enable, bool setSSRC, uint32_t SSRC) = 0;
  virtual int32_t RTXSendStatus(bool* enable, uint32_t* SSRC) const = 0;
  // Starting and stopping RTP and RTCP; stopping sends an RTCP BYE.
  virtual int32_t SetSendingStatus(bool sending) = 0;
  virtual bool Sending() const = 0;
  virtual int32_t SetSendingMediaStatus(bool sending) = 0;
  virtual bool SendingMedia() const = 0;
  virtual void BitrateSent(uint32_t* totalRate, uint32_t* videoRate, uint32_t* fecRate,
                           uint32_t* nackRate) const = 0;
  virtual int32_t EstimatedReceiveBandwidth(uint32_t* availableBandwidth) const = 0;
  virtual int32_t SendOutgoingData(PayloadFrameType frameType, int8_t payloadType,
                                   uint32_t timeStamp, const uint8_t* payloadData,
                                   uint32_t payloadSize,
                                   const RTPFragmentationHeader* fragmentation = nullptr,
                                   const RTPVideoHeader* rtpVideoHdr = nullptr) = 0;

  // RTCP.
  virtual RTCPMethod RTCP() const = 0;
  virtual int32_t SetRTCPStatus(RTCPMethod method) = 0;
  virtual int32_t SetCNAME(const char cName[kRtcpCnameSize]) = 0;
  virtual int32_t CNAME(char cName[kRtcpCnameSize]) = 0;
  virtual int32_t RemoteCNAME(uint32_t remoteSSRC, char cName[kRtcpCnameSize]) const = 0;
  virtual int32_t RemoteNTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac,
                            uint32_t* RTCPArrivalTimeSecs, uint32_t* RTCPArrivalTimeFrac) const = 0;
  virtual int32_t AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]) = 0;
  virtual int32_t RemoveMixedCNAME(uint32_t SSRC) = 0;
  virtual int32_t RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
                      uint16_t* maxRTT) const = 0;
  virtual int32_t ResetRTT(uint32_t remoteSSRC) = 0;
  virtual int32_t SendRTCP(uint32_t rtcpPacketTypeFlags = kRtcpFlagReport) = 0;
  virtual int32_t SendRTCPReferencePictureSelection(uint64_t pictureID) = 0;
  virtual int32_t SendRTCPSliceLossIndication(uint8_t pictureID) = 0;
  virtual int32_t ResetStatisticsRTP() = 0;
  virtual int32_t StatisticsRTP(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                uint32_t* extendedMax, uint32_t* jitter,
                                uint32_t* maxJitter = nullptr) const = 0;
  virtual int32_t ResetReceiveDataCountersRTP() = 0;
  virtual int32_t ResetSendDataCountersRTP() = 0;
  virtual int32_t DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent,
                                  uint32_t* bytesReceived, uint32_t* packetsReceived) const = 0;
  // The last SR received from the followed peer; -1 before one.
  virtual int32_t RemoteRTCPStat(RTCPSenderInfo* senderInfo) = 0;
  virtual int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receiveBlocks) const = 0;
  virtual int32_t AddRTCPReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock) = 0;
  virtual int32_t RemoveRTCPReportBlock(uint32_t SSRC) = 0;
  virtual int32_t SetRTCPApplicationSpecificData(uint8_t subType, uint32_t name,
                                                 const uint8_t* data, uint16_t length) = 0;
  virtual int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetricsRecord* VoIPMetric) = 0;
  virtual bool REMB() const = 0;
  virtual int32_t SetREMBStatus(bool enable) = 0;
  virtual int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) = 0;
  virtual bool IJ() const = 0;
  virtual int32_t SetIJStatus(bool enable) = 0;
  virtual bool TMMBR() const = 0;
  virtual int32_t SetTMMBRStatus(bool enable) = 0;

  // NACK, audio, video protection, key frames.
  virtual NACKMethod NACK() const = 0;
  virtual int32_t SetNACKStatus(NACKMethod method) = 0;
  virtual int32_t SelectiveRetransmissions() const = 0;
  virtual int32_t SetSelectiveRetransmissions(uint8_t settings) = 0;
  // An RTCP NACK for 1-256 sequence numbers, at most once per round trip for the same list end;
  // more than 256 ask for a key frame instead (-1).
  virtual int32_t SendNACK(const uint16_t* nackList, uint16_t size) = 0;
  // As SendNACK, but each list goes as given: its caller asks for a number again only once its
  // own retry interval passed (a video jitter buffer), and a second pace here would drop asks the
  // caller counted as made.
  virtual int32_t SendPacedNACK(const uint16_t* nackList, uint16_t size) = 0;
  virtual int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore = 200) = 0;
  virtual int32_t SetAudioPacketSize(uint16_t packetSizeSamples) = 0;
  virtual int32_t SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                          bool detectEndOfTone = false) = 0;
  virtual bool TelephoneEvent() const = 0;
  virtual bool TelephoneEventForwardToDecoder() const = 0;
  virtual bool SendTelephoneEventActive(int8_t& telephoneEvent) const = 0;
  virtual int32_t SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) = 0;
  virtual int32_t SetSendREDPayloadType(int8_t payloadType) = 0;
  virtual int32_t SendREDPayloadType(int8_t& payloadType) const = 0;
  virtual int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) = 0;
  virtual int32_t GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const = 0;
  virtual int32_t SetAudioLevel(uint8_t level_dBov) = 0;
  virtual int32_t SetCameraDelay(int32_t delayMS) = 0;
  virtual void SetTargetSendBitrate(uint32_t bitrate) = 0;
  virtual int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED,
                                      uint8_t payloadTypeFEC) = 0;
  virtual int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED,
                                   uint8_t& payloadTypeFEC) = 0;
  virtual int32_t SetFecParameters(const FecParameters* deltaParams,
                                   const FecParameters* keyParams) = 0;
  virtual int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method) = 0;
  virtual int32_t RequestKeyFrame() = 0;
};

}  // namespace tessaromedia
