#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "module/audio_device/main/source/AudioDeviceObserver.h"

namespace testbed {

// An audio device module a test drives, handed to the voice engine's Init as its external
// device: each Tick delivers one captured 10 ms block to the registered AudioTransport (while
// recording) and asks it for one playout block, which the device keeps (while playing). The test
// ticks it itself, or lets it run at real-time pace on a thread of its own. An echo path can feed
// the playout back into the capture with a set delay and gain. Many fit in one process.
//
// The capture comes from a source signal (played once, then silence, or looped) plus the echo.
// Errors and warnings queued by the test reach the event observer from Process, on the thread
// that processes the module. The creator owns the device; the reference count only counts.
// Any thread; the transport is called with the device's callback lock held, so a registration
// change waits for a block in progress.
class DrivenAudioDevice : public tessaromedia::AudioDeviceModule {
 public:
  using ErrorCode = tessaromedia::AudioDeviceObserver::ErrorCode;
  using WarningCode = tessaromedia::AudioDeviceObserver::WarningCode;

  struct Block {
    uint64_t index;                                 // ticks of this direction since creation
    std::chrono::steady_clock::time_point tickedAt;
  };

  // `recordChannels` and `playoutChannels` 1 or 2; 10 ms blocks at `sampleRateHz`.
  explicit DrivenAudioDevice(int sampleRateHz = 16000, int recordChannels = 1,
                             int playoutChannels = 1);
  ~DrivenAudioDevice() override;

  // The capture signal (interleaved at the record channel count).
  void SetSource(std::vector<int16_t> samples, bool loop);
  // Feeds the played samples back into the capture, `delayMs` later, multiplied by `gain`
  // (mono playout; the first channel for stereo). gain 0 switches it off.
  void SetEchoPath(int delayMs, double gain);
  // What the device reports: its microphone level and maximum, and its playout delay.
  void SetMicLevel(uint32_t level, uint32_t maxLevel);
  void SetPlayoutDelayMs(uint16_t delayMs);
  // Fault: Init fails while set.
  void SetInitFails(bool fails) { initFails_ = fails; }
  // Queues a runtime error or warning for the next Process.
  void QueueError(ErrorCode error);
  void QueueWarning(WarningCode warning);

  // One 10 ms cycle: capture first, then playout.
  void Tick();
  // Ticks at real-time pace until StopPacing (or destruction): one 10 ms block per `period` of
  // real time. A longer period slows the whole audio path alike, for builds too slow for real time.
  void StartPacing(std::chrono::milliseconds period = std::chrono::milliseconds(10));
  void StopPacing();
  // The longest a paced tick ran behind its time: how far a busy machine held the audio back.
  std::chrono::microseconds LongestLateTick();

  // Samples played (interleaved at the playout channel count), and the blocks' times.
  std::vector<int16_t> Played() const;
  std::vector<Block> PlayedBlocks() const;
  std::vector<Block> CapturedBlocks() const;
  // The level the engine asked for after the last captured block (0: no change).
  uint32_t LastNewMicLevel() const;
  // The playout block count the last NeedMorePlayData reported per channel.
  uint32_t LastSamplesOut() const;
  int StartRecordingCalls() const { return startRecordingCalls_; }
  int StopRecordingCalls() const { return stopRecordingCalls_; }
  int StopPlayoutCalls() const { return stopPlayoutCalls_; }
  bool HasAudioCallback() const;
  // Waits until `count` playout blocks were kept; false after `limit`.
  bool WaitForPlayedBlocks(uint64_t count, std::chrono::milliseconds limit) const;

  // RefCountedModule
  int32_t AddRef() override;
  int32_t Release() override;
  // Module
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;
  // AudioDeviceModule
  int32_t ActiveAudioLayer(AudioLayer& audioLayer) const override;
  int32_t LastError() const override;
  int32_t RegisterEventObserver(tessaromedia::AudioDeviceObserver* eventCallback) override;
  int32_t RegisterAudioCallback(tessaromedia::AudioTransport* audioCallback) override;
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
  int32_t SetRecordingChannel(tessaromedia::ChannelType channel) override;
  int32_t RecordingChannel(tessaromedia::ChannelType& channel) const override;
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

  DrivenAudioDevice(const DrivenAudioDevice&) = delete;
  DrivenAudioDevice& operator=(const DrivenAudioDevice&) = delete;

 private:
  void CaptureBlock(std::vector<int16_t>& block);
  void PaceLoop();

  const int sampleRateHz_;
  const int recordChannels_;
  const int playoutChannels_;
  const uint32_t blockSamples_;  // per channel

  mutable std::mutex stateLock_;
  mutable std::condition_variable playedChanged_;
  std::vector<int16_t> source_;                    // Guarded by stateLock_.
  bool loopSource_ = false;                        // Guarded by stateLock_.
  size_t sourcePosition_ = 0;                      // Guarded by stateLock_.
  int echoDelaySamples_ = 0;                       // Guarded by stateLock_.
  double echoGain_ = 0;                            // Guarded by stateLock_.
  std::deque<int16_t> echoLine_;                   // Guarded by stateLock_.
  uint32_t micLevel_ = 0;                          // Guarded by stateLock_.
  uint32_t maxMicLevel_ = 0;                       // Guarded by stateLock_.
  uint16_t playoutDelayMs_ = 0;                    // Guarded by stateLock_.
  std::vector<int16_t> played_;                    // Guarded by stateLock_.
  std::vector<Block> playedBlocks_;                // Guarded by stateLock_.
  std::vector<Block> capturedBlocks_;              // Guarded by stateLock_.
  std::vector<ErrorCode> queuedErrors_;            // Guarded by stateLock_.
  std::vector<WarningCode> queuedWarnings_;        // Guarded by stateLock_.
  uint32_t lastNewMicLevel_ = 0;                   // Guarded by stateLock_.
  uint32_t lastSamplesOut_ = 0;                    // Guarded by stateLock_.

  std::atomic<bool> initFails_{false};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> recordingInitialized_{false};
  std::atomic<bool> playoutInitialized_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> agc_{false};
  std::atomic<int> startRecordingCalls_{0};
  std::atomic<int> stopRecordingCalls_{0};
  std::atomic<int> stopPlayoutCalls_{0};
  std::atomic<int32_t> refCount_{0};

  // Held while the transport or the observer is called.
  mutable std::mutex callbackLock_;
  tessaromedia::AudioTransport* transport_ = nullptr;         // Guarded by callbackLock_.
  tessaromedia::AudioDeviceObserver* observer_ = nullptr;     // Guarded by callbackLock_.

  std::mutex paceLock_;
  std::condition_variable paceChanged_;
  bool pacing_ = false;  // Guarded by paceLock_.
  std::chrono::milliseconds pacePeriod_{10};  // Guarded by paceLock_.
  std::chrono::microseconds longestLateTick_{0};  // Guarded by paceLock_.
  std::thread pacer_;
};

}  // namespace testbed
