#include "module/rtp_rtcp/source/BitRateStats.h"

#include <limits>

namespace tessaromedia {

void BitRateStats::AddPacket(uint32_t packetSizeBytes, int64_t nowMs) {
  _dataSamples.push_back({packetSizeBytes, nowMs});
  _accumulatedBytes += packetSizeBytes;
  DropOld(nowMs);
}

void BitRateStats::DropOld(int64_t nowMs) {
  while (!_dataSamples.empty() &&
         nowMs - _dataSamples.front()._timeCompleteMs > kBitrateAverageWindowMs) {
    _accumulatedBytes -= _dataSamples.front()._sizeBytes;
    _dataSamples.pop_front();
  }
}

uint32_t BitRateStats::Rate(int64_t nowMs) {
  DropOld(nowMs);
  int64_t timeInterval = 0;
  if (!_dataSamples.empty()) timeInterval = nowMs - _dataSamples.front()._timeCompleteMs;
  if (timeInterval <= 0) timeInterval = 1000;  // one instant counts as a second
  const float rate =
      static_cast<float>(_accumulatedBytes) * 8.0f * 1000.0f / static_cast<float>(timeInterval) +
      0.5f;
  // A burst within a few milliseconds can exceed 32 bits; converting that would be undefined.
  constexpr float kAboveMax = 4294967296.0f;  // 2^32
  if (rate >= kAboveMax) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rate);
}

}  // namespace tessaromedia
