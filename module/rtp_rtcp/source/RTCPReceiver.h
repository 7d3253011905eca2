#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "module/rtp_rtcp/source/RTCPReceiverHelp.h"
#include "module/rtp_rtcp/source/RTCPUtility.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/source/TMMBRHelp.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ModuleRtpRtcpImpl;
class RtpClock;

// The receiving half of RTCP in one RTP/RTCP module. It walks each received compound, keeps the
// remote sender's last SR, a report-block record with round-trip statistics per reporting source,
// a receive record per source (TMMBR and TMMBN state, FIR repeat filter) and the CNAMEs, collects
// what the compound asked for, and then acts on it: NACK lists, SR requests and TMMBN back to the
// module, callbacks to the engines. Its TMMBRHelp base computes the bounding set of the requests
// received.
//
// Peers are checked: a NACK counts only when it names the own SSRC as media source and, once a
// remote stream is followed, its SSRC as sender; FIR, SLI, PLI, XR and TMMBR only when they name
// the own SSRC; REMB only when it lists it. Records per remote SSRC are capped.
//
// Threads: compounds on the socket thread, timers and statistics on the process thread; the RTCP
// sender reads the bounding set while holding its own lock. The receiver lock (re-entrant) guards
// the state and is released around the RTCP sender's send-time query, so it never waits for the
// sender lock while held. Callbacks run under the feedback lock without the receiver lock.
class RTCPReceiver : public TMMBRHelp {
 public:
  static constexpr size_t kMaxRemoteSources = 32;

  RTCPReceiver(int32_t id, RtpClock& clock, ModuleRtpRtcpImpl& owner);
  ~RTCPReceiver() override;

  RTCPMethod Status() const;
  int32_t SetRTCPStatus(RTCPMethod method);
  // The arrival time of the last compound; false before any and after an RTCP time-out.
  bool LastReceived(uint32_t* timeMs) const;
  void SetSSRC(uint32_t ssrc);
  int32_t SetRemoteSSRC(uint32_t ssrc);
  void RegisterRtcpObservers(RtcpIntraFrameObserver* intraFrameCallback,
                             RtcpBandwidthObserver* bandwidthCallback,
                             RtcpFeedback* feedbackCallback);
  int32_t SetPacketTimeout(uint32_t timeoutMS);

  // A compound that arrived at `arrival`: its reports are timed from then (round trips, the
  // delay since the last sender report), not from when its turn came.
  int32_t IncomingRTCPPacket(RTCPHelp::RTCPPacketInformation& rtcpPacketInformation,
                             RTCPUtility::RTCPParser* rtcpParser, const RtpArrival& arrival);
  void TriggerCallbacksFromRTCPPacket(RTCPHelp::RTCPPacketInformation& rtcpPacketInformation);

  // True when a source's TMMBR tuples timed out by `now` (the owner's clock reading).
  bool UpdateRTCPReceiveInformationTimers(uint32_t now);
  int32_t UpdateTMMBR();
  void PacketTimeout();

