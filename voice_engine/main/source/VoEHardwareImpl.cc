/*
 * Answers queries about capture and playout devices and switches between them, passing the work to
 * the audio device module held by the shared engine data. Apart from the two audio layer calls,
 * the public operations check that the engine is initialised before they go on, and Refuse turns a
 * failure into a stored code and -1. A device switch holds the engine's critical section while it
 * stops a running stream, selects the device, prepares the microphone or speaker, picks mono or
 * stereo and restarts the stream. System CPU load comes from a meter owned by this object, not
 * from the module.
 */
#include "voice_engine/main/source/VoEHardwareImpl.h"

#include <cstring>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "system_wrappers/interface/CpuWrapper.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// DeviceName copies this many bytes into the caller's buffers, so it must not exceed the 128 bytes
// the interface asks callers to provide.
constexpr int kNameSize = AudioDeviceModule::kAdmMaxDeviceNameSize;
// Upper bound shared by the layer setter and getter; a new layer value has to raise it, or the
// setter would turn that value into 0.
constexpr int kHighestLayer = 4;

// Tells the negative default selectors from real positions. Without this test, a selector of -1
// converted to uint16_t would reach the module as position 65535.
bool IsDefaultDevice(int index) {
  return index == AudioDeviceModule::kDefaultCommunicationDevice ||
         index == AudioDeviceModule::kDefaultDevice;
}

}  // namespace

// The shared data is borrowed and must outlive this object. The initialiser list sets it before
// the body runs, which the trace call needs because TraceId reads it.
VoEHardwareImpl::VoEHardwareImpl(voe::SharedData* shared)
    : _cpuWrapper(CpuWrapper::CreateCpu()), _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEHardwareImpl() - ctor");
  // A first reading, so that the next one covers a real interval.
  if (_cpuWrapper != nullptr) (void)_cpuWrapper->AverageUsage();
}

// Defined here, where CpuWrapper is a complete type: the header only forward-declares it, and the
// unique_ptr member needs the full type to delete the meter. The trace still reads the shared
// data, so that must not be destroyed first.
VoEHardwareImpl::~VoEHardwareImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "~VoEHardwareImpl() - dtor");
}

int32_t VoEHardwareImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Ends an operation in one statement by storing the error and returning -1. Problems that must not
// stop an operation call SetLastError directly with a warning level instead.
int VoEHardwareImpl::Refuse(int error, const char* text) {
  _shared->SetLastError(error, kLevelError, text);
  return -1;
}

int VoEHardwareImpl::GetNumOfRecordingDevices(int& devices) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetNumOfRecordingDevices(devices=?)");
  // The check has to precede audio_device(), whose pointer can be null, as the test in
  // GetAudioDeviceLayer shows. On this early return the caller's devices keeps its old value.
  if (!voe::CheckInitialized(*_shared)) return -1;
  devices = _shared->audio_device()->RecordingDevices();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: devices=%d", devices);
  return 0;
}

int VoEHardwareImpl::GetNumOfPlayoutDevices(int& devices) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetNumOfPlayoutDevices(devices=?)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  devices = _shared->audio_device()->PlayoutDevices();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: devices=%d", devices);
  return 0;
}

// Common body of the two name getters; the recording flag picks the module call and the error
// texts. The caller's buffers are written only after the module has succeeded, so a failure leaves
// them as they were.
int VoEHardwareImpl::DeviceName(bool recording, int index, char* strNameUTF8, char* strGuidUTF8) {
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (strNameUTF8 == nullptr) {
    return Refuse(kVeInvalidArgument, recording ? "GetRecordingDeviceName() invalid argument"
                                                : "GetPlayoutDeviceName() invalid argument");
  }
  // The module gets two zeroed local buffers, so it can fill in a unique id even when the caller
  // passed null for that one.
  char name[kNameSize] = {};
  char guid[kNameSize] = {};
  AudioDeviceModule* adm = _shared->audio_device();
  const uint16_t position = static_cast<uint16_t>(index);
  const int32_t result = recording ? adm->RecordingDeviceName(position, name, guid)
                                   : adm->PlayoutDeviceName(position, name, guid);
  if (result != 0) {
    return Refuse(kVeCannotRetrieveDeviceName,
                  recording ? "GetRecordingDeviceName() failed to get device name"
                            : "GetPlayoutDeviceName() failed to get device name");
  }
  // Forces an end on both strings, since the traces below print them with %s and callers read them
  // as C strings. A name that filled the whole buffer loses its last byte.
  name[kNameSize - 1] = '\0';
  guid[kNameSize - 1] = '\0';
  // Copies the full block and not just the text, so bytes after the terminator are overwritten too
  // and the destination needs room for all kNameSize bytes.
  std::memcpy(strNameUTF8, name, kNameSize);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: strNameUTF8=%s", strNameUTF8);
  if (strGuidUTF8 != nullptr) {
    std::memcpy(strGuidUTF8, guid, kNameSize);
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: strGuidUTF8=%s", strGuidUTF8);
  }
  return 0;
}

