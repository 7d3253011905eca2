/*
 * Declares the calls a voice engine makes on audio hardware, as pure virtuals apart from two
 * echo-canceller calls that have defaults. A caller runs Init, picks a device by index, then
 * initialises and starts playout or recording, each direction on its own; Stop and Terminate undo
 * this. Most getters return a status and deliver the value through a reference, so the status must
 * be checked before the value is used. Stereo mode and the playout buffer are settled before their
 * direction is initialised.
 */
#pragma once

#include <cstdint>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "module/interface/RefCountedModule.h"

namespace tessaromedia {

// Forward declarations are enough, as both types appear here only as pointers.
class AudioDeviceObserver;
class AudioTransport;

// The voice engine's single door to audio input and output: one platform device chosen by the
// audio layer at creation, its start-up utility, and the buffer through which the device
// exchanges 10 ms blocks with the registered AudioTransport. Obtained from
// AudioDeviceModuleImpl::Create with a reference count of 0. Results are 0 or -1 unless stated;
// operations before Init (or after Terminate) do not reach the device. Any thread.
class AudioDeviceModule : public RefCountedModule {
 public:
  // Value 4 is unassigned. A caller can name any layer, but Create yields a module only for
  // kPlatformDefaultAudio and kDummyAudio.
  enum AudioLayer : int32_t {
    kPlatformDefaultAudio = 0,
    kWindowsWaveAudio = 1,
    kWindowsCoreAudio = 2,
    kLinuxAlsaAudio = 3,
    kDummyAudio = 5
  };
  // A default device named instead of an index; the devices here refuse every one.
  enum WindowsDeviceType : int32_t { kDefaultCommunicationDevice = -1, kDefaultDevice = -2 };
  // Playout buffer types: 0 takes a size of 10..250 ms; the devices here report 1.
  enum BufferType : int32_t { kFixedBufferSize = 0, kAdaptiveBufferSize = 1 };

  // The name calls take bare pointers without a length, so callers size their arrays with these
  // constants.
  static constexpr int kAdmMaxDeviceNameSize = 128;
  static constexpr int kAdmMaxGuidSize = 128;

  // Answered from creation on, without Init.
  virtual int32_t ActiveAudioLayer(AudioLayer& audioLayer) const = 0;
  virtual int32_t LastError() const = 0;
  // The observer stays the caller's property. Null unregisters it, and must be set before the
  // observer is destroyed.
  virtual int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) = 0;
  virtual int32_t RegisterAudioCallback(AudioTransport* audioCallback) = 0;

  // Repeating Init, or Terminate on a module that is not initialised, returns 0 and changes
  // nothing.
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;

  // The count is signed so that -1 can report a module that is not initialised.
  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  // `name` and `guid` (null allowed) hold 128 bytes.
  virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  // This overload keeps the negative enumerators from converting to an index: without it
  // kDefaultDevice, -2, would arrive as 65534.
  virtual int32_t SetPlayoutDevice(WindowsDeviceType device) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(WindowsDeviceType device) = 0;

  virtual int32_t PlayoutIsAvailable(bool& available) = 0;
  // Needs a chosen playout device; the phone device returns -1 without one.
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t RecordingIsAvailable(bool& available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;

  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  // On the phone device, starting to record also unmutes the microphone.
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;

  virtual int32_t SetAGC(bool enable) = 0;
  virtual bool AGC() const = 0;

  virtual int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) = 0;
  virtual int32_t WaveOutVolume(uint16_t& volumeLeft, uint16_t& volumeRight) const = 0;

  virtual int32_t SpeakerIsAvailable(bool& available) = 0;
  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t MicrophoneIsAvailable(bool& available) = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;

  virtual int32_t SpeakerVolumeIsAvailable(bool& available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
  virtual int32_t MaxSpeakerVolume(uint32_t& maxVolume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t& minVolume) const = 0;
  virtual int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const = 0;

  virtual int32_t MicrophoneVolumeIsAvailable(bool& available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t MicrophoneVolume(uint32_t& volume) const = 0;
  virtual int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const = 0;
  virtual int32_t MinMicrophoneVolume(uint32_t& minVolume) const = 0;
  virtual int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const = 0;

  virtual int32_t SpeakerMuteIsAvailable(bool& available) = 0;
  virtual int32_t SetSpeakerMute(bool enable) = 0;
  virtual int32_t SpeakerMute(bool& enabled) const = 0;
  virtual int32_t MicrophoneMuteIsAvailable(bool& available) = 0;
  virtual int32_t SetMicrophoneMute(bool enable) = 0;
  virtual int32_t MicrophoneMute(bool& enabled) const = 0;
  virtual int32_t MicrophoneBoostIsAvailable(bool& available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t MicrophoneBoost(bool& enabled) const = 0;

  virtual int32_t StereoPlayoutIsAvailable(bool& available) const = 0;
  // Refused with -1 while playout is initialised; SetStereoRecording has the same rule for
  // recording.
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool& enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool& available) const = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool& enabled) const = 0;
  virtual int32_t SetRecordingChannel(ChannelType channel) = 0;
  virtual int32_t RecordingChannel(ChannelType& channel) const = 0;

  // Also refused while playout is initialised. The size is checked here for kFixedBufferSize only.
  virtual int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) = 0;
  virtual int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const = 0;
  virtual int32_t PlayoutDelay(uint16_t& delayMS) const = 0;
  virtual int32_t RecordingDelay(uint16_t& delayMS) const = 0;
  virtual int32_t CPULoad(uint16_t& load) const = 0;

  // A null file name gives -1, as it does for the input file.
  virtual int32_t StartOutputFileRecording(const char* fileName) = 0;
  virtual int32_t StopOutputFileRecording() = 0;
  virtual int32_t StartInputFileRecording(const char* fileName) = 0;
  virtual int32_t StopInputFileRecording() = 0;

  // The setters ask the device, whereas the getters report the rate held by the audio buffer,
  // which the device may update only when a direction is initialised.
  virtual int32_t SetRecordingSampleRate(uint32_t samplesPerSec) = 0;
  virtual int32_t RecordingSampleRate(uint32_t& samplesPerSec) const = 0;
  virtual int32_t SetPlayoutSampleRate(uint32_t samplesPerSec) = 0;
  virtual int32_t PlayoutSampleRate(uint32_t& samplesPerSec) const = 0;

  // On the phone device a direction that was playing is playing again when this returns 0.
  virtual int32_t ResetAudioDevice() = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool& enabled) const = 0;

  // Not pure, so an implementation without a built-in echo canceller need not override it:
  // enabling is refused, and BuiltInAECIsEnabled consistently answers false.
  virtual int32_t EnableBuiltInAEC(bool enable) {
    (void)enable;
    return -1;
  }
  virtual bool BuiltInAECIsEnabled() const { return false; }

 protected:
  // Protected, so that holders cannot delete through this interface; the reference count ends the
  // object's life.
  ~AudioDeviceModule() override = default;
};

}  // namespace tessaromedia
