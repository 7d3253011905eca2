#pragma once

#include <cstdint>

namespace tessaromedia {

// Wrap-aware comparisons of RTP numbers. Only values close to the two ends of the range count as
// wrapped (within 255 sequence numbers, within 0xFFFF timestamp ticks); values far apart on
// either side of the middle compare as plain numbers.

// The newer of two sequence numbers given as 0..65535, or -1 for none: the other one when one is
// missing, -1 when both are. `wrapped`, when given, tells whether the pair straddles the wrap.
inline int32_t NewerSequenceNumber(int32_t a, int32_t b, bool* wrapped = nullptr) {
  if (a < 0 && b < 0) return -1;
  if (a < 0) return b;
  if (b < 0) return a;
  const bool wrap = (a < 255 && b > 65280) || (a > 65280 && b < 255);
  if (wrapped != nullptr) *wrapped = wrap;
  if (wrap) return a < b ? a : b;
  return a > b ? a : b;
}

// The newer of two RTP timestamps.
inline uint32_t NewerTimestamp(uint32_t a, uint32_t b, bool* wrapped = nullptr) {
  const bool wrap = (b < 0xFFFF && a > 0xFFFF0000) || (b > 0xFFFF0000 && a < 0xFFFF);
  if (wrapped != nullptr) *wrapped = wrap;
  if (wrap) return a < b ? a : b;
  return a > b ? a : b;
}

}  // namespace tessaromedia
