#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaromedia {

class CriticalSectionWrapper;

// Temporary maximum media bit rate entries: (rate kbit/s, packet overhead bytes, SSRC), a rate of
// 0 marking an empty slot. `sizeOfSet` slots exist; `lengthOfSet` is one past the highest slot
// written since the last clear. No lock of its own.
class TMMBRSet {
 public:
  struct SetElement {
    uint32_t tmmbr = 0;
    uint32_t packetOH = 0;
    uint32_t ssrc = 0;
  };

  uint32_t sizeOfSet() const { return sizeOfSet_; }
  uint32_t lengthOfSet() const { return lengthOfSet_; }
  // 0 for an index past the slots.
  uint32_t Tmmbr(uint32_t index) const;
  uint32_t PacketOH(uint32_t index) const;
  uint32_t Ssrc(uint32_t index) const;

  // At least `minimumSize` slots, all emptied, length 0.
  void VerifyAndAllocateSet(uint32_t minimumSize);
  // At least `minimumSize` slots; slots and length unchanged.
  void VerifyAndAllocateSetKeepingData(uint32_t minimumSize);
  // Writes slot `index` (below the size; others are ignored) and raises the length past it.
  void SetEntry(uint32_t index, uint32_t tmmbr, uint32_t packetOH, uint32_t ssrc);
  // Writes the slot at the length while one is free.
  void AddEntry(uint32_t tmmbr, uint32_t packetOH, uint32_t ssrc);
  // Removes a slot below the length; later slots move down and the size stays.
  void RemoveEntry(uint32_t index);
  void SwapEntries(uint32_t firstIndex, uint32_t secondIndex);
  void ClearEntry(uint32_t index);
  // Length 0; the slots keep their contents.
  void clearSet() { lengthOfSet_ = 0; }

 private:
  std::vector<SetElement> data_;
  uint32_t sizeOfSet_ = 0;
  uint32_t lengthOfSet_ = 0;
};

// The candidate set of received requests, the bounding set computed from it (the requests that,
// for some packet rate, limit the media rate most) and the bounding set a notification announces.
// Every operation takes the helper's own recursive lock; the sets handed out are then used under
// the caller's lock.
class TMMBRHelp {
 public:
  TMMBRHelp();
  virtual ~TMMBRHelp();

  TMMBRSet* CandidateSet();
  TMMBRSet* BoundingSetToSend();
  TMMBRSet* VerifyAndAllocateCandidateSet(uint32_t minimumSize);
  TMMBRSet* VerifyAndAllocateBoundingSet(uint32_t minimumSize);
  int32_t VerifyAndAllocateBoundingSetToSend(uint32_t minimumSize);

  // Null empties the set to send; else it copies `boundingSetToSend`, rates capped at
  // `maxBitrateKbit` when that is not 0. 0.
  int32_t SetTMMBRBoundingSetToSend(const TMMBRSet* boundingSetToSend, uint32_t maxBitrateKbit);
  // The bounding set of the candidates with a rate: its number of entries with `boundingSet`
  // pointed at it; 0 (pointer untouched) without such candidates; -1 when none can be formed.
  int32_t FindTMMBRBoundingSet(TMMBRSet*& boundingSet);
  // Whether one of the first `length` bounding-set entries has `ssrc`.
  bool IsOwner(uint32_t ssrc, uint32_t length);
  // The smallest candidate rate, each counted as at least 30 kbit/s; false without candidates.
  bool CalcMinBitRate(uint32_t* minBitrateKbit);

  TMMBRHelp(const TMMBRHelp&) = delete;
  TMMBRHelp& operator=(const TMMBRHelp&) = delete;

 private:
  int32_t FindTMMBRBoundingSet(int32_t numCandidates, TMMBRSet& candidateSet);
  int32_t FindBoundingSetOfMany(int32_t numCandidates, TMMBRSet& candidateSet);

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  TMMBRSet candidateSet_;
  TMMBRSet boundingSet_;
  TMMBRSet boundingSetToSend_;
  std::vector<float> ptrIntersectionBoundingSet_;  // packet rate where an entry meets the last
  std::vector<float> ptrMaxPRBoundingSet_;         // packet rate up to which an entry limits
};

}  // namespace tessaromedia
