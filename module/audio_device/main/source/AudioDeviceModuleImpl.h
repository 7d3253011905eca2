#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

class AudioDeviceGeneric;
class AudioDeviceUtility;
class CriticalSectionWrapper;

// The audio device module over the device of its layer: the phone device for
// kPlatformDefaultAudio, the dummy device for kDummyAudio; other layers have none. Operations
// forward to the device once Init has succeeded (before it they answer -1 or false without
// calling it); a few also set up the buffer. Process, once a second on the module process
// thread, reports the device's pending warnings and errors to the observer and clears them.
// Only the two register operations and Process take a lock; the observer lock is held during
// each report and the clear after it. Any thread.
class AudioDeviceModuleImpl : public AudioDeviceModule {
 public:
  // A new module of reference count 0 (the caller adds the first reference), or null when no
  // device or utility can be made for `audioLayer`.
  static AudioDeviceModule* Create(int32_t id, AudioLayer audioLayer = kPlatformDefaultAudio);

  AudioDeviceModuleImpl(int32_t id, AudioLayer audioLayer);
  ~AudioDeviceModuleImpl() override;
  AudioDeviceModuleImpl(const AudioDeviceModuleImpl&) = delete;
  AudioDeviceModuleImpl& operator=(const AudioDeviceModuleImpl&) = delete;

  int32_t CheckPlatform();
  int32_t CreatePlatformSpecificObjects();
  int32_t AttachAudioBuffer();

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // AudioDeviceModule
  int32_t ActiveAudioLayer(AudioLayer& audioLayer) const override;
  int32_t LastError() const override;
  int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) override;
  int32_t RegisterAudioCallback(AudioTransport* audioCallback) override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
  int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;
  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool& available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;
  int32_t SetAGC(bool enable) override;
  bool AGC() const override;
  int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) override;
  int32_t WaveOutVolume(uint16_t& volumeLeft, uint16_t& volumeRight) const override;
  int32_t SpeakerIsAvailable(bool& available) override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t MicrophoneIsAvailable(bool& available) override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;
  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t& minVolume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const override;
  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t& minVolume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const override;
  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;
  int32_t MicrophoneBoostIsAvailable(bool& available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool& enabled) const override;
  int32_t StereoPlayoutIsAvailable(bool& available) const override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) const override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;
  int32_t SetRecordingChannel(ChannelType channel) override;
  int32_t RecordingChannel(ChannelType& channel) const override;
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) override;
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const override;
  int32_t PlayoutDelay(uint16_t& delayMS) const override;
  int32_t RecordingDelay(uint16_t& delayMS) const override;
  int32_t CPULoad(uint16_t& load) const override;
  int32_t StartOutputFileRecording(const char* fileName) override;
  int32_t StopOutputFileRecording() override;
  int32_t StartInputFileRecording(const char* fileName) override;
  int32_t StopInputFileRecording() override;
  int32_t SetRecordingSampleRate(uint32_t samplesPerSec) override;
  int32_t RecordingSampleRate(uint32_t& samplesPerSec) const override;
  int32_t SetPlayoutSampleRate(uint32_t samplesPerSec) override;
  int32_t PlayoutSampleRate(uint32_t& samplesPerSec) const override;
  int32_t ResetAudioDevice() override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool& enabled) const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

 private:
  // A device answer copied out on success with one trace line; -1 before Init or on a device
  // failure.
  template <typename T, typename Op>
  int32_t Query(T& out, Op op, const char* format, TraceLevel level = kLevelStateInfo,
                const char* failure = nullptr) const;
  // The device's result, or -1 before Init.
  template <typename Op, typename... Args>
  int32_t Forward(Op op, Args&&... args) const;
  // The device's answer, or false before Init.
  template <typename Op>
  bool Ask(Op op) const;
  bool AskAndTrace(bool (AudioDeviceGeneric::*op)() const) const;
  int32_t BufferRate(uint32_t (AudioDeviceBuffer::*rate)() const, uint32_t& samplesPerSec) const;
  template <typename Call>
  int32_t DeviceName(Call call, char* name, char* guid);

  std::unique_ptr<CriticalSectionWrapper> critSectEventCb_;
  std::unique_ptr<CriticalSectionWrapper> critSectAudioCb_;
  AudioDeviceObserver* ptrCbAudioDeviceObserver_ = nullptr;  // Guarded by critSectEventCb_.
  std::unique_ptr<AudioDeviceUtility> ptrAudioDeviceUtility_;
  std::unique_ptr<AudioDeviceGeneric> ptrAudioDevice_;
  AudioDeviceBuffer audioDeviceBuffer_;
  std::atomic<int32_t> id_;
  const AudioLayer platformAudioLayer_;
  std::atomic<uint32_t> lastProcessTime_;
  std::atomic<bool> initialized_{false};
  mutable std::atomic<int32_t> lastError_{0};
};

}  // namespace tessaromedia
