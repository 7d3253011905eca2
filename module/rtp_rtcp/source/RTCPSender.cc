/*
 * Times, builds and sends one module's outgoing RTCP. Apart from the transport pointer and the
 * CSRC switch, setters store their state under the sender lock, and one-shot data also raises a
 * pending flag. SendRTCP brings it together: it gathers receive statistics and NTP time first,
 * then under the sender lock merges requested flags, mode and pending data into one packet, report
 * before feedback, and after releasing that lock hands the bytes over under the transport lock.
 * Each SR built also leaves its compact NTP and send time in a history that SendTimeOfSendReport
 * searches.
 */
#include "module/rtp_rtcp/source/RTCPSender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kFirstAudioReportMs = 2500;
constexpr uint32_t kFirstVideoReportMs = 500;
constexpr uint32_t kEarlyReportAfterSsrcChangeMs = 100;
constexpr uint32_t kKeyFrameLeadMs = 100;
constexpr uint32_t kAudioIntervalBaseMs = 2500;
constexpr uint32_t kAudioIntervalSpreadMs = 5000;
constexpr uint32_t kVideoBaseMs = 5000;
constexpr uint32_t kVideoMaxBaseMs = 1000;
// Divided by the send rate in kbit/s this gives an interval in ms: 720 kbit/s gives 500.
constexpr uint32_t kVideoBitsFactor = 360000;
constexpr int32_t kMaxCameraDelayMs = 1000;
// 2^32 / 1000 rounded down, the NTP fraction of one millisecond. Times 1000, the largest camera
// delay accepted, it is 4294967000, which still fits in 32 bits.
constexpr uint32_t kNtpFractionPerMs = 4294967;
constexpr uint32_t kVideoRtpRate = 90000;
// 2^32 / 10000 rounded down. One such step of 100 us is 9 ticks of the 90 kHz video clock.
constexpr uint32_t kNtpFractionPer100Us = 429496;
constexpr uint32_t kMaxReportBlocksStored = kMaxReportBlocks;
// SendRTCP masks the flags with this before BuildFeedbackLocked, so a new step there needs its
// flag here too or it never runs.
constexpr uint32_t kAllFeedback = kRtcpFlagIj | kRtcpFlagPli | kRtcpFlagFir | kRtcpFlagSli |
                                  kRtcpFlagRpsi | kRtcpFlagRemb | kRtcpFlagBye | kRtcpFlagApp |
                                  kRtcpFlagTmmbr | kRtcpFlagTmmbn | kRtcpFlagNack |
                                  kRtcpFlagXrVoipMetric;

// A delay in milliseconds as the report block's DLSR, in 1/65536 s, rounded. The delay is timed on
// the module's monotonic clock: a step of the wall clock while it runs must not reach the far
// end's round trip.
uint32_t DelaySinceLastSR(uint32_t delayMs) {
  // The product needs 64 bits: from 65536 ms on it no longer fits in 32. The 500 rounds to
  // nearest, so 5 ms gives (327680 + 500) / 1000 = 328 for an exact 327.68.
  return static_cast<uint32_t>((uint64_t{delayMs} * 65536 + 500) / 1000);
}

}  // namespace

// RTCP starts off and no transport is set, so SendRTCP answers -1 until both SetRTCPStatus and
// RegisterSendTransport have been called.
RTCPSender::RTCPSender(int32_t id, bool audio, RtpClock& clock, ModuleRtpRtcpImpl& owner,
                       uint64_t randomSeed)
    : id_(id),
      audio_(audio),
      clock_(clock),
      rtpRtcp_(owner),
      criticalSectionTransport_(CriticalSectionWrapper::CreateCriticalSection()),
      criticalSectionRTCPSender_(CriticalSectionWrapper::CreateCriticalSection()),
      random_(static_cast<std::mt19937::result_type>(randomSeed != 0 ? randomSeed
                                                                     : std::random_device{}())) {
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id, "%s created", "RTCPSender");
}

