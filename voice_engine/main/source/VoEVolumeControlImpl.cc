/*
 * Turns volume, mute, level, scaling and pan calls into requests to the audio device, the transmit
 * and output mixers or a single channel. Before an operation reaches the device or a mixer, it
 * traces the call and checks that the engine is initialized. Speaker and microphone volumes are
 * converted between the 0-255 scale and the device's own range. Where channel -1 is accepted, it
 * selects a mixer, while other ids go through a channel lookup that runs a small lambda on the
 * channel. Failures found here are stored as the engine's last error and returned as -1.
 */
#include "voice_engine/main/source/VoEVolumeControlImpl.h"

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// Top of the callers' scale, and the divisor or multiplier in both conversions below.
constexpr uint32_t kMaxVolumeLevel = 255;

// Scales 0-255 to 0-maxVolume, rounding to nearest by adding half the divisor (127). With a
// maximum of 100, volume 1 gives (100 + 127) / 255 = 0 and volume 2 gives (200 + 127) / 255 = 1,
// so low volumes can become silence on a coarse device. The arithmetic is 32-bit: for volumes up
// to 255 it fits while maxVolume is at most 16,843,008.
uint32_t ToDevice(uint32_t volume, uint32_t maxVolume) {
  return (volume * maxVolume + kMaxVolumeLevel / 2) / kMaxVolumeLevel;
}

// The reverse scaling, rounded by half of maxVolume: 1 of 100 gives (255 + 50) / 100 = 3. The
// result isn't capped, so a device value above its maximum comes out above 255.
uint32_t FromDevice(uint32_t deviceVolume, uint32_t maxVolume) {
  // A device that reports a maximum of 0 would otherwise cause a division by zero.
  if (maxVolume == 0) return 0;
  return (deviceVolume * kMaxVolumeLevel + maxVolume / 2) / maxVolume;
}

}  // namespace

// The pointer is set in the initializer list because the trace in the body already reads the
// instance id through it.
VoEVolumeControlImpl::VoEVolumeControlImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEVolumeControlImpl::VoEVolumeControlImpl() - ctor");
}

// Still reads the instance id, so the shared data has to outlive this part.
VoEVolumeControlImpl::~VoEVolumeControlImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEVolumeControlImpl::~VoEVolumeControlImpl() - dtor");
}

// Passes -1 in the channel position, as these trace entries belong to the engine and not to one
// channel.
int32_t VoEVolumeControlImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Stores the code and text as the last error and yields the -1 that the caller passes on, so a
// check can fail in a single return statement.
int VoEVolumeControlImpl::Refuse(int error, const char* text) {
  _shared->SetLastError(error, kLevelError, text);
  return -1;
}

// Gate for the pan of a channel; the pan of the mix doesn't ask.
bool VoEVolumeControlImpl::StereoPlayout() {
  // The query's own result is dropped, so this starting value is the answer if the query fails
  // without writing the flag.
  bool available = false;
  (void)_shared->audio_device()->StereoPlayoutIsAvailable(available);
  return available;
}

// The device's maximum is fetched on each call and not cached, so a changed range takes effect at
// once.
int VoEVolumeControlImpl::SetSpeakerVolume(unsigned int volume) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetSpeakerVolume(volume=%u)", volume);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Checked before the device is asked for anything; a larger value would also scale past the
  // device's maximum.
  if (volume > kMaxVolumeLevel) return Refuse(kVeInvalidArgument, "SetSpeakerVolume() invalid argument");
  AudioDeviceModule* adm = _shared->audio_device();
  uint32_t maxVolume = 0;
  if (adm->MaxSpeakerVolume(maxVolume) != 0) {
    return Refuse(kVeMicVolumeError, "SetSpeakerVolume() failed to get max volume");
  }
  if (adm->SetSpeakerVolume(ToDevice(volume, maxVolume)) != 0) {
    return Refuse(kVeMicVolumeError, "SetSpeakerVolume() failed to set speaker volume");
  }
  return 0;
}

