/*
 * Stores bitrate limits as entries of rate in kbit, overhead in bytes per packet and SSRC, and
 * picks the bounding set, the entries that limit the sender at some packet rate.
 * FindTMMBRBoundingSet reads the candidate set and leaves its result in boundingSet_;
 * SetTMMBRBoundingSetToSend copies a given set into a separate one. A rate of 0 marks an empty
 * slot. The critical section must be re-entrant, because the search holds it while calling
 * VerifyAndAllocateBoundingSet, which takes it again.
 */
#include "module/rtp_rtcp/source/TMMBRHelp.h"

#include <algorithm>
#include <cassert>

#include "system_wrappers/interface/CriticalSectionScoped.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kMinBitrateKbit = 30;

// Packets per second up to which the entry's limit is the tighter one.
float MaxPacketRate(uint32_t tmmbr, uint32_t packetOH) {
  // For 100 kbit and 20 bytes this is 100000 / 160 = 625, the packet rate at which overhead alone
  // uses up the limit.
  return static_cast<float>(tmmbr * 1000) / static_cast<float>(packetOH * 8);
}

}  // namespace

// An index past the allocated slots reads as 0, just like an empty slot.
uint32_t TMMBRSet::Tmmbr(uint32_t index) const {
  return index < data_.size() ? data_[index].tmmbr : 0;
}

uint32_t TMMBRSet::PacketOH(uint32_t index) const {
  return index < data_.size() ? data_[index].packetOH : 0;
}

uint32_t TMMBRSet::Ssrc(uint32_t index) const {
  return index < data_.size() ? data_[index].ssrc : 0;
}

// Grows the set when needed but never shrinks it, and empties every slot either way.
void TMMBRSet::VerifyAndAllocateSet(uint32_t minimumSize) {
  VerifyAndAllocateSetKeepingData(minimumSize);
  std::fill(data_.begin(), data_.end(), SetElement{});
  lengthOfSet_ = 0;
}

void TMMBRSet::VerifyAndAllocateSetKeepingData(uint32_t minimumSize) {
  if (minimumSize > sizeOfSet_) {
    data_.resize(minimumSize);
    sizeOfSet_ = minimumSize;
  }
}

void TMMBRSet::SetEntry(uint32_t index, uint32_t tmmbr, uint32_t packetOH, uint32_t ssrc) {
  assert(index < sizeOfSet_);
  // With asserts compiled out, an entry past the allocated slots is dropped, which is also what
  // AddEntry does on a full set.
  if (index >= sizeOfSet_) return;
  data_[index] = SetElement{tmmbr, packetOH, ssrc};
  // Writing beyond the current length extends it over the slots in between.
  if (index >= lengthOfSet_) lengthOfSet_ = index + 1;
}

void TMMBRSet::AddEntry(uint32_t tmmbr, uint32_t packetOH, uint32_t ssrc) {
  SetEntry(lengthOfSet_, tmmbr, packetOH, ssrc);
}

void TMMBRSet::RemoveEntry(uint32_t index) {
  assert(index < lengthOfSet_);
  if (index >= lengthOfSet_) return;
  data_.erase(data_.begin() + index);
  // The empty slot at the back replaces the erased one, so data_ keeps its size.
  data_.push_back(SetElement{});
  --lengthOfSet_;
}

// The indexes are not checked; both must be below the allocated size.
void TMMBRSet::SwapEntries(uint32_t firstIndex, uint32_t secondIndex) {
  std::swap(data_[firstIndex], data_[secondIndex]);
}

// Empties the slot in place: later entries do not move and the length does not go down.
void TMMBRSet::ClearEntry(uint32_t index) { SetEntry(index, 0, 0, 0); }

TMMBRHelp::TMMBRHelp() : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {}

TMMBRHelp::~TMMBRHelp() = default;

TMMBRSet* TMMBRHelp::CandidateSet() {
  CriticalSectionScoped lock(critSect_.get());
  return &candidateSet_;
}

TMMBRSet* TMMBRHelp::BoundingSetToSend() {
  CriticalSectionScoped lock(critSect_.get());
  return &boundingSetToSend_;
}

TMMBRSet* TMMBRHelp::VerifyAndAllocateCandidateSet(uint32_t minimumSize) {
  CriticalSectionScoped lock(critSect_.get());
  candidateSet_.VerifyAndAllocateSet(minimumSize);
  return &candidateSet_;
}

TMMBRSet* TMMBRHelp::VerifyAndAllocateBoundingSet(uint32_t minimumSize) {
  CriticalSectionScoped lock(critSect_.get());
  // Must come before VerifyAndAllocateSet, which raises sizeOfSet. The two arrays run parallel to
  // the slots of the bounding set and need at least as many elements.
  if (minimumSize > boundingSet_.sizeOfSet()) {
    ptrIntersectionBoundingSet_.assign(minimumSize, 0.0f);
    ptrMaxPRBoundingSet_.assign(minimumSize, 0.0f);
  }
  boundingSet_.VerifyAndAllocateSet(minimumSize);
  return &boundingSet_;
}

