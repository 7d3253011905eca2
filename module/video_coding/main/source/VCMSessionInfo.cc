/*
 * Keeps the packets of one frame in sequence order, with their payloads packed end to end in a
 * buffer the caller passes in. An insert finds the packet's place, moves the later payloads up,
 * copies the new one into the gap and checks whether the frame is complete. Dropping units that
 * can't be decoded closes the gap in the bytes but keeps the entries, so their numbers still count
 * as received. For retransmission lists it marks the numbers that are here or carry no media and
 * leaves the others to be asked for. Packets without media are kept only as a range of numbers.
 */
#include "module/video_coding/main/source/VCMSessionInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Both marks are negative, so they can't be mistaken for a sequence number in the list.
constexpr int32_t kReceived = -1;
constexpr int32_t kEmptyPacket = -2;

// The sequence numbers one stored packet stands for (more than one for an FU-A unit).
int32_t Span(const VCMPacket& packet) {
  // First 3 and last 7 give 5. The cast keeps this right over the wrap: first 65534 and last 1
  // give 4.
  return static_cast<uint16_t>(packet.seqNum - packet.firstSeqNum) + 1;
}

bool IsOnSameSideOrNewer(uint16_t stored, uint16_t candidate) {
  // Also true for equal numbers, which is how InsertPacket comes upon a duplicate.
  return NewerSequenceNumber(stored, candidate) == candidate;
}

}  // namespace

bool InSequence(const VCMPacket& packet, const VCMPacket& previous) {
  // A packet counts as in sequence with itself, so a loop may start with both at the same packet.
  // The cast lets 0 follow 65535.
  return &packet == &previous || static_cast<uint16_t>(previous.seqNum + 1) == packet.firstSeqNum;
}

int MissingBetween(const VCMPacket& packet, const VCMPacket& previous) {
  if (&packet == &previous) return 0;
  const uint16_t step = static_cast<uint16_t>(packet.firstSeqNum - previous.seqNum);
  // After 7, a packet that starts at 10 gives step 3, so 2 are missing. Equal numbers give 0, not
  // -1.
  return step == 0 ? 0 : step - 1;
}

void VCMSessionInfo::Reset() {
  complete_ = false;
  frameType_ = kVideoFrameDelta;
  previousFrameLoss_ = false;
  packets_.clear();
  emptySeqNumLow_ = -1;
  emptySeqNumHigh_ = -1;
}

// For when the frame buffer has moved: each pointer keeps its offset from the base. Only pointers
// change here; the bytes are the caller's to copy.
void VCMSessionInfo::UpdateDataPointers(const uint8_t* oldBase, uint8_t* newBase) {
  for (VCMPacket& packet : packets_) {
    if (packet.dataPtr == nullptr) continue;
    packet.dataPtr = newBase + (packet.dataPtr - oldBase);
  }
}

int32_t VCMSessionInfo::GetLowSeqNum() const {
  if (packets_.empty()) return emptySeqNumLow_;
  return packets_.front().firstSeqNum;
}

int32_t VCMSessionInfo::GetHighSeqNum() const {
  if (packets_.empty()) return emptySeqNumHigh_;
  return NewerSequenceNumber(packets_.back().seqNum, emptySeqNumHigh_);
}

// This and the next three getters read the front packet alone and speak for the whole frame.
// Without packets, or with another codec than VP8, they give -1 or false.
int VCMSessionInfo::PictureId() const {
  if (packets_.empty() || packets_.front().codecSpecificHeader.codec != kRTPVideoVP8) return -1;
  return packets_.front().codecSpecificHeader.codecHeader.VP8.pictureId;
}

int VCMSessionInfo::TemporalId() const {
  if (packets_.empty() || packets_.front().codecSpecificHeader.codec != kRTPVideoVP8) return -1;
  const uint8_t temporalIdx = packets_.front().codecSpecificHeader.codecHeader.VP8.temporalIdx;
  return temporalIdx == kNoTemporalIdx ? -1 : temporalIdx;
}

int VCMSessionInfo::Tl0PicId() const {
  if (packets_.empty() || packets_.front().codecSpecificHeader.codec != kRTPVideoVP8) return -1;
  return packets_.front().codecSpecificHeader.codecHeader.VP8.tl0PicIdx;
}

