#pragma once

#include <cstdint>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceUtility.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// The utility of the phone device: reports "iOS" as its system. Any thread.
class AudioDeviceUtilityIPhone final : public AudioDeviceUtility {
 public:
  explicit AudioDeviceUtilityIPhone(int32_t id);
  ~AudioDeviceUtilityIPhone() override;
  AudioDeviceUtilityIPhone(const AudioDeviceUtilityIPhone&) = delete;
  AudioDeviceUtilityIPhone& operator=(const AudioDeviceUtilityIPhone&) = delete;

  // AudioDeviceUtility
  int32_t Init() override;

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t id_;
};

}  // namespace tessaromedia
