/*
 * Stores encoded frames until they are due, using a ring of slot records and a payload area inside
 * one block of caller memory. Insert advances through both in step and returns to the start of the
 * area when a payload would not fit at the end. Extract and the timestamp search free slots in any
 * order, with payload type -1 marking a free one. When a new frame would run into an occupied slot
 * or payload, the whole buffer is flushed. Init must succeed before frames can be stored.
 */
#include "module/audio_coding/jittereq/source/packet_buffer.h"

#include <cstring>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {

namespace {

// Frames older than this (in samples) are outdated; anything older is taken for a timestamp
// jump and kept.
constexpr int32_t kOldestDiscardable = -29999;

// Payloads start on whole words, so an odd length is rounded up: 5 bytes take 3 words.
int32_t WordsFor(int lengthBytes) { return (lengthBytes + 1) >> 1; }

// Leaves packetCount alone, so the caller has to adjust it. The payload bytes stay in the area
// until they are overwritten.
void EmptySlot(JitterEqPacketBuffer& buffer, int slot) {
  buffer.payloadTypes[slot] = -1;
  buffer.lengthsBytes[slot] = 0;
  buffer.timestamps[slot] = 0;
  buffer.sequenceNumbers[slot] = 0;
  buffer.waitingTimes[slot] = 0;
  buffer.locations[slot] = 0;
  buffer.redundancyCounters[slot] = 0;
}

bool Occupied(const JitterEqPacketBuffer& buffer, int slot) {
  return buffer.payloadTypes[slot] != -1;
}

// The occupied slot whose payload follows the write offset in memory, or −1.
int NextPayloadSlot(const JitterEqPacketBuffer& buffer, bool wrapped) {
  // Slots and payloads are filled in the same order, so the first occupied slot from the insert
  // position on holds the payload next in memory.
  if (!wrapped) {
    for (int i = 0; i < buffer.slotCount; ++i) {
      int slot = (buffer.insertPosition + i) % buffer.slotCount;
      if (Occupied(buffer, slot)) return slot;
    }
    return -1;
  }
  // After a wrap, writing resumes at offset 0, so the nearest payload is the one with the lowest
  // location.
  int lowest = -1;
  for (int slot = 0; slot < buffer.slotCount; ++slot) {
    if (Occupied(buffer, slot) &&
        (lowest < 0 || buffer.locations[slot] < buffer.locations[lowest])) {
      lowest = slot;
    }
  }
  return lowest;
}

}  // namespace

// The buffer keeps pointers into memory, which must outlive it and be aligned for four-byte
// values. A failed call returns before the structure is touched.
int JitterEqPacketBuffer_Init(JitterEqPacketBuffer& buffer, int slots, int16_t* memory,
                              int sizeW16) {
  if (memory == nullptr || sizeW16 < kJitterEqPacketBufferMinWords ||
      slots < kJitterEqPacketBufferMinSlots || slots > kJitterEqPacketBufferMaxSlots) {
    return PBUFFER_INIT_ERROR;
  }
  const int areaW16 = sizeW16 - kJitterEqPacketBufferWordsPerSlot * slots;
  if (areaW16 <= 0) return PBUFFER_INIT_ERROR;
  std::memset(&buffer, 0, sizeof(buffer));
  // Only the slot records need clearing: a payload is copied in before a slot points at it and
  // read back no further than its length, and the area runs to some 160 kB.
  std::memset(memory, 0, static_cast<size_t>(kJitterEqPacketBufferWordsPerSlot * slots) *
                             sizeof(int16_t));
  // Four-byte arrays first so that every array stays aligned.
  uint8_t* next = reinterpret_cast<uint8_t*>(memory);
  buffer.timestamps = reinterpret_cast<uint32_t*>(next);
  next += slots * sizeof(uint32_t);
  buffer.locations = reinterpret_cast<int32_t*>(next);
  next += slots * sizeof(int32_t);
  buffer.waitingTimes = reinterpret_cast<int32_t*>(next);
  next += slots * sizeof(int32_t);
  buffer.sequenceNumbers = reinterpret_cast<uint16_t*>(next);
  next += slots * sizeof(uint16_t);
  buffer.payloadTypes = reinterpret_cast<int16_t*>(next);
  next += slots * sizeof(int16_t);
  buffer.lengthsBytes = reinterpret_cast<int16_t*>(next);
  next += slots * sizeof(int16_t);
  buffer.redundancyCounters = reinterpret_cast<int16_t*>(next);
  buffer.memoryStart = memory + kJitterEqPacketBufferWordsPerSlot * slots;
  buffer.memorySizeW16 = areaW16;
  buffer.slotCount = slots;
  // Cleared memory reads as payload type 0, which would count as occupied.
  for (int slot = 0; slot < slots; ++slot) buffer.payloadTypes[slot] = -1;
  return 0;
}

