#pragma once

#include <cstdint>

// The state of one audio-processing function. A plain value.
class ECAudioConfig {
 public:
  uint64_t audioType = 0;  // 0 gain control, 1 echo cancellation, 2 noise suppression
  bool enable = false;
  int64_t audioMode = 0;
};