// Must be defined in this file: the header only forward-declares CriticalSectionWrapper, and
// unique_ptr needs the complete type to delete it.
RTCPSender::~RTCPSender() {
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id_, "%s deleted", "~RTCPSender");
}

// SendToNetwork holds the same lock during its callback, so once a call with null or another
// transport returns, no send is still running on the old one.
int32_t RTCPSender::RegisterSendTransport(Transport* outgoingTransport) {
  CriticalSectionScoped lock(criticalSectionTransport_.get());
  cbTransport_ = outgoingTransport;
  return 0;
}

RTCPMethod RTCPSender::Status() const {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return method_;
}

int32_t RTCPSender::SetRTCPStatus(RTCPMethod method) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  if (method != kRtcpOff) {
    // The due time is stored before method_. TimeToSendRTCPReport loads them without the lock in
    // the opposite order, so a reader that sees RTCP switched on cannot pair it with the due time
    // from before. Turning RTCP off leaves the due time alone.
    nextTimeToSendRTCP_ =
        clock_.TimeInMilliseconds() + (audio_ ? kFirstAudioReportMs : kFirstVideoReportMs);
  }
  method_ = method;
  return 0;
}

bool RTCPSender::Sending() const {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return sending_;
}

// Only the change from sending to not sending, with RTCP on, asks for a BYE; repeating the same
// status returns 0. The lock is dropped before SendRTCP, which reads the receivers' statistics and
// calls the transport outside it. By then sending_ is false, so in compound mode the BYE follows
// an RR.
int32_t RTCPSender::SetSendingStatus(bool sending) {
  bool sendByeRTCP = false;
  {
    CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
    if (method_ != kRtcpOff && sending_ && !sending) sendByeRTCP = true;
    sending_ = sending;
  }
  return sendByeRTCP ? SendRTCP(kRtcpFlagBye) : 0;
}

bool RTCPSender::REMB() const {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return REMB_;
}

int32_t RTCPSender::SetREMBStatus(bool enable) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  REMB_ = enable;
  return 0;
}

// Replaces bitrate and SSRC list together and marks them pending. A second call before the next
// packet overwrites the first, so just the newest values go out. The pending flag has an effect
// only while REMB_ is on. A null SSRC is accepted with a count of 0 and empties the list.
int32_t RTCPSender::SetREMBData(uint32_t bitrate, uint8_t numberOfSSRC, const uint32_t* SSRC) {
  if (numberOfSSRC > 0 && SSRC == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  rembBitrate_ = bitrate;
  rembSSRC_.assign(SSRC, SSRC + numberOfSSRC);
  sendREMB_ = true;
  return 0;
}

bool RTCPSender::TMMBR() const {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return TMMBR_;
}

int32_t RTCPSender::SetTMMBRStatus(bool enable) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  TMMBR_ = enable;
  return 0;
}

bool RTCPSender::IJ() const {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return IJ_;
}

int32_t RTCPSender::SetIJStatus(bool enable) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  IJ_ = enable;
  return 0;
}

// The first SSRC, set while SSRC_ is still 0, leaves the report schedule as it is.
void RTCPSender::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  // A changed SSRC announces itself soon.
  if (SSRC_ != 0) nextTimeToSendRTCP_ = clock_.TimeInMilliseconds() + kEarlyReportAfterSsrcChangeMs;
  SSRC_ = ssrc;
}

int32_t RTCPSender::SetRemoteSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  remoteSSRC_ = ssrc;
  return 0;
}

int32_t RTCPSender::SetCameraDelay(int32_t delayMS) {
  // The bound also protects BuildSR, where the magnitude times kNtpFractionPerMs must fit in 32
  // bits: 1001 ms would already overflow.
  if (delayMS > kMaxCameraDelayMs || delayMS < -kMaxCameraDelayMs) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "%s invalid argument, delay can't be larger than 1 sec", "SetCameraDelay");
    return -1;
  }
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  cameraDelayMS_ = delayMS;
  return 0;
}

