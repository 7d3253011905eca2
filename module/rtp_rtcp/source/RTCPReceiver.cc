/*
 * Walks a parsed RTCP compound, updates records kept per remote source, and collects what the
 * compound asked for in an RTCPPacketInformation, which is then turned into calls to the owning
 * module and the observers. IncomingRTCPPacket does the first part under the receiver lock;
 * TriggerCallbacksFromRTCPPacket does the second afterwards with the filled information and does
 * not hold that lock while calling out. A second lock guards the observer pointers and is held
 * during observer calls. Periodic calls expire silent sources and report a missing RTCP flow, and
 * the queries copy state out under the receiver lock.
 */
#include "module/rtp_rtcp/source/RTCPReceiver.h"

#include <algorithm>
#include <cstring>

#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

using RTCPHelp::RTCPPacketInformation;
using RTCPHelp::RTCPReceiveInformation;
using RTCPHelp::RTCPReportBlockInformation;
using RTCPUtility::RTCPPacketTypes;
using RTCPUtility::RTCPParser;

namespace {

// A FIR that comes this soon, or sooner, after the last accepted one is dropped by
// AcceptFirLocked.
constexpr uint32_t kFirRepeatFilterMs = 17;
// One tuple is an SSRC word and a word with bitrate and overhead. Dividing the bytes left in a
// packet by this gives an upper bound for its entries.
constexpr uint32_t kTmmbrTupleBytes = 8;

}  // namespace

RTCPReceiver::RTCPReceiver(int32_t id, RtpClock& clock, ModuleRtpRtcpImpl& owner)
    : id_(id),
      clock_(clock),
      rtpRtcp_(owner),
      criticalSectionFeedbacks_(CriticalSectionWrapper::CreateCriticalSection()),
      criticalSectionRTCPReceiver_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id, "%s created", "RTCPReceiver");
}

RTCPReceiver::~RTCPReceiver() {
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id_, "%s deleted", "~RTCPReceiver");
}

RTCPMethod RTCPReceiver::Status() const {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  return method_;
}

int32_t RTCPReceiver::SetRTCPStatus(RTCPMethod method) {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  method_ = method;
  return 0;
}

bool RTCPReceiver::LastReceived(uint32_t* timeMs) const {
  // The time is written even when the result is false; after a timeout it is 0, which on its own
  // cannot be told from a real clock value.
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  *timeMs = lastReceived_;
  return lastReceivedValid_;
}

void RTCPReceiver::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  SSRC_ = ssrc;
}

// Drops the sender info and arrival times of the previous peer, so that LastReceivedSR cannot pair
// the new SSRC with an old report. The records kept per source stay, since they are looked up by
// their own SSRC.
int32_t RTCPReceiver::SetRemoteSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  remoteSenderInfo_ = RTCPSenderInfo{};
  lastReceivedSRValid_ = false;
  lastReceivedSRNTPsecs_ = 0;
  lastReceivedSRNTPfrac_ = 0;
  lastReceivedSRArrivalMs_ = 0;
  remoteSSRC_ = ssrc;
  return 0;
}

void RTCPReceiver::RegisterRtcpObservers(RtcpIntraFrameObserver* intraFrameCallback,
                                         RtcpBandwidthObserver* bandwidthCallback,
                                         RtcpFeedback* feedbackCallback) {
  // Observer calls run with this same lock held, so a change made from another thread waits until
  // a running callback has ended.
  CriticalSectionScoped lock(criticalSectionFeedbacks_.get());
  cbRtcpIntraFrameObserver_ = intraFrameCallback;
  cbRtcpBandwidthObserver_ = bandwidthCallback;
  cbRtcpFeedback_ = feedbackCallback;
}

// A timeout of 0 turns the check in PacketTimeout off.
int32_t RTCPReceiver::SetPacketTimeout(uint32_t timeoutMS) {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  packetTimeOutMS_ = timeoutMS;
  return 0;
}

// ---- Records ----

RTCPReportBlockInformation* RTCPReceiver::CreateReportBlockInformation(uint32_t remoteSSRC) {
  auto it = receivedReportBlockMap_.find(remoteSSRC);
  if (it != receivedReportBlockMap_.end()) return it->second.get();
  // SSRCs come from the network, so the number of records is capped. A known source is still found
  // when the map is full; only a new one gets null, which callers must handle.
  if (receivedReportBlockMap_.size() >= kMaxRemoteSources) return nullptr;
  auto& record = receivedReportBlockMap_[remoteSSRC];
  record = std::make_unique<RTCPReportBlockInformation>();
  return record.get();
}

RTCPReportBlockInformation* RTCPReceiver::GetReportBlockInformation(uint32_t remoteSSRC) const {
  auto it = receivedReportBlockMap_.find(remoteSSRC);
  return it == receivedReportBlockMap_.end() ? nullptr : it->second.get();
}

RTCPReceiveInformation* RTCPReceiver::CreateReceiveInformation(uint32_t remoteSSRC) {
  auto it = receivedInfoMap_.find(remoteSSRC);
  if (it != receivedInfoMap_.end()) return it->second.get();
  // The same cap as for report blocks. Without a receive record a source can still report, but its
  // TMMBR and TMMBN are skipped.
  if (receivedInfoMap_.size() >= kMaxRemoteSources) return nullptr;
  auto& record = receivedInfoMap_[remoteSSRC];
  record = std::make_unique<RTCPReceiveInformation>();
  return record.get();
}

RTCPReceiveInformation* RTCPReceiver::GetReceiveInformation(uint32_t remoteSSRC) const {
  auto it = receivedInfoMap_.find(remoteSSRC);
  return it == receivedInfoMap_.end() ? nullptr : it->second.get();
}

RTCPUtility::RTCPCnameInformation* RTCPReceiver::CreateCnameInformation(uint32_t remoteSSRC) {
  auto it = receivedCnameMap_.find(remoteSSRC);
  if (it != receivedCnameMap_.end()) return &it->second;
  // When the map is full the name of a new source is simply not kept; HandleSDES goes on with the
  // next chunk.
  if (receivedCnameMap_.size() >= kMaxRemoteSources) return nullptr;
  return &receivedCnameMap_[remoteSSRC];
}

