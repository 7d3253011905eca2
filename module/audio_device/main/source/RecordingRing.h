#pragma once

#include <atomic>
#include <cstdint>

namespace tessaromedia {

// The phone device's recording ring: 20 slots that each collect one 10 ms block (at most 440
// samples, 10 ms at 44 kHz). One producer (the audio I/O thread) fills slots below the block size
// and one consumer (the capture thread) drains full ones in the order they were opened. A slot's
// length is the hand-off: the producer publishes it with release after copying, the consumer
// reads it with acquire and gives the slot back with a release store of 0 after reading. Neither
// side locks or allocates.
class RecordingRing {
 public:
  static constexpr int kSlots = 20;
  static constexpr uint32_t kMaxBlockSamples = 440;

  RecordingRing();
  RecordingRing(const RecordingRing&) = delete;
  RecordingRing& operator=(const RecordingRing&) = delete;

  // Empties every slot; only while neither side runs.
  void Clear();

  // Producer: copies `frames` samples into slots of `blockSize` (1..440) samples, topping up the
  // partly filled slot first. Answers how many samples found no slot and were dropped.
  uint32_t Insert(const int16_t* samples, uint32_t frames, uint32_t blockSize);

  // Consumer: the full slot opened first (on equal numbers the lower index), or -1.
  int OldestFull(uint32_t blockSize) const;
  const int16_t* Samples(int slot) const { return samples_[slot]; }
  uint32_t Length(int slot) const { return lengths_[slot].load(std::memory_order_acquire); }
  uint32_t Sequence(int slot) const { return sequences_[slot]; }
  // Consumer: gives a slot back.
  void Release(int slot);

  // Samples held in all slots.
  uint32_t Total() const { return total_.load(std::memory_order_acquire); }
  // The milliseconds of audio waiting behind the block being delivered.
  uint32_t WaitingMs(uint32_t blockSize, uint32_t sampleRate) const;

 private:
  // The slot to fill: the partly filled one, else the first empty one; -1 when all are full.
  int SlotToFill(uint32_t blockSize) const;

  int16_t samples_[kSlots][kMaxBlockSamples];
  std::atomic<uint32_t> lengths_[kSlots];
  uint32_t sequences_[kSlots];      // written by the slot's owner before its length is published
  uint32_t nextSequence_ = 0;       // producer
  std::atomic<uint32_t> total_{0};  // changed by both sides
};

}  // namespace tessaromedia
