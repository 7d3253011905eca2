#pragma once

#include <cstdint>

namespace platform {

// A time as value / timescale seconds; a timescale of 0 marks an invalid time.
struct CMTime {
  int64_t value = 0;
  int32_t timescale = 0;
};

inline CMTime CMTimeMake(int64_t value, int32_t timescale) { return CMTime{value, timescale}; }
inline bool CMTimeIsValid(CMTime time) { return time.timescale > 0; }
inline double CMTimeGetSeconds(CMTime time) {
  return CMTimeIsValid(time) ? static_cast<double>(time.value) / time.timescale : 0;
}
inline const CMTime kCMTimeInvalid{};

}  // namespace platform
