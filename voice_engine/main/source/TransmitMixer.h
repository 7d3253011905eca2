#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common_audio/resampler/Resampler.h"
#include "module/interface/AudioFrame.h"
#include "module/media_file/source/FileCallback.h"
#include "voice_engine/main/source/AudioLevel.h"
#include "voice_engine/main/source/MonitorModule.h"
#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class AudioProcessing;
class CriticalSectionWrapper;
class FilePlayer;
class FileRecorder;
class InStream;
class OutStream;
class ProcessThread;
struct CodecInst;

namespace voe {

class ChannelManager;
class Statistics;

// The capture stage of the engine: every 10 ms it converts the device's block to the rate the
// sending channels need, runs the near-end audio processing over it, applies channel swapping,
// typing detection, DTMF-feedback muting, user mute, the input level meter, the file played as
// microphone, microphone recording and the external processor, then hands a copy to every
// sending channel and makes those channels encode and send. A noise-suppression-only path
// serves the base interface, and typing-noise and saturation warnings reach the engine observer
// from the process thread about once a second.
//
// Threads: the capture thread runs the per-frame operations; API threads the settings and the
// file operations; the process thread OnPeriodicProcess. `_critSect` guards the file player and
// recorder, `_callbackCritSect` the observer and the external processor; the two are never held
// together. Settings and warning flags are atomics.
class TransmitMixer : public MonitorObserver, public FileCallback {
 public:
  // 0, or -1 when the mixer cannot be made.
  static int32_t Create(TransmitMixer*& mixer, uint32_t instanceId);
  static void Destroy(TransmitMixer*& mixer);

  explicit TransmitMixer(uint32_t instanceId);
  ~TransmitMixer() override;

  // Registers the monitor module with the process thread; 0.
  int32_t SetEngineInformation(ProcessThread& processThread, Statistics& engineStatistics,
                               ChannelManager& channelManager);
  // 0, or -1 when an observer is set already.
  int32_t RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  int32_t DeRegisterVoiceEngineObserver();
  int32_t SetAudioProcessingModule(AudioProcessing* audioProcessingModule);

  // Per 10 ms on the capture thread, in this order.
  int32_t PrepareDemux(const void* audioSamples, uint32_t nSamples, uint8_t nChannels,
                       uint32_t samplesPerSec, uint16_t totalDelayMS, int32_t clockDrift,
                       uint16_t currentMicLevel);
  int32_t DemuxAndMix();
  int32_t EncodeAndSend();
  uint32_t CaptureLevel() const;

  // The noise-suppression-only path; the caller reads the result from NoiseSuppressionFrame.
  int32_t GenerateAudioFrameNoiseSuppression(const int16_t audioSamples[], uint32_t nSamples,
                                             uint8_t nChannels, uint32_t samplesPerSec,
                                             uint32_t mixingFrequency);
  int32_t APMProcessStreamNoiseSuppression(uint16_t totalDelayMS, int32_t clockDrift,
                                           uint16_t currentMicLevel);
  const AudioFrame& NoiseSuppressionFrame() const { return _nsAudioFrame; }

  // Settings.
  int32_t SetMute(bool enable);
  bool Mute() const;
  // The engine's microphone mute (the device's own only silences what is captured): the frame
  // is silenced after the audio processing too, so that nothing it makes of a muted microphone,
  // such as an echo canceller's estimate of the far end, is sent.
  void SetSystemInputMute(bool mute) { _systemInputMute = mute; }
  int8_t AudioLevel() const;
  int16_t AudioLevelFullRange() const;
  void UpdateMuteMicrophoneTime(uint32_t lengthMs);
  int32_t StopSend();
  int TimeSinceLastTyping(int& seconds);
  int SetTypingDetectionParameters(int timeWindow, int costPerTyping, int reportingThreshold,
                                   int penaltyDecay, int typeEventDelay);
  void EnableStereoChannelSwapping(bool enable);
  bool IsStereoChannelSwappingEnabled();
  int32_t RegisterExternalMediaProcessing(ExternalMediaProcess& processObject);
  int32_t DeRegisterExternalMediaProcessing();
  int32_t MixingFrequency() const { return _mixingFrequency; }