bool VCMSessionInfo::LayerSync() const {
  if (packets_.empty() || packets_.front().codecSpecificHeader.codec != kRTPVideoVP8) return false;
  return packets_.front().codecSpecificHeader.codecHeader.VP8.layerSync;
}

// Tells only that the end is here; there may still be gaps before it.
bool VCMSessionInfo::HaveLastPacket() const {
  return !packets_.empty() && packets_.back().markerBit;
}

void VCMSessionInfo::UpdateFrameType(const VCMPacket& packet) {
  if (packet.isFirstPacket) {
    frameType_ = packet.frameType;
    return;
  }
  // A key-frame packet anywhere in the frame makes the whole frame a key frame.
  if ((frameType_ == kFrameEmpty && packet.frameType != kFrameEmpty) ||
      (frameType_ != kVideoFrameKey && packet.frameType == kVideoFrameKey)) {
    frameType_ = packet.frameType;
  }
}

// Widens the range as needed: 12, 10, 11 in this order leave low 10 and high 12. A low of -1 means
// none yet.
void VCMSessionInfo::NoteEmptyPacket(uint16_t seqNum) {
  emptySeqNumHigh_ = NewerSequenceNumber(seqNum, emptySeqNumHigh_);
  if (emptySeqNumLow_ == -1 || NewerSequenceNumber(seqNum, emptySeqNumLow_) != seqNum) {
    emptySeqNumLow_ = seqNum;
  }
}

// Returns the bytes added, 0 for a packet without media, -1 when the frame holds its maximum of
// packets and -2 for a duplicate. The buffer must have room for the stored bytes plus this
// payload.
int VCMSessionInfo::InsertPacket(const VCMPacket& packet, uint8_t* frameBuffer) {
  UpdateFrameType(packet);
  if (packet.frameType == kFrameEmpty) {
    NoteEmptyPacket(packet.seqNum);
    return 0;
  }
  if (static_cast<int>(packets_.size()) >= kMaxPacketsInSession) return -1;

  // From the back: the first stored packet the new one is not older than.
  auto position = packets_.end();
  // A packet that comes in order stops at the first step.
  while (position != packets_.begin()) {
    auto candidate = std::prev(position);
    if (IsOnSameSideOrNewer(candidate->seqNum, packet.seqNum)) {
      // Only a stored packet with payload makes this a duplicate. One without, such as an FU-A
      // fragment passed on empty, lets the packet with the data in right behind it.
      if (candidate->seqNum == packet.seqNum && candidate->sizeBytes > 0) return -2;
      break;
    }
    position = candidate;
  }
  auto inserted = packets_.insert(position, packet);
  // The packet must be in the list already, since its offset is the sum of the sizes before it.
  CopyIntoFrame(inserted, frameBuffer);
  UpdateComplete();
  return static_cast<int>(packet.sizeBytes);
}

void VCMSessionInfo::CopyIntoFrame(PacketIterator packet, uint8_t* frameBuffer) {
  size_t offset = 0;
  for (auto it = packets_.begin(); it != packet; ++it) offset += it->sizeBytes;
  const uint8_t* source = packet->dataPtr;
  packet->dataPtr = nullptr;  // not part of the following block while it moves
  // Must come before the copy, or the new payload would overwrite the next one. With 100 and 50
  // bytes stored, 30 bytes put between them go to offset 100, and the 50 move to 130.
  ShiftFollowingPackets(packet, static_cast<int>(packet->sizeBytes));
  if (packet->sizeBytes > 0 && source != nullptr) {
    std::memcpy(frameBuffer + offset, source, packet->sizeBytes);
    packet->dataPtr = frameBuffer + offset;
  }
}

// Moves the payloads behind the packet by steps bytes, down if negative. They lie without gaps, so
// one block from the first pointer over the summed sizes covers them.
void VCMSessionInfo::ShiftFollowingPackets(PacketIterator packet, int steps) {
  auto first = std::next(packet);
  if (first == packets_.end() || steps == 0) return;
  uint8_t* blockStart = nullptr;
  size_t blockLength = 0;
  for (auto it = first; it != packets_.end(); ++it) {
    if (it->dataPtr == nullptr) continue;
    // Has to be read before the pointer is moved, as the bytes still lie at the old place.
    if (blockStart == nullptr) blockStart = const_cast<uint8_t*>(it->dataPtr);
    blockLength += it->sizeBytes;
    it->dataPtr += steps;
  }
  if (blockStart != nullptr && blockLength > 0) {
    // The old and new places may overlap, which memcpy doesn't allow.
    std::memmove(blockStart + steps, blockStart, blockLength);
  }
}

