#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceGeneric.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;

// A device without hardware: from Init to Terminate a recording thread and a playout thread,
// each woken every 10 ms by its event's periodic timer, hand a fixed 16 kHz mono test block (a
// 2 kHz wave) to the buffer for delivery and fetch one 10 ms block of playout that is dropped.
// Every other operation answers a fixed value. One recursive lock guards the flags; the buffer's
// deliveries and fetches run outside it. The flags are read across threads and are atomic. A
// thread that does not stop in time stays owned by the device, whose destruction joins it before
// the events and the lock go. Any thread.
class AudioDeviceDummy final : public AudioDeviceGeneric {
 public:
  static constexpr uint32_t kSampleRate = 16000;
  static constexpr uint32_t kBlockSamples = 160;

  explicit AudioDeviceDummy(int32_t id);
  // With the events the threads wait on (tests hand in events that fail).
  AudioDeviceDummy(int32_t id, std::unique_ptr<EventWrapper> recEvent,
                   std::unique_ptr<EventWrapper> playEvent);
  ~AudioDeviceDummy() override;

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
  // One side's thread and timer.
  struct Side {
    const char* name;  // "rec" or "play", for the trace texts
    const char* threadName;
    std::unique_ptr<EventWrapper> event;
    std::unique_ptr<ThreadWrapper> thread;
  };

  void Lock() const;
  void UnLock() const;
  // Starts one side's thread and timer; on failure nothing of it runs.
  bool StartSideLocked(Side& side, bool (*run)(void*));
  // Stops one side's thread (the lock released meanwhile, as the run functions take it) and timer.
  void StopSideLocked(Side& side);
  // False when the wait ended without the event (the caller returns).
  bool WaitForTick(Side& side);
  static bool RecThreadFunc(void* self);
  static bool PlayThreadFunc(void* self);
  bool RecThreadProcess();
  bool PlayThreadProcess();

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t id_;
  AudioDeviceBuffer* ptrAudioBuffer_ = nullptr;  // set before Init
  std::atomic<bool> initialized_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> recIsInitialized_{false};
  std::atomic<bool> playIsInitialized_{false};
  std::atomic<bool> speakerIsInitialized_{false};
  std::atomic<bool> microphoneIsInitialized_{false};
  int16_t recBuffer_[kBlockSamples];        // the fixed test block
  int16_t playBuffer_[kBlockSamples] = {};  // playout thread
  // Last: the threads end before the lock they take goes.
  Side rec_;
  Side play_;
};

}  // namespace tessaromedia