// ---- Walking a compound ----

int32_t RTCPReceiver::IncomingRTCPPacket(RTCPPacketInformation& rtcpPacketInformation,
                                         RTCPParser* rtcpParser, const RtpArrival& arrival) {
  // Held for the whole walk, except for a short gap in HandleReportBlock. The handlers rely on it
  // and take no lock of their own.
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  // Any compound counts as a sign of life for PacketTimeout, whatever it contains and whoever sent
  // it.
  lastReceived_ = arrival.ms;
  lastReceivedValid_ = true;
  RTCPParser& parser = *rtcpParser;
  RTCPPacketTypes pktType = parser.Begin();
  // The walk ends only if every branch moves the parser on. A handler reads its packet's header,
  // iterates over the items that belong to it and leaves the parser on the first element it does
  // not know; a new handler must do the same.
  while (pktType != RTCPUtility::kRtcpNotValidCode) {
    switch (pktType) {
      case RTCPUtility::kRtcpSrCode:
      case RTCPUtility::kRtcpRrCode:
        HandleSenderReceiverReport(parser, rtcpPacketInformation, arrival);
        break;
      case RTCPUtility::kRtcpSdesCode:
        HandleSDES(parser);
        break;
      case RTCPUtility::kRtcpByeCode:
        HandleBYE(parser);
        break;
      case RTCPUtility::kRtcpExtendedIjCode:
        HandleIJ(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpRtpfbNackCode:
        HandleNACK(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpPsfbPliCode:
        HandlePLI(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpPsfbSliCode:
        HandleSLI(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpPsfbRpsiCode:
        HandleRPSI(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpPsfbAppCode:
        HandlePsfbApp(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpRtpfbTmmbrCode:
        HandleTMMBR(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpRtpfbTmmbnCode:
        HandleTMMBN(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpPsfbFirCode:
        HandleFIR(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpRfc2032FirCode:
        HandleRfc2032Fir(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpRtpfbSrReqCode:
        HandleSRReq(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpXrVoipMetricCode:
        HandleXRVoIPMetric(parser, rtcpPacketInformation);
        break;
      case RTCPUtility::kRtcpAppCode:
        HandleAPP(parser, rtcpPacketInformation);
        break;
      default:
        // Without this step an unhandled element would be seen again and again and the loop would
        // not end.
        parser.Iterate();  // an item outside its packet
        break;
    }
    pktType = parser.PacketType();
  }
  return 0;
}

void RTCPReceiver::HandleSenderReceiverReport(RTCPParser& parser, RTCPPacketInformation& info,
                                              const RtpArrival& arrival) {
  const RTCPUtility::RTCPPacket& packet = parser.Packet();
  const bool senderReport = parser.PacketType() == RTCPUtility::kRtcpSrCode;
  const uint32_t remoteSSRC = senderReport ? packet.SR.SenderSSRC : packet.RR.SenderSSRC;
  // Later steps name this source as the sender to the observers. If a compound holds several
  // reports, the last one sets it.
  info.remoteSSRC = remoteSSRC;
  // May be null when the record limit is reached. The report is used all the same; only the
  // timeout bookkeeping below is left out.
  RTCPReceiveInformation* receiveInfo = CreateReceiveInformation(remoteSSRC);
  if (senderReport) {
    Trace::Add(kLevelDebug, kModuleRtpRtcp, id_,
               "Received SR(%d). SSRC:0x%x, from SSRC:0x%x, to us %d.", id_, SSRC_, remoteSSRC,
               remoteSSRC_ == remoteSSRC);
    // Sender info is kept for the followed peer only. An SR from another source is flagged as a
    // receiver report, since just its report blocks are of use.
    if (remoteSSRC_ == remoteSSRC) {
      info.rtcpPacketTypeFlags |= kRtcpFlagSr;
      remoteSenderInfo_.NTPseconds = packet.SR.NTPMostSignificant;
      remoteSenderInfo_.NTPfraction = packet.SR.NTPLeastSignificant;
      remoteSenderInfo_.RTPtimeStamp = packet.SR.RTPTimestamp;
      remoteSenderInfo_.sendPacketCount = packet.SR.SenderPacketCount;
      remoteSenderInfo_.sendOctetCount = packet.SR.SenderOctetCount;
      // The arrival is kept twice: as NTP time for NTP(), and in local milliseconds for
      // LastReceivedSR(), where a caller can measure how long ago the report came.
      lastReceivedSRNTPsecs_ = arrival.ntpSeconds;
      lastReceivedSRNTPfrac_ = arrival.ntpFraction;
      lastReceivedSRArrivalMs_ = arrival.ms;
      lastReceivedSRValid_ = true;
    } else {
      info.rtcpPacketTypeFlags |= kRtcpFlagRr;
    }
  } else {
    Trace::Add(kLevelDebug, kModuleRtpRtcp, id_, "Received RR(%d). SSRC:0x%x, from SSRC:0x%x", id_,
               SSRC_, remoteSSRC);
    info.rtcpPacketTypeFlags |= kRtcpFlagRr;
  }
  if (receiveInfo != nullptr) {
    receiveInfo->lastTimeReceived = arrival.ms;
    receiveInfo->lastTimeReceivedValid = true;
    // A source's requests lapse at this moment unless another report comes. The atomics hold the
    // earliest such moment over the sources, so the timer step can tell without the lock whether
    // there is anything to do.
    const uint32_t expiry = receiveInfo->lastTimeReceived + RTCPReceiveInformation::kTmmbrTimeoutMs;
    // The signed difference keeps the order right across the 32-bit wrap: expiry 5 against
    // 0xFFFFFFF0 gives +21, so 5 is the later one. The stored moment may be too early when its
    // source has reported again; the timer step then finds nothing expired and computes it anew.
    if (!infoTimerRunning_.load() || static_cast<int32_t>(expiry - infoFirstExpiry_.load()) < 0) {
      infoFirstExpiry_.store(expiry);
    }
    // Set after the expiry is stored, because the timer step reads the two without the lock: once
    // it sees a running timer, a valid expiry is already there.
    infoTimerRunning_.store(true);
  }
  RTCPPacketTypes pktType = parser.Iterate();
  // The report blocks follow their SR or RR directly, so the first other element ends the report.
  while (pktType == RTCPUtility::kRtcpReportBlockItemCode) {
    HandleReportBlock(parser.Packet(), info, remoteSSRC, arrival);
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandleReportBlock(const RTCPUtility::RTCPPacket& packet,
                                     RTCPPacketInformation& info, uint32_t remoteSSRC,
                                     const RtpArrival& arrival) {
  const RTCPUtility::RTCPPacketReportBlockItem& item = packet.ReportBlockItem;
  if (item.SSRC != SSRC_) return;  // about another stream

  // The RTCP sender's lock is never awaited while this one is held.
  criticalSectionRTCPReceiver_->Leave();
  const uint32_t sendTimeMS = rtpRtcp_.SendTimeOfSendReport(item.LastSR);
  criticalSectionRTCPReceiver_->Enter();

  RTCPReportBlockInformation* reportBlock = CreateReportBlockInformation(remoteSSRC);
  if (reportBlock == nullptr) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "\tfailed to CreateReportBlockInformation(%u)",
               remoteSSRC);
    return;
  }
  // Holds the values as received; StatisticsReceived hands out this block, so it shows the latest
  // report of each source.
  RTCPReportBlock& block = reportBlock->remoteReceiveBlock;
  block.remoteSSRC = remoteSSRC;
  block.sourceSSRC = item.SSRC;
  block.fractionLost = item.FractionLost;
  block.cumulativeLost = item.CumulativeNumOfPacketsLost;
  block.extendedHighSeqNum = item.ExtendedHighestSequenceNumber;
  block.jitter = item.Jitter;
  block.lastSR = item.LastSR;
  block.delaySinceLastSR = item.DelayLastSR;
  // Only grows: the highest jitter this source has reported since its record was made.
  reportBlock->remoteMaxJitter = std::max(reportBlock->remoteMaxJitter, item.Jitter);

  // The LSR names which SR of ours this answers; the round trip is timed on our own monotonic
  // clock, so that a step of the wall clock in between does not count.
  const uint32_t receiveTimeMS = arrival.ms;
  const uint32_t delaySinceLastSR = item.DelayLastSR;
  // The delay is in 1/65536 s, with whole seconds in the upper half. 0x00018000 gives 32768 * 1000
  // / 65536 = 500 ms plus 1 * 1000 ms, together 1500 ms. Splitting it keeps the product within 32
  // bits, as 65535 * 1000 still fits.
  const uint32_t delayMS =
      ((delaySinceLastSR & 0xFFFF) * 1000) / 65536 + (delaySinceLastSR >> 16) * 1000;
  int32_t RTT = 0;
  // With a send time of 0 there is nothing to measure from: the RTT passed on stays 0 and the
  // stored statistics are left as they are.
  if (sendTimeMS > 0) {
    // A report sent at 8600, held by the peer for 1500 ms and answered at 10200 gives 10200 - 1500
    // - 8600 = 100 ms.
    RTT = static_cast<int32_t>(receiveTimeMS - delayMS - sendTimeMS);
    // Rounding or the peer's clock can bring the result to zero or below. It becomes 1, because 0
    // means that there is no measurement, here and in minRTT.
    if (RTT <= 0) RTT = 1;
    // The record holds 16 bits, so a longer round trip is stored as 65535 instead of wrapping to a
    // small value.
    const uint16_t rtt = static_cast<uint16_t>(std::min<int32_t>(RTT, UINT16_MAX));
    reportBlock->maxRTT = std::max(reportBlock->maxRTT, rtt);
    if (reportBlock->minRTT == 0 || reportBlock->minRTT > rtt) reportBlock->minRTT = rtt;
    reportBlock->RTT = rtt;
    if (reportBlock->numAverageCalcs != 0) {
      // Running mean in which the earlier n values keep the weight n / (n + 1). With n = 3, a mean
      // of 100 and a new value of 140 it gives 75 + 35 = 110. The added 0.5 rounds to the nearest
      // integer.
      const float n = static_cast<float>(reportBlock->numAverageCalcs);
      const float average = (n / (n + 1.0f)) * reportBlock->avgRTT + (1.0f / (n + 1.0f)) * rtt;
      reportBlock->avgRTT = static_cast<uint16_t>(average + 0.5f);
    } else {
      reportBlock->avgRTT = rtt;
    }
    ++reportBlock->numAverageCalcs;
  }
  info.AddReportInfo(item.FractionLost, static_cast<uint16_t>(std::min<int32_t>(RTT, UINT16_MAX)),
                     item.ExtendedHighestSequenceNumber, item.Jitter);
}

void RTCPReceiver::HandleSDES(RTCPParser& parser) {
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpSdesChunkCode) {
    const RTCPUtility::RTCPPacketSDESCName& chunk = parser.Packet().CName;
    RTCPUtility::RTCPCnameInformation* cnameInfo = CreateCnameInformation(chunk.SenderSSRC);
    if (cnameInfo != nullptr) {
      // strncpy writes no terminator when the name fills the space, so the last byte is set by
      // hand; longer names are cut.
      std::strncpy(cnameInfo->name, chunk.CName, kRtcpCnameSize - 1);
      cnameInfo->name[kRtcpCnameSize - 1] = 0;
    }
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandleBYE(RTCPParser& parser) {
  const uint32_t senderSSRC = parser.Packet().BYE.SenderSSRC;
  // Reports and name of a leaving source go at once, so statistics and RTT queries no longer find
  // it.
  receivedReportBlockMap_.erase(senderSSRC);
  // The receive record stays for its TMMBR state until the timer step removes it.
  RTCPReceiveInformation* receiveInfo = GetReceiveInformation(senderSSRC);
  if (receiveInfo != nullptr) {
    receiveInfo->readyForDelete = true;
    // Lets the next timer step past its check without the lock. That step keeps the record while
    // its last report is still fresh; once the report is too old the TMMBR set is cleared, and the
    // step after that erases the record.
    infoRemovalDue_.store(true);
  }
  receivedCnameMap_.erase(senderSSRC);
  parser.Iterate();
}

void RTCPReceiver::HandleIJ(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpExtendedIjItemCode) {
    info.rtcpPacketTypeFlags |= kRtcpFlagIj;
    // Only the value of the last item survives; earlier ones are overwritten.
    info.interArrivalJitter = parser.Packet().ExtendedJitterReportItem.Jitter;
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandleNACK(RTCPParser& parser, RTCPPacketInformation& info) {
  // This refers to the parser's current packet, so the decision is made before Iterate moves on. A
  // remote SSRC of 0 means that no peer has been chosen, and then a request from any sender is
  // accepted.
  const RTCPUtility::RTCPPacketFeedback& nack = parser.Packet().NACK;
  // Resends answer only the followed peer asking about the own stream.
  const bool accepted =
      nack.MediaSSRC == SSRC_ && (remoteSSRC_ == 0 || nack.SenderSSRC == remoteSSRC_);
  info.ResetNACKPacketIdArray();
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpRtpfbNackItemCode) {
    if (accepted) {
      // One item asks for up to 17 packets: the one named and those of the next 16 whose bit is
      // set. PacketID 65534 with mask 0x0005 asks for 65534, 65535 and, from bit 2, 65537, which
      // the cast wraps to 1.
      const RTCPUtility::RTCPPacketRTPFBNACKItem& item = parser.Packet().NACKItem;
      info.AddNACKPacket(item.PacketID);
      for (uint16_t i = 1; i <= 16; ++i) {
        if ((item.BitMask >> (i - 1)) & 1)
          info.AddNACKPacket(static_cast<uint16_t>(item.PacketID + i));
      }
      info.rtcpPacketTypeFlags |= kRtcpFlagNack;
    }
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandlePLI(RTCPParser& parser, RTCPPacketInformation& info) {
  // Only the stream asked about is checked, not the sender, so a source without any report so far
  // can ask for a key frame.
  if (parser.Packet().PLI.MediaSSRC == SSRC_) info.rtcpPacketTypeFlags |= kRtcpFlagPli;
  parser.Iterate();
}

void RTCPReceiver::HandleSLI(RTCPParser& parser, RTCPPacketInformation& info) {
  // Decided once from the packet header; the items are walked even when refused, so that the
  // parser ends up behind them.
  const bool accepted = parser.Packet().SLI.MediaSSRC == SSRC_;
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpPsfbSliItemCode) {
    if (accepted) {
      info.rtcpPacketTypeFlags |= kRtcpFlagSli;
      info.sliPictureId = parser.Packet().SLIItem.PictureId;
    }
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandleRPSI(RTCPParser& parser, RTCPPacketInformation& info) {
  // On return the parser stays where it has got to, and the walk in IncomingRTCPPacket deals with
  // that element.
  if (parser.Iterate() != RTCPUtility::kRtcpPsfbRpsiCode || !parser.Packet().RPSI.HasBitString) {
    return;
  }
  const RTCPUtility::RTCPPacketPSFBRPSI& rpsi = parser.Packet().RPSI;
  info.rtcpPacketTypeFlags |= kRtcpFlagRpsi;
  const int32_t validBits = rpsi.NumberOfValidBits;
  // Whole bytes only, within the bit string; no bits leave the picture id as it is.
  if (validBits > 0 && validBits % 8 == 0) {
    const int32_t bytes = std::min<int32_t>(validBits / 8, RTCPUtility::kRpsiBitStringSize);
    // Each byte gives its low 7 bits, the most significant group first. The bytes 0x81 0x05 give 1
    // << 7 = 128, then plus 5 makes 133. The last byte is added after the loop because no shift
    // follows it.
    uint64_t pictureId = 0;
    for (int32_t i = 0; i < bytes - 1; ++i) {
      pictureId = (pictureId + (rpsi.NativeBitString[i] & 0x7F)) << 7;
    }
    pictureId += rpsi.NativeBitString[bytes - 1] & 0x7F;
    info.rpsiPictureId = pictureId;
  }
  parser.Iterate();
}

// Only REMB is understood among these messages. Anything else returns early, and the walk skips
// what remains.
void RTCPReceiver::HandlePsfbApp(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPPacketTypes pktType = parser.Iterate();
  if (pktType != RTCPUtility::kRtcpPsfbRembCode) return;
  pktType = parser.Iterate();
  if (pktType != RTCPUtility::kRtcpPsfbRembItemCode) return;
  const RTCPUtility::RTCPPacketPSFBREMBItem& remb = parser.Packet().REMBItem;
  // An estimate counts only for a list that names the own stream.
  const uint32_t* end = remb.SSRCs + remb.NumberOfSSRCs;
  if (std::find(remb.SSRCs, end, SSRC_) != end) {
    info.rtcpPacketTypeFlags |= kRtcpFlagRemb;
    // In bits per second, the same unit in which UpdateTMMBR passes its limit to the same
    // observer.
    info.receiverEstimatedMaxBitrate = remb.BitRate;
  }
  parser.Iterate();
}

void RTCPReceiver::HandleTMMBR(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPUtility::RTCPPacketFeedback& tmmbr = parser.Packet().TMMBR;
  // Looked up, not created: requests are kept only for sources that have sent an SR or RR, since
  // those reports also drive the expiry of the requests.
  RTCPReceiveInformation* receiveInfo = GetReceiveInformation(tmmbr.SenderSSRC);
  if (receiveInfo == nullptr) {
    parser.Iterate();  // no SR or RR seen from the sender yet
    while (parser.PacketType() == RTCPUtility::kRtcpRtpfbTmmbrItemCode) parser.Iterate();
    return;
  }
  // Copied before the parser moves on. A non-zero media source field takes the place of the sender
  // as the one the request is stored under.
  const uint32_t senderSSRC = tmmbr.MediaSSRC != 0 ? tmmbr.MediaSSRC : tmmbr.SenderSSRC;
  // Room for the tuples already held plus as many as the rest of the packet could carry: two held
  // and 24 bytes left make five. It is an upper bound, as tuples for other streams are not stored.
  receiveInfo->VerifyAndAllocateTMMBRSet(receiveInfo->TmmbrSet.lengthOfSet() +
                                         parser.LengthLeft() / kTmmbrTupleBytes);
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpRtpfbTmmbrItemCode) {
    const RTCPUtility::RTCPPacketRTPFBTMMBRItem& item = parser.Packet().TMMBRItem;
    // Three conditions before a request counts: it names the own stream, its limit is above zero,
    // and the record took it. The flag later makes TriggerCallbacksFromRTCPPacket compute the
    // limits again.
    if (item.SSRC == SSRC_ && item.MaxTotalMediaBitRate > 0 &&
        receiveInfo->InsertTMMBRItem(senderSSRC, item.MaxTotalMediaBitRate, item.MeasuredOverhead,
                                     clock_.TimeInMilliseconds())) {
      info.rtcpPacketTypeFlags |= kRtcpFlagTmmbr;
    }
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandleTMMBN(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPReceiveInformation* receiveInfo = GetReceiveInformation(parser.Packet().TMMBN.SenderSSRC);
  if (receiveInfo == nullptr) {
    parser.Iterate();
    while (parser.PacketType() == RTCPUtility::kRtcpRtpfbTmmbnItemCode) parser.Iterate();
    return;
  }
  // Set for a notification without any tuple as well, since an empty set is a valid answer.
  info.rtcpPacketTypeFlags |= kRtcpFlagTmmbn;
  receiveInfo->VerifyAndAllocateBoundingSet(parser.LengthLeft() / kTmmbrTupleBytes);
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpRtpfbTmmbnItemCode) {
    const RTCPUtility::RTCPPacketRTPFBTMMBRItem& item = parser.Packet().TMMBNItem;
    TMMBRSet& boundingSet = receiveInfo->TmmbnBoundingSet;
    // Entries beyond the allocated size are dropped. Tuples of all SSRCs are kept here, as
    // BoundingSet later searches them for the own one.
    if (boundingSet.lengthOfSet() < boundingSet.sizeOfSet()) {
      boundingSet.AddEntry(item.MaxTotalMediaBitRate, item.MeasuredOverhead, item.SSRC);
    }
    pktType = parser.Iterate();
  }
}

// Decides whether a FIR is a new request; the receiver lock must be held. A source with a record
// has its own time and sequence number, while all sources without one share a single time, so
// requests from two unknown senders close together count as one.
bool RTCPReceiver::AcceptFirLocked(RTCPReceiveInformation* receiveInfo, int32_t sequenceNumber) {
  const uint32_t now = clock_.TimeInMilliseconds();
  bool* lastValid = &lastUnknownFirValid_;
  uint32_t* lastTime = &lastUnknownFir_;
  if (receiveInfo != nullptr) {
    // A repeated request (same sequence number) is not a new one.
    if (sequenceNumber >= 0 && sequenceNumber == receiveInfo->lastFIRSequenceNumber) return false;
    lastValid = &receiveInfo->lastFIRRequestValid;
    lastTime = &receiveInfo->lastFIRRequest;
  }
  // After an accepted request at 1000, one at 1017 is refused and one at 1018 passes. A refusal
  // changes neither the time nor the number, so frequent requests cannot push the limit ahead of
  // them, and a refused request passes when it is repeated later.
  if (*lastValid &&
      static_cast<int32_t>(now - *lastTime) <= static_cast<int32_t>(kFirRepeatFilterMs)) {
    return false;
  }
  *lastValid = true;
  *lastTime = now;
  if (receiveInfo != nullptr && sequenceNumber >= 0) {
    receiveInfo->lastFIRSequenceNumber = sequenceNumber;
  }
  return true;
}

void RTCPReceiver::HandleFIR(RTCPParser& parser, RTCPPacketInformation& info) {
  RTCPReceiveInformation* receiveInfo = GetReceiveInformation(parser.Packet().FIR.SenderSSRC);
  RTCPPacketTypes pktType = parser.Iterate();
  while (pktType == RTCPUtility::kRtcpPsfbFirItemCode) {
    const RTCPUtility::RTCPPacketPSFBFIRItem& item = parser.Packet().FIRItem;
    // The stream is tested first, so a request about another stream does not use up the time slot
    // of one that is meant for us.
    if (item.SSRC == SSRC_ && AcceptFirLocked(receiveInfo, item.CommandSequenceNumber)) {
      info.rtcpPacketTypeFlags |= kRtcpFlagFir;
    }
    pktType = parser.Iterate();
  }
}

void RTCPReceiver::HandleRfc2032Fir(RTCPParser& parser, RTCPPacketInformation& info) {
  // Every old-style request counts, whatever stream it names and however soon after another:
  // the requester sends it alone on the media port, often before any report of its own has told
  // this module of it, and a call's first picture waits for the key frame it asks for. The
  // encoder spaces the key frames it makes on request.
  info.rtcpPacketTypeFlags |= kRtcpFlagFir;
  parser.Iterate();
}

void RTCPReceiver::HandleSRReq(RTCPParser& parser, RTCPPacketInformation& info) {
  info.rtcpPacketTypeFlags |= kRtcpFlagSrReq;
  parser.Iterate();
}

void RTCPReceiver::HandleXRVoIPMetric(RTCPParser& parser, RTCPPacketInformation& info) {
  const RTCPUtility::RTCPPacketXRVOIPMetricItem& item = parser.Packet().XRVOIPMetricItem;
  // Metrics about other streams are skipped, but the parser still has to move on below.
  if (item.SSRC == SSRC_) {
    RTCPVoIPMetricsRecord metric;
    metric.lossRate = item.lossRate;
    metric.discardRate = item.discardRate;
    metric.burstDensity = item.burstDensity;
    metric.gapDensity = item.gapDensity;
    metric.burstDuration = item.burstDuration;
    metric.gapDuration = item.gapDuration;
    metric.roundTripDelay = item.roundTripDelay;
    metric.endSystemDelay = item.endSystemDelay;
    metric.signalLevel = item.signalLevel;
    metric.noiseLevel = item.noiseLevel;
    metric.RERL = item.RERL;
    metric.Gmin = item.Gmin;
    metric.Rfactor = item.Rfactor;
    metric.extRfactor = item.extRfactor;
    metric.MOSLQ = item.MOSLQ;
    metric.MOSCQ = item.MOSCQ;
    metric.RXconfig = item.RXconfig;
    metric.JBnominal = item.JBnominal;
    metric.JBmax = item.JBmax;
    metric.JBabsMax = item.JBabsMax;
    info.AddVoIPMetric(&metric);
    info.rtcpPacketTypeFlags |= kRtcpFlagXrVoipMetric;
  }
  parser.Iterate();
}

void RTCPReceiver::HandleAPP(RTCPParser& parser, RTCPPacketInformation& info) {
  info.rtcpPacketTypeFlags |= kRtcpFlagApp;
  info.applicationSubType = parser.Packet().APP.SubType;
  info.applicationName = parser.Packet().APP.Name;
  RTCPPacketTypes pktType = parser.Iterate();
  // The data may arrive in several items; they are joined in order and delivered in a single call.
  while (pktType == RTCPUtility::kRtcpAppItemCode) {
    info.AddApplicationData(parser.Packet().APP.Data, parser.Packet().APP.Size);
    pktType = parser.Iterate();
  }
}

// ---- Acting on a compound ----

void RTCPReceiver::TriggerCallbacksFromRTCPPacket(RTCPPacketInformation& info) {
  const uint32_t flags = info.rtcpPacketTypeFlags;
  // Requests to the module come before the feedback lock is taken: UpdateTMMBR takes that lock
  // itself, and the module's handling of an SR request or a NACK does not hold up the observers.
  if ((flags & kRtcpFlagTmmbr) != 0) {
    Trace::Add(kLevelStateInfo, kModuleRtpRtcp, id_, "SIG [RTCP] Incoming TMMBR to id:%d", id_);
    UpdateTMMBR();
  }
  if ((flags & kRtcpFlagSrReq) != 0) rtpRtcp_.OnRequestSendReport();
  // The flag alone is not enough: the data pointer of an empty list must not be handed on.
  if ((flags & kRtcpFlagNack) != 0 && !info.nackSequenceNumbers.empty()) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "SIG [RTCP] Incoming NACK length:%d",
               static_cast<int>(info.nackSequenceNumbers.size()));
    rtpRtcp_.OnReceivedNACK(static_cast<uint16_t>(info.nackSequenceNumbers.size()),
                            info.nackSequenceNumbers.data());
  }
  CriticalSectionScoped lock(criticalSectionFeedbacks_.get());
  if (cbRtcpIntraFrameObserver_ != nullptr) {
    // PLI and FIR in one compound lead to one key frame request, and the trace then names the PLI.
    if ((flags & (kRtcpFlagPli | kRtcpFlagFir)) != 0) {
      Trace::Add(kLevelStateInfo, kModuleRtpRtcp, id_,
                 (flags & kRtcpFlagPli) != 0 ? "SIG [RTCP] Incoming PLI from SSRC:0x%x"
                                             : "SIG [RTCP] Incoming FIR from SSRC:0x%x",
                 info.remoteSSRC);
      cbRtcpIntraFrameObserver_->OnReceivedIntraFrameRequest(info.remoteSSRC);
    }
    if ((flags & kRtcpFlagSli) != 0) {
      cbRtcpIntraFrameObserver_->OnReceivedSLI(info.remoteSSRC, info.sliPictureId);
    }
    if ((flags & kRtcpFlagRpsi) != 0) {
      cbRtcpIntraFrameObserver_->OnReceivedRPSI(info.remoteSSRC, info.rpsiPictureId);
    }
  }
  if (cbRtcpBandwidthObserver_ != nullptr) {
    if ((flags & kRtcpFlagRemb) != 0) {
      Trace::Add(kLevelStateInfo, kModuleRtpRtcp, id_, "SIG [RTCP] Incoming REMB:%d",
                 info.receiverEstimatedMaxBitrate);
      cbRtcpBandwidthObserver_->OnReceivedEstimatedBitrate(info.receiverEstimatedMaxBitrate);
    }
    // An SR carries report blocks just as an RR does, so both count, provided that there was a
    // block to take loss and round trip from.
    if ((flags & (kRtcpFlagSr | kRtcpFlagRr)) != 0 && info.reportBlock) {
      cbRtcpBandwidthObserver_->OnReceivedRtcpReceiverReport(
          info.remoteSSRC, info.fractionLost, info.roundTripTime,
          info.lastReceivedExtendedHighSeqNum, clock_.TimeInMilliseconds());
    }
  }
  if (cbRtcpFeedback_ != nullptr) {
    // An SR of a source that is not followed has the RR flag and is therefore announced as a
    // receive report.
    if ((flags & kRtcpFlagSr) != 0) {
      cbRtcpFeedback_->OnSendReportReceived(id_, info.remoteSSRC);
    } else {
      cbRtcpFeedback_->OnReceiveReportReceived(id_, info.remoteSSRC);
    }
    if ((flags & kRtcpFlagXrVoipMetric) != 0 && info.VoIPMetric != nullptr) {
      cbRtcpFeedback_->OnXRVoIPMetricReceived(id_, info.VoIPMetric.get());
    }
    if ((flags & kRtcpFlagApp) != 0) {
      cbRtcpFeedback_->OnApplicationDataReceived(id_, info.applicationSubType, info.applicationName,
                                                 static_cast<uint16_t>(info.applicationData.size()),
                                                 info.applicationData.data());
    }
  }
}

// ---- Timers and TMMBR ----

bool RTCPReceiver::UpdateRTCPReceiveInformationTimers(uint32_t now) {
  // Called every few milliseconds by Process: without work due it takes no lock.
  if (!infoRemovalDue_.load() &&
      (!infoTimerRunning_.load() || static_cast<int32_t>(now - infoFirstExpiry_.load()) <= 0)) {
    // At exactly the expiry there is still nothing to do, which agrees with the strict comparison
    // in the loop below.
    return false;
  }
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  // The result is true when at least one source fell silent for too long, which tells the caller
  // that requests may have lapsed.
  bool updateBoundingSet = false;
  bool removalDue = false;
  bool timerRunning = false;
  uint32_t firstExpiry = 0;
  for (auto it = receivedInfoMap_.begin(); it != receivedInfoMap_.end();) {
    RTCPReceiveInformation& receiveInfo = *it->second;
    if (receiveInfo.lastTimeReceivedValid) {
      // A source passes through two steps. Here its requests are cleared and its time is marked
      // invalid, so it is reported once; only in a later step can a record that said goodbye be
      // erased. A source that did not say goodbye keeps its empty record and starts again with its
      // next report.
      if (static_cast<int32_t>(now - receiveInfo.lastTimeReceived) >
          static_cast<int32_t>(RTCPReceiveInformation::kTmmbrTimeoutMs)) {
        receiveInfo.TmmbrSet.clearSet();
        receiveInfo.lastTimeReceivedValid = false;
        updateBoundingSet = true;
        // A record that said goodbye goes at the next step.
        removalDue = removalDue || receiveInfo.readyForDelete;
      } else {
        const uint32_t expiry =
            receiveInfo.lastTimeReceived + RTCPReceiveInformation::kTmmbrTimeoutMs;
        // Finds the earliest expiry among the sources still alive, with the same signed comparison
        // as for an arriving report.
        if (!timerRunning || static_cast<int32_t>(expiry - firstExpiry) < 0) firstExpiry = expiry;
        timerRunning = true;
      }
      ++it;
    } else if (receiveInfo.readyForDelete) {
      // erase returns the next element; advancing the erased iterator would be invalid.
      it = receivedInfoMap_.erase(it);
    } else {
      ++it;
    }
  }
  // Replaces the values set by arriving reports and by BYE. That cannot lose an event, because
  // those are stored under this same lock. The expiry goes first, so that a running timer is not
  // seen with an expiry that is out of date.
  infoFirstExpiry_.store(firstExpiry);
  infoTimerRunning_.store(timerRunning);
  infoRemovalDue_.store(removalDue);
  return updateBoundingSet;
}

int32_t RTCPReceiver::BoundingSet(bool& tmmbrOwner, TMMBRSet* boundingSetRec) {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  const RTCPReceiveInformation* receiveInfo = GetReceiveInformation(remoteSSRC_);
  // -1 means that the peer has no record, 0 that it has one but has announced no limits.
  if (receiveInfo == nullptr) return -1;
  const TMMBRSet& received = receiveInfo->TmmbnBoundingSet;
  if (received.lengthOfSet() > 0) {
    // One entry more than was received, which leaves the caller room to add one of its own.
    boundingSetRec->VerifyAndAllocateSet(received.lengthOfSet() + 1);
    for (uint32_t i = 0; i < received.lengthOfSet(); ++i) {
      // The flag is only ever raised, so the caller has to set it to false first.
      if (received.Ssrc(i) == SSRC_) tmmbrOwner = true;
      boundingSetRec->SetEntry(i, received.Tmmbr(i), received.PacketOH(i), received.Ssrc(i));
    }
  }
  return static_cast<int32_t>(received.lengthOfSet());
}

int32_t RTCPReceiver::TMMBRReceived(uint32_t size, uint32_t accNumCandidates,
                                    TMMBRSet* candidateSet) const {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  // -1 stands for no sources at all; sources without requests give 0.
  if (receivedInfoMap_.empty()) return -1;
  // Without a target set it only counts, so that the caller can allocate. The count includes
  // tuples that have expired but are not yet removed.
  if (candidateSet == nullptr) {
    uint32_t count = 0;
    for (const auto& [ssrc, receiveInfo] : receivedInfoMap_) {
      count += receiveInfo->TmmbrSet.lengthOfSet();
    }
    return static_cast<int32_t>(count);
  }
  const uint32_t now = clock_.TimeInMilliseconds();
  for (const auto& [ssrc, receiveInfo] : receivedInfoMap_) {
    // The lock is released between counting and copying, and a new request may come in meanwhile.
    // The limit on size keeps the copy within the set allocated for the earlier count.
    for (uint32_t i = 0; i < receiveInfo->TmmbrSet.lengthOfSet() && accNumCandidates < size;) {
      if (receiveInfo->GetTMMBRSet(i, accNumCandidates, candidateSet, now) == 0) {
        ++accNumCandidates;
        ++i;
      }
      // An expired tuple is removed; the one moved into its place waits for the next pass.
      else {
        ++i;
      }
    }
  }
  return static_cast<int32_t>(accNumCandidates);
}

int32_t RTCPReceiver::UpdateTMMBR() {
  // Count, allocate, copy: the candidate set has to be filled before FindTMMBRBoundingSet is
  // called. A result of 0 or -1 leads to an empty candidate set, which covers the case that the
  // last request has lapsed.
  const int32_t size = TMMBRReceived(0, 0, nullptr);
  if (size > 0) {
    TMMBRSet* candidateSet = VerifyAndAllocateCandidateSet(static_cast<uint32_t>(size));
    TMMBRReceived(static_cast<uint32_t>(size), 0, candidateSet);
  } else {
    VerifyAndAllocateCandidateSet(0);
  }
  TMMBRSet* boundingSet = nullptr;
  const int32_t numBoundingSet = FindTMMBRBoundingSet(boundingSet);
  if (numBoundingSet == -1) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "Failed to find TMMBR bounding set.");
    return -1;
  }
  // An empty set is passed on as null. This comes before the early return, so the module also
  // learns that no limit is left.
  rtpRtcp_.SetTMMBN(numBoundingSet > 0 ? boundingSet : nullptr);
  if (numBoundingSet == 0) return 0;
  uint32_t minBitrateKbit = 0;
  if (CalcMinBitRate(&minBitrateKbit)) {
    CriticalSectionScoped lock(criticalSectionFeedbacks_.get());
    if (cbRtcpBandwidthObserver_ != nullptr) {
      // From kbit/s to bit/s: 512 becomes 512000.
      cbRtcpBandwidthObserver_->OnReceivedEstimatedBitrate(minBitrateKbit * 1000);
      Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "Set TMMBR request:%d kbps", minBitrateKbit);
    }
  }
  return 0;
}

void RTCPReceiver::PacketTimeout() {
  bool packetTimeOut = false;
  {
    CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
    // A timeout needs an earlier packet: before the first one arrives nothing is reported.
    if (packetTimeOutMS_ == 0 || !lastReceivedValid_) return;
    if (static_cast<int32_t>(clock_.TimeInMilliseconds() - lastReceived_) >
        static_cast<int32_t>(packetTimeOutMS_)) {
      packetTimeOut = true;
      // Makes the timeout fire once per silence; the next compound sets the flag again and so arms
      // it anew.
      lastReceivedValid_ = false;
      lastReceived_ = 0;
    }
  }
  // The receiver lock has been released by now. An observer called under the feedback lock may
  // query this object and so take the receiver lock; taking the two in the opposite order here
  // could deadlock.
  if (!packetTimeOut) return;
  CriticalSectionScoped lock(criticalSectionFeedbacks_.get());
  if (cbRtcpFeedback_ != nullptr) cbRtcpFeedback_->OnRTCPPacketTimeout(id_);
}

// ---- Queries ----

int32_t RTCPReceiver::StatisticsReceived(std::vector<RTCPReportBlock>* receiveBlocks) const {
  if (receiveBlocks == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  for (const auto& [ssrc, info] : receivedReportBlockMap_) {
    // Appends to what the vector already holds; a caller that wants only the current reports
    // clears it first.
    receiveBlocks->push_back(info->remoteReceiveBlock);
  }
  return 0;
}

int32_t RTCPReceiver::SenderInfoReceived(RTCPSenderInfo* senderInfo) const {
  if (senderInfo == nullptr) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "SenderInfoReceived");
    return -1;
  }
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  // Stays an error until the followed peer has sent an SR, and becomes one again after
  // SetRemoteSSRC.
  if (!lastReceivedSRValid_) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s No received SR", "SenderInfoReceived");
    return -1;
  }
  *senderInfo = remoteSenderInfo_;
  return 0;
}

int32_t RTCPReceiver::NTP(uint32_t* ReceivedNTPsecs, uint32_t* ReceivedNTPfrac,
                          uint32_t* RTCPArrivalTimeSecs, uint32_t* RTCPArrivalTimeFrac) const {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  // Each pointer may be null if the value is not wanted. Unlike SenderInfoReceived this does not
  // fail without an SR; after a change of peer the values are then zero.
  if (ReceivedNTPsecs != nullptr) *ReceivedNTPsecs = remoteSenderInfo_.NTPseconds;
  if (ReceivedNTPfrac != nullptr) *ReceivedNTPfrac = remoteSenderInfo_.NTPfraction;
  if (RTCPArrivalTimeSecs != nullptr) *RTCPArrivalTimeSecs = lastReceivedSRNTPsecs_;
  if (RTCPArrivalTimeFrac != nullptr) *RTCPArrivalTimeFrac = lastReceivedSRNTPfrac_;
  return 0;
}

bool RTCPReceiver::LastReceivedSR(uint32_t& arrivalMs, uint32_t& remoteSR) const {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  if (!lastReceivedSRValid_) return false;
  arrivalMs = lastReceivedSRArrivalMs_;
  // The middle 32 bits of the NTP time, the form a report block uses to name an SR. Seconds
  // 0x12345678 and fraction 0x9ABCDEF0 give 0x56789ABC.
  remoteSR =
      ((remoteSenderInfo_.NTPseconds & 0xFFFF) << 16) + (remoteSenderInfo_.NTPfraction >> 16);
  return true;
}

int32_t RTCPReceiver::RTT(uint32_t remoteSSRC, uint16_t* RTT, uint16_t* avgRTT, uint16_t* minRTT,
                          uint16_t* maxRTT) const {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  const RTCPReportBlockInformation* reportBlock = GetReportBlockInformation(remoteSSRC);
  // Success only means that the source has a record; the values are 0 as long as no report could
  // be matched to a sent SR.
  if (reportBlock == nullptr) return -1;
  if (RTT != nullptr) *RTT = reportBlock->RTT;
  if (avgRTT != nullptr) *avgRTT = reportBlock->avgRTT;
  if (minRTT != nullptr) *minRTT = reportBlock->minRTT;
  if (maxRTT != nullptr) *maxRTT = reportBlock->maxRTT;
  return 0;
}

uint16_t RTCPReceiver::RTT() const {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  return receivedReportBlockMap_.empty() ? rtt_ : 0;
}

int32_t RTCPReceiver::ResetRTT(uint32_t remoteSSRC) {
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  RTCPReportBlockInformation* reportBlock = GetReportBlockInformation(remoteSSRC);
  if (reportBlock == nullptr) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "\tfailed to GetReportBlockInformation(%u)",
               remoteSSRC);
    return -1;
  }
  reportBlock->RTT = 0;
  reportBlock->avgRTT = 0;
  // 0 marks the minimum as unset, so the next measurement becomes the new minimum.
  reportBlock->minRTT = 0;
  reportBlock->maxRTT = 0;
  return 0;
}

int32_t RTCPReceiver::CNAME(uint32_t remoteSSRC, char cName[kRtcpCnameSize]) const {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPReceiver_.get());
  auto it = receivedCnameMap_.find(remoteSSRC);
  if (it == receivedCnameMap_.end()) return -1;
  // The caller's buffer must have kRtcpCnameSize bytes: strncpy fills the unused part with zeros
  // and does not stop at the end of the name.
  std::strncpy(cName, it->second.name, kRtcpCnameSize - 1);
  cName[kRtcpCnameSize - 1] = 0;
  return 0;
}

}  // namespace tessaromedia
