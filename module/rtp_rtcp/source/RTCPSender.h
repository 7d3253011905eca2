#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RTCPUtility.h"
#include "module/rtp_rtcp/source/RtcpPacketWriter.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/source/TMMBRHelp.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ModuleRtpRtcpImpl;
class RtpClock;
class Transport;

// The sending half of RTCP in one RTP/RTCP module: what the module reports about itself and asks
// of its peer, when the next regular report is due, and the building of one compound packet per
// request, handed to the Transport. It remembers the last 60 sender reports sent, so that report
// blocks received later give round-trip times.
//
// One-shot data (APP, XR, REMB, TMMBN) stays pending until a compound carries it.
//
// Threads: the process thread (regular reports), the encoding thread (a report before a key
// frame), API threads (feedback requests), the socket thread (an SR on request; send times). The
// sender lock guards the state and is held while a compound is built; statistics are read from
// the module before it is taken, except the TMMBN bounding set, read under it (sender lock, then
// the RTCP receiver's). The transport lock is taken after the sender lock is released.
class RTCPSender {
 public:
  // `randomSeed` seeds the report intervals; 0 draws a seed.
  RTCPSender(int32_t id, bool audio, RtpClock& clock, ModuleRtpRtcpImpl& owner,
             uint64_t randomSeed = 0);
  ~RTCPSender();

  int32_t RegisterSendTransport(Transport* outgoingTransport);
  RTCPMethod Status() const;
  int32_t SetRTCPStatus(RTCPMethod method);
  bool Sending() const;
  // Stopping sends a BYE while RTCP is on; its result.
  int32_t SetSendingStatus(bool sending);

  bool REMB() const;
  int32_t SetREMBStatus(bool enable);
  int32_t SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC);
  bool TMMBR() const;
  int32_t SetTMMBRStatus(bool enable);
  bool IJ() const;
  int32_t SetIJStatus(bool enable);

  void SetSSRC(uint32_t ssrc);
  int32_t SetRemoteSSRC(uint32_t ssrc);
  // -1 outside -1000..1000 ms.
  int32_t SetCameraDelay(int32_t delayMS);
  int32_t CNAME(char cName[kRtcpCnameSize]) const;
  int32_t SetCNAME(const char cName[kRtcpCnameSize]);
  int32_t AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]);
  int32_t RemoveMixedCNAME(uint32_t SSRC);
  int32_t AddReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock);
  int32_t RemoveReportBlock(uint32_t SSRC);
  void SetTargetBitrate(uint32_t target);
  // The bounding set to announce in a TMMBN, rates capped at `maxBitrateKbit` (0: none).
  int32_t SetTMMBN(const TMMBRSet* boundingSet, uint32_t maxBitrateKbit);
  void SetCSRCStatus(bool include);
  int32_t SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength);
  // -1 unless `length` is a multiple of 4.
  int32_t SetApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                     uint16_t length);
  int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetricsRecord* VoIPMetric);

  // Reads no lock: a report decided on a stale answer is checked again by SendRTCP.
  bool TimeToSendRTCPReport(bool sendKeyframeBeforeRTP = false) const;
  bool TimeToSendRTCPReport(bool sendKeyframeBeforeRTP, uint32_t now) const;
  // 0 when a compound was sent.
  int32_t SendRTCP(uint32_t rtcpPacketTypeFlags, int32_t nackSize = 0,
                   const uint16_t* nackList = nullptr, bool repeat = false, uint64_t pictureID = 0);
  // The local time (ms) the SR with this compact NTP was sent; 0 when not among the last 60.
  uint32_t SendTimeOfSendReport(uint32_t sendReport);

  RTCPSender(const RTCPSender&) = delete;
  RTCPSender& operator=(const RTCPSender&) = delete;

 private:
  static constexpr int kSrHistorySize = 60;
  static constexpr int kMaxMixedCnames = 15;

  // What SendRTCP read before taking the sender lock.
  struct ReportInputs {
    bool haveStatistics = false;
    RtcpPacketWriter::ReportBlockToWrite remoteBlock{};
    uint32_t ijJitter = 0;
    uint32_t ntpSeconds = 0;
    uint32_t ntpFraction = 0;
  };

  void SetNextReportTimeLocked();
  std::vector<RtcpPacketWriter::ReportBlockToWrite> ReportBlocksLocked(const ReportInputs& in);
  int32_t BuildSR(uint8_t* buffer, int32_t& pos, const ReportInputs& in);
  int32_t BuildRR(uint8_t* buffer, int32_t& pos, const ReportInputs& in);
  int32_t BuildSDEC(uint8_t* buffer, int32_t& pos);
  int32_t BuildTMMBR(uint8_t* buffer, int32_t& pos);
  int32_t BuildAPP(uint8_t* buffer, int32_t& pos);
  int32_t BuildFeedbackLocked(uint8_t* buffer, int32_t& pos, uint32_t flags, const ReportInputs& in,
                              int32_t nackSize, const uint16_t* nackList, bool repeat,
                              uint64_t pictureID, int8_t sendPayloadType, uint32_t& written);
  int32_t SendToNetwork(const uint8_t* dataBuffer, uint16_t length);

  const int32_t id_;
  const bool audio_;
  RtpClock& clock_;
  ModuleRtpRtcpImpl& rtpRtcp_;

  std::unique_ptr<CriticalSectionWrapper> criticalSectionTransport_;
  Transport* cbTransport_ = nullptr;  // Guarded by criticalSectionTransport_.

  std::unique_ptr<CriticalSectionWrapper> criticalSectionRTCPSender_;
  // Guarded by criticalSectionRTCPSender_:
  // Written under the lock; TimeToSendRTCPReport reads these two without it.
  std::atomic<RTCPMethod> method_{kRtcpOff};
  std::atomic<uint32_t> nextTimeToSendRTCP_{0};
  bool sending_ = false;
  bool sendTMMBN_ = false;
  bool REMB_ = false;
  bool sendREMB_ = false;
  bool TMMBR_ = false;
  bool IJ_ = false;
  uint32_t SSRC_ = 0;
  uint32_t remoteSSRC_ = 0;
  char CNAME_[kRtcpCnameSize] = {};
  std::map<uint32_t, RTCPReportBlock> reportBlocks_;
  std::map<uint32_t, RTCPUtility::RTCPCnameInformation> csrcCNAMEs_;
  int32_t cameraDelayMS_ = 0;
  uint32_t lastSendReport_[kSrHistorySize] = {};  // compact NTP of the SRs sent, newest first
  uint32_t lastRTCPTime_[kSrHistorySize] = {};    // their send times (module clock ms)
  uint8_t CSRCs_ = 0;
  uint32_t CSRC_[kRtpCsrcSize] = {};
  std::atomic<bool> includeCSRCs_{true};
  uint8_t sequenceNumberFIR_ = 0;
  std::vector<uint32_t> rembSSRC_;
  uint32_t rembBitrate_ = 0;
  TMMBRHelp tmmbrHelp_;
  uint32_t tmmbr_Send_ = 0;  // kbit/s
  uint32_t packetOH_Send_ = 0;
  bool appSend_ = false;
  uint8_t appSubType_ = 0;
  uint32_t appName_ = 0;
  std::vector<uint8_t> appData_;
  bool xrSendVoIPMetric_ = false;
  RTCPVoIPMetricsRecord xrVoIPMetric_{};
  std::mt19937 random_;
};

}  // namespace tessaromedia
