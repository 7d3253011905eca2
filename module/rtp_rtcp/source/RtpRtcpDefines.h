#pragma once

#include <cstdint>

#include "module/interface/ParsedRtpHeader.h"

namespace tessaromedia {

constexpr int kRtcpCnameSize = 256;  // 255 characters and the terminator
constexpr uint16_t kIpPacketSize = 1500;
constexpr uint16_t kDefaultPacketOverhead = 28;  // IPv4 20 + UDP 8
constexpr uint16_t kMaxNackListSize = 256;       // numbers per NACK request and per compound
constexpr int kMaxReportBlocks = 31;             // the report count field has five bits

// RTCP mode of a module.
enum RTCPMethod : int32_t { kRtcpOff = 0, kRtcpCompound = 1, kRtcpNonCompound = 2 };

enum NACKMethod : int32_t { kNackOff = 0, kNackRtcp = 2 };

enum KeyFrameRequestMethod : int32_t {
  kKeyFrameReqFirRtp = 1,
  kKeyFrameReqPliRtcp = 2,
  kKeyFrameReqFirRtcp = 3,
};

// What the periodic dead-or-alive notice says of the received stream.
enum RTPAliveType : int32_t { kRtpDead = 0, kRtpNoRtp = 1, kRtpAlive = 2 };

// The kind of the first packet after start or a time-out, for OnReceivedPacket.
enum RtpRtcpPacketType : int32_t { kPacketRtp = 0, kPacketKeepAlive = 1 };

// The RTCP packets of one compound, as asked of the RTCP sender or found by the RTCP receiver.
enum RtcpPacketTypeFlags : uint32_t {
  kRtcpFlagReport = 0x1,
  kRtcpFlagSr = 0x2,
  kRtcpFlagRr = 0x4,
  kRtcpFlagBye = 0x8,
  kRtcpFlagPli = 0x10,
  kRtcpFlagNack = 0x20,
  kRtcpFlagFir = 0x40,
  kRtcpFlagTmmbr = 0x80,
  kRtcpFlagTmmbn = 0x100,
  kRtcpFlagSrReq = 0x200,
  kRtcpFlagXrVoipMetric = 0x400,
  kRtcpFlagApp = 0x800,
  kRtcpFlagSli = 0x4000,
  kRtcpFlagRpsi = 0x8000,
  kRtcpFlagRemb = 0x10000,
  kRtcpFlagIj = 0x20000,
};

// How the packet history keeps a sent packet.
enum StorageType : int32_t {
  kStorageNone = 0,        // not stored
  kStorageNoResend = 1,    // stored for paced sending only
  kStorageResendable = 2,  // stored and resent on NACK
};

// Which video packets a NACK may have resent (SetSelectiveRetransmissions bits).
enum RetransmissionFlags : uint8_t {
  kResendFec = 0x01,           // FEC packets
  kResendBaseLayer = 0x02,     // VP8 temporal layer 0
  kResendHigherLayers = 0x04,  // VP8 temporal layers above the base
};

// One report block: about source `sourceSSRC`, reported by `remoteSSRC`.
struct RTCPReportBlock {
  uint32_t remoteSSRC = 0;
  uint32_t sourceSSRC = 0;
  uint8_t fractionLost = 0;  // in 1/256
  uint32_t cumulativeLost = 0;
  uint32_t extendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t lastSR = 0;            // compact NTP
  uint32_t delaySinceLastSR = 0;  // 1/65536 s
};

// The last received sender report's sender information, in wire order.
struct RTCPSenderInfo {
  uint32_t NTPseconds = 0;
  uint32_t NTPfraction = 0;
  uint32_t RTPtimeStamp = 0;
  uint32_t sendPacketCount = 0;
  uint32_t sendOctetCount = 0;
};

// The VoIP metrics block of an extended report, field for field as on the wire.
struct RTCPVoIPMetricsRecord {
  uint8_t lossRate = 0;
  uint8_t discardRate = 0;
  uint8_t burstDensity = 0;
  uint8_t gapDensity = 0;
  uint16_t burstDuration = 0;
  uint16_t gapDuration = 0;
  uint16_t roundTripDelay = 0;
  uint16_t endSystemDelay = 0;
  uint8_t signalLevel = 0;
  uint8_t noiseLevel = 0;
  uint8_t RERL = 0;
  uint8_t Gmin = 0;
  uint8_t Rfactor = 0;
  uint8_t extRfactor = 0;
  uint8_t MOSLQ = 0;
  uint8_t MOSCQ = 0;
  uint8_t RXconfig = 0;
  uint16_t JBnominal = 0;
  uint16_t JBmax = 0;
  uint16_t JBabsMax = 0;
};

// Forward error correction strength for one kind of video frame.
struct FecParameters {
  int32_t fec_rate = 0;  // FEC packets per media packet x 256, 0..255
  bool use_unequal_protection = false;
  int32_t max_frames = 1;  // frames one FEC group may span
};

// Receives the payload of every accepted RTP packet, on the thread that called IncomingPacket.
class RtpData {
 public:
  // 0 when accepted. The header is the module's; copy what is kept.
  virtual int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                        const ParsedRtpHeader* rtpHeader) = 0;
  virtual ~RtpData() = default;
};