// The [128] in the parameter is only a pointer to the compiler, so the buffer size is a duty of
// the caller and is not checked here or in DeviceName.
int VoEHardwareImpl::GetRecordingDeviceName(int index, char strNameUTF8[128],
                                            char strGuidUTF8[128]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetRecordingDeviceName(index=%d)", index);
  return DeviceName(true, index, strNameUTF8, strGuidUTF8);
}

int VoEHardwareImpl::GetPlayoutDeviceName(int index, char strNameUTF8[128],
                                          char strGuidUTF8[128]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetPlayoutDeviceName(index=%d)", index);
  return DeviceName(false, index, strNameUTF8, strGuidUTF8);
}

int VoEHardwareImpl::GetRecordingDeviceStatus(bool& isAvailable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRecordingDeviceStatus()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The module writes to a local, so isAvailable changes only on success.
  bool available = false;
  if (_shared->audio_device()->RecordingIsAvailable(available) != 0) {
    return Refuse(kVeUnderlyingModuleError, "  Audio Device error");
  }
  isAvailable = available;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: isAvailable = %d)", available);
  return 0;
}

// Works like the recording status, but a module failure is stored as kVeThreadError, which matters
// to callers that tell failures apart by LastError.
int VoEHardwareImpl::GetPlayoutDeviceStatus(bool& isAvailable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetPlayoutDeviceStatus()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  bool available = false;
  if (_shared->audio_device()->PlayoutIsAvailable(available) != 0) {
    return Refuse(kVeThreadError, "  Audio Device error");
  }
  isAvailable = available;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: isAvailable = %d)", available);
  return 0;
}

// Only a failed stop, selection or restart ends the switch with -1. Trouble with the channel side,
// the microphone or the stereo mode is stored as a warning and the switch goes on, so a return of
// 0 can leave a fresh code in LastError.
int VoEHardwareImpl::SetRecordingDevice(int index, int recordingChannel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetRecordingDevice(index=%d, recordingChannel=%d)", index, recordingChannel);
  // Held from before the state is read until after the restart, so that another thread taking the
  // same lock cannot start or stop the device halfway through the switch.
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!voe::CheckInitialized(*_shared)) return -1;
  AudioDeviceModule* adm = _shared->audio_device();
  // Read before the stop, because it decides at the end whether recording has to be started again.
  const bool wasRecording = adm->Recording();
  if (wasRecording) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "SetRecordingDevice() device is modified while recording is active...");
    if (adm->StopRecording() == -1) {
      return Refuse(kVeAudioDeviceModuleError, "SetRecordingDevice() unable to stop recording");
    }
  }
  const ChannelType side = recordingChannel == 0   ? kChannelLeft
                           : recordingChannel == 1 ? kChannelRight
                                                   : kChannelBoth;
  if (adm->SetRecordingChannel(side) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelWarning,
                          "SetRecordingChannel() unable to set the recording channel");
  }
  // The cast chooses the overload: index -1 goes to the WindowsDeviceType version, while index 3
  // goes to the version that takes a position.
  const int32_t selected =
      IsDefaultDevice(index)
          ? adm->SetRecordingDevice(static_cast<AudioDeviceModule::WindowsDeviceType>(index))
          : adm->SetRecordingDevice(static_cast<uint16_t>(index));
  if (selected != 0) {
    return Refuse(kVeAudioDeviceModuleError, "SetRecordingDevice() unable to set the recording device");
  }
  if (adm->InitMicrophone() == -1) {
    _shared->SetLastError(kVeCannotAccessMicVol, kLevelWarning,
                          "SetRecordingDevice() cannot access microphone");
  }
  // Asked after the selection, since the answer belongs to the newly chosen device. If the query
  // fails, the value is put back to false and the device is set to mono.
  bool stereo = false;
  if (adm->StereoRecordingIsAvailable(stereo) != 0) {
    stereo = false;
    _shared->SetLastError(kVeSoundcardError, kLevelWarning,
                          "StereoRecordingIsAvailable() failed to query stereo recording");
  }
  if (adm->SetStereoRecording(stereo) != 0) {
    _shared->SetLastError(kVeSoundcardError, kLevelWarning,
                          "SetRecordingDevice() failed to set mono recording mode");
  }
  // A capture that was idle before stays idle, and with external recording in use the device is
  // not started again.
  if (wasRecording && !_shared->ext_recording()) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "SetRecordingDevice() recording is now being restored...");
    // Initialisation must come before the start, as the stop above ended the earlier session.
    if (adm->InitRecording() != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(),
                 "SetRecordingDevice() failed to initialize recording");
      return -1;
    }
    if (adm->StartRecording() != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(),
                 "SetRecordingDevice() failed to start recording");
      return -1;
    }
    // The restarted recording comes up without the device's microphone mute, so the mute is
    // applied again, as after a device reset.
    _shared->ReapplySystemInputMute();
  }
  return 0;
}

