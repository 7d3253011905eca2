#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common_audio/resampler/Resampler.h"
#include "module/audio_conference_mixer/source/AudioMixerOutputReceiver.h"
#include "module/audio_conference_mixer/source/AudioMixerStatusReceiver.h"
#include "module/interface/AudioFrame.h"
#include "module/media_file/source/FileCallback.h"
#include "voice_engine/main/source/AudioLevel.h"
#include "voice_engine/main/source/DtmfInband.h"
#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class AudioConferenceMixer;
class AudioProcessing;
class CriticalSectionWrapper;
class FileRecorder;
class MixerParticipant;
class OutStream;
struct CodecInst;

namespace voe {

class Statistics;

// The playout stage of the engine: every 10 ms it lets the conference mixer mix the playing
// channels, inserts a locally played DTMF tone, applies the stereo pan, feeds the far-end signal
// to the audio processing module as the echo canceller's reference, hands it to an external
// processor, measures the output level, records it when asked and converts it to the device's
// rate and channel count.
//
// Threads: the playout thread runs MixActiveChannels, DoOperationsOnCombinedSignal and
// GetMixedAudio; API threads change the settings. `_callbackCritSect` guards the external
// processor, `_fileCritSect` the playout recorder; the pan is atomic and the tone generator
// locks itself.
class OutputMixer : public AudioMixerOutputReceiver,
                    public AudioMixerStatusReceiver,
                    public FileCallback {
 public:
  // 0, or -1 when the mixer cannot be made.
  static int32_t Create(OutputMixer*& mixer, uint32_t instanceId);
  static void Destroy(OutputMixer*& mixer);

  explicit OutputMixer(uint32_t instanceId);
  ~OutputMixer() override;

  int32_t SetEngineInformation(Statistics& engineStatistics);
  // Null (after Terminate) stops the reverse-stream analysis.
  int32_t SetAudioProcessingModule(AudioProcessing* audioProcessingModule);

  // Per 10 ms on the playout thread, in this order.
  int32_t MixActiveChannels();
  int32_t DoOperationsOnCombinedSignal();
  int32_t GetMixedAudio(int32_t desiredFreqHz, uint8_t channels, AudioFrame& frame);

  int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable);
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool mixable);

  int32_t PlayDtmfTone(uint8_t eventCode, int32_t lengthMs, int32_t attenuationDb);
  int32_t StartPlayingDtmfTone(uint8_t eventCode, int32_t attenuationDb);
  int32_t StopPlayingDtmfTone();

  int32_t GetSpeechOutputLevel(uint32_t& level);
  int32_t GetSpeechOutputLevelFullRange(uint32_t& level);
  int32_t SetOutputVolumePan(float left, float right);
  int32_t GetOutputVolumePan(float& left, float& right);

  int32_t StartRecordingPlayout(const char* fileName, const CodecInst* codecInst);
  int32_t StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst);
  int32_t StopRecordingPlayout();

  int32_t RegisterExternalMediaProcessing(ExternalMediaProcess& processObject);
  int32_t DeRegisterExternalMediaProcessing();

  // AudioMixerOutputReceiver
  void NewMixedAudio(int32_t id, const AudioFrame& generalAudioFrame,
                     const AudioFrame** uniqueAudioFrames, uint32_t size) override;
  // AudioMixerStatusReceiver
  void MixedParticipants(int32_t id, const ParticipantEntry* participantStatistics,
                         uint32_t size) override;
  void VADPositiveParticipants(int32_t id, const ParticipantEntry* participantStatistics,
                               uint32_t size) override;
  void MixedAudioLevel(int32_t id, uint32_t level) override;
  // FileCallback
  void PlayNotification(int32_t id, uint32_t durationMs) override;
  void RecordNotification(int32_t id, uint32_t durationMs) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

  OutputMixer(const OutputMixer&) = delete;
  OutputMixer& operator=(const OutputMixer&) = delete;

 private:
  int32_t InsertInbandDtmfTone();
  int APMAnalyzeReverseStream();
  // The recording format and codec for `codecInst` (null: raw 16 kHz L16); false when refused.
  int32_t StartRecordingPlayoutWith(const CodecInst* codecInst, int requiredChannels,
                                    const char* fileName, OutStream* stream);
  int32_t TraceId() const;

  Statistics* _engineStatistics = nullptr;
  std::atomic<AudioProcessing*> _audioProcessing{nullptr};
  std::unique_ptr<CriticalSectionWrapper> _callbackCritSect;
  std::unique_ptr<CriticalSectionWrapper> _fileCritSect;
  AudioConferenceMixer* _mixerModule;  // owned
  AudioFrame _audioFrame;              // playout thread
  AudioFrame _apmFrame;                // playout thread: the far-end reference at the APM's rate
  Resampler _resampler;                // playout thread
  Resampler _apmResampler;             // playout thread
  AudioLevel _audioLevel;
  DtmfInband _dtmfGenerator;
  const uint32_t _instanceId;
  ExternalMediaProcess* _externalMediaCallback = nullptr;  // Guarded by _callbackCritSect.
  std::atomic<bool> _externalMedia{false};
  std::atomic<float> _panLeft{1.0f};
  std::atomic<float> _panRight{1.0f};
  int32_t _mixingFrequencyHz = 8000;          // playout thread
  FileRecorder* _outputFileRecorder = nullptr;  // Guarded by _fileCritSect.
  std::atomic<bool> _outputFileRecording{false};
};

}  // namespace voe
}  // namespace tessaromedia