// Frames dropped here are not added to discardedCount, and packetLength is kept.
void JitterEqPacketBuffer_Flush(JitterEqPacketBuffer& buffer) {
  if (buffer.memoryStart == nullptr) return;
  for (int slot = 0; slot < buffer.slotCount; ++slot) EmptySlot(buffer, slot);
  buffer.packetCount = 0;
  buffer.writeOffsetW16 = 0;
  buffer.insertPosition = 0;
}

// A return of 0 does not mean that earlier frames survived, so the caller must check flushed as
// well. On -1 the new frame was not stored.
int JitterEqPacketBuffer_Insert(JitterEqPacketBuffer& buffer, const JitterEqPacketRecord& record,
                                int16_t& flushed) {
  flushed = 0;
  if (buffer.memoryStart == nullptr || record.payload == nullptr) return -1;
  if (record.lengthBytes < 1 || record.lengthBytes > 2 * buffer.memorySizeW16) return -1;
  const int32_t words = WordsFor(record.lengthBytes);

  if (buffer.packetCount == 0) {
    buffer.writeOffsetW16 = 0;
    buffer.insertPosition = 0;
  } else {
    buffer.insertPosition = (buffer.insertPosition + 1) % buffer.slotCount;
    // The comparison is strict, so a payload that would end exactly at the end of the area also
    // wraps: offset 90 plus 10 words in an area of 100 goes to offset 0.
    const bool fits = buffer.writeOffsetW16 + words < buffer.memorySizeW16;
    if (!fits) buffer.writeOffsetW16 = 0;
    const int next = NextPayloadSlot(buffer, !fits);
    // A nonzero packetCount with no occupied slot means the bookkeeping disagrees, so everything
    // is reset and the frame is refused.
    if (next < 0) {
      JitterEqPacketBuffer_Flush(buffer);
      flushed = 1;
      return -1;
    }
    const int32_t start = buffer.locations[next];
    // Testing the nearest payload is enough, since the others lie beyond it. With offset 40 and 10
    // words, a payload at 45 collides and one at 50 does not.
    const bool overlaps = start >= buffer.writeOffsetW16 && start < buffer.writeOffsetW16 + words;
    if (overlaps || Occupied(buffer, buffer.insertPosition)) {
      // A full buffer is never partly overwritten: everything goes and the new frame stays.
      JitterEqPacketBuffer_Flush(buffer);
      flushed = 1;
    }
  }

  // Read only now because a flush moves the insert position and write offset back to 0. The length
  // check above ensures that the frame fits there.
  const int slot = buffer.insertPosition;
  std::memcpy(reinterpret_cast<uint8_t*>(buffer.memoryStart + buffer.writeOffsetW16),
              record.payload, static_cast<size_t>(record.lengthBytes));
  buffer.locations[slot] = buffer.writeOffsetW16;
  buffer.lengthsBytes[slot] = record.lengthBytes;
  buffer.payloadTypes[slot] = static_cast<int16_t>(record.payloadType);
  buffer.sequenceNumbers[slot] = record.sequenceNumber;
  buffer.timestamps[slot] = record.timestamp;
  buffer.redundancyCounters[slot] = record.redundancyCounter;
  buffer.waitingTimes[slot] = 0;
  buffer.packetCount++;
  buffer.writeOffsetW16 += words;
  return 0;
}

