#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RtpClock;

// Copies of the RTP packets a sender built, in a ring of a fixed number of slots (the newest
// overwrites the oldest), for resends on NACK and for paced sending. Off until enabled; while off
// it stores and finds nothing. Slot buffers are allocated at the first packet and only grow. Any
// thread; every operation takes the history's own lock, never a sender lock.
class RTPPacketHistory {
 public:
  explicit RTPPacketHistory(RtpClock& clock);
  ~RTPPacketHistory();

  void SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  bool StoringPackets() const;

  // 0 when stored or not wanted (kStorageNone, history off); -1 for a packet longer than the
  // slots. `maxPacketLength` (the sender's max payload length) sizes the slots.
  int32_t PutRTPPacket(const uint8_t* packet, uint16_t packetLength, uint16_t maxPacketLength,
                       StorageType type);
  // True when the packet is held: copied into `packet` (`packetLength`: its size in, the packet's
  // length out), or, when it was resent less than `minElapsedTimeMs` ago, with length 0 and
  // nothing copied. False when not held, empty, or longer than the buffer.
  bool GetStoredPacket(uint16_t sequenceNumber, uint32_t minElapsedTimeMs, uint8_t* packet,
                       uint16_t* packetLength, uint32_t* storedTimeMs, StorageType* type) const;
  void UpdateResendTime(uint16_t sequenceNumber);

  RTPPacketHistory(const RTPPacketHistory&) = delete;
  RTPPacketHistory& operator=(const RTPPacketHistory&) = delete;

 private:
  void Allocate(uint16_t numberToStore);
  void FreeStorage();
  void VerifyAndAllocatePacketLength(uint16_t packetLength);
  bool FindSlot(uint16_t sequenceNumber, uint32_t* index) const;

  RtpClock& clock_;
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  // Guarded by critSect_:
  bool storePackets_ = false;
  uint32_t prevIndex_ = 0;  // the slot the next packet goes to
  uint16_t maxPacketLength_ = 0;
  std::vector<std::vector<uint8_t>> storedPackets_;
  std::vector<uint16_t> storedSeqNums_;
  std::vector<uint16_t> storedLengths_;
  std::vector<uint32_t> storedTimes_;
  std::vector<uint32_t> storedResendTimes_;
  // A flag, not a zero time, marks a resend: the millisecond clock may read 0.
  std::vector<bool> storedResent_;
  std::vector<StorageType> storedTypes_;
};

}  // namespace tessaromedia