int32_t RTCPSender::CNAME(char cName[kRtcpCnameSize]) const {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  std::strncpy(cName, CNAME_, kRtcpCnameSize - 1);
  cName[kRtcpCnameSize - 1] = 0;
  return 0;
}

int32_t RTCPSender::SetCNAME(const char cName[kRtcpCnameSize]) {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  // strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
  // Longer names are cut to kRtcpCnameSize - 1 characters.
  std::strncpy(CNAME_, cName, kRtcpCnameSize - 1);
  CNAME_[kRtcpCnameSize - 1] = 0;
  return 0;
}

int32_t RTCPSender::AddMixedCNAME(uint32_t SSRC, const char cName[kRtcpCnameSize]) {
  if (cName == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  // The limit holds for new sources only; an SSRC already in the map can have its name replaced
  // when the map is full.
  if (csrcCNAMEs_.size() >= kMaxMixedCnames && csrcCNAMEs_.count(SSRC) == 0) return -1;
  RTCPUtility::RTCPCnameInformation& info = csrcCNAMEs_[SSRC];
  std::strncpy(info.name, cName, kRtcpCnameSize - 1);
  info.name[kRtcpCnameSize - 1] = 0;
  return 0;
}

int32_t RTCPSender::RemoveMixedCNAME(uint32_t SSRC) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return csrcCNAMEs_.erase(SSRC) == 0 ? -1 : 0;
}

// Stores a copy per SSRC, replacing an earlier one. As with the mixed names, a full map refuses
// new SSRCs but still updates known ones. The blocks are not one-shot: they go into each later
// report until RemoveReportBlock.
int32_t RTCPSender::AddReportBlock(uint32_t SSRC, const RTCPReportBlock* receiveBlock) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  if (receiveBlock == nullptr ||
      (reportBlocks_.size() >= kMaxReportBlocksStored && reportBlocks_.count(SSRC) == 0)) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "AddReportBlock");
    return -1;
  }
  reportBlocks_[SSRC] = *receiveBlock;
  return 0;
}

int32_t RTCPSender::RemoveReportBlock(uint32_t SSRC) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  return reportBlocks_.erase(SSRC) == 0 ? -1 : 0;
}

// Takes bit/s and keeps whole kbit/s. A target below 1000 becomes 0, for which BuildTMMBR writes
// no request.
void RTCPSender::SetTargetBitrate(uint32_t target) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  tmmbr_Send_ = target / 1000;
}

// The set itself is kept in tmmbrHelp_. If the helper refuses it, the pending flag is left as it
// was, so a TMMBN already waiting is still sent.
int32_t RTCPSender::SetTMMBN(const TMMBRSet* boundingSet, uint32_t maxBitrateKbit) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  if (tmmbrHelp_.SetTMMBRBoundingSetToSend(boundingSet, maxBitrateKbit) != 0) return -1;
  sendTMMBN_ = true;
  return 0;
}

// An atomic of its own, so no lock is taken here. It only decides whether BYE lists the CSRCs; the
// stored list is untouched.
void RTCPSender::SetCSRCStatus(bool include) { includeCSRCs_.store(include); }

int32_t RTCPSender::SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength) {
  if (arrLength > kRtpCsrcSize || (arrLength > 0 && arrOfCSRC == nullptr)) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "SetCSRCs");
    return -1;
  }
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  std::copy_n(arrOfCSRC, arrLength, CSRC_);
  CSRCs_ = arrLength;
  return 0;
}

// The data is copied, so the caller may release its buffer on return. Length 0 is valid and gives
// an APP with a name and no data. A second call before the next packet replaces the first.
int32_t RTCPSender::SetApplicationSpecificData(uint8_t subType, uint32_t name, const uint8_t* data,
                                               uint16_t length) {
  if (length % 4 != 0 || (length > 0 && data == nullptr)) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument",
               "SetApplicationSpecificData");
    return -1;
  }
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  appSend_ = true;
  appSubType_ = subType;
  appName_ = name;
  appData_.assign(data, data + length);
  return 0;
}

