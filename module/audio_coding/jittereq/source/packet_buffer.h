#pragma once

#include <cstdint>

namespace tessaromedia {

// One frame on its way into or out of the packet buffer.
struct JitterEqPacketRecord {
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t ssrc;
  int32_t payloadType;
  const uint8_t* payload;
  int16_t lengthBytes;
  int16_t redundancyCounter;  // 0 primary, 1 redundant copy
};

// The packet buffer: per-slot arrays and a ring payload area, all in the caller's memory block
// (12 words per slot, then the payload area). Payloads are stored as whole 16-bit words.
struct JitterEqPacketBuffer {
  int16_t packetLength;  // samples per buffered frame, as last reported by the signal half
  int16_t* memoryStart;  // payload area
  int32_t memorySizeW16;
  int32_t writeOffsetW16;  // next free word of the payload area
  int32_t packetCount;
  int32_t insertPosition;
  int32_t slotCount;
  uint32_t* timestamps;
  int32_t* locations;     // word offset of each payload in the area
  int32_t* waitingTimes;  // output blocks spent in the buffer
  uint16_t* sequenceNumbers;
  int16_t* payloadTypes;  // −1 empty
  int16_t* lengthsBytes;  // 0 empty
  int16_t* redundancyCounters;
  int32_t discardedCount;  // packets thrown away as too old
};

constexpr int kJitterEqPacketBufferMinSlots = 2;
constexpr int kJitterEqPacketBufferMaxSlots = 600;
constexpr int kJitterEqPacketBufferMinWords = 150;
constexpr int kJitterEqPacketBufferWordsPerSlot = 12;

// Lays the buffer out on `memory` (`sizeW16` words). 0, or PBUFFER_INIT_ERROR for a slot count
// outside 2..600, null memory, fewer than 150 words or no room left for payloads.
int JitterEqPacketBuffer_Init(JitterEqPacketBuffer& buffer, int slots, int16_t* memory,
                              int sizeW16);
// Empties every slot; nothing without memory.
void JitterEqPacketBuffer_Flush(JitterEqPacketBuffer& buffer);
// Stores one frame. A frame that would overwrite stored data flushes the whole buffer first and
// sets `flushed`. 0, or −1 without memory, for an empty frame or one larger than the area.
int JitterEqPacketBuffer_Insert(JitterEqPacketBuffer& buffer, const JitterEqPacketRecord& record,
                                int16_t& flushed);
// Moves the frame of `slot` into `payload` (at least `capacityBytes` bytes) and `record`; returns
// its waiting time, or a negative error: PBUFFER_NOT_INITIALIZED, PBUFFER_NONEXISTING_PACKET,
// JITTEREQ_INTERNAL_FAULT for a slot out of range or a payload larger than the capacity.
int32_t JitterEqPacketBuffer_Extract(JitterEqPacketBuffer& buffer, int slot,
                                     JitterEqPacketRecord& record, uint8_t* payload,
                                     int capacityBytes);
// The frame with the lowest timestamp at or after `currentTimestamp` (wrap-aware); with
// `eraseOld`, frames up to 29999 samples older are discarded first. Slot −1 for none. 0 or
// PBUFFER_NOT_INITIALIZED (negated).
int JitterEqPacketBuffer_FindLowestTimestamp(JitterEqPacketBuffer& buffer,
                                             uint32_t currentTimestamp, bool eraseOld,
                                             uint32_t& timestamp, int& slot, int& payloadType);
// Samples held: packets × packet length, at least 0.
int32_t JitterEqPacketBuffer_BufferedSamples(const JitterEqPacketBuffer& buffer);
// One more output block of waiting for every stored frame.
void JitterEqPacketBuffer_AgeWaitingTimes(JitterEqPacketBuffer& buffer);

}  // namespace tessaromedia
