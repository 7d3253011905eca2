#pragma once

#include <cstdint>
#include <list>

#include "module/interface/CodecInst.h"
#include "module/video_coding/main/source/VCMPacket.h"

namespace tessaromedia {

// The RTP packets of one video frame in wrap-aware sequence order, their payloads back to back
// in the frame's buffer (which belongs to the frame). It tells when the frame is complete and
// which kind of frame it is, cuts out what cannot be decoded after losses, and marks the frame's
// received sequence numbers in the jitter buffer's NACK candidates.
//
// Packets without media (frame type empty) are not stored: only their sequence range is kept, and
// they count as following the media packets of the same timestamp.
//
// Not thread-safe: lives inside its frame buffer, under the jitter buffer's lock.
class VCMSessionInfo {
 public:
  static constexpr int kMaxPacketsInSession = 800;
  static constexpr float kSoftNackScoreThreshold = 0.25f;

  VCMSessionInfo() = default;

  // Copies everything, the packets included; their payload pointers keep pointing into the
  // source's buffer until UpdateDataPointers.
  VCMSessionInfo& operator=(const VCMSessionInfo& other) = default;
  VCMSessionInfo(const VCMSessionInfo& other) = default;

  void Reset();

  // Moves every payload pointer from `oldBase` to the same offset from `newBase`.
  void UpdateDataPointers(const uint8_t* oldBase, uint8_t* newBase);

  // Stores one packet and copies its payload into `frameBuffer`, which must have room for the
  // bytes stored so far plus this packet's. Answers the bytes added (0 for a packet without
  // media), -1 when the frame already holds its most packets, -2 for a duplicate.
  int InsertPacket(const VCMPacket& packet, uint8_t* frameBuffer);

  bool complete() const { return complete_; }
  PayloadFrameType FrameType() const { return frameType_; }
  void SetPreviousFrameLoss() { previousFrameLoss_ = true; }
  bool PreviousFrameLoss() const { return previousFrameLoss_; }

  // The lowest and highest sequence numbers known of the frame (empty packets included when no
  // media packet is stored); -1 when none.
  int32_t GetLowSeqNum() const;
  int32_t GetHighSeqNum() const;

  // The VP8 layer fields of the first stored packet; -1 (false) unless it is a VP8 packet.
  int PictureId() const;
  int TemporalId() const;
  int Tl0PicId() const;
  bool LayerSync() const;

  bool HaveLastPacket() const;

  // Cuts out the data of NAL units (partitions) whose start is missing; the packets stay, without
  // data. Answers the bytes removed.
  int RemoveUndecodable();

  // Mark the frame's received sequence numbers in `list`, the jitter buffer's candidates: entry i
  // stands for sequence number `firstListSeqNum` + i. -1 marks a number received or not worth
  // requesting, -2 a packet without media, and so every number from the frame's last media packet
  // on to its last packet without media (an FEC run with its losses). Soft marking (hybrid NACK)
  // leaves the gaps of frames above the base temporal layer out, and stops at the frame's last
  // media packet. No entry at or past `length` is read or written. Answer 0, or -1 for a null list
  // or a length below 1.
  int FillNackListHard(int32_t* list, int32_t length, uint16_t firstListSeqNum) const;
  int FillNackListSoft(int32_t* list, int32_t length, uint16_t firstListSeqNum) const;

  // One trace line per stored packet.
  void PrintPacketList() const;

  int NumPackets() const { return static_cast<int>(packets_.size()); }

 private:
  using PacketIterator = std::list<VCMPacket>::iterator;
  using ConstPacketIterator = std::list<VCMPacket>::const_iterator;

  void UpdateFrameType(const VCMPacket& packet);
  void NoteEmptyPacket(uint16_t seqNum);
  void CopyIntoFrame(PacketIterator packet, uint8_t* frameBuffer);
  void UpdateComplete();
  PacketIterator FindNalUnitEnd(PacketIterator start);
  int DropPacketData(PacketIterator first, PacketIterator last);
  // Moves the payloads of the packets after `packet` by `steps` bytes (as one block) and their
  // pointers with them.
  void ShiftFollowingPackets(PacketIterator packet, int steps);

  // Marks the numbers of the packets without media, and those between the last media packet and
  // them, as -2.
  void MarkNonMediaNumbers(int32_t* list, int32_t length, uint16_t firstListSeqNum) const;
  // Writes `value` at the entries of `count` sequence numbers from `fromSeqNum` that lie in the
  // list.
  static void MarkRange(int32_t* list, int32_t length, uint16_t firstListSeqNum,
                        uint16_t fromSeqNum, int32_t count, int32_t value);

  bool complete_ = false;
  PayloadFrameType frameType_ = kVideoFrameDelta;
  bool previousFrameLoss_ = false;
  std::list<VCMPacket> packets_;
  int32_t emptySeqNumLow_ = -1;
  int32_t emptySeqNumHigh_ = -1;
};

// Whether `packet` directly follows `previous` (or is it).
bool InSequence(const VCMPacket& packet, const VCMPacket& previous);
// How many sequence numbers lie between `previous` and `packet`; 0 when they follow each other
// or overlap.
int MissingBetween(const VCMPacket& packet, const VCMPacket& previous);

}  // namespace tessaromedia
