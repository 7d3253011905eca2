/*
 * Keeps copies of RTP packets in a ring of slots so that they can be fetched again by sequence
 * number. The stored* vectors run in parallel, one index describing one packet, and prevIndex_ is
 * the slot the next packet goes into. Storage has to be switched on through SetStorePacketsStatus
 * before anything is kept. PutRTPPacket then fills slots, GetStoredPacket copies one out, and
 * UpdateResendTime records a resend, which later fetches consult. The public methods take
 * critSect_ themselves; FindSlot and VerifyAndAllocatePacketLength rely on the caller holding it.
 */
#include "module/rtp_rtcp/source/RTPPacketHistory.h"

#include <cstring>

#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr int32_t kNoId = -1;
// The sequence number sits in bytes 2 and 3, so a shorter packet could not be filed.
constexpr uint16_t kMinPacketLength = 4;
}  // namespace

RTPPacketHistory::RTPPacketHistory(RtpClock& clock)
    : clock_(clock), critSect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPPacketHistory::~RTPPacketHistory() { FreeStorage(); }

void RTPPacketHistory::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  if (enable) {
    Allocate(numberToStore);
  } else {
    FreeStorage();
  }
}

void RTPPacketHistory::Allocate(uint16_t numberToStore) {
  CriticalSectionScoped lock(critSect_.get());
  // A second enable keeps the present size and packets. To change the size, disable first, which
  // drops what is stored.
  if (storePackets_) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, kNoId,
               "SetStorePacketsStatus already set, number: %d", numberToStore);
    return;
  }
  // Storing stays off for zero slots, because PutRTPPacket and FindSlot index the vectors without
  // checking that they are non-empty.
  if (numberToStore == 0) return;
  storePackets_ = true;
  storedPackets_.assign(numberToStore, {});
  storedSeqNums_.assign(numberToStore, 0);
  // Length 0 marks a slot never written. The zeroed sequence numbers would otherwise match a
  // request for number 0.
  storedLengths_.assign(numberToStore, 0);
  storedTimes_.assign(numberToStore, 0);
  storedResendTimes_.assign(numberToStore, 0);
  storedResent_.assign(numberToStore, false);
  storedTypes_.assign(numberToStore, kStorageNone);
}

void RTPPacketHistory::FreeStorage() {
  CriticalSectionScoped lock(critSect_.get());
  if (!storePackets_) return;
  storedPackets_.clear();
  storedSeqNums_.clear();
  storedLengths_.clear();
  storedTimes_.clear();
  storedResendTimes_.clear();
  storedResent_.clear();
  storedTypes_.clear();
  storePackets_ = false;
  prevIndex_ = 0;
  // Must be reset along with the buffers: a stale maximum would make VerifyAndAllocatePacketLength
  // skip the resize, and PutRTPPacket would copy into empty slots.
  maxPacketLength_ = 0;
}

bool RTPPacketHistory::StoringPackets() const {
  CriticalSectionScoped lock(critSect_.get());
  return storePackets_;
}

// Slots only grow, all together: after 1200, a call with 1500 enlarges each one and keeps its
// bytes, while a call with 1000 changes nothing.
void RTPPacketHistory::VerifyAndAllocatePacketLength(uint16_t packetLength) {
  if (!storePackets_ || packetLength <= maxPacketLength_) return;
  for (std::vector<uint8_t>& slot : storedPackets_) slot.resize(packetLength);
  maxPacketLength_ = packetLength;
}

// Returns 0 also when nothing is stored because storing is off or the type is kStorageNone; -1
// means the packet was refused.
int32_t RTPPacketHistory::PutRTPPacket(const uint8_t* packet, uint16_t packetLength,
                                       uint16_t maxPacketLength, StorageType type) {
  if (type == kStorageNone) return 0;
  CriticalSectionScoped lock(critSect_.get());
  if (!storePackets_) return 0;
  if (packet == nullptr || packetLength < kMinPacketLength) return -1;
  VerifyAndAllocatePacketLength(maxPacketLength);
  if (packetLength > maxPacketLength_) {
    Trace::Add(kLevelError, kModuleRtpRtcp, kNoId, "Failed to store RTP packet, length: %d",
               packetLength);
    return -1;
  }
  std::memcpy(storedPackets_[prevIndex_].data(), packet, packetLength);
  storedSeqNums_[prevIndex_] = ModuleRTPUtility::ReadUInt16BigEndian(packet + 2);
  storedLengths_[prevIndex_] = packetLength;
  storedTimes_[prevIndex_] = clock_.TimeInMilliseconds();
  // The slot may have held an older packet. Its resend mark must go, or the new packet could be
  // held back as recently resent.
  storedResendTimes_[prevIndex_] = 0;
  storedResent_[prevIndex_] = false;
  storedTypes_[prevIndex_] = type;
  ++prevIndex_;
  // Once the ring is full, the next packet overwrites the oldest.
  if (prevIndex_ >= storedSeqNums_.size()) prevIndex_ = 0;
  return 0;
}