// Both device reads go to locals, so the caller's variable keeps its value when either of them
// fails.
int VoEVolumeControlImpl::GetSpeakerVolume(unsigned int& volume) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSpeakerVolume()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  AudioDeviceModule* adm = _shared->audio_device();
  uint32_t deviceVolume = 0;
  uint32_t maxVolume = 0;
  if (adm->SpeakerVolume(deviceVolume) != 0) {
    return Refuse(kVeGetMicVolumeError, "GetSpeakerVolume() unable to get speaker volume");
  }
  if (adm->MaxSpeakerVolume(maxVolume) != 0) {
    return Refuse(kVeGetMicVolumeError, "GetSpeakerVolume() unable to get max speaker volume");
  }
  volume = FromDevice(deviceVolume, maxVolume);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSpeakerVolume() => volume=%d", volume);
  return 0;
}

// Mutes at the device and keeps no copy in the engine, unlike SetSystemInputMute.
int VoEVolumeControlImpl::SetSystemOutputMute(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetSystemOutputMute(enabled=%d)", enable);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (_shared->audio_device()->SetSpeakerMute(enable) != 0) {
    return Refuse(kVeGetMicVolumeError, "SpeakerMute() unable to Set speaker mute");
  }
  return 0;
}

// Asks the device for its present state; the caller's flag is written only after the query
// succeeds.
int VoEVolumeControlImpl::GetSystemOutputMute(bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSystemOutputMute(enabled=?)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  bool muted = false;
  if (_shared->audio_device()->SpeakerMute(muted) != 0) {
    return Refuse(kVeGetMicVolumeError, "SpeakerMute() unable to get speaker mute state");
  }
  enabled = muted;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSystemOutputMute() => %d", enabled);
  return 0;
}

// Works like SetSpeakerVolume except at full volume, where a device already at or above its
// maximum is left alone.
int VoEVolumeControlImpl::SetMicVolume(unsigned int volume) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetMicVolume(volume=%u)", volume);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (volume > kMaxVolumeLevel) return Refuse(kVeInvalidArgument, "SetMicVolume() invalid argument");
  AudioDeviceModule* adm = _shared->audio_device();
  uint32_t maxVolume = 0;
  if (adm->MaxMicrophoneVolume(maxVolume) != 0) {
    return Refuse(kVeMicVolumeError, "SetMicVolume() failed to get max volume");
  }
  // Volume 255 maps to exactly maxVolume. On a device standing at 1200 with a maximum of 1000,
  // setting it would lower the level to 1000, so the present level is read first and the call
  // succeeds without a change.
  if (volume == kMaxVolumeLevel) {
    uint32_t current = 0;
    if (adm->MicrophoneVolume(current) != 0) {
      return Refuse(kVeGetMicVolumeError, "SetMicVolume() unable to get microphone volume");
    }
    if (current >= maxVolume) return 0;
  }
  if (adm->SetMicrophoneVolume(ToDevice(volume, maxVolume)) != 0) {
    return Refuse(kVeMicVolumeError, "SetMicVolume() failed to set mic volume");
  }
  return 0;
}

// Unlike the speaker's getter, this one stays within 0-255 even for a device above its maximum.
int VoEVolumeControlImpl::GetMicVolume(unsigned int& volume) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetMicVolume()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  AudioDeviceModule* adm = _shared->audio_device();
  uint32_t deviceVolume = 0;
  uint32_t maxVolume = 0;
  if (adm->MicrophoneVolume(deviceVolume) != 0) {
    return Refuse(kVeGetMicVolumeError, "GetMicVolume() unable to get microphone volume");
  }
  if (adm->MaxMicrophoneVolume(maxVolume) != 0) {
    return Refuse(kVeGetMicVolumeError, "GetMicVolume() unable to get max microphone volume");
  }
  // The comparison caps the result: 1200 of 1000 gives 255, where the conversion alone would give
  // (306000 + 500) / 1000 = 306. A maximum of 0 also reads as 255, since the comparison then holds
  // for any level.
  volume = deviceVolume >= maxVolume ? kMaxVolumeLevel : FromDevice(deviceVolume, maxVolume);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetMicVolume() => volume=%d", volume);
  return 0;
}