// Follows the same steps as SetRecordingDevice under the same lock, without a channel side and
// without a mute to restore. A failed selection is stored as kVeSoundcardError here, not as
// kVeAudioDeviceModuleError.
int VoEHardwareImpl::SetPlayoutDevice(int index) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetPlayoutDevice(index=%d)", index);
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!voe::CheckInitialized(*_shared)) return -1;
  AudioDeviceModule* adm = _shared->audio_device();
  const bool wasPlaying = adm->Playing();
  if (wasPlaying) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "SetPlayoutDevice() device is modified while playout is active...");
    if (adm->StopPlayout() == -1) {
      return Refuse(kVeAudioDeviceModuleError, "SetPlayoutDevice() unable to stop playout");
    }
  }
  const int32_t selected =
      IsDefaultDevice(index)
          ? adm->SetPlayoutDevice(static_cast<AudioDeviceModule::WindowsDeviceType>(index))
          : adm->SetPlayoutDevice(static_cast<uint16_t>(index));
  if (selected != 0) {
    return Refuse(kVeSoundcardError, "SetPlayoutDevice() unable to set the playout device");
  }
  if (adm->InitSpeaker() == -1) {
    _shared->SetLastError(kVeCannotAccessSpeakerVol, kLevelWarning,
                          "SetPlayoutDevice() cannot access speaker");
  }
  // The result of the query is ignored; if it fails without writing the flag, the initial false
  // selects mono.
  bool stereo = false;
  (void)adm->StereoPlayoutIsAvailable(stereo);
  if (adm->SetStereoPlayout(stereo) != 0) {
    _shared->SetLastError(kVeSoundcardError, kLevelWarning,
                          "SetPlayoutDevice() failed to set stereo playout mode");
  }
  // Restores only playout that this call stopped, and leaves the device alone when external
  // playout is in use.
  if (wasPlaying && !_shared->ext_playout()) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "SetPlayoutDevice() playout is now being restored...");
    if (adm->InitPlayout() != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(),
                 "SetPlayoutDevice() failed to initialize playout");
      return -1;
    }
    if (adm->StartPlayout() != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "SetPlayoutDevice() failed to start playout");
      return -1;
    }
  }
  return 0;
}

int VoEHardwareImpl::SetAudioDeviceLayer(int audioLayer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAudioDeviceLayer(audioLayer=%d)",
             audioLayer);
  // Once the engine is initialised the choice is refused and the stored layer stays as it is.
  if (_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeAlreadyInitialized, kLevelError);
    return -1;
  }
  // A request for 3 stays 3, while -1, 0 and 5 all become 0; an out-of-range request is therefore
  // not an error.
  const int layer = audioLayer >= 1 && audioLayer <= kHighestLayer ? audioLayer : 0;
  _shared->set_audio_device_layer(static_cast<AudioDeviceModule::AudioLayer>(layer));
  return 0;
}

