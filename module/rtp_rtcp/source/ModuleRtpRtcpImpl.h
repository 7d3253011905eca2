/*
 * Declares the concrete class behind the RtpRtcp interface, which joins four separately owned
 * parts into one RTP/RTCP session endpoint. Received packets enter through IncomingPacket, frames
 * to send enter through SendOutgoingData, and a process thread pairs TimeUntilNextProcess with
 * Process for the timed work. The parts hold no complete picture on their own, so they come back
 * to this class for counters, codec kinds, report statistics and SSRC changes. Modules can also be
 * linked: a default module keeps raw pointers to its children, which ties their lifetimes to the
 * register and deregister calls.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {

// Forward declarations are enough here because the header uses these types only through pointers
// and unique_ptr. The constructor and destructor must therefore be defined where the owned types
// are complete, since unique_ptr cannot delete an incomplete type.
class CriticalSectionWrapper;
class RTCPReceiver;
class RTCPSender;
class RTPReceiver;
class RTPSender;
class TMMBRSet;

// The RTP/RTCP module: four parts (RTP sender, RTP receiver, RTCP sender, RTCP receiver), each
// guarding itself, routed to by the interface; this class decides the cadence of the periodic
// work, tells RTP from RTCP, handles SSRC collisions, NACK timing and key-frame requests, and, as
// a default module, spreads operations over its child modules (simulcast).
//
// Its own state (process times, dead-or-alive, NACK bookkeeping, overhead, codec copy, collision
// flag) is guarded by the state lock, taken alone. The child list is guarded by the module-pointers
// lock and the feedback lock, taken in that order; a default module holds the first while calling
// its children, which never call back into it.
class ModuleRtpRtcpImpl : public RtpRtcp {
 public:
  // Has to give a value to the three process times as well as to the const and reference members,
  // because none of them has a default initializer below.
  explicit ModuleRtpRtcpImpl(const Configuration& configuration);
  // Must stay out of line, as a body generated in the header would need the full definitions of
  // the owned parts. The override also shows that the base destructor is virtual, so deleting
  // through an RtpRtcp pointer runs this one.
  ~ModuleRtpRtcpImpl() override;

  // Module
  int32_t TimeUntilNextProcess() override;
  // Runs on the process thread, which alone may touch the bitrate and packet-timeout process
  // times. Calling it from a second thread at the same time would be a data race on those plain
  // fields.
  int32_t Process() override;

  // RtpRtcp: receive side
  int32_t SetPacketTimeout(uint32_t RTPtimeoutMS, uint32_t RTCPtimeoutMS) override;
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds) override;
  int32_t PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds) override;
  int32_t RegisterReceivePayload(const CodecInst& voiceCodec) override;
  int32_t RegisterReceivePayload(const VideoCodec& videoCodec) override;
  int32_t ReceivePayloadType(const CodecInst& voiceCodec, int8_t* plType) override;
  int32_t ReceivePayloadType(const VideoCodec& videoCodec, int8_t* plType) override;
  int32_t DeRegisterReceivePayload(int8_t payloadType) override;
  int32_t RegisterReceiveRtpHeaderExtension(RTPExtensionType type, uint8_t id) override;
  int32_t DeregisterReceiveRtpHeaderExtension(RTPExtensionType type) override;
  uint32_t RemoteTimestamp() const override;
  int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const override;
  uint32_t RemoteSSRC() const override;
  // The array bound is not enforced by the language: the parameter is a plain pointer, so the
  // caller must provide room for kRtpCsrcSize entries whatever the number of sources in use.
  int32_t RemoteCSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const override;
  int32_t SSRCFilter(uint32_t& allowedSSRC) const override;
  int32_t SetSSRCFilter(bool enable, uint32_t allowedSSRC) override;
  int32_t SetRTXReceiveStatus(bool enable, uint32_t SSRC) override;
  int32_t RTXReceiveStatus(bool* enable, uint32_t* SSRC) const override;
  int32_t IncomingPacket(const uint8_t* incomingPacket, uint16_t packetLength) override;

  // RtpRtcp: transport, lengths, keep-alive, send payloads
  int32_t SetMaxTransferUnit(uint16_t size) override;
  int32_t SetTransportOverhead(bool TCP, bool IPV6, uint8_t authenticationOverhead) override;
  uint16_t MaxPayloadLength() const override;
  uint16_t MaxDataPayloadLength() const override;
  int32_t SetRTPKeepaliveStatus(bool enable, int8_t unknownPayloadType,
                                uint16_t deltaTransmitTimeMS) override;
  int32_t RTPKeepaliveStatus(bool* enable, int8_t* unknownPayloadType,
                             uint16_t* deltaTransmitTimeMS) const override;
  bool RTPKeepalive() const override;
  int32_t RegisterSendPayload(const CodecInst& voiceCodec) override;
  int32_t RegisterSendPayload(const VideoCodec& videoCodec) override;
  int32_t DeRegisterSendPayload(int8_t payloadType) override;
  int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) override;
  int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type) override;
  void SetTransmissionSmoothingStatus(bool enable) override;
  bool TransmissionSmoothingStatus() const override;

  // RtpRtcp: send identity, sending and media
  uint32_t StartTimestamp() const override;
  int32_t SetStartTimestamp(uint32_t timestamp) override;
  uint16_t SequenceNumber() const override;
  int32_t SetSequenceNumber(uint16_t seq) override;
  uint32_t SSRC() const override;
  int32_t SetSSRC(uint32_t ssrc) override;
  int32_t CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const override;
  // Here arrLength carries the number of entries, since the bound in the parameter type is dropped
  // by the compiler and tells the callee nothing.
  int32_t SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength) override;
  int32_t SetCSRCStatus(bool include) override;
  int32_t SetRTXSendStatus(bool enable, bool setSSRC, uint32_t SSRC) override;
  int32_t RTXSendStatus(bool* enable, uint32_t* SSRC) const override;
  int32_t SetSendingStatus(bool sending) override;
  bool Sending() const override;
  int32_t SetSendingMediaStatus(bool sending) override;
  bool SendingMedia() const override;
  void BitrateSent(uint32_t* totalRate, uint32_t* videoRate, uint32_t* fecRate,
                   uint32_t* nackRate) const override;
  int32_t EstimatedReceiveBandwidth(uint32_t* availableBandwidth) const override;
  int32_t SendOutgoingData(PayloadFrameType frameType, int8_t payloadType, uint32_t timeStamp,
                           const uint8_t* payloadData, uint32_t payloadSize,
                           const RTPFragmentationHeader* fragmentation,
                           const RTPVideoHeader* rtpVideoHdr) override;

  // RtpRtcp: RTCP
  RTCPMethod RTCP() const override;
  int32_t SetRTCPStatus(RTCPMethod method) override;
  int32_t SetCNAME(const char cName[kRtcpCnameSize]) override;
  // As with the CSRC arrays, the size is only a convention between caller and callee, so the
  // buffer must really hold kRtcpCnameSize characters.
  int32_t CNAME(char cName[kRtcpCnameSize]) override;
  int32_t RemoteCNAME(uint32_t remoteSSRC, char cName[kRtcpCnameSize]) const override;
  int32_t RemoteNTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac,
                    uint32_t* RTCPArrivalTimeSecs, uint32_t* RTCPArrivalTimeFrac) const override;
  int32_t AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]) override;
  int32_t RemoveMixedCNAME(uint32_t SSRC) override;
  int32_t RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
              uint16_t* maxRTT) const override;
  int32_t ResetRTT(uint32_t remoteSSRC) override;
  int32_t SendRTCP(uint32_t rtcpPacketTypeFlags) override;
  int32_t SendRTCPReferencePictureSelection(uint64_t pictureID) override;
  int32_t SendRTCPSliceLossIndication(uint8_t pictureID) override;
  int32_t ResetStatisticsRTP() override;
  int32_t StatisticsRTP(uint8_t* fractionLost, uint32_t* cumulativeLost, uint32_t* extendedMax,
                        uint32_t* jitter, uint32_t* maxJitter) const override;
  int32_t ResetReceiveDataCountersRTP() override;
  int32_t ResetSendDataCountersRTP() override;
  int32_t DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent, uint32_t* bytesReceived,
                          uint32_t* packetsReceived) const override;
  // The two overloads differ only in pointer type, so a bare nullptr argument is ambiguous and
  // does not compile.
  int32_t RemoteRTCPStat(RTCPSenderInfo* senderInfo) override;
  int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receiveBlocks) const override;
  int32_t AddRTCPReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock) override;
  int32_t RemoveRTCPReportBlock(uint32_t SSRC) override;
  int32_t SetRTCPApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                         uint16_t length) override;
  int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetricsRecord* VoIPMetric) override;
  bool REMB() const override;
  int32_t SetREMBStatus(bool enable) override;
  int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) override;
  bool IJ() const override;
  int32_t SetIJStatus(bool enable) override;
  bool TMMBR() const override;
  int32_t SetTMMBRStatus(bool enable) override;

  // RtpRtcp: NACK, audio, video protection, key frames
  NACKMethod NACK() const override;
  int32_t SetNACKStatus(NACKMethod method) override;
  int32_t SelectiveRetransmissions() const override;
  int32_t SetSelectiveRetransmissions(uint8_t settings) override;
  int32_t SendNACK(const uint16_t* nackList, uint16_t size) override;
  // Goes through SendNackList with paceRepeats false, so despite its name the module's own spacing
  // of repeated requests is not applied to this list.
  int32_t SendPacedNACK(const uint16_t* nackList, uint16_t size) override;
  int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore) override;
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples) override;
  int32_t SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                  bool detectEndOfTone) override;
  bool TelephoneEvent() const override;
  bool TelephoneEventForwardToDecoder() const override;
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const override;
  int32_t SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) override;
  int32_t SetSendREDPayloadType(int8_t payloadType) override;
  int32_t SendREDPayloadType(int8_t& payloadType) const override;
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) override;
  int32_t GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const override;
  int32_t SetAudioLevel(uint8_t level_dBov) override;
  int32_t SetCameraDelay(int32_t delayMS) override;
  void SetTargetSendBitrate(uint32_t bitrate) override;
  // Payload types are unsigned here but int8_t in the register and send methods. A negative marker
  // does not survive the conversion: -1 becomes 255, which lies outside RTP's 7-bit range of 0 to
  // 127.
  int32_t SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC) override;
  int32_t GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) override;
  int32_t SetFecParameters(const FecParameters* deltaParams,
                           const FecParameters* keyParams) override;
  int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method) override;
  int32_t RequestKeyFrame() override;

  // Called by the module's own parts.
  int8_t SendPayloadType() const;
  uint32_t PacketCountSent() const;
  int32_t CurrentSendFrequencyHz() const;
  uint32_t ByteCountSent() const;
  // RTCP report blocks express the fraction lost in 256ths, which is why one byte suffices: 64
  // means a quarter of the packets.
  int32_t ReportBlockStatistics(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                uint32_t* extendedMax, uint32_t* jitter,
                                uint32_t* jitterTransmissionTimeOffset);
  RtpVideoCodecKind ReceivedVideoCodec() const;
  RtpVideoCodecKind SendVideoCodec() const;
  // See RTCPReceiver::LastReceivedSR.
  bool LastReceivedSR(uint32_t& arrivalMs, uint32_t& remoteSR) const;
  int32_t BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec);
  void SetRemoteSSRC(uint32_t SSRC);
  uint32_t SendTimeOfSendReport(uint32_t sendReport);

  // Used by other modules and by the parts.
  void RegisterChildModule(ModuleRtpRtcpImpl* module);
  // The child list holds raw pointers, so a child has to be removed before it is destroyed;
  // otherwise the default module would call through a dangling pointer on its next walk.
  void DeRegisterChildModule(ModuleRtpRtcpImpl* module);
  int32_t SetTMMBN(const TMMBRSet* boundingSet);
  // The length comes before the list, the reverse of SendNACK, so take care when forwarding
  // arguments from one to the other.
  void OnReceivedNACK(uint16_t nackSequenceNumbersLength, const uint16_t* nackSequenceNumbers);
  int32_t OnRequestSendReport();

  // The object must keep its address because a default module stores raw pointers to its children.
  // Deleting the copy operations also keeps the compiler from generating move operations.
  ModuleRtpRtcpImpl(const ModuleRtpRtcpImpl&) = delete;
  ModuleRtpRtcpImpl& operator=(const ModuleRtpRtcpImpl&) = delete;

 private:
  // The answer is only a hint, since it is given without the locks and the list may change
  // straight afterwards. Code that goes on to walk the children must take a lock and cope with an
  // empty list.
  bool HaveChildModules() const;
  // SendNACK, and with `paceRepeats` false SendPacedNACK.
  int32_t SendNackList(const uint16_t* nackList, uint16_t size, bool paceRepeats);
  // The current time is passed in, here and to ProcessRtcpReport, so that one Process pass can
  // judge its timers by the same clock reading.
  void ProcessDeadOrAliveTimer(uint32_t now);
  void ProcessRtcpReport(uint32_t now);
  // The target is a parameter, so the same path can serve this module or a child; private members
  // of the target are reachable because it is the same class.
  int32_t SendFrameWithoutReport(ModuleRtpRtcpImpl& module, PayloadFrameType frameType,
                                 int8_t payloadType, uint32_t timeStamp, const uint8_t* payloadData,
                                 uint32_t payloadSize, const RTPFragmentationHeader* fragmentation,
                                 const RTPVideoHeader* rtpVideoHdr);

  const int32_t id_;
  const bool audio_;
  // Declared before clock_ and the parts, and members are built in declaration order, so clock_
  // can be bound to this object. Destruction runs in reverse, which keeps the clock alive until
  // the parts are gone.
  std::unique_ptr<RtpClock> ownedClock_;  // the system clock made when none was configured
  RtpClock& clock_;
  std::unique_ptr<RTPSender> rtpSender_;
  std::unique_ptr<RTPReceiver> rtpReceiver_;
  std::unique_ptr<RTCPSender> rtcpSender_;
  std::unique_ptr<RTCPReceiver> rtcpReceiver_;

  // Atomic because it may be read outside the process thread, unlike the two plain fields after
  // it.
  std::atomic<uint32_t> lastProcessTime_;
  uint32_t lastBitrateProcessTime_;        // process thread only
  uint32_t lastPacketTimeoutProcessTime_;  // process thread only

  // Const methods can enter this lock without mutable, as unique_ptr does not pass its constness
  // on to the object. It is destroyed before the parts above, so their destructors must not call
  // back into anything that takes it.
  std::unique_ptr<CriticalSectionWrapper> criticalSectionModuleState_;
  // Guarded by criticalSectionModuleState_:
  bool collisionDetected_ = false;
  // Starts at a default rather than zero, so an overhead is in place before the transport is
  // described.
  uint16_t packetOverHead_ = kDefaultPacketOverhead;
  std::atomic<bool> deadOrAliveActive_{false};  // also read alone without the lock
  uint32_t deadOrAliveTimeoutMS_ = 0;
  // Elapsed time must be taken by unsigned subtraction to survive the 32-bit wrap: with 4294967290
  // stored and a current time of 5, the difference is 11.
  uint32_t deadOrAliveLastTimer_ = 0;
  NACKMethod nackMethod_ = kNackOff;
  // Needed because zero is a possible time, so nackLastTimeSent_ alone cannot say that nothing has
  // been sent yet.
  bool nackLastTimeSentValid_ = false;
  uint32_t nackLastTimeSent_ = 0;
  uint16_t nackLastSeqNumberSent_ = 0;
  bool simulcast_ = false;
  // Held by value, so it does not depend on the lifetime of the caller's codec object.
  VideoCodec sendVideoCodec_{};
  // Being atomic, it can be read on its own without the state lock.
  std::atomic<KeyFrameRequestMethod> keyFrameReqMethod_{kKeyFrameReqFirRtp};

  // Fixed at construction and, unlike the parts, a raw pointer, so destroying this member does not
  // delete the module it points to.
  ModuleRtpRtcpImpl* const defaultModule_;
  RemoteBitrateEstimator* const remoteBitrate_;
  std::unique_ptr<CriticalSectionWrapper> criticalSectionModulePtrs_;
  // A reader holding this lock does not wait for one holding the other, so feedback need not stall
  // behind a long send. Changing the list takes both, which shuts out either kind of reader.
  std::unique_ptr<CriticalSectionWrapper> criticalSectionModulePtrsFeedback_;
  // Guarded by both module-pointer locks (either for reading):
  std::vector<ModuleRtpRtcpImpl*> childModules_;
  // Whether childModules_ holds any, for the per-frame and per-Process checks without the locks.
  std::atomic<bool> haveChildModules_{false};
};

}  // namespace tessaromedia
