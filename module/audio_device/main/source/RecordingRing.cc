/*
 * Cuts recordings of any length into fixed-size blocks and passes them from one thread to another
 * without a lock. Insert copies into the slot SlotToFill picks, OldestFull finds the next complete
 * block, and Release empties it for reuse. Both sides must use the same block size, since a slot
 * counts as full only when its length equals it exactly.
 */
#include "module/audio_device/main/source/RecordingRing.h"

#include <algorithm>
#include <cstring>

namespace tessaromedia {

RecordingRing::RecordingRing() { Clear(); }

void RecordingRing::Clear() {
  std::memset(samples_, 0, sizeof(samples_));
  for (int i = 0; i < kSlots; ++i) {
    sequences_[i] = 0;
    lengths_[i].store(0, std::memory_order_release);
  }
  nextSequence_ = 0;
  total_.store(0, std::memory_order_release);
}

int RecordingRing::SlotToFill(uint32_t blockSize) const {
  int empty = -1;
  for (int i = 0; i < kSlots; ++i) {
    const uint32_t length = lengths_[i].load(std::memory_order_acquire);
    if (length > 0 && length < blockSize) return i;
    if (length == 0 && empty < 0) empty = i;
  }
  return empty;
}

uint32_t RecordingRing::Insert(const int16_t* samples, uint32_t frames, uint32_t blockSize) {
  if (blockSize == 0 || blockSize > kMaxBlockSamples) return frames;
  uint32_t position = 0;
  while (position < frames) {
    const int slot = SlotToFill(blockSize);
    if (slot < 0) return frames - position;
    const uint32_t length = lengths_[slot].load(std::memory_order_relaxed);
    const uint32_t count = std::min(frames - position, blockSize - length);
    std::memcpy(&samples_[slot][length], samples + position, count * sizeof(int16_t));
    // Numbered before the length below is published, so a consumer that sees a full slot also sees
    // its number.
    if (length == 0) sequences_[slot] = nextSequence_++;
    // Counted before the length is published, so Release cannot subtract these samples first and
    // wrap the unsigned total.
    total_.fetch_add(count, std::memory_order_acq_rel);
    lengths_[slot].store(length + count, std::memory_order_release);
    position += count;
  }
  return 0;
}

int RecordingRing::OldestFull(uint32_t blockSize) const {
  int oldest = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (blockSize == 0 || lengths_[i].load(std::memory_order_acquire) != blockSize) continue;
    if (oldest < 0 || sequences_[i] < sequences_[oldest]) oldest = i;
  }
  return oldest;
}

void RecordingRing::Release(int slot) {
  const uint32_t length = lengths_[slot].load(std::memory_order_relaxed);
  sequences_[slot] = 0;
  total_.fetch_sub(length, std::memory_order_acq_rel);
  lengths_[slot].store(0, std::memory_order_release);
}

uint32_t RecordingRing::WaitingMs(uint32_t blockSize, uint32_t sampleRate) const {
  const uint32_t total = Total();
  const uint32_t perMs = sampleRate / 1000;
  // The first test keeps the unsigned subtraction below from wrapping. With 480 samples held,
  // blocks of 160 and 16 kHz, the result is 320 / 16 = 20 ms.
  if (total <= blockSize || perMs == 0) return 0;
  return (total - blockSize) / perMs;
}

}  // namespace tessaromedia