  // File played as microphone and microphone recording.
  int32_t StartPlayingFileAsMicrophone(const char* fileName, bool loop, int format,
                                       float volumeScaling, int startPosition, int stopPosition,
                                       const CodecInst* codecInst);
  int32_t StartPlayingFileAsMicrophone(InStream* stream, int format, float volumeScaling,
                                       int startPosition, int stopPosition,
                                       const CodecInst* codecInst);
  int32_t StopPlayingFileAsMicrophone();
  int IsPlayingFileAsMicrophone() const;
  int ScaleFileAsMicrophonePlayout(float scale);
  void SetMixWithMicrophone(bool mix);
  int32_t StartRecordingMicrophone(const char* fileName, const CodecInst* codecInst);
  int32_t StartRecordingMicrophone(OutStream* stream, const CodecInst* codecInst);
  int32_t StopRecordingMicrophone();
  bool IsRecordingMicrophone();

  // The frame as the channels get it, for tests.
  const AudioFrame& AudioFrameForTest() const { return _audioFrame; }

  // MonitorObserver
  void OnPeriodicProcess() override;
  // FileCallback
  void PlayNotification(int32_t id, uint32_t durationMs) override;
  void RecordNotification(int32_t id, uint32_t durationMs) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

  TransmitMixer(const TransmitMixer&) = delete;
  TransmitMixer& operator=(const TransmitMixer&) = delete;

 private:
  int32_t GenerateAudioFrame(const int16_t audioSamples[], uint32_t nSamples, uint8_t nChannels,
                             uint32_t samplesPerSec, int32_t mixingFrequency);
  // The near-end processing over `frame`; `caller` names the step in the traces.
  void ProcessWithApm(AudioProcessing& apm, AudioFrame& frame, uint16_t totalDelayMS,
                      int32_t clockDrift, uint16_t currentMicLevel, const char* caller);
  int32_t RecordAudioToFile();
  int32_t MixOrReplaceAudioWithFile(int32_t mixingFrequency);
  int TypingDetection();
  int32_t StartPlayingFileAsMicrophoneWith(const char* fileName, InStream* stream, bool loop,
                                           int format, float volumeScaling, int startPosition,
                                           int stopPosition, const CodecInst* codecInst);
  int32_t StartRecordingMicrophoneWith(const char* fileName, OutStream* stream,
                                       const CodecInst* codecInst);
  void DeliverPendingWarning(std::atomic<uint32_t>& pending, int32_t code, const char* text);
  int32_t TraceId() const;

  AudioFrame _nsAudioFrame;
  Resampler _nsResampler;
  Statistics* _engineStatistics = nullptr;
  ChannelManager* _channelManager = nullptr;
  std::atomic<AudioProcessing*> _audioProcessing{nullptr};
  VoiceEngineObserver* _voiceEngineObserver = nullptr;  // Guarded by _callbackCritSect.
  ProcessThread* _processThread = nullptr;
  MonitorModule _monitorModule;
  AudioFrame _audioFrame;        // capture thread
  AudioFrame _unprocessedFrame;  // capture thread
  Resampler _audioResampler;     // capture thread
  FilePlayer* _filePlayer = nullptr;      // Guarded by _critSect.
  FileRecorder* _fileRecorder = nullptr;  // Guarded by _critSect.
  const int32_t _filePlayerId;
  const int32_t _fileRecorderId;
  std::atomic<bool> _filePlaying{false};
  std::atomic<bool> _fileRecording{false};
  voe::AudioLevel _audioLevel;
  std::unique_ptr<CriticalSectionWrapper> _critSect;
  std::unique_ptr<CriticalSectionWrapper> _callbackCritSect;
  int32_t _activeFrames = 0;        // capture thread
  int32_t _framesSinceKeyPress = 0;  // capture thread
  int32_t _typingPenalty = 0;       // capture thread
  std::atomic<uint32_t> _typingWarningPending{0};
  std::atomic<int32_t> _activityWindow{10};
  std::atomic<int32_t> _costPerKeyPress{100};
  std::atomic<int32_t> _warningThreshold{300};
  std::atomic<int32_t> _penaltyDecay{1};
  std::atomic<int32_t> _keyPressDelay{2};
  std::atomic<uint32_t> _saturationWarningPending{0};
  const uint32_t _instanceId;
  std::atomic<bool> _mixFileWithMicrophone{false};
  std::atomic<uint32_t> _captureLevel{0};
  std::atomic<bool> _externalMedia{false};
  ExternalMediaProcess* _externalMediaCallback = nullptr;  // Guarded by _callbackCritSect.
  std::atomic<bool> _mute{false};
  std::atomic<bool> _systemInputMute{false};
  std::atomic<int32_t> _remainingMuteMicTimeMs{0};
  std::atomic<int32_t> _mixingFrequency{0};
  std::atomic<bool> _swapStereoChannels{false};
};

}  // namespace voe
}  // namespace tessaromedia
