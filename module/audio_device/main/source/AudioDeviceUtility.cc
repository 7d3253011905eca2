/*
 * Answers timestamps for the audio device code by converting the platform clock's time since the
 * epoch to whole milliseconds.
 */
#include "module/audio_device/main/source/AudioDeviceUtility.h"

#include <chrono>

#include "platform/foundation/Clock.h"

namespace tessaromedia {

uint32_t AudioDeviceUtility::CurrentTimeMs() {
  const auto sinceEpoch = platform::Clock::current().date().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

}  // namespace tessaromedia