void VCMSessionInfo::UpdateComplete() {
  // With the first packet or the marker missing, the flag is left as it is, which after a Reset is
  // false.
  if (packets_.empty() || !packets_.front().isFirstPacket || !packets_.back().markerBit) return;
  auto previous = packets_.begin();
  for (auto it = std::next(previous); it != packets_.end(); ++it) {
    if (!InSequence(*it, *previous)) {
      complete_ = false;
      return;
    }
    previous = it;
  }
  complete_ = true;
}

// Gives the last stored packet of the unit: its end if that is here, otherwise the one before the
// next unit begins, or the last of the frame. An empty packet marked complete doesn't count as a
// beginning.
VCMSessionInfo::PacketIterator VCMSessionInfo::FindNalUnitEnd(PacketIterator start) {
  if (start->completeNALU == kNaluEnd || start->completeNALU == kNaluComplete) return start;
  auto previous = start;
  for (auto it = std::next(start); it != packets_.end(); ++it) {
    if ((it->completeNALU == kNaluComplete && it->sizeBytes > 0) ||
        it->completeNALU == kNaluStart) {
      return previous;
    }
    if (it->completeNALU == kNaluEnd) return it;
    previous = it;
  }
  return previous;
}

int VCMSessionInfo::DropPacketData(PacketIterator first, PacketIterator last) {
  int total = 0;
  uint8_t* start = nullptr;
  auto end = std::next(last);
  for (auto it = first; it != end; ++it) {
    if (start == nullptr && it->dataPtr != nullptr) start = const_cast<uint8_t*>(it->dataPtr);
    total += static_cast<int>(it->sizeBytes);
    // The entry stays with size 0 and no data, so its number isn't asked for again.
    it->sizeBytes = 0;
    it->dataPtr = nullptr;
  }
  if (total > 0) ShiftFollowingPackets(last, -total);
  return total;
}

// Drops the rest of a unit from the first gap inside it and returns the bytes removed, by which
// the caller's frame length shrinks. With a start in 1, 2 lost and the rest in 3 and 4, packet 1
// stays and 3 and 4 lose their data.
int VCMSessionInfo::RemoveUndecodable() {
  if (packets_.empty()) return 0;
  int removed = 0;
  auto it = packets_.begin();
  if (it->completeNALU == kNaluIncomplete || it->completeNALU == kNaluEnd) {
    // The frame starts inside a unit whose beginning is missing.
    auto end = FindNalUnitEnd(it);
    removed += DropPacketData(it, end);
    it = end;
  }
  auto previous = it;
  for (; it != packets_.end(); ++it) {
    // A packet that begins a unit is kept even after a gap, as it needs nothing from what was
    // lost.
    if (it->completeNALU != kNaluComplete && it->completeNALU != kNaluStart &&
        !InSequence(*it, *previous)) {
      auto end = FindNalUnitEnd(it);
      removed += DropPacketData(it, end);
      // Goes on behind the dropped unit, so that it isn't looked at twice.
      it = end;
    }
    previous = it;
  }
  return removed;
}

void VCMSessionInfo::MarkRange(int32_t* list, int32_t length, uint16_t firstListSeqNum,
                               uint16_t fromSeqNum, int32_t count, int32_t value) {
  if (count <= 0) return;
  // Entry i stands for firstListSeqNum + i: the range, as positions modulo 65536, may reach past
  // the wrap; only positions inside the list are written.
  const int32_t start = static_cast<uint16_t>(fromSeqNum - firstListSeqNum);
  const int32_t end = start + std::min<int32_t>(count, 65536);
  // With a list from 65530, number 65534 and count 4 mark the entries 4 to 7, across the wrap of
  // the sequence numbers.
  for (int32_t i = start; i < std::min(end, length); ++i) list[i] = value;
  // Catches a range that begins before the list: with a list from 100, number 98 and count 5 give
  // start 65534 and end 65539, so entries 0 to 2 (100 to 102) are marked.
  for (int32_t i = 0; i < std::min(end - 65536, length); ++i) list[i] = value;
}

