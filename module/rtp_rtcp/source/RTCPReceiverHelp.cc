/*
 * Gathers what one received RTCP compound held and keeps the rate requests of each remote source,
 * with caps so that a peer cannot grow the storage without limit. Each tuple in TmmbrSet has its
 * arrival time at the same index of tmmbrTimes_, so both are grown, written and shortened
 * together.
 */
#include "module/rtp_rtcp/source/RTCPReceiverHelp.h"

#include <algorithm>

namespace tessaromedia {
namespace RTCPHelp {

namespace {
constexpr size_t kMaxAppItem = 128;
}  // namespace

void RTCPPacketInformation::ResetNACKPacketIdArray() {
  // Only reserves; clearing here would lose the numbers of an earlier NACK packet in the same
  // compound.
  nackSequenceNumbers.reserve(kMaxNackListSize);
}

void RTCPPacketInformation::AddNACKPacket(uint16_t packetID) {
  if (nackSequenceNumbers.size() < kMaxNackListSize) nackSequenceNumbers.push_back(packetID);
}

void RTCPPacketInformation::AddApplicationData(const uint8_t* data, uint16_t size) {
  // The cap holds per call and the rest is dropped: of 200 bytes, 128 are appended.
  const size_t copied = std::min<size_t>(size, kMaxAppItem);
  applicationData.insert(applicationData.end(), data, data + copied);
}

void RTCPPacketInformation::AddVoIPMetric(const RTCPVoIPMetricsRecord* metric) {
  VoIPMetric = std::make_unique<RTCPVoIPMetricsRecord>(*metric);
}

void RTCPPacketInformation::AddReportInfo(uint8_t fraction, uint16_t rtt,
                                          uint32_t extendedHighSeqNum, uint32_t jitterValue) {
  reportBlock = true;
  fractionLost = fraction;
  roundTripTime = rtt;
  lastReceivedExtendedHighSeqNum = extendedHighSeqNum;
  jitter = jitterValue;
}

void RTCPReceiveInformation::VerifyAndAllocateTMMBRSet(uint32_t minimumSize) {
  minimumSize = std::min(minimumSize, kMaxTmmbrEntries);
  // The early return is sound only while tmmbrTimes_ is as long as the set's allocated size.
  if (TmmbrSet.sizeOfSet() >= minimumSize) return;
  TmmbrSet.VerifyAndAllocateSetKeepingData(minimumSize);
  tmmbrTimes_.resize(minimumSize, 0);
}

bool RTCPReceiveInformation::InsertTMMBRItem(uint32_t senderSSRC, uint32_t bitrateKbit,
                                             uint32_t packetOverhead, uint32_t now) {
  for (uint32_t i = 0; i < TmmbrSet.lengthOfSet(); ++i) {
    if (TmmbrSet.Ssrc(i) == senderSSRC) {
      TmmbrSet.SetEntry(i, bitrateKbit, packetOverhead, senderSSRC);
      tmmbrTimes_[i] = now;
      return true;
    }
  }
  const uint32_t index = TmmbrSet.lengthOfSet();
  if (index >= kMaxTmmbrEntries) return false;
  VerifyAndAllocateTMMBRSet(index + 1);
  TmmbrSet.SetEntry(index, bitrateKbit, packetOverhead, senderSSRC);
  tmmbrTimes_[index] = now;
  return true;
}

int32_t RTCPReceiveInformation::GetTMMBRSet(uint32_t sourceIdx, uint32_t targetIdx,
                                            TMMBRSet* candidateSet, uint32_t now) {
  if (sourceIdx >= TmmbrSet.lengthOfSet() || targetIdx >= candidateSet->sizeOfSet()) return -1;
  // The signed difference stays right when the clock wraps: stored 0xFFFFFC18 and now 1000 give
  // 2000 ms. At exactly 25000 ms the tuple is still live.
  if (static_cast<int32_t>(now - tmmbrTimes_[sourceIdx]) <= static_cast<int32_t>(kTmmbrTimeoutMs)) {
    candidateSet->SetEntry(targetIdx, TmmbrSet.Tmmbr(sourceIdx), TmmbrSet.PacketOH(sourceIdx),
                           TmmbrSet.Ssrc(sourceIdx));
    return 0;
  }
  TmmbrSet.RemoveEntry(sourceIdx);
  tmmbrTimes_.erase(tmmbrTimes_.begin() + sourceIdx);
  // Later times have moved down by one; the zero restores the length that line of allocation
  // relies on.
  tmmbrTimes_.push_back(0);
  return -1;
}

void RTCPReceiveInformation::VerifyAndAllocateBoundingSet(uint32_t minimumSize) {
  TmmbnBoundingSet.VerifyAndAllocateSet(std::min(minimumSize, kMaxTmmbrEntries));
}

}  // namespace RTCPHelp
}  // namespace tessaromedia