// Needs no initialised engine. It starts from the layer stored by SetAudioDeviceLayer, and when a
// module exists, the layer that is really active replaces it.
int VoEHardwareImpl::GetAudioDeviceLayer(int& audioLayer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetAudioDeviceLayer(devices=?)");
  AudioDeviceModule::AudioLayer layer = _shared->audio_device_layer();
  if (AudioDeviceModule* adm = _shared->audio_device()) {
    if (adm->ActiveAudioLayer(layer) != 0) {
      return Refuse(kVeUndefinedScError, "  Audio Device error");
    }
  }
  const int value = static_cast<int>(layer);
  if (value < 0 || value > kHighestLayer) {
    _shared->SetLastError(kVeUndefinedScError, kLevelError, "  unknown audio layer");
    return 0;
  }
  audioLayer = value;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: audioLayer=%d", audioLayer);
  return 0;
}

int VoEHardwareImpl::GetCPULoad(int& loadPercent) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetCPULoad()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The module reports through a 16-bit reference, so the value passes through a local and
  // loadPercent is untouched on failure.
  uint16_t load = 0;
  if (_shared->audio_device()->CPULoad(load) != 0) {
    return Refuse(kVeCpuInfoError, "  error getting system CPU load");
  }
  loadPercent = load;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: loadPercent = %d", loadPercent);
  return 0;
}

int VoEHardwareImpl::GetSystemCPULoad(int& loadPercent) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSystemCPULoad(loadPercent=?)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The meter can be null, which is reported as an unsupported function rather than as a failed
  // reading.
  if (_cpuWrapper == nullptr) {
    return Refuse(kVeFuncNotSupported, "  no support for getting system CPU load");
  }
  // A reading covers the time since the one before, the first having been taken in the
  // constructor, so frequent calls average over short intervals.
  const int32_t load = _cpuWrapper->AverageUsage();
  if (load < 0) return Refuse(kVeCpuInfoError, "  error getting system CPU load");
  loadPercent = load;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "  Output: loadPercent = %d", loadPercent);
  return 0;
}

int VoEHardwareImpl::ResetAudioDevice() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ResetAudioDevice()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The result is kept and judged only after the mute is back in place, so a failed reset does not
  // skip the mute.
  const int32_t result = _shared->audio_device()->ResetAudioDevice();
  // The reset restarts a running recording, which clears the device's microphone mute.
  _shared->ReapplySystemInputMute();
  if (result < 0) return Refuse(kVeSoundcardError, "  Failed to reset sound device");
  return 0;
}

// Returns -1 on both paths: the three parameters are traced and otherwise unused, and an
// initialised engine stores kVeFuncNotSupported.
int VoEHardwareImpl::AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "AudioDeviceControl(%i, %i, %i)", par1, par2, par3);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return Refuse(kVeFuncNotSupported, "  no support for resetting sound device");
}

int VoEHardwareImpl::SetLoudspeakerStatus(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetLoudspeakerStatus(enable=%i)", enable);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Only a negative result counts as failure, unlike the calls above that accept nothing but 0.
  if (_shared->audio_device()->SetLoudspeakerStatus(enable) < 0) {
    return Refuse(kVeIgnoredFunction, "  Failed to set loudspeaker status");
  }
  return 0;
}

int VoEHardwareImpl::GetLoudspeakerStatus(bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetLoudspeakerStatus()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (_shared->audio_device()->GetLoudspeakerStatus(enabled) < 0) {
    return Refuse(kVeIgnoredFunction, "  Failed to get loudspeaker status");
  }
  return 0;
}

int VoEHardwareImpl::EnableBuiltInAEC(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "%s", "EnableBuiltInAEC");
  if (!voe::CheckInitialized(*_shared)) return -1;
  return _shared->audio_device()->EnableBuiltInAEC(enable);
}

// False means either that the canceller is off or that the engine is not initialised; the second
// case stores kVeNotInitialized. Storing it from a const method works because _shared points to
// non-const data.
bool VoEHardwareImpl::BuiltInAECIsEnabled() const {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "%s", "BuiltInAECIsEnabled");
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return false;
  }
  return _shared->audio_device()->BuiltInAECIsEnabled();
}

}  // namespace tessaromedia
