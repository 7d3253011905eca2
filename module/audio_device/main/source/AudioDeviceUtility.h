#pragma once

#include <cstdint>

namespace tessaromedia {

// The platform start-up companion of an audio device, and the audio device code's millisecond
// clock. Any thread.
class AudioDeviceUtility {
 public:
  // The wall clock in milliseconds, truncated to 32 bits (it wraps about every 49.7 days; take
  // differences in unsigned 32-bit arithmetic). It follows platform::Clock, so a test's manual
  // clock drives it.
  static uint32_t CurrentTimeMs();

  // Platform start-up report; 0.
  virtual int32_t Init() = 0;

  virtual ~AudioDeviceUtility() = default;
};

}  // namespace tessaromedia
