#pragma once

#include <cstdint>
#include <deque>

namespace tessaromedia {

// The incoming bit rate of one stream over a sliding window of the last two seconds of packets.
// Not locked: its owner locks.
class BitRateStats {
 public:
  static constexpr int64_t kBitrateAverageWindowMs = 2000;

  void AddPacket(uint32_t packetSizeBytes, int64_t nowMs);
  // Bits per second over the samples within the window at `nowMs`; a window of one instant
  // counts as a second. A rate beyond 32 bits reads as the largest.
  uint32_t Rate(int64_t nowMs);

 private:
  struct DataTimeSizeTuple {
    uint32_t _sizeBytes;
    int64_t _timeCompleteMs;
  };

  void DropOld(int64_t nowMs);

  std::deque<DataTimeSizeTuple> _dataSamples;
  uint32_t _accumulatedBytes = 0;
};

}  // namespace tessaromedia