void VCMSessionInfo::MarkNonMediaNumbers(int32_t* list, int32_t length,
                                         uint16_t firstListSeqNum) const {
  if (emptySeqNumLow_ == -1 || emptySeqNumHigh_ == -1) return;
  // What the sender puts after a frame's last media packet and before a packet without media of
  // the same timestamp (FEC, padding) carries no media either; the packet without media already
  // carries the decoding on past them, so asking for them is of no use.
  int32_t from = emptySeqNumLow_;
  if (HaveLastPacket() &&
      NewerSequenceNumber(packets_.back().seqNum, emptySeqNumLow_) == emptySeqNumLow_) {
    // With the marker in 20 and packets without media from 23 to 24, this starts at 21, and 21 to
    // 24 are marked.
    from = static_cast<uint16_t>(packets_.back().seqNum + 1);
  }
  MarkRange(list, length, firstListSeqNum, static_cast<uint16_t>(from),
            static_cast<uint16_t>(emptySeqNumHigh_ - from) + 1, kEmptyPacket);
}

// Marks what is here and nothing else, so each gap in the list stays to be asked for. Returns -1
// without a usable list.
int VCMSessionInfo::FillNackListHard(int32_t* list, int32_t length,
                                     uint16_t firstListSeqNum) const {
  if (list == nullptr || length < 1) return -1;
  for (const VCMPacket& packet : packets_) {
    MarkRange(list, length, firstListSeqNum, packet.firstSeqNum, Span(packet), kReceived);
  }
  MarkNonMediaNumbers(list, length, firstListSeqNum);
  return 0;
}

// Like the hard variant, but gaps between the stored packets stay in the list only if the frame's
// temporal layer is worth a resend.
int VCMSessionInfo::FillNackListSoft(int32_t* list, int32_t length,
                                     uint16_t firstListSeqNum) const {
  if (list == nullptr || length < 1) return -1;
  if (packets_.empty() && emptySeqNumLow_ == -1) return 0;
  if (packets_.empty()) {
    MarkRange(list, length, firstListSeqNum, static_cast<uint16_t>(emptySeqNumLow_), 1,
              kReceived);
  } else {
    int32_t mediaHigh;
    // Finds the last number that can be media: the packet with the marker, else the one before the
    // first packet without media, else one past the last stored.
    if (packets_.back().markerBit) {
      mediaHigh = packets_.back().seqNum;
    } else if (emptySeqNumLow_ != -1) {
      mediaHigh = static_cast<uint16_t>(emptySeqNumLow_ - 1);
    } else {
      mediaHigh = static_cast<uint16_t>(packets_.back().seqNum + 1);
    }
    // Losses above the base temporal layer are not worth a retransmission.
    const float scoreMultiplier = TemporalId() < 1 ? 1.0f : 0.0f;
    // Temporal layer 0, or none (-1), scores 1; layer 1 and up scores 0.
    const bool requestGaps = 1.0f * scoreMultiplier > kSoftNackScoreThreshold;
    const VCMPacket* previous = &packets_.front();
    MarkRange(list, length, firstListSeqNum, previous->firstSeqNum, Span(*previous), kReceived);
    for (auto it = std::next(packets_.begin()); it != packets_.end(); ++it) {
      if (it->seqNum != mediaHigh && NewerSequenceNumber(it->seqNum, mediaHigh) == it->seqNum) {
        break;
      }
      // Marks the gap as received so that nobody asks for it: between 5 and 8 these are 6 and 7.
      if (!requestGaps) {
        MarkRange(list, length, firstListSeqNum, static_cast<uint16_t>(previous->seqNum + 1),
                  MissingBetween(*it, *previous), kReceived);
      }
      MarkRange(list, length, firstListSeqNum, it->firstSeqNum, Span(*it), kReceived);
      previous = &*it;
    }
  }
  // Runs last, so its mark wins where the ranges overlap.
  MarkNonMediaNumbers(list, length, firstListSeqNum);
  return 0;
}

void VCMSessionInfo::PrintPacketList() const {
  int index = 0;
  for (const VCMPacket& packet : packets_) {
    Trace::Add(kLevelInfo, kModuleVideoCoding, 0, "\t\tpacket[%d]: seq num = %d", index++,
               packet.seqNum);
  }
}

}  // namespace tessaromedia