// RTP receive events: on the packet thread, or (time-out, dead-or-alive) the process thread.
class RtpFeedback {
 public:
  // -1 when no decoder can be set up for the payload.
  virtual int32_t OnInitializeDecoder(int32_t id, int8_t payloadType, const char payloadName[32],
                                      int32_t frequency, uint8_t channels, uint32_t rate) = 0;
  virtual void OnPacketTimeout(int32_t id) = 0;
  // The first packet after start or after a time-out.
  virtual void OnReceivedPacket(int32_t id, RtpRtcpPacketType packetType) = 0;
  virtual void OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) = 0;
  virtual void OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) = 0;
  virtual void OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) = 0;
  virtual ~RtpFeedback() = default;
};

// RTCP receive events, on the packet thread (time-out: the process thread). Optional.
class RtcpFeedback {
 public:
  virtual void OnApplicationDataReceived(int32_t /*id*/, uint8_t /*subType*/, uint32_t /*name*/,
                                         uint16_t /*length*/, const uint8_t* /*data*/) {}
  virtual void OnXRVoIPMetricReceived(int32_t /*id*/, const RTCPVoIPMetricsRecord* /*metric*/) {}
  virtual void OnRTCPPacketTimeout(int32_t /*id*/) {}
  virtual void OnSendReportReceived(int32_t /*id*/, uint32_t /*senderSSRC*/) {}
  virtual void OnReceiveReportReceived(int32_t /*id*/, uint32_t /*senderSSRC*/) {}
  virtual ~RtcpFeedback() = default;
};

// Telephone events received (packet thread) and started for sending (encoding thread).
class RtpAudioFeedback {
 public:
  virtual void OnReceivedTelephoneEvent(int32_t id, uint8_t event, bool endOfEvent) = 0;
  virtual void OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs,
                                    uint8_t volume) = 0;
  virtual ~RtpAudioFeedback() = default;
};

// Key-frame, slice-loss and reference-picture requests, on the packet thread.
class RtcpIntraFrameObserver {
 public:
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc) = 0;
  virtual void OnReceivedSLI(uint32_t ssrc, uint8_t pictureId) = 0;
  virtual void OnReceivedRPSI(uint32_t ssrc, uint64_t pictureId) = 0;
  virtual ~RtcpIntraFrameObserver() = default;
};

// Bandwidth hints from RTCP, on the packet thread (TMMBR update: also the process thread).
class RtcpBandwidthObserver {
 public:
  virtual void OnReceivedEstimatedBitrate(uint32_t bitrate) = 0;
  virtual void OnReceivedRtcpReceiverReport(uint32_t remoteSSRC, uint8_t fractionLoss, uint16_t rtt,
                                            uint32_t lastReceivedExtendedHighSeqNum,
                                            uint32_t now) = 0;
  virtual ~RtcpBandwidthObserver() = default;
};

}  // namespace tessaromedia
