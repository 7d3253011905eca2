/*
 * Traces the creation, start-up and destruction of the dummy device's utility under the id given
 * at construction. Init takes no lock and changes no state, so it may run repeatedly; the critical
 * section is entered only during destruction.
 */
#include "module/audio_device/main/source/AudioDeviceUtilityDummy.h"

#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

AudioDeviceUtilityDummy::AudioDeviceUtilityDummy(int32_t id)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), id_(id) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s created", "AudioDeviceUtilityDummy");
}

AudioDeviceUtilityDummy::~AudioDeviceUtilityDummy() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s destroyed", "~AudioDeviceUtilityDummy");
  // Waits out any holder before the lock goes.
  critSect_->Enter();
  critSect_->Leave();
}

int32_t AudioDeviceUtilityDummy::Init() {
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "  OS info: %s", "Dummy");
  return 0;
}

}  // namespace tessaromedia