// Channel -1 mutes the near-end input in the transmit mixer; another id mutes just that channel.
// The two flags are separate, and setting one doesn't show in the other.
int VoEVolumeControlImpl::SetInputMute(int channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetInputMute(channel=%d, enable=%d)",
             channel, enable);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (channel == -1) return _shared->transmit_mixer()->SetMute(enable);
  return voe::WithChannel(*_shared, channel, "SetInputMute",
                          [&](voe::Channel& ch) { return ch.SetMute(enable); });
}

int VoEVolumeControlImpl::GetInputMute(int channel, bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetInputMute(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (channel == -1) {
    enabled = _shared->transmit_mixer()->Mute();
  } else if (voe::WithChannel(*_shared, channel, "GetInputMute", [&](voe::Channel& ch) {
               // The lambda itself returns 0, so a nonzero result means that the lookup failed.
               enabled = ch.GetMute();
               return 0;
             }) != 0) {
    return -1;
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetInputMute() => enabled = %d", enabled);
  return 0;
}

// Mutes at the device first and remembers the setting only once the device has accepted it, so a
// refusal leaves the remembered state as it was.
int VoEVolumeControlImpl::SetSystemInputMute(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetSystemInputMute(enabled=%d)", enable);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (_shared->audio_device()->SetMicrophoneMute(enable) != 0) {
    return Refuse(kVeGetMicVolumeError, "MicrophoneMute() unable to set microphone mute state");
  }
  // A recording restart may clear the device's own flag; this copy outlasts it.
  _shared->set_system_input_mute(enable);
  if (voe::TransmitMixer* mixer = _shared->transmit_mixer()) mixer->SetSystemInputMute(enable);
  return 0;
}

// Reports the device's flag and not the remembered copy, so it shows what is in force at the
// device.
int VoEVolumeControlImpl::GetSystemInputMute(bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSystemInputMute(enabled=?)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  bool muted = false;
  if (_shared->audio_device()->MicrophoneMute(muted) != 0) {
    return Refuse(kVeGetMicVolumeError, "MicrophoneMute() unable to get microphone mute state");
  }
  enabled = muted;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSystemInputMute() => %d", enabled);
  return 0;
}

// Past the initialization check there is no failure path: the transmit mixer's level is returned
// as it stands.
int VoEVolumeControlImpl::GetSpeechInputLevel(unsigned int& level) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSpeechInputLevel()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  level = static_cast<unsigned int>(_shared->transmit_mixer()->AudioLevel());
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSpeechInputLevel() => %d", level);
  return 0;
}

// Channel -1 reads the level of the whole mix, another id that of one channel.
int VoEVolumeControlImpl::GetSpeechOutputLevel(int channel, unsigned int& level) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSpeechOutputLevel(channel=%d, level=?)",
             channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The level is collected in a local and copied out only on success, so a failed call leaves the
  // caller's value alone.
  uint32_t value = 0;
  int result;
  if (channel == -1) {
    result = _shared->output_mixer()->GetSpeechOutputLevel(value);
  } else {
    result = voe::WithChannel(*_shared, channel, "GetSpeechOutputLevel",
                              [&](voe::Channel& ch) { return ch.GetSpeechOutputLevel(value); });
  }
  if (result == 0) level = value;
  return result;
}

