#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "module/audio_device/main/source/AudioDeviceGeneric.h"
#include "module/audio_device/main/source/RecordingRing.h"
#include "platform/media/AudioUnit.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ThreadWrapper;

// The phone's audio device: one voice-processing input/output unit of the audio session, mono
// 16-bit at the device rate (16 kHz), moved in 10 ms blocks through the AudioDeviceBuffer. The
// unit's I/O thread calls RecordCallback, which collects the captured samples in a ring of 10 ms
// slots, and PlayCallback, which fetches whole 10 ms blocks and keeps what does not fit for the
// next callback. The capture thread "CaptureWorkerThread" (from Init to Terminate) delivers the
// full slots in capture order. The unit exists while a direction is initialised and runs while
// one runs. The lock (recursive) guards the set-up and control operations; the callbacks and the
// capture thread take no lock and allocate nothing, and read the flags they share with the API
// threads as atomics.
class AudioDeviceIPhone final : public AudioDeviceGeneric {
 public:
  static constexpr uint32_t kMaxBlockSamples = RecordingRing::kMaxBlockSamples;
  // The largest I/O buffer the record callback renders; a larger one is dropped with a warning.
  static constexpr uint32_t kMaxCallbackFrames = 4096;

  explicit AudioDeviceIPhone(int32_t id);
  ~AudioDeviceIPhone() override;

  // The unit's callbacks (context: the device); always 0.
  static OSStatus RecordCallback(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                 const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                 uint32_t inNumberFrames, AudioBufferList* ioData);
  static OSStatus PlayCallback(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                               const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                               uint32_t inNumberFrames, AudioBufferList* ioData);

  // AudioDeviceGeneric
  int32_t ActiveAudioLayer(AudioLayer& audioLayer) const override;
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
  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) override;
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const override;
  int32_t PlayoutDelay(uint16_t& delayMS) const override;
  int32_t RecordingDelay(uint16_t& delayMS) const override;
  int32_t CPULoad(uint16_t& load) const override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool& enabled) const override;
  int32_t ResetAudioDevice() override;
  bool PlayoutWarning() const override;
  bool PlayoutError() const override;
  bool RecordingWarning() const override;
  bool RecordingError() const override;
  void ClearPlayoutWarning() override;
  void ClearPlayoutError() override;
  void ClearRecordingWarning() override;
  void ClearRecordingError() override;
  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

 private:
  int32_t NotSupported() const;
  int32_t InitPlayOrRecord();
  int32_t ShutdownPlayOrRecord();
  int32_t StartUnitLocked();
  void SetupStreamFormats();
  // The hardware delay in ms from the session latency `latencyProperty`, the I/O buffer duration
  // and the unit's latency; failed reads add 0, and sums below 0.5 ms give 0.
  uint32_t HardwareDelayMs(AudioSessionPropertyID latencyProperty) const;
  void UpdatePlayoutDelay();
  void UpdateRecordingDelay(uint32_t waitingMs);
  void RaiseRecordingWarning();
  void RaisePlayoutWarning();
  void OnRecord(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                uint32_t inBusNumber, uint32_t frames);
  void OnPlay(uint32_t frames, AudioBufferList* ioData);
  static bool CaptureWorkerThread(void* self);
  bool CaptureWorkerThreadProcess();

  AudioDeviceBuffer* ptrAudioBuffer_ = nullptr;  // set before Init
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t id_;
  // Guarded by critSect_; the unit's callbacks run only while it exists.
  AudioUnit auVoiceProcessing_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> recIsInitialized_{false};
  std::atomic<bool> playIsInitialized_{false};
  std::atomic<bool> recordingDeviceIsSpecified_{false};
  std::atomic<bool> playoutDeviceIsSpecified_{false};
  std::atomic<bool> micIsInitialized_{false};
  std::atomic<bool> speakerIsInitialized_{false};
  std::atomic<bool> AGC_{false};
  std::atomic<bool> micMuted_{false};
  std::atomic<uint32_t> adbSampFreq_{0};  // the device rate
  std::atomic<uint32_t> recordingDelay_{0};
  std::atomic<uint32_t> playoutDelay_{0};
  std::atomic<uint32_t> playoutDelayMeasurementCounter_{9999};    // I/O thread while playing
  std::atomic<uint32_t> recordingDelayHWAndOS_{0};                // capture thread
  std::atomic<uint32_t> recordingDelayMeasurementCounter_{9999};  // capture thread
  std::atomic<uint16_t> playWarning_{0};
  std::atomic<uint16_t> playError_{0};
  std::atomic<uint16_t> recWarning_{0};
  std::atomic<uint16_t> recError_{0};
  int16_t playoutBuffer_[kMaxBlockSamples] = {};  // the remainder; I/O thread while playing
  uint32_t playoutBufferUsed_ = 0;                // I/O thread while playing
  RecordingRing recordingRing_;
  // Held by the capture thread around its uses of the ring (never across a delivery) and by
  // StartRecording around its clear, so that a clear never meets a slot half-way through.
  std::mutex ringMutex_;
  uint64_t ringClears_ = 0;  // guarded by ringMutex_
  // The I/O thread while it may insert into the ring: StartRecording waits for it to leave before
  // it clears.
  std::atomic<bool> inserting_{false};
  int16_t captureScratch_[RecordingRing::kMaxBlockSamples] = {};  // capture thread
  int16_t recordScratch_[kMaxCallbackFrames] = {};  // I/O thread
  int16_t playScratch_[kMaxBlockSamples] = {};      // I/O thread
  // Last: the thread ends before anything it reads goes.
  std::unique_ptr<ThreadWrapper> captureWorkerThread_;
};

}  // namespace tessaromedia