int32_t RTCPSender::SetRTCPVoIPMetrics(const RTCPVoIPMetricsRecord* VoIPMetric) {
  if (VoIPMetric == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  xrVoIPMetric_ = *VoIPMetric;
  xrSendVoIPMetric_ = true;
  return 0;
}

bool RTCPSender::TimeToSendRTCPReport(bool sendKeyframeBeforeRTP) const {
  return TimeToSendRTCPReport(sendKeyframeBeforeRTP, clock_.TimeInMilliseconds());
}

// The signed difference keeps the comparison right when the 32-bit millisecond clock wraps: due
// 0xFFFFFFF0 and now 0x10 differ by 32, so the report is due. At exactly the due time the answer
// is still false. For video with a key frame coming, a report due at 1000 is already reported as
// due at 950, since 950 + 100 exceeds it.
bool RTCPSender::TimeToSendRTCPReport(bool sendKeyframeBeforeRTP, uint32_t now) const {
  if (method_.load() == kRtcpOff) return false;
  // A report goes out before a large key frame.
  if (!audio_ && sendKeyframeBeforeRTP) now += kKeyFrameLeadMs;
  return static_cast<int32_t>(now - nextTimeToSendRTCP_) > 0;
}

// A linear search from the newest SR. 0 marks an unused slot, so a zero argument is refused at
// once instead of matching one. The value looked up must be the compact NTP exactly as BuildSR
// stored it.
uint32_t RTCPSender::SendTimeOfSendReport(uint32_t sendReport) {
  CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
  if (lastSendReport_[0] == 0 || sendReport == 0) return 0;
  for (int i = 0; i < kSrHistorySize; ++i) {
    if (lastSendReport_[i] == sendReport) return lastRTCPTime_[i];
  }
  return 0;
}

// The interval is random so that participants do not report in step. Audio waits 2500 to 7495 ms.
// Video waits 0.5 to 1.5 times a base of at most 1000 ms, which shrinks as the send rate grows: at
// 720 kbit/s the base is 500 and the wait 250 to 749 ms. An unknown rate of 0 kbit/s skips the
// division and ends at the 1000 ms cap. The caller holds the sender lock.
void RTCPSender::SetNextReportTimeLocked() {
  const uint32_t random = random_() % 1000;
  uint32_t interval = 0;
  if (audio_) {
    interval = kAudioIntervalBaseMs + kAudioIntervalSpreadMs * random / 1000;
  } else {
    uint32_t base = kVideoBaseMs;
    if (sending_) {
      uint32_t total = 0;
      rtpRtcp_.BitrateSent(&total, nullptr, nullptr, nullptr);
      const uint32_t kbit = total / 1000;
      if (kbit != 0) base = kVideoBitsFactor / kbit;
    }
    base = std::min(base, kVideoMaxBaseMs);
    interval = base / 2 + base * random / 1000;
  }
  nextTimeToSendRTCP_ = clock_.TimeInMilliseconds() + interval;
}

// The block for the module's own remote source comes first, so it is never the one left out.
// Stored blocks follow in ascending SSRC order, which means the highest SSRCs are dropped when
// there is no space.
std::vector<RtcpPacketWriter::ReportBlockToWrite> RTCPSender::ReportBlocksLocked(
    const ReportInputs& in) {
  std::vector<RtcpPacketWriter::ReportBlockToWrite> blocks;
  if (in.haveStatistics) {
    blocks.push_back(in.remoteBlock);
    blocks.back().sourceSSRC = remoteSSRC_;
  }
  // The count field has five bits: stored blocks beyond it are left out.
  for (const auto& [ssrc, block] : reportBlocks_) {
    if (blocks.size() >= static_cast<size_t>(kMaxReportBlocks)) break;
    blocks.push_back({ssrc, block});
  }
  return blocks;
}

int32_t RTCPSender::BuildSR(uint8_t* buffer, int32_t& pos, const ReportInputs& in) {
  // Runs from the old end so that each entry is copied before it is overwritten. Both arrays must
  // move together, because SendTimeOfSendReport uses one index for the two.
  for (int i = kSrHistorySize - 1; i > 0; --i) {
    lastSendReport_[i] = lastSendReport_[i - 1];
    lastRTCPTime_[i] = lastRTCPTime_[i - 1];
  }
  lastRTCPTime_[0] = clock_.TimeInMilliseconds();
  // The camera delay is taken off the time the SR maps to the RTP clock.
  uint32_t seconds = in.ntpSeconds;
  uint32_t fraction = in.ntpFraction;
  // A positive delay moves the time back and a negative one forward, each with a carry into the
  // seconds. For 100 ms delta is 429496700. A fraction of 1073741824 becomes 644245124 in the same
  // second; a fraction of 100000000 is too small, so a second is borrowed and the fraction becomes
  // 3965470595.
  const uint32_t delta = static_cast<uint32_t>(std::abs(cameraDelayMS_)) * kNtpFractionPerMs;
  if (cameraDelayMS_ >= 0) {
    if (fraction > delta) {
      fraction -= delta;
    } else {
      seconds -= 1;
      fraction = 0xFFFFFFFF - (delta - fraction);
    }
  } else if (fraction > 0xFFFFFFFF - delta) {
    seconds += 1;
    fraction += delta;
  } else {
    fraction += delta;
  }
  // The middle 32 bits of the NTP time: seconds 0x00012345 and fraction 0x80000000 give
  // 0x23458000. It must come from the shifted time, the one written into the SR, because the peer
  // echoes that value back in its report blocks.
  lastSendReport_[0] = (seconds << 16) + (fraction >> 16);
  uint32_t rtpTimestamp = 0;
  if (audio_) {
    rtpTimestamp = ModuleRTPUtility::CurrentRtpTimestamp(
        &clock_, static_cast<uint32_t>(rtpRtcp_.CurrentSendFrequencyHz()));
  } else {
    // The seconds product may wrap, as RTP timestamps do. The fraction is counted in 100 us steps,
    // so half a second is 5000 steps or 45000 ticks.
    rtpTimestamp = seconds * kVideoRtpRate + 9 * (fraction / kNtpFractionPer100Us);
  }
  const int32_t result = RtcpPacketWriter::SR(buffer, pos, SSRC_, seconds, fraction, rtpTimestamp,
                                              rtpRtcp_.PacketCountSent(), rtpRtcp_.ByteCountSent(),
                                              ReportBlocksLocked(in));
  if (result == RtcpPacketWriter::kNoRoom || result == -1) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "BuildSR");
  }
  return result;
}