int32_t TMMBRHelp::VerifyAndAllocateBoundingSetToSend(uint32_t minimumSize) {
  CriticalSectionScoped lock(critSect_.get());
  boundingSetToSend_.VerifyAndAllocateSet(minimumSize);
  return 0;
}

int32_t TMMBRHelp::SetTMMBRBoundingSetToSend(const TMMBRSet* boundingSetToSend,
                                             uint32_t maxBitrateKbit) {
  CriticalSectionScoped lock(critSect_.get());
  if (boundingSetToSend == nullptr) {
    boundingSetToSend_.clearSet();
    return 0;
  }
  boundingSetToSend_.VerifyAndAllocateSet(boundingSetToSend->lengthOfSet());
  for (uint32_t i = 0; i < boundingSetToSend->lengthOfSet(); ++i) {
    uint32_t tmmbr = boundingSetToSend->Tmmbr(i);
    // A maximum of 0 means no cap; with 500, an entry of 800 is copied as 500.
    if (maxBitrateKbit != 0 && tmmbr > maxBitrateKbit) tmmbr = maxBitrateKbit;
    boundingSetToSend_.SetEntry(i, tmmbr, boundingSetToSend->PacketOH(i),
                                boundingSetToSend->Ssrc(i));
  }
  return 0;
}

int32_t TMMBRHelp::FindTMMBRBoundingSet(TMMBRSet*& boundingSet) {
  CriticalSectionScoped lock(critSect_.get());
  // The search reorders and clears the entries it is given, so it works on a copy and the
  // candidates stay intact.
  TMMBRSet candidates;
  candidates.VerifyAndAllocateSet(candidateSet_.sizeOfSet());
  int32_t numCandidates = 0;
  for (uint32_t i = 0; i < candidateSet_.sizeOfSet(); ++i) {
    if (candidateSet_.Tmmbr(i) == 0) continue;
    candidates.AddEntry(candidateSet_.Tmmbr(i), candidateSet_.PacketOH(i), candidateSet_.Ssrc(i));
    ++numCandidates;
  }
  // The caller's pointer is left unchanged here, as it is when -1 is returned below.
  if (numCandidates == 0) return 0;
  const int32_t found = FindTMMBRBoundingSet(numCandidates, candidates);
  if (found < 1 || static_cast<uint32_t>(found) > candidateSet_.sizeOfSet()) return -1;
  boundingSet = &boundingSet_;
  return found;
}

int32_t TMMBRHelp::FindTMMBRBoundingSet(int32_t numCandidates, TMMBRSet& candidateSet) {
  VerifyAndAllocateBoundingSet(candidateSet.sizeOfSet());
  if (numCandidates == 1) {
    int32_t appended = 0;
    for (uint32_t i = 0; i < candidateSet.sizeOfSet(); ++i) {
      if (candidateSet.Tmmbr(i) == 0) continue;
      boundingSet_.AddEntry(candidateSet.Tmmbr(i), candidateSet.PacketOH(i), candidateSet.Ssrc(i));
      ++appended;
    }
    return appended == 1 ? 1 : -1;
  }
  return FindBoundingSetOfMany(numCandidates, candidateSet);
}

