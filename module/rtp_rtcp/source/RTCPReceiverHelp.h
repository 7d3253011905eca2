#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/source/TMMBRHelp.h"

namespace tessaromedia {
namespace RTCPHelp {

// What one received compound held, for the module and the callbacks. Made per compound.
class RTCPPacketInformation {
 public:
  // Makes room for NACKed numbers; the numbers of every NACK packet of the compound are kept.
  void ResetNACKPacketIdArray();
  // Appends while fewer than 256 are kept.
  void AddNACKPacket(uint16_t packetID);
  // Appends at most 128 bytes of `data`.
  void AddApplicationData(const uint8_t* data, uint16_t size);
  void AddVoIPMetric(const RTCPVoIPMetricsRecord* metric);
  void AddReportInfo(uint8_t fraction, uint16_t rtt, uint32_t extendedHighSeqNum, uint32_t jitter);

  uint32_t rtcpPacketTypeFlags = 0;
  uint32_t remoteSSRC = 0;
  std::vector<uint16_t> nackSequenceNumbers;
  uint8_t applicationSubType = 0;
  uint32_t applicationName = 0;
  std::vector<uint8_t> applicationData;
  bool reportBlock = false;
  uint8_t fractionLost = 0;
  uint16_t roundTripTime = 0;
  uint32_t lastReceivedExtendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t interArrivalJitter = 0;
  uint8_t sliPictureId = 0;
  uint64_t rpsiPictureId = 0;
  uint32_t receiverEstimatedMaxBitrate = 0;
  std::unique_ptr<RTCPVoIPMetricsRecord> VoIPMetric;
};

// The last report block a source sent about the own stream, with round-trip statistics.
struct RTCPReportBlockInformation {
  RTCPReportBlock remoteReceiveBlock;
  uint32_t remoteMaxJitter = 0;
  uint16_t RTT = 0;
  uint16_t minRTT = 0;
  uint16_t maxRTT = 0;
  uint16_t avgRTT = 0;
  uint32_t numAverageCalcs = 0;
};

// Per remote source that sent an SR or RR: when, its FIR repeat filter, the bounding set it
// announced and the TMMBR tuples it sent to the own SSRC, each with its time. Tuples and bounding
// entries are capped.
class RTCPReceiveInformation {
 public:
  static constexpr uint32_t kMaxTmmbrEntries = 64;
  static constexpr uint32_t kTmmbrTimeoutMs = 25000;

  void VerifyAndAllocateTMMBRSet(uint32_t minimumSize);
  // Refreshes the sender's tuple or appends one; false when the set is full.
  bool InsertTMMBRItem(uint32_t senderSSRC, uint32_t bitrateKbit, uint32_t packetOverhead,
                       uint32_t now);
  // Copies tuple `sourceIdx` into the candidate set at `targetIdx` while it is live (0); drops
  // it when older than 25 s, or an index is out of range (-1).
  int32_t GetTMMBRSet(uint32_t sourceIdx, uint32_t targetIdx, TMMBRSet* candidateSet, uint32_t now);
  void VerifyAndAllocateBoundingSet(uint32_t minimumSize);

  bool lastTimeReceivedValid = false;  // false at first and after the 25 s time-out
  uint32_t lastTimeReceived = 0;
  int32_t lastFIRSequenceNumber = -1;
  bool lastFIRRequestValid = false;
  uint32_t lastFIRRequest = 0;
  TMMBRSet TmmbnBoundingSet;
  TMMBRSet TmmbrSet;
  bool readyForDelete = false;

 private:
  std::vector<uint32_t> tmmbrTimes_;  // parallel to TmmbrSet
};

}  // namespace RTCPHelp
}  // namespace tessaromedia