int VoEVolumeControlImpl::GetSpeechInputLevelFullRange(unsigned int& level) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetSpeechInputLevelFullRange(level=?)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  level = static_cast<unsigned int>(_shared->transmit_mixer()->AudioLevelFullRange());
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSpeechInputLevelFullRange() => %d",
             level);
  return 0;
}

// Same routing and same copy on success as GetSpeechOutputLevel, for the wider scale.
int VoEVolumeControlImpl::GetSpeechOutputLevelFullRange(int channel, unsigned int& level) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetSpeechOutputLevelFullRange(channel=%d, level=?)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  uint32_t value = 0;
  int result;
  if (channel == -1) {
    result = _shared->output_mixer()->GetSpeechOutputLevelFullRange(value);
  } else {
    result = voe::WithChannel(*_shared, channel, "GetSpeechOutputLevelFullRange",
                              [&](voe::Channel& ch) {
                                return ch.GetSpeechOutputLevelFullRange(value);
                              });
  }
  if (result == 0) level = value;
  return result;
}

// Has no branch for channel -1, which therefore goes to the lookup and fails as an invalid
// channel.
int VoEVolumeControlImpl::SetChannelOutputVolumeScaling(int channel, float scaling) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetChannelOutputVolumeScaling(channel=%d, scaling=%3.2f)", channel, scaling);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Written as a negated range so that NaN is refused too: comparisons with NaN are false, so
  // "scaling < 0 || scaling > 10" would let it through.
  if (!(scaling >= 0.0f && scaling <= 10.0f)) {
    return Refuse(kVeInvalidArgument, "SetChannelOutputVolumeScaling() invalid parameter");
  }
  return voe::WithChannel(*_shared, channel, "SetChannelOutputVolumeScaling",
                          [&](voe::Channel& ch) { return ch.SetChannelOutputVolumeScaling(scaling); });
}

int VoEVolumeControlImpl::GetChannelOutputVolumeScaling(int channel, float& scaling) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetChannelOutputVolumeScaling(channel=%d, scaling=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetChannelOutputVolumeScaling",
                          [&](voe::Channel& ch) { return ch.GetChannelOutputVolumeScaling(scaling); });
}

// The order of the checks decides which error a caller sees: on a mono device a channel's pan
// fails for lack of stereo even if its values are out of range as well.
int VoEVolumeControlImpl::SetOutputVolumePan(int channel, float left, float right) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetOutputVolumePan(channel=%d, left=%2.1f, right=%2.1f)", channel, left, right);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // Comes before the stereo check, so the pan of the mix can be set on a mono device. The values
  // go to the output mixer as given.
  if (channel == -1) return _shared->output_mixer()->SetOutputVolumePan(left, right);
  if (!StereoPlayout()) {
    return Refuse(kVeFuncNoStereo, "SetOutputVolumePan() stereo playout not supported");
  }
  // Both sides have to be within 0.0-1.0, ends included; the negated form refuses NaN here as
  // well.
  if (!(left >= 0.0f && left <= 1.0f) || !(right >= 0.0f && right <= 1.0f)) {
    return Refuse(kVeInvalidArgument, "SetOutputVolumePan() invalid parameter");
  }
  return voe::WithChannel(*_shared, channel, "SetOutputVolumePan",
                          [&](voe::Channel& ch) { return ch.SetOutputVolumePan(left, right); });
}

// Mirrors the setter's routing: the mix is answered without a stereo check, a channel only with
// stereo playout.
int VoEVolumeControlImpl::GetOutputVolumePan(int channel, float& left, float& right) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetOutputVolumePan(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (channel == -1) return _shared->output_mixer()->GetOutputVolumePan(left, right);
  if (!StereoPlayout()) {
    return Refuse(kVeFuncNoStereo, "GetOutputVolumePan() stereo playout not supported");
  }
  return voe::WithChannel(*_shared, channel, "GetOutputVolumePan",
                          [&](voe::Channel& ch) { return ch.GetOutputVolumePan(left, right); });
}

}  // namespace tessaromedia
