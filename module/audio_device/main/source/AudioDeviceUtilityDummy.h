#pragma once

#include <cstdint>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceUtility.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// The utility of the dummy device: reports "Dummy" as its system. Any thread.
class AudioDeviceUtilityDummy final : public AudioDeviceUtility {
 public:
  explicit AudioDeviceUtilityDummy(int32_t id);
  ~AudioDeviceUtilityDummy() override;
  AudioDeviceUtilityDummy(const AudioDeviceUtilityDummy&) = delete;
  AudioDeviceUtilityDummy& operator=(const AudioDeviceUtilityDummy&) = delete;

  // AudioDeviceUtility
  int32_t Init() override;

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t id_;
};

}  // namespace tessaromedia