int32_t RTCPSender::BuildRR(uint8_t* buffer, int32_t& pos, const ReportInputs& in) {
  return RtcpPacketWriter::RR(buffer, pos, SSRC_, ReportBlocksLocked(in));
}

// The map holds pointers into csrcCNAMEs_, not copies. They stay valid because the caller holds
// the sender lock until the packet is written.
int32_t RTCPSender::BuildSDEC(uint8_t* buffer, int32_t& pos) {
  std::map<uint32_t, const char*> mixed;
  for (const auto& [ssrc, info] : csrcCNAMEs_) mixed[ssrc] = info.name;
  const int32_t result = RtcpPacketWriter::SDES(buffer, pos, SSRC_, CNAME_, mixed);
  if (result != 0) Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "BuildSDEC");
  return result;
}

// Sends a request only when it could change the limit now in force. It returns 0 both after
// writing and after deciding that nothing is needed, so the packet goes on with its next step.
// With no bounding set known, a nonzero target is requested straight away.
int32_t RTCPSender::BuildTMMBR(uint8_t* buffer, int32_t& pos) {
  // Whether the own request would enter the bounding set the peer announced last.
  bool tmmbrOwner = false;
  TMMBRSet* candidateSet = tmmbrHelp_.CandidateSet();
  const int32_t lengthOfBoundingSet = rtpRtcp_.BoundingSet(tmmbrOwner, candidateSet);
  if (lengthOfBoundingSet > 0) {
    for (int32_t i = 0; i < lengthOfBoundingSet; ++i) {
      if (candidateSet->Tmmbr(i) == tmmbr_Send_ && candidateSet->PacketOH(i) == packetOH_Send_) {
        return 0;  // the same tuple is already in force
      }
    }
    if (!tmmbrOwner) {
      // The own request is added after the existing entries and the bounding set is worked out
      // again, as a trial of what the peer would arrive at. A source that already owns an entry
      // skips the trial, since its changed value has to be announced.
      candidateSet->SetEntry(static_cast<uint32_t>(lengthOfBoundingSet), tmmbr_Send_,
                             packetOH_Send_, SSRC_);
      TMMBRSet* boundingSet = nullptr;
      const int32_t numBoundingSet = tmmbrHelp_.FindTMMBRBoundingSet(boundingSet);
      if (!tmmbrHelp_.IsOwner(SSRC_, static_cast<uint32_t>(std::max(numBoundingSet, 0)))) {
        return 0;  // the request would not enter the bounding set
      }
    }
  }
  if (tmmbr_Send_ == 0) return 0;
  return RtcpPacketWriter::TMMBR(buffer, pos, SSRC_, remoteSSRC_, tmmbr_Send_, packetOH_Send_);
}