int32_t TMMBRHelp::FindBoundingSetOfMany(int32_t numCandidates, TMMBRSet& candidateSet) {
  const uint32_t size = candidateSet.sizeOfSet();
  // Sorted by overhead, ascending; equal overheads keep their order.
  for (uint32_t pass = 0; pass + 1 < size; ++pass) {
    for (uint32_t i = 0; i + 1 < size - pass; ++i) {
      if (candidateSet.PacketOH(i + 1) < candidateSet.PacketOH(i))
        candidateSet.SwapEntries(i, i + 1);
    }
  }
  // Of equal overheads only the lowest rate matters.
  for (uint32_t i = 0; i < size; ++i) {
    if (candidateSet.Tmmbr(i) == 0) continue;
    const uint32_t overhead = candidateSet.PacketOH(i);
    uint32_t lowest = i;
    for (uint32_t j = i + 1; j < size; ++j) {
      if (candidateSet.PacketOH(j) == overhead &&
          candidateSet.Tmmbr(j) < candidateSet.Tmmbr(lowest)) {
        lowest = j;
      }
    }
    // Entries of 300 and 200 kbit with the same overhead leave the 200, which is the tighter one
    // at any packet rate.
    for (uint32_t j = 0; j < size; ++j) {
      if (j != lowest && candidateSet.PacketOH(j) == overhead) candidateSet.ClearEntry(j);
    }
  }
  // The smallest rate starts the bounding set; of equal rates the last (larger overhead) wins.
  bool haveMin = false;
  uint32_t minIndex = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (candidateSet.Tmmbr(i) == 0) continue;
    if (!haveMin || candidateSet.Tmmbr(i) <= candidateSet.Tmmbr(minIndex)) minIndex = i;
    haveMin = true;
  }
  if (!haveMin) return 0;
  const uint32_t firstOverhead = candidateSet.PacketOH(minIndex);
  boundingSet_.AddEntry(candidateSet.Tmmbr(minIndex), firstOverhead, candidateSet.Ssrc(minIndex));
  // The first entry limits the sender from packet rate 0 upwards.
  ptrIntersectionBoundingSet_[0] = 0;
  ptrMaxPRBoundingSet_[0] = MaxPacketRate(candidateSet.Tmmbr(minIndex), firstOverhead);
  candidateSet.ClearEntry(minIndex);
  --numCandidates;
  // An entry with less overhead and no lower a rate leaves at least as much room at every packet
  // rate, so it never limits the sender.
  for (uint32_t i = 0; i < size; ++i) {
    if (candidateSet.Tmmbr(i) != 0 && candidateSet.PacketOH(i) < firstOverhead) {
      candidateSet.ClearEntry(i);
      --numCandidates;
    }
  }
  if (numCandidates == 0) return static_cast<int32_t>(boundingSet_.lengthOfSet());

  TMMBRSet::SetElement candidate;
  bool fetch = true;
  while (numCandidates > 0) {
    if (fetch) {
      for (uint32_t i = 0; i < size; ++i) {
        if (candidateSet.Tmmbr(i) == 0) continue;
        candidate = {candidateSet.Tmmbr(i), candidateSet.PacketOH(i), candidateSet.Ssrc(i)};
        candidateSet.ClearEntry(i);
        break;
      }
    }
    const uint32_t last = boundingSet_.lengthOfSet() - 1;
    // The packet rate at which the candidate and the last entry leave equal room for payload.
    // After (100 kbit, 20 bytes), the candidate (200, 100) crosses at 100000 / 640 = 156.25, below
    // 625, and is added. Then (220, 120) crosses that one at 20000 / 160 = 125, before 156.25, so
    // (200, 100) is removed; against the first entry it crosses at 120000 / 800 = 150 and is
    // added.
    const float intersection =
        static_cast<float>(candidate.tmmbr - boundingSet_.Tmmbr(last)) * 1000 /
        static_cast<float>((candidate.packetOH - boundingSet_.PacketOH(last)) * 8);
    // The first entry's limit holds at the lowest packet rates, so it is never removed.
    if (intersection <= ptrIntersectionBoundingSet_[last] && last > 0) {
      // The arrays are zeroed at the same index, which keeps them in step with the shortened set.
      boundingSet_.RemoveEntry(last);
      ptrIntersectionBoundingSet_[last] = 0;
      ptrMaxPRBoundingSet_[last] = 0;
      // The same candidate is tried again on the entry before. Each retry shortens the set, and
      // entry 0 ends the retries.
      fetch = false;
      continue;
    }
    // A crossing at or beyond the last entry's maximum packet rate comes after that limit is used
    // up by overhead, so such a candidate is not added.
    if (intersection < ptrMaxPRBoundingSet_[last]) {
      const uint32_t next = boundingSet_.lengthOfSet();
      boundingSet_.AddEntry(candidate.tmmbr, candidate.packetOH, candidate.ssrc);
      ptrIntersectionBoundingSet_[next] = intersection;
      ptrMaxPRBoundingSet_[next] = MaxPacketRate(candidate.tmmbr, candidate.packetOH);
    }
    --numCandidates;
    fetch = true;
  }
  return static_cast<int32_t>(boundingSet_.lengthOfSet());
}

// Searches boundingSet_, not the candidates; a length beyond the allocated slots is cut down to
// them.
bool TMMBRHelp::IsOwner(uint32_t ssrc, uint32_t length) {
  CriticalSectionScoped lock(critSect_.get());
  const uint32_t end = std::min(length, boundingSet_.sizeOfSet());
  for (uint32_t i = 0; i < end; ++i) {
    if (boundingSet_.Ssrc(i) == ssrc) return true;
  }
  return false;
}

bool TMMBRHelp::CalcMinBitRate(uint32_t* minBitrateKbit) {
  CriticalSectionScoped lock(critSect_.get());
  // Without any slots there is no minimum, and the output is left unwritten.
  if (candidateSet_.sizeOfSet() == 0) return false;
  uint32_t minimum = 0xFFFFFFFF;
  for (uint32_t i = 0; i < candidateSet_.sizeOfSet(); ++i) {
    // Rates are raised to 30 kbit before they are compared, so 20 and 100 give 30.
    minimum = std::min(minimum, std::max(candidateSet_.Tmmbr(i), kMinBitrateKbit));
  }
  *minBitrateKbit = minimum;
  return true;
}

}  // namespace tessaromedia