  // The bounding set the remote source last announced, copied into `boundingSetRec`; its length,
  // -1 when nothing came from it. `tmmbrOwner` is set when an entry has the own SSRC.
  int32_t BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec);
  int32_t TMMBRReceived(uint32_t size, uint32_t accNumCandidates, TMMBRSet* candidateSet) const;

  int32_t StatisticsReceived(std::vector<RTCPReportBlock>* receiveBlocks) const;
  int32_t SenderInfoReceived(RTCPSenderInfo* senderInfo) const;
  int32_t NTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac, uint32_t* RTCPArrivalTimeSecs,
              uint32_t* RTCPArrivalTimeFrac) const;
  // The last SR from the remote source: when it arrived (module clock ms) and its NTP time in
  // the middle 32 bits, as a report block's LSR names it. False when none came yet.
  bool LastReceivedSR(uint32_t& arrivalMs, uint32_t& remoteSR) const;
  int32_t RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
              uint16_t* maxRTT) const;
  uint16_t RTT() const;
  int32_t ResetRTT(uint32_t remoteSSRC);
  int32_t CNAME(uint32_t remoteSSRC, char cName[kRtcpCnameSize]) const;

  RTCPReceiver(const RTCPReceiver&) = delete;
  RTCPReceiver& operator=(const RTCPReceiver&) = delete;

 private:
  void HandleSenderReceiverReport(RTCPUtility::RTCPParser& parser,
                                  RTCPHelp::RTCPPacketInformation& info, const RtpArrival& arrival);
  void HandleReportBlock(const RTCPUtility::RTCPPacket& packet,
                         RTCPHelp::RTCPPacketInformation& info, uint32_t remoteSSRC,
                         const RtpArrival& arrival);
  void HandleSDES(RTCPUtility::RTCPParser& parser);
  void HandleBYE(RTCPUtility::RTCPParser& parser);
  void HandleIJ(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleNACK(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandlePLI(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleSLI(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleRPSI(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandlePsfbApp(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleTMMBR(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleTMMBN(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleFIR(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleRfc2032Fir(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleSRReq(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleXRVoIPMetric(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  void HandleAPP(RTCPUtility::RTCPParser& parser, RTCPHelp::RTCPPacketInformation& info);
  // Whether a FIR from a source passes the 17 ms repeat filter; `sequenceNumber` -1 when the
  // request carries none.
  bool AcceptFirLocked(RTCPHelp::RTCPReceiveInformation* receiveInfo, int32_t sequenceNumber);

  RTCPHelp::RTCPReportBlockInformation* CreateReportBlockInformation(uint32_t remoteSSRC);
  RTCPHelp::RTCPReportBlockInformation* GetReportBlockInformation(uint32_t remoteSSRC) const;
  RTCPHelp::RTCPReceiveInformation* CreateReceiveInformation(uint32_t remoteSSRC);
  RTCPHelp::RTCPReceiveInformation* GetReceiveInformation(uint32_t remoteSSRC) const;
  RTCPUtility::RTCPCnameInformation* CreateCnameInformation(uint32_t remoteSSRC);

  const int32_t id_;
  RtpClock& clock_;
  ModuleRtpRtcpImpl& rtpRtcp_;

  std::unique_ptr<CriticalSectionWrapper> criticalSectionFeedbacks_;
  RtcpFeedback* cbRtcpFeedback_ = nullptr;                      // Guarded by ...Feedbacks_.
  RtcpBandwidthObserver* cbRtcpBandwidthObserver_ = nullptr;    // Guarded by ...Feedbacks_.
  RtcpIntraFrameObserver* cbRtcpIntraFrameObserver_ = nullptr;  // Guarded by ...Feedbacks_.

  std::unique_ptr<CriticalSectionWrapper> criticalSectionRTCPReceiver_;
  // Guarded by criticalSectionRTCPReceiver_:
  RTCPMethod method_ = kRtcpOff;
  bool lastReceivedValid_ = false;
  uint32_t lastReceived_ = 0;
  uint32_t SSRC_ = 0;
  uint32_t remoteSSRC_ = 0;
  RTCPSenderInfo remoteSenderInfo_;
  bool lastReceivedSRValid_ = false;
  uint32_t lastReceivedSRNTPsecs_ = 0;
  uint32_t lastReceivedSRNTPfrac_ = 0;
  uint32_t lastReceivedSRArrivalMs_ = 0;  // module clock
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPReportBlockInformation>> receivedReportBlockMap_;
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPReceiveInformation>> receivedInfoMap_;
  std::map<uint32_t, RTCPUtility::RTCPCnameInformation> receivedCnameMap_;
  uint32_t packetTimeOutMS_ = 0;
  uint16_t rtt_ = 0;  // receiver-wide; nothing sets it
  bool lastUnknownFirValid_ = false;
  uint32_t lastUnknownFir_ = 0;  // FIR filter for sources without a receive record

  // When the timer step has work, so that Process skips it without the lock until then. Written
  // under the lock: a record waits to be removed; some record's timer runs; none runs out before
  // the given time.
  std::atomic<bool> infoRemovalDue_{false};
  std::atomic<bool> infoTimerRunning_{false};
  std::atomic<uint32_t> infoFirstExpiry_{0};
};

}  // namespace tessaromedia
