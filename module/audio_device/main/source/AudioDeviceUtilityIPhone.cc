/*
 * Traces the creation, start-up and destruction of the phone device's utility under the id given
 * at construction. Init writes the call itself, then the system line, and answers 0 on its single
 * path without changing any member.
 */
#include "module/audio_device/main/source/AudioDeviceUtilityIPhone.h"

#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

AudioDeviceUtilityIPhone::AudioDeviceUtilityIPhone(int32_t id)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), id_(id) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s created", "AudioDeviceUtilityIPhone");
}

AudioDeviceUtilityIPhone::~AudioDeviceUtilityIPhone() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s destroyed", "~AudioDeviceUtilityIPhone");
}

int32_t AudioDeviceUtilityIPhone::Init() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "Init");
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "  OS info: %s", "iOS");
  return 0;
}

}  // namespace tessaromedia
