#pragma once

#include <cstdint>

namespace tessaromedia::voe {

// The gain controller works on a microphone level of 0..255; the device on its own scale up to
// `maxVolume`. Both conversions round to the nearest step; a maximum of 0 gives 0.
constexpr uint32_t kMaxVoEMicLevel = 255;

inline uint32_t DeviceToVoEMicLevel(uint32_t deviceLevel, uint32_t maxVolume) {
  return maxVolume == 0 ? 0 : (deviceLevel * kMaxVoEMicLevel + maxVolume / 2) / maxVolume;
}

inline uint32_t VoEToDeviceMicLevel(uint32_t voeLevel, uint32_t maxVolume) {
  return (voeLevel * maxVolume + 127) / kMaxVoEMicLevel;
}

}  // namespace tessaromedia::voe
