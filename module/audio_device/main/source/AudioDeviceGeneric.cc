/*
 * Supplies fallback answers for the operations a platform device may leave out: each passes its
 * own text to NotSupported, which traces it and yields the -1 that the operation returns.
 * UnnamedDevice stands apart, as a helper for the device name queries of derived classes.
 */
#include "module/audio_device/main/source/AudioDeviceGeneric.h"

#include <cstring>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
int32_t NotSupported(const char* text) {
  Trace::Add(kLevelError, kModuleAudioDevice, -1, "%s", text);
  return -1;
}
}  // namespace

int32_t AudioDeviceGeneric::SetRecordingSampleRate(uint32_t) {
  return NotSupported("Set recording sample rate not supported on this platform");
}

int32_t AudioDeviceGeneric::SetPlayoutSampleRate(uint32_t) {
  return NotSupported("Set playout sample rate not supported on this platform");
}

int32_t AudioDeviceGeneric::SetLoudspeakerStatus(bool) {
  return NotSupported("Set loudspeaker status not supported on this platform");
}

int32_t AudioDeviceGeneric::GetLoudspeakerStatus(bool&) const {
  return NotSupported("Get loudspeaker status not supported on this platform");
}

int32_t AudioDeviceGeneric::ResetAudioDevice() {
  return NotSupported("Reset audio device not supported on this platform");
}

int32_t AudioDeviceGeneric::SoundDeviceControl(int32_t, int32_t, int32_t, int32_t) {
  return NotSupported("Sound device control not supported on this platform");
}

int32_t AudioDeviceGeneric::EnableBuiltInAEC(bool) {
  return NotSupported("Windows AEC not supported on this platform");
}

bool AudioDeviceGeneric::BuiltInAECIsEnabled() const {
  // The -1 is dropped on purpose of type: converted to bool it would be true and report echo
  // cancellation as enabled.
  NotSupported("Windows AEC not supported on this platform");
  return false;
}

int32_t AudioDeviceGeneric::UnnamedDevice(uint16_t index, char* name, char* guid) {
  if (index != 0 || name == nullptr) return -1;
  // Clears the full length, not just the first character, so the caller's buffer must really have
  // kAdmMaxDeviceNameSize bytes; the same goes for guid and its size.
  std::memset(name, 0, AudioDeviceModule::kAdmMaxDeviceNameSize);
  if (guid != nullptr) std::memset(guid, 0, AudioDeviceModule::kAdmMaxGuidSize);
  return 0;
}

}  // namespace tessaromedia