// Needs at least one slot. `index` is set even on a miss, so only the return value tells whether
// it can be used.
bool RTPPacketHistory::FindSlot(uint16_t sequenceNumber, uint32_t* index) const {
  const uint32_t slots = static_cast<uint32_t>(storedSeqNums_.size());
  const uint32_t newest = prevIndex_ == 0 ? slots - 1 : prevIndex_ - 1;
  uint32_t candidate = newest;
  // Consecutive packets lie in consecutive slots, so a guess from the newest usually hits.
  const int32_t guess =
      static_cast<int32_t>(prevIndex_) - 1 -
      (static_cast<int32_t>(storedSeqNums_[newest]) - static_cast<int32_t>(sequenceNumber));
  // With prevIndex_ 5 and 1004 in slot 4, a request for 1002 gives 4 - 2 = slot 2. A guess outside
  // the ring, as after either the slots or the numbers wrap, leaves the newest slot as candidate,
  // and the scan below settles it.
  if (guess >= 0 && static_cast<uint32_t>(guess) < slots) candidate = static_cast<uint32_t>(guess);
  if (storedSeqNums_[candidate] != sequenceNumber) {
    for (uint32_t i = 0; i < slots; ++i) {
      if (storedSeqNums_[i] == sequenceNumber) {
        candidate = i;
        break;
      }
    }
  }
  *index = candidate;
  return storedSeqNums_[candidate] == sequenceNumber;
}

// `packetLength` carries the buffer's capacity in and the packet's length out. True with length 0
// means the packet exists but was resent too recently; the other outputs are then left untouched.
bool RTPPacketHistory::GetStoredPacket(uint16_t sequenceNumber, uint32_t minElapsedTimeMs,
                                       uint8_t* packet, uint16_t* packetLength,
                                       uint32_t* storedTimeMs, StorageType* type) const {
  CriticalSectionScoped lock(critSect_.get());
  if (!storePackets_) return false;
  uint32_t index = 0;
  if (!FindSlot(sequenceNumber, &index)) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, kNoId, "No match for getting seqNum %u",
               sequenceNumber);
    return false;
  }
  const uint16_t length = storedLengths_[index];
  if (length == 0 || length > maxPacketLength_) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, kNoId, "No match for getting seqNum %u, len %d",
               sequenceNumber, length);
    return false;
  }
  if (length > *packetLength) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, kNoId, "Input buffer too short for packet %u",
               sequenceNumber);
    return false;
  }
  const uint32_t now = clock_.TimeInMilliseconds();
  // The separate flag is needed because 0 is also a possible clock value. Unsigned subtraction
  // survives a clock wrap: 5 - 4294967290 gives 11 ms. A minimum of 0 turns the check off.
  if (minElapsedTimeMs > 0 && storedResent_[index] &&
      now - storedResendTimes_[index] < minElapsedTimeMs) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, kNoId,
               "Skip getting packet %u, packet recently resent.", sequenceNumber);
    *packetLength = 0;
    return true;
  }
  std::memcpy(packet, storedPackets_[index].data(), length);
  *packetLength = length;
  *storedTimeMs = storedTimes_[index];
  *type = storedTypes_[index];
  return true;
}

// Fetching does not mark a packet as resent, so the minimum interval works only if this is called
// after the resend. The packet may have been overwritten in between, which ends in the warning.
void RTPPacketHistory::UpdateResendTime(uint16_t sequenceNumber) {
  CriticalSectionScoped lock(critSect_.get());
  if (!storePackets_) return;
  uint32_t index = 0;
  if (!FindSlot(sequenceNumber, &index)) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, kNoId, "Failed to update resend time, seq num: %u.",
               sequenceNumber);
    return;
  }
  storedResendTimes_[index] = clock_.TimeInMilliseconds();
  storedResent_[index] = true;
}

}  // namespace tessaromedia