// Returns the waiting time, or a negative code on failure. The insert position and write offset do
// not move; the space becomes usable again because Insert looks only at occupied slots.
int32_t JitterEqPacketBuffer_Extract(JitterEqPacketBuffer& buffer, int slot,
                                     JitterEqPacketRecord& record, uint8_t* payload,
                                     int capacityBytes) {
  if (buffer.memoryStart == nullptr) return -PBUFFER_NOT_INITIALIZED;
  if (slot < 0 || slot >= buffer.slotCount) return -JITTEREQ_INTERNAL_FAULT;
  if (!Occupied(buffer, slot)) {
    record.lengthBytes = 0;
    return -PBUFFER_NONEXISTING_PACKET;
  }
  const int16_t length = buffer.lengthsBytes[slot];
  // The frame stays in its slot, so the call can be repeated with a larger buffer.
  if (length > capacityBytes) return -JITTEREQ_INTERNAL_FAULT;
  std::memcpy(payload, buffer.memoryStart + buffer.locations[slot], static_cast<size_t>(length));
  // The record points at the caller's copy, since a later insert may overwrite the area.
  record.payload = payload;
  record.lengthBytes = length;
  record.payloadType = buffer.payloadTypes[slot];
  record.sequenceNumber = buffer.sequenceNumbers[slot];
  record.timestamp = buffer.timestamps[slot];
  record.redundancyCounter = buffer.redundancyCounters[slot];
  record.ssrc = 0;
  // Read before EmptySlot sets it to zero.
  const int32_t waitingTime = buffer.waitingTimes[slot];
  EmptySlot(buffer, slot);
  buffer.packetCount--;
  return waitingTime;
}

int JitterEqPacketBuffer_FindLowestTimestamp(JitterEqPacketBuffer& buffer,
                                             uint32_t currentTimestamp, bool eraseOld,
                                             uint32_t& timestamp, int& slot, int& payloadType) {
  timestamp = 0;
  slot = -1;
  payloadType = -1;
  if (buffer.memoryStart == nullptr) return -PBUFFER_NOT_INITIALIZED;
  if (buffer.packetCount == 0) return 0;
  int32_t bestDistance = 0;
  for (int i = 0; i < buffer.slotCount; ++i) {
    if (!Occupied(buffer, i)) continue;
    // The signed difference keeps the order across timestamp wraparound: timestamp 10 against a
    // current value of 4294967286 gives 20, not a huge negative number.
    const int32_t distance = static_cast<int32_t>(buffer.timestamps[i] - currentTimestamp);
    // With eraseOld, distances from -29999 to -1 are dropped. A frame at -30000 is kept and, being
    // the most negative, can then win the search.
    if (eraseOld && distance < 0 && distance >= kOldestDiscardable) {
      buffer.payloadTypes[i] = -1;
      buffer.lengthsBytes[i] = 0;
      buffer.packetCount--;
      buffer.discardedCount++;
      continue;
    }
    // Among equal timestamps the lower redundancy counter wins, and if that ties too, the lower
    // slot index.
    const bool better = slot < 0 || distance < bestDistance ||
                        (distance == bestDistance &&
                         buffer.redundancyCounters[i] < buffer.redundancyCounters[slot]);
    if (better) {
      slot = i;
      bestDistance = distance;
    }
  }
  // Erasing may have emptied the buffer. The call still returns 0 then, so the caller must check
  // slot for -1.
  if (slot >= 0) {
    timestamp = buffer.timestamps[slot];
    payloadType = buffer.payloadTypes[slot];
  }
  return 0;
}

// An estimate that takes each frame as packetLength samples: 3 frames of 160 give 480. Init zeroes
// packetLength, so the result is 0 until it is set.
int32_t JitterEqPacketBuffer_BufferedSamples(const JitterEqPacketBuffer& buffer) {
  int32_t samples = buffer.packetCount * buffer.packetLength;
  return samples < 0 ? 0 : samples;
}

// Waiting times count calls to this function, not milliseconds, so their unit depends on how
// regularly it is called.
void JitterEqPacketBuffer_AgeWaitingTimes(JitterEqPacketBuffer& buffer) {
  if (buffer.memoryStart == nullptr) return;
  for (int slot = 0; slot < buffer.slotCount; ++slot) {
    if (Occupied(buffer, slot)) buffer.waitingTimes[slot]++;
  }
}

}  // namespace tessaromedia
