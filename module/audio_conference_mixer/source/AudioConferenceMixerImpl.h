#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "module/audio_conference_mixer/source/AudioConferenceMixer.h"
#include "module/audio_conference_mixer/source/AudioMixerStatusReceiver.h"
#include "module/audio_conference_mixer/source/MemoryPool.h"
#include "module/audio_conference_mixer/source/MixedLevelMeter.h"
#include "module/audio_conference_mixer/source/PeriodScheduler.h"

namespace tessaromedia {

class AudioFrame;
class AudioProcessing;
class Clock;
class CriticalSectionWrapper;

// The conference mixer. Lock order: callback lock, then process lock (the frequency step of
// Process); participants and receivers are called under the callback lock only.
class AudioConferenceMixerImpl final : public AudioConferenceMixer {
 public:
  AudioConferenceMixerImpl(int id, Clock& clock);
  ~AudioConferenceMixerImpl() override;

  // The locks, the limiter (fixed digital, target 7 dBFS, gain 0 dB, limiter on) and the frame
  // pool; false when one of them cannot be made or set.
  bool Init();

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // AudioConferenceMixer
  int32_t RegisterOutputReceiver(AudioMixerOutputReceiver& receiver) override;
  int32_t UnregisterOutputReceiver() override;
  int32_t RegisterStatusReceiver(AudioMixerStatusReceiver& receiver,
                                 uint32_t amountOf10MsBetweenCallbacks) override;
  int32_t UnregisterStatusReceiver() override;
  int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable) override;
  int32_t MixabilityStatus(MixerParticipant& participant, bool& mixable) override;
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous) override;
  int32_t AnonymousMixabilityStatus(MixerParticipant& participant, bool& anonymous) override;
  int32_t SetMinimumMixingFrequency(int freq) override;

 private:
  using FrameList = std::list<AudioFrame*>;
  using ParticipantList = std::vector<MixerParticipant*>;
  using MixedMap = std::map<int32_t, MixerParticipant*>;

  int32_t SetMixingFrequency(int freq);
  int32_t MixingFrequency() const;
  bool SetNumLimiterChannels(int numChannels);
  int32_t HighestNeededFrequency() const;
  int32_t HighestNeededFrequencyOfList(const ParticipantList& list) const;
  void UpdateToMix(FrameList& mixList, FrameList& rampOutList, MixedMap& mixedMap,
                   uint32_t maxFrames);
  void GetAdditionalAudio(FrameList& additionalFramesList);
  void UpdateMixedStatus(const MixedMap& mixedParticipantsMap);
  void ClearAudioFrameList(FrameList& audioFrameList);
  void UpdateVADPositiveParticipants(FrameList& mixList);
  static bool IsParticipantInList(const MixerParticipant& participant, const ParticipantList& list);
  bool AddParticipantToList(MixerParticipant& participant, ParticipantList& list);
  bool RemoveParticipantFromList(MixerParticipant& participant, ParticipantList& list);
  bool MixFromList(AudioFrame& mixedAudio, const FrameList& audioFrameList);
  void MixAnonomouslyFromList(AudioFrame& mixedAudio, const FrameList& audioFrameList);
  bool LimitMixedAudio(AudioFrame& mixedAudio);
  // Ends a Process that met a usage error: frames back to the pool, the call count undone.
  int32_t AbortProcess(std::initializer_list<FrameList*> lists, AudioFrame* mixed);
  // A frame from the pool, traced when there is none.
  AudioFrame* PopFrame();
  void PushFrame(AudioFrame* frame);

  // Written by Process under processCrit_, read by it under callbackCrit_ (Process runs alone).
  uint32_t numMixedParticipantsInLastProcess_ = 0;
  ParticipantEntry participantList_[kMaximumAmountOfMixedParticipants];
  uint32_t numberOfVADPositiveParticipants_ = 0;
  ParticipantEntry vadPositiveParticipants_[kMaximumAmountOfMixedParticipants];

  std::unique_ptr<CriticalSectionWrapper> processCrit_;
  std::unique_ptr<CriticalSectionWrapper> callbackCrit_;
  int32_t id_;
  int32_t minimumMixingFreq_ = -1;
  AudioMixerOutputReceiver* mixReceiver_ = nullptr;          // Guarded by callbackCrit_.
  AudioMixerStatusReceiver* mixerStatusCallback_ = nullptr;  // Guarded by callbackCrit_.
  uint32_t amountOf10MsBetweenCallbacks_ = 1;                // Guarded by processCrit_.
  int32_t amountOf10MsUntilNextCallback_ = 0;                // Guarded by processCrit_.
  bool mixerStatusCb_ = false;                               // Guarded by processCrit_.
  int32_t outputFrequency_ = 16000;                          // Guarded by processCrit_.
  uint16_t sampleSize_ = 0;                                  // Guarded by processCrit_.
  MemoryPool<AudioFrame>* audioFramePool_ = nullptr;
  ParticipantList participantList;            // named; Guarded by callbackCrit_.
  ParticipantList additionalParticipantList;  // anonymous; Guarded by callbackCrit_.
  uint32_t numMixedParticipants_ = 0;         // Guarded by processCrit_.
  uint32_t timeStamp_ = 0;                    // Guarded by processCrit_.
  PeriodScheduler timeScheduler_;
  MixedLevelMeter mixedAudioLevel_;           // Guarded by processCrit_.
  int16_t processCalls_ = 0;                  // Guarded by processCrit_.
  std::unique_ptr<AudioProcessing> limiter_;  // Guarded by processCrit_.
};

}  // namespace tessaromedia
