#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"

namespace tessaromedia {

// The longest decode time of the last 20 seconds, from per-second maxima. The first decode time
// after a construction or reset is left out (it includes the decoder's start-up).
// Not thread-safe: its timing's lock guards it.
class VCMCodecTimer {
 public:
  VCMCodecTimer();

  void Reset();
  // Records one decode from `startTimeMs` to `nowMs`; answers its time.
  int32_t StopTimer(int64_t startTimeMs, int64_t nowMs);
  int32_t RequiredDecodeTimeMs(PayloadFrameType frameType) const;

 private:
  static constexpr int kMaxHistory = 20;
  static constexpr int64_t kShortMaxWindowMs = 1000;
  static constexpr int64_t kLongMaxWindowMs = 20000;

  struct VCMShortMaxSample {
    int32_t shortMax = 0;
    int64_t timeMs = -1;  // -1: empty
  };

  void MaxFilter(int32_t newTime, int64_t nowMs);
  void UpdateMaxHistory(int32_t decodeTime, int64_t now);
  void ProcessHistory(int64_t nowMs);

  int32_t filteredMax_ = 0;
  bool firstDecodeTime_ = true;
  int32_t shortMax_ = 0;
  VCMShortMaxSample history_[kMaxHistory];
};

}  // namespace tessaromedia