// The data is kept after sending, so a caller that passes kRtcpFlagApp itself gets the last data
// again. The -1 for having nothing to send makes SendRTCP give up the whole packet.
int32_t RTCPSender::BuildAPP(uint8_t* buffer, int32_t& pos) {
  if (!appSend_ && appData_.empty()) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s invalid state", "BuildAPP");
    return -1;
  }
  const int32_t result =
      RtcpPacketWriter::APP(buffer, pos, SSRC_, appSubType_, appName_, appData_.data(),
                            static_cast<uint16_t>(appData_.size()));
  if (result != 0) Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "BuildAPP");
  return result;
}

// Runs the requested steps in table order and stops at the first nonzero result. written collects
// the flags of the steps that returned 0, and SendRTCP clears pending data by it, so data whose
// step failed or was not reached stays pending. The caller holds the sender lock.
int32_t RTCPSender::BuildFeedbackLocked(uint8_t* buffer, int32_t& pos, uint32_t flags,
                                        const ReportInputs& in, int32_t nackSize,
                                        const uint16_t* nackList, bool repeat, uint64_t pictureID,
                                        int8_t sendPayloadType, uint32_t& written) {
  // One step per packet, in compound order; a step answers the writer's result.
  auto step = [&](uint32_t flag, auto&& build) -> int32_t {
    if ((flags & flag) == 0) return 0;
    const int32_t result = build();
    if (result == 0) written |= flag;
    return result;
  };
  const std::pair<uint32_t, std::function<int32_t()>> steps[] = {
      {kRtcpFlagIj,
       [&] {
         if (!reportBlocks_.empty()) {
           Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "Not implemented.");
           return 0;
         }
         return RtcpPacketWriter::IJ(buffer, pos, in.ijJitter);
       }},
      {kRtcpFlagPli, [&] { return RtcpPacketWriter::PLI(buffer, pos, SSRC_, remoteSSRC_); }},
      {kRtcpFlagFir,
       [&] {
         // A repeat keeps the number, so the peer can tell a retransmitted command from a new
         // request. The 8-bit counter wraps from 255 to 0.
         if (!repeat) ++sequenceNumberFIR_;
         return RtcpPacketWriter::FIR(buffer, pos, SSRC_, remoteSSRC_, sequenceNumberFIR_);
       }},
      {kRtcpFlagSli,
       [&] {
         return RtcpPacketWriter::SLI(buffer, pos, SSRC_, remoteSSRC_,
                                      static_cast<uint8_t>(pictureID));
       }},
      {kRtcpFlagRpsi,
       [&] {
         // The -1 discards the whole packet, including a report already in the buffer.
         if (sendPayloadType == -1) return -1;  // no send payload type to name
         return RtcpPacketWriter::RPSI(buffer, pos, SSRC_, remoteSSRC_,
                                       static_cast<uint8_t>(sendPayloadType), pictureID);
       }},
      {kRtcpFlagRemb,
       [&] {
         return RtcpPacketWriter::REMB(buffer, pos, SSRC_, rembBitrate_, rembSSRC_.data(),
                                       static_cast<uint8_t>(rembSSRC_.size()));
       }},
      {kRtcpFlagBye,
       [&] {
         return RtcpPacketWriter::BYE(buffer, pos, SSRC_, CSRC_, includeCSRCs_.load() ? CSRCs_ : 0);
       }},
      {kRtcpFlagApp, [&] { return BuildAPP(buffer, pos); }},
      {kRtcpFlagTmmbr, [&] { return BuildTMMBR(buffer, pos); }},
      {kRtcpFlagTmmbn,
       [&] {
         return RtcpPacketWriter::TMMBN(buffer, pos, SSRC_, *tmmbrHelp_.BoundingSetToSend());
       }},
      {kRtcpFlagNack,
       [&] {
         const int32_t result =
             RtcpPacketWriter::NACK(buffer, pos, SSRC_, remoteSSRC_, nackList, nackSize, id_);
         if (result != 0) {
           Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "BuildNACK");
         }
         return result;
       }},
      {kRtcpFlagXrVoipMetric,
       [&] { return RtcpPacketWriter::XR(buffer, pos, SSRC_, remoteSSRC_, xrVoIPMetric_); }},
  };
  for (const auto& [flag, build] : steps) {
    const int32_t result = step(flag, build);
    if (result != 0) return result;
  }
  return 0;
}

// Builds one packet from the caller's flags plus whatever is pending and sends it. The packet is
// either sent with all that was written or, on a -1 from any feedback step, not sent at all. In
// that case the pending flags are untouched and the data is tried again next time.
int32_t RTCPSender::SendRTCP(uint32_t rtcpPacketTypeFlags, int32_t nackSize,
                             const uint16_t* nackList, bool repeat, uint64_t pictureID) {
  RTCPMethod method = kRtcpOff;
  {
    CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
    method = method_;
  }
  if (method == kRtcpOff) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s invalid state", "SendRTCP");
    return -1;
  }
  // A NACK without a usable list is dropped from the request instead of failing it, so the other
  // requested parts still go out.
  if ((rtcpPacketTypeFlags & kRtcpFlagNack) != 0 && (nackSize <= 0 || nackList == nullptr)) {
    rtcpPacketTypeFlags &= ~static_cast<uint32_t>(kRtcpFlagNack);
  }

  // Read without the sender lock: the receivers' locks are never taken under it.
  ReportInputs in;
  const uint32_t reportFlags = kRtcpFlagReport | kRtcpFlagSr | kRtcpFlagRr;
  // A request for feedback alone outside compound mode carries no report, so the statistics are
  // not read for it. NTP time is taken even when there are no statistics, because an SR needs it
  // regardless of its blocks.
  if (method == kRtcpCompound || (rtcpPacketTypeFlags & reportFlags) != 0) {
    RTCPReportBlock& block = in.remoteBlock.block;
    if (rtpRtcp_.ReportBlockStatistics(&block.fractionLost, &block.cumulativeLost,
                                       &block.extendedHighSeqNum, &block.jitter,
                                       &in.ijJitter) == 0) {
      in.haveStatistics = true;
      uint32_t arrivalMs = 0;
      uint32_t remoteSR = 0;
      clock_.CurrentNtp(in.ntpSeconds, in.ntpFraction);
      if (rtpRtcp_.LastReceivedSR(arrivalMs, remoteSR)) {
        block.lastSR = remoteSR;
        // The unsigned difference stays right when the millisecond clock wraps between the SR's
        // arrival and now.
        block.delaySinceLastSR = DelaySinceLastSR(clock_.TimeInMilliseconds() - arrivalMs);
      }
    } else {
      clock_.CurrentNtp(in.ntpSeconds, in.ntpFraction);
    }
  }
  // Read here, before the sender lock, and passed down to the RPSI step. For other requests the -1
  // is never looked at.
  const int8_t sendPayloadType =
      (rtcpPacketTypeFlags & kRtcpFlagRpsi) != 0 ? rtpRtcp_.SendPayloadType() : -1;

  uint8_t buffer[kIpPacketSize];
  int32_t pos = 0;
  {
    CriticalSectionScoped lock(criticalSectionRTCPSender_.get());
    uint32_t flags = rtcpPacketTypeFlags;
    // One-shot data rides on the next compound of any kind until it is written.
    if (TMMBR_) flags |= kRtcpFlagTmmbr;
    if (appSend_) flags |= kRtcpFlagApp;
    if (REMB_ && sendREMB_) flags |= kRtcpFlagRemb;
    if (xrSendVoIPMetric_) flags |= kRtcpFlagXrVoipMetric;
    if (sendTMMBN_) flags |= kRtcpFlagTmmbn;
    // In compound mode each packet starts with a report, whatever was asked for. Otherwise
    // kRtcpFlagReport picks SR or RR by sending state, while a caller's explicit SR or RR flag is
    // taken as it is. If both bits are set, the SR is built.
    if (method_ == kRtcpCompound) {
      flags |= sending_ ? kRtcpFlagSr : kRtcpFlagRr;
      if (IJ_ && in.haveStatistics) flags |= kRtcpFlagIj;
    } else if ((flags & kRtcpFlagReport) != 0) {
      flags |= sending_ ? kRtcpFlagSr : kRtcpFlagRr;
    }
    // Any packet with a report restarts the interval, so feedback sent in compound mode also
    // postpones the next regular report.
    if ((flags & (kRtcpFlagSr | kRtcpFlagRr)) != 0) SetNextReportTimeLocked();

    int32_t result = 0;
    if ((flags & kRtcpFlagSr) != 0) {
      result = BuildSR(buffer, pos, in);
      if (result == 0) result = BuildSDEC(buffer, pos);
    } else if ((flags & kRtcpFlagRr) != 0) {
      result = BuildRR(buffer, pos, in);
      // The SDES after an RR is dropped rather than the compound when it does not fit.
      if (result == 0 && CNAME_[0] != 0 && BuildSDEC(buffer, pos) == RtcpPacketWriter::kNoRoom) {
        result = 0;
      }
    }
    uint32_t written = 0;
    // After a nonzero result no feedback is added. Unless that result is -1, the bytes up to pos
    // are still sent and the pending data waits for the next packet.
    if (result == 0) {
      result = BuildFeedbackLocked(buffer, pos, flags & kAllFeedback, in, nackSize, nackList,
                                   repeat, pictureID, sendPayloadType, written);
    }
    if (result == -1) return -1;
    // Cleared when the data is in the buffer, before the transport has taken it; a failing send
    // does not set the flags again.
    if ((written & kRtcpFlagApp) != 0) appSend_ = false;
    if ((written & kRtcpFlagRemb) != 0) sendREMB_ = false;
    if ((written & kRtcpFlagXrVoipMetric) != 0) xrSendVoIPMetric_ = false;
    if ((written & kRtcpFlagTmmbn) != 0) sendTMMBN_ = false;
  }
  // Happens outside compound mode when no step wrote anything, for example when the sole request
  // was a TMMBR that BuildTMMBR found unnecessary.
  if (pos == 0) return -1;
  return SendToNetwork(buffer, static_cast<uint16_t>(pos));
}

// Runs without the sender lock, so a slow transport does not hold up the setters. A transport
// result of 0 or less counts as failure.
int32_t RTCPSender::SendToNetwork(const uint8_t* dataBuffer, uint16_t length) {
  CriticalSectionScoped lock(criticalSectionTransport_.get());
  if (cbTransport_ == nullptr) return -1;
  return cbTransport_->SendRTCPPacket(id_, dataBuffer, length) > 0 ? 0 : -1;
}

}  // namespace tessaromedia
