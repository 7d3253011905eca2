/*
 * Pulls 10 ms frames from the participants on each Process call, sums a selection of them and
 * hands the result to the output receiver. UpdateToMix picks the named participants and fades
 * those entering or leaving, GetAdditionalAudio adds the anonymous ones, the mixing functions sum
 * the frames at half level, and LimitMixedAudio limits the sum and restores the level. Frames are
 * raw pointers borrowed from audioFramePool_; a frame sits in one list at a time and goes back
 * through PushFrame. callbackCrit_ covers the participant lists and receivers, processCrit_ the
 * mixing state; where both are held, callbackCrit_ is taken first.
 */
#include "module/audio_conference_mixer/source/AudioConferenceMixerImpl.h"

#include <algorithm>
#include <utility>

#include "module/audio_conference_mixer/source/AudioFrameManipulator.h"
#include "module/audio_conference_mixer/source/AudioMixerOutputReceiver.h"
#include "module/audio_conference_mixer/source/MixerParticipant.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/interface/AudioFrame.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr int32_t kProcessPeriodicityInMs = 10;
constexpr uint32_t kInitialPoolSize = 50;
// Peaks are held about 7 dB below full scale. LimitMixedAudio doubles the limited sum, which adds
// about 6 dB, so roughly 1 dB of headroom remains.
constexpr int kLimiterTargetLevelDbfs = 7;
constexpr int kLimiterCompressionGainDb = 0;

bool ValidMixingFrequency(int32_t freq) { return freq == 8000 || freq == 16000 || freq == 32000; }

// 12 kHz participants are mixed at 16 kHz and 24 kHz ones at 32 kHz.
int32_t RoundedFrequency(int32_t freq) {
  if (freq == 12000) return 16000;
  if (freq == 24000) return 32000;
  return freq;
}

int ChannelsOfList(const std::list<AudioFrame*>& list) {
  int channels = 1;
  for (const AudioFrame* frame : list) channels = std::max(channels, frame->num_channels_);
  return channels;
}

// Halves the frame and adds it to the mix; a mono frame joins a stereo mix on both channels.
void MixFrames(AudioFrame& mixedFrame, AudioFrame& frame) {
  // The halving is done in place, so a frame must pass through here no more than once.
  frame >>= 1;
  // The opposite case, stereo into a mono mix, does not arise because Process gives the mix the
  // largest channel count found in the lists.
  if (mixedFrame.num_channels_ == 2 && frame.num_channels_ == 1) {
    AudioFrameOperations::MonoToStereo(frame);
  }
  mixedFrame += frame;
}

}  // namespace

// The caller owns the returned mixer; when Init fails, the unique_ptr destroys it.
AudioConferenceMixer* AudioConferenceMixer::Create(int id) {
  auto mixer = std::make_unique<AudioConferenceMixerImpl>(id, *Clock::GetRealTimeClock());
  if (!mixer->Init()) return nullptr;
  return mixer.release();
}

AudioConferenceMixerImpl::AudioConferenceMixerImpl(int id, Clock& clock)
    : id_(id), timeScheduler_(kProcessPeriodicityInMs, clock) {}

AudioConferenceMixerImpl::~AudioConferenceMixerImpl() {
  if (audioFramePool_ != nullptr) MemoryPool<AudioFrame>::DeleteMemoryPool(audioFramePool_);
}

// The order matters: SetMixingFrequency locks processCrit_ and configures limiter_, so both have
// to exist first. Returns false at the first step that fails.
bool AudioConferenceMixerImpl::Init() {
  processCrit_.reset(CriticalSectionWrapper::CreateCriticalSection());
  callbackCrit_.reset(CriticalSectionWrapper::CreateCriticalSection());
  if (processCrit_ == nullptr || callbackCrit_ == nullptr) return false;
  limiter_.reset(AudioProcessing::Create(id_));
  if (limiter_ == nullptr) return false;
  if (MemoryPool<AudioFrame>::CreateMemoryPool(audioFramePool_, kInitialPoolSize) != 0) {
    return false;
  }
  if (SetMixingFrequency(16000) != 0 || !SetNumLimiterChannels(1)) return false;
  GainControl* gain = limiter_->gain_control();
  return gain->set_mode(GainControl::kFixedDigital) == kApmNoError &&
         gain->set_target_level_dbfs(kLimiterTargetLevelDbfs) == kApmNoError &&
         gain->set_compression_gain_db(kLimiterCompressionGainDb) == kApmNoError &&
         gain->enable_limiter(true) == kApmNoError && gain->Enable(true) == kApmNoError;
}

int32_t AudioConferenceMixerImpl::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

int32_t AudioConferenceMixerImpl::TimeUntilNextProcess() {
  int32_t timeUntilNextProcess = 0;
  CriticalSectionScoped hold(processCrit_.get());
  if (timeScheduler_.TimeToNextUpdate(timeUntilNextProcess) != 0) {
    Trace::Add(kLevelError, kModuleAudioMixerServer, id_, "failed in TimeToNextUpdate() call");
    return -1;
  }
  return timeUntilNextProcess;
}

AudioFrame* AudioConferenceMixerImpl::PopFrame() {
  AudioFrame* frame = nullptr;
  if (audioFramePool_->PopMemory(frame) == -1) {
    Trace::Add(kLevelMemory, kModuleAudioMixerServer, id_, "failed PopMemory() call");
    return nullptr;
  }
  return frame;
}

void AudioConferenceMixerImpl::PushFrame(AudioFrame* frame) { audioFramePool_->PushMemory(frame); }

// Ends a Process call that cannot finish: returns its frames to the pool and undoes the
// processCalls_ increment, without which the next Process call would be refused as overlapping.
// One caller already holds processCrit_, so this relies on the lock being re-enterable by the
// thread that holds it.
int32_t AudioConferenceMixerImpl::AbortProcess(std::initializer_list<FrameList*> lists,
                                               AudioFrame* mixed) {
  if (mixed != nullptr) PushFrame(mixed);
  for (FrameList* list : lists) ClearAudioFrameList(*list);
  CriticalSectionScoped hold(processCrit_.get());
  --processCalls_;
  return -1;
}

// Works in stages, each with its own lock scope: claim the call, choose the frames, mix and limit,
// deliver, and give the frames back. The output receiver gets a frame even when nobody was mixed
// or the limiter reported an error; in the latter case the result is -1.
int32_t AudioConferenceMixerImpl::Process() {
  {
    CriticalSectionScoped hold(processCrit_.get());
    if (processCalls_ != 0) {
      Trace::Add(kLevelError, kModuleAudioMixerServer, id_,
                 "Process() called while another Process() runs");
      return -1;
    }
    // Stays raised until the call ends, because the locks are released between the stages and
    // would not keep a second call out.
    ++processCalls_;
    timeScheduler_.ClaimPeriod();
  }

  FrameList mixList;
  FrameList rampOutList;
  FrameList additionalFramesList;
  {
    CriticalSectionScoped hold(callbackCrit_.get());
    // Participants needing 8000 and 12000 Hz give 12000, which is mixed at 16000. A need such as
    // 48000 is no valid mixing frequency and ends the call.
    const int32_t mixingFrequency = RoundedFrequency(HighestNeededFrequency());
    if (!ValidMixingFrequency(mixingFrequency)) {
      Trace::Add(kLevelError, kModuleAudioMixerServer, id_, "invalid mixing frequency: %d",
                 mixingFrequency);
      return AbortProcess({}, nullptr);
    }
    // Has to precede UpdateToMix and GetAdditionalAudio, which write outputFrequency_ into the
    // frames they hand to the participants.
    if (MixingFrequency() != mixingFrequency) SetMixingFrequency(mixingFrequency);
    MixedMap mixedParticipantsMap;
    UpdateToMix(mixList, rampOutList, mixedParticipantsMap, kMaximumAmountOfMixedParticipants);
    GetAdditionalAudio(additionalFramesList);
    // Runs after UpdateToMix, which reads WasMixed as the outcome of the previous call.
    UpdateMixedStatus(mixedParticipantsMap);
    numMixedParticipantsInLastProcess_ = static_cast<uint32_t>(mixedParticipantsMap.size());
  }

  AudioFrame* mixedAudio = PopFrame();
  if (mixedAudio == nullptr) {
    return AbortProcess({&mixList, &rampOutList, &additionalFramesList}, nullptr);
  }

  int32_t retval = 0;
  bool reportStatus = false;
  uint32_t level = 0;
  {
    // Held from mixing through limiting so that SetMixabilityStatus cannot change
    // numMixedParticipants_ in between: MixFrames halves and LimitMixedAudio doubles, and both
    // depend on the same count.
    CriticalSectionScoped hold(processCrit_.get());
    const int numberOfChannels =
        std::max({ChannelsOfList(mixList), ChannelsOfList(additionalFramesList),
                  ChannelsOfList(rampOutList)});
    if (!SetNumLimiterChannels(numberOfChannels)) retval = -1;
    // Zero samples mark the mix as still empty, which is tested once the lists have been mixed.
    mixedAudio->UpdateFrame(-1, timeStamp_, nullptr, 0, outputFrequency_, AudioFrame::kNormalSpeech,
                            AudioFrame::kVadPassive, numberOfChannels);
    // The timestamp counts samples per channel at the mixing frequency: 160 more per call at 16000
    // Hz.
    timeStamp_ += sampleSize_;

    if (!MixFromList(*mixedAudio, mixList)) {
      return AbortProcess({&mixList, &rampOutList, &additionalFramesList}, mixedAudio);
    }
    MixAnonomouslyFromList(*mixedAudio, additionalFramesList);
    MixAnonomouslyFromList(*mixedAudio, rampOutList);

    if (mixedAudio->samples_per_channel_ == 0) {
      // Nothing was mixed: a silent frame of the mixing frequency.
      mixedAudio->samples_per_channel_ = sampleSize_;
      std::fill_n(mixedAudio->data_, sampleSize_ * mixedAudio->num_channels_, 0);
    } else if (!LimitMixedAudio(*mixedAudio)) {
      retval = -1;
    }

    mixedAudioLevel_.MeasureLevel(mixedAudio->data_,
                                  mixedAudio->samples_per_channel_ * mixedAudio->num_channels_);
    level = static_cast<uint32_t>(mixedAudioLevel_.Level());

    if (mixerStatusCb_) {
      numberOfVADPositiveParticipants_ = 0;
      UpdateVADPositiveParticipants(mixList);
      // With amountOf10MsBetweenCallbacks_ at 2, the first call sees 0, reports and resets the
      // count to 2; the next calls see 2, 1 and 0, so the fourth call reports again.
      if (amountOf10MsUntilNextCallback_-- == 0) {
        amountOf10MsUntilNextCallback_ = static_cast<int32_t>(amountOf10MsBetweenCallbacks_);
        reportStatus = true;
      }
    }
  }

  {
    CriticalSectionScoped hold(callbackCrit_.get());
    // Called with callbackCrit_ held, so UnregisterOutputReceiver on another thread waits until
    // the receiver has returned.
    if (mixReceiver_ != nullptr) mixReceiver_->NewMixedAudio(id_, *mixedAudio, nullptr, 0);
    // The pointer is tested as well because the status receiver may have been unregistered after
    // reportStatus was set.
    if (mixerStatusCallback_ != nullptr && reportStatus) {
      // participantList_ is the array of statistics that MixFromList fills; participantList,
      // without the underscore, holds the named participants.
      mixerStatusCallback_->MixedParticipants(id_, participantList_,
                                              numMixedParticipantsInLastProcess_);
      mixerStatusCallback_->VADPositiveParticipants(id_, vadPositiveParticipants_,
                                                    numberOfVADPositiveParticipants_);
      mixerStatusCallback_->MixedAudioLevel(id_, level);
    }
  }

  PushFrame(mixedAudio);
  ClearAudioFrameList(mixList);
  ClearAudioFrameList(rampOutList);
  ClearAudioFrameList(additionalFramesList);
  {
    CriticalSectionScoped hold(processCrit_.get());
    --processCalls_;
  }
  return retval;
}

int32_t AudioConferenceMixerImpl::RegisterOutputReceiver(AudioMixerOutputReceiver& receiver) {
  CriticalSectionScoped hold(callbackCrit_.get());
  if (mixReceiver_ != nullptr) return -1;
  mixReceiver_ = &receiver;
  return 0;
}

int32_t AudioConferenceMixerImpl::UnregisterOutputReceiver() {
  CriticalSectionScoped hold(callbackCrit_.get());
  if (mixReceiver_ == nullptr) return -1;
  mixReceiver_ = nullptr;
  return 0;
}

// Stores the receiver before raising mixerStatusCb_, so that Process does not count towards a
// report that has no receiver. The count starts at 0, which makes the next mix report.
int32_t AudioConferenceMixerImpl::RegisterStatusReceiver(AudioMixerStatusReceiver& receiver,
                                                         uint32_t amountOf10MsBetweenCallbacks) {
  if (amountOf10MsBetweenCallbacks == 0) {
    Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_,
               "amountOf10MsBetweenCallbacks(%d) needs to be larger than 0",
               amountOf10MsBetweenCallbacks);
    return -1;
  }
  {
    CriticalSectionScoped hold(callbackCrit_.get());
    if (mixerStatusCallback_ != nullptr) {
      Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_,
                 "Mixer status callback already registered");
      return -1;
    }
    mixerStatusCallback_ = &receiver;
  }
  CriticalSectionScoped hold(processCrit_.get());
  amountOf10MsBetweenCallbacks_ = amountOf10MsBetweenCallbacks;
  amountOf10MsUntilNextCallback_ = 0;
  mixerStatusCb_ = true;
  return 0;
}

// Lowers mixerStatusCb_ first and then clears the receiver under callbackCrit_. Once this returns,
// no report is running on another thread, and none starts until a receiver is registered again.
int32_t AudioConferenceMixerImpl::UnregisterStatusReceiver() {
  {
    CriticalSectionScoped hold(processCrit_.get());
    if (!mixerStatusCb_) {
      Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_,
                 "Mixer status callback not registered");
      return -1;
    }
    mixerStatusCb_ = false;
  }
  CriticalSectionScoped hold(callbackCrit_.get());
  mixerStatusCallback_ = nullptr;
  return 0;
}

int32_t AudioConferenceMixerImpl::SetMixabilityStatus(MixerParticipant& participant, bool mixable) {
  // An anonymous participant is first moved back to participantList, the list searched below;
  // otherwise its removal would be refused as already off.
  if (!mixable) SetAnonymousMixabilityStatus(participant, false);
  uint32_t amountOfMixableParticipants;
  {
    CriticalSectionScoped hold(callbackCrit_.get());
    const bool isMixed = IsParticipantInList(participant, participantList);
    if (mixable == isMixed) {
      Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_, "Mixable is aready %s",
                 isMixed ? "ON" : "off");
      return -1;
    }
    const bool success = mixable ? AddParticipantToList(participant, participantList)
                                 : RemoveParticipantFromList(participant, participantList);
    if (!success) {
      Trace::Add(kLevelError, kModuleAudioMixerServer, id_, "failed to %s participant",
                 mixable ? "add" : "remove");
      return -1;
    }
    // Counts what a mix can hold: five named and two anonymous participants give 3 + 2 = 5. A
    // count of 1 makes the mixing code copy a frame at full level and skip the limiter.
    const size_t named = std::min<size_t>(participantList.size(),
                                          static_cast<size_t>(kMaximumAmountOfMixedParticipants));
    amountOfMixableParticipants = static_cast<uint32_t>(named + additionalParticipantList.size());
  }
  CriticalSectionScoped hold(processCrit_.get());
  numMixedParticipants_ = amountOfMixableParticipants;
  return 0;
}

// An anonymous participant reads as not mixable here, because it is kept in the other list.
int32_t AudioConferenceMixerImpl::MixabilityStatus(MixerParticipant& participant, bool& mixable) {
  CriticalSectionScoped hold(callbackCrit_.get());
  mixable = IsParticipantInList(participant, participantList);
  return 0;
}

// Moves the participant between the two lists under one lock, so Process does not find it missing
// halfway. Turning anonymity on needs the participant in participantList; turning it off for one
// that is in neither list succeeds without effect.
int32_t AudioConferenceMixerImpl::SetAnonymousMixabilityStatus(MixerParticipant& participant,
                                                               bool anonymous) {
  CriticalSectionScoped hold(callbackCrit_.get());
  if (IsParticipantInList(participant, additionalParticipantList)) {
    if (anonymous) return 0;
    if (!RemoveParticipantFromList(participant, additionalParticipantList)) {
      Trace::Add(kLevelError, kModuleAudioMixerServer, id_,
                 "unable to remove participant from anonymous list");
      return -1;
    }
    return AddParticipantToList(participant, participantList) ? 0 : -1;
  }
  if (!anonymous) return 0;
  if (!RemoveParticipantFromList(participant, participantList)) {
    Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_,
               "participant must be registered before turning it into anonymous");
    return -1;
  }
  return AddParticipantToList(participant, additionalParticipantList) ? 0 : -1;
}

int32_t AudioConferenceMixerImpl::AnonymousMixabilityStatus(MixerParticipant& participant,
                                                            bool& anonymous) {
  CriticalSectionScoped hold(callbackCrit_.get());
  anonymous = IsParticipantInList(participant, additionalParticipantList);
  return 0;
}

int32_t AudioConferenceMixerImpl::SetMinimumMixingFrequency(int freq) {
  // Rounded before the check, so 12000 is stored as 16000; -1 passes through unchanged and lifts
  // the minimum.
  freq = RoundedFrequency(freq);
  if (ValidMixingFrequency(freq) || freq == -1) {
    minimumMixingFreq_ = freq;
    return 0;
  }
  Trace::Add(kLevelError, kModuleAudioMixerServer, id_,
             "SetMinimumMixingFrequency incorrect frequency: %i", freq);
  return -1;
}

// The limiter is set first, so a rate it refuses leaves outputFrequency_ and sampleSize_ as they
// were. At 32000 Hz sampleSize_ becomes 32000 * 10 / 1000 = 320.
int32_t AudioConferenceMixerImpl::SetMixingFrequency(int freq) {
  CriticalSectionScoped hold(processCrit_.get());
  const int error = limiter_->set_sample_rate_hz(freq);
  if (error != kApmNoError) {
    Trace::Add(kLevelError, kModuleAudioMixerServer, id_, "Error from AudioProcessing: %d", error);
    return -1;
  }
  outputFrequency_ = freq;
  sampleSize_ = static_cast<uint16_t>(outputFrequency_ * kProcessPeriodicityInMs / 1000);
  return 0;
}

int32_t AudioConferenceMixerImpl::MixingFrequency() const {
  CriticalSectionScoped hold(processCrit_.get());
  return outputFrequency_;
}

bool AudioConferenceMixerImpl::SetNumLimiterChannels(int numChannels) {
  // Process asks for a channel count on each mix; the limiter is reconfigured only when the count
  // differs.
  if (limiter_->num_input_channels() == numChannels) return true;
  const int error = limiter_->set_num_channels(numChannels, numChannels);
  if (error != kApmNoError) {
    Trace::Add(kLevelError, kModuleAudioMixerServer, id_, "Error from AudioProcessing: %d", error);
    return false;
  }
  return true;
}

int32_t AudioConferenceMixerImpl::HighestNeededFrequencyOfList(const ParticipantList& list) const {
  // The floor of 8000 stands for an empty list and for participants that answer with less,
  // negative values included.
  int32_t highestFreq = 8000;
  for (MixerParticipant* participant : list) {
    highestFreq = std::max(highestFreq, participant->NeededFrequency(id_));
  }
  return highestFreq;
}

int32_t AudioConferenceMixerImpl::HighestNeededFrequency() const {
  int32_t highestFreq = std::max(HighestNeededFrequencyOfList(participantList),
                                 HighestNeededFrequencyOfList(additionalParticipantList));
  if (minimumMixingFreq_ != -1 && highestFreq < minimumMixingFreq_) {
    highestFreq = minimumMixingFreq_;
  }
  return highestFreq;
}

// Chooses up to maxFrames named participants: voice-active ones first, by energy when there are
// too many, then passive ones mixed last time, then other passive ones. Frames not chosen go to
// rampOutList or back to the pool. mixedMap records the choice by frame id, so participants need
// distinct ids, or one entry would overwrite another.
void AudioConferenceMixerImpl::UpdateToMix(FrameList& mixList, FrameList& rampOutList,
                                           MixedMap& mixedMap, uint32_t maxFrames) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_,
             "UpdateToMix(mixList,rampOutList,mixParticipantList,%d)", maxFrames);
  const size_t mixListStartSize = mixList.size();
  FrameList activeList;
  std::vector<std::pair<MixerParticipant*, AudioFrame*>> passiveWasMixedList;
  std::vector<std::pair<MixerParticipant*, AudioFrame*>> passiveWasNotMixedList;

  for (MixerParticipant* participant : participantList) {
    // A passive newcomer is kept only while the three lists together hold fewer than maxFrames;
    // the count is taken before this participant is added.
    const bool mustAddToPassiveList =
        maxFrames > activeList.size() + passiveWasMixedList.size() + passiveWasNotMixedList.size();
    const bool wasMixed = participant->mixHistory().WasMixed();
    AudioFrame* audioFrame = PopFrame();
    if (audioFrame == nullptr) continue;
    audioFrame->sample_rate_hz_ = outputFrequency_;
    if (participant->GetAudioFrame(id_, *audioFrame) != 0) {
      Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_,
                 "failed to GetAudioFrame() from participant");
      PushFrame(audioFrame);
      continue;
    }
    if (audioFrame->vad_activity_ == AudioFrame::kVadUnknown) {
      Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_, "invalid VAD state from participant");
    }

    if (audioFrame->vad_activity_ == AudioFrame::kVadActive) {
      // A newcomer is faded in before its place is certain; if it loses out below, the frame goes
      // back to the pool unheard.
      if (!wasMixed) RampIn(*audioFrame);
      if (activeList.size() < maxFrames) {
        activeList.push_front(audioFrame);
        mixedMap[audioFrame->id_] = participant;
        continue;
      }
      // Full: the new frame replaces the quietest active frame that is quieter than it.
      ComputeFrameEnergy(*audioFrame);
      auto replace = activeList.end();
      // Starts from the new frame's own energy. With active energies 50, 80 and 60, a new frame of
      // 70 replaces the 50, while a new frame of 40 finds none quieter. The comparison is strict,
      // so on a tie the active frame stays.
      uint32_t lowestEnergy = audioFrame->energy_;
      for (auto it = activeList.begin(); it != activeList.end(); ++it) {
        ComputeFrameEnergy(**it);
        if ((*it)->energy_ < lowestEnergy) {
          replace = it;
          lowestEnergy = (*it)->energy_;
        }
      }
      if (replace != activeList.end()) {
        AudioFrame* replaceFrame = *replace;
        bool replaceWasMixed = false;
        // Found by the replaced frame's id to learn whether its participant was mixed last time;
        // erasing the entry makes UpdateMixedStatus mark that participant as not mixed.
        auto entry = mixedMap.find(replaceFrame->id_);
        if (entry != mixedMap.end()) {
          replaceWasMixed = entry->second->mixHistory().WasMixed();
          mixedMap.erase(entry);
        }
        activeList.erase(replace);
        activeList.push_front(audioFrame);
        mixedMap[audioFrame->id_] = participant;
        // A participant heard last time fades out over this frame; one that was not heard can be
        // dropped without a break in the sound.
        if (replaceWasMixed) {
          RampOut(*replaceFrame);
          rampOutList.push_back(replaceFrame);
        } else {
          PushFrame(replaceFrame);
        }
      } else if (wasMixed) {
        // The new frame found no place although its participant was mixed last time, so it fades
        // out instead of stopping abruptly.
        RampOut(*audioFrame);
        rampOutList.push_back(audioFrame);
      } else {
        PushFrame(audioFrame);
      }
    } else if (wasMixed) {
      passiveWasMixedList.emplace_back(participant, audioFrame);
    } else if (mustAddToPassiveList) {
      RampIn(*audioFrame);
      passiveWasNotMixedList.emplace_back(participant, audioFrame);
    } else {
      PushFrame(audioFrame);
    }
  }

  for (AudioFrame* frame : activeList) mixList.push_back(frame);
  // Passive participants fill the places left, those mixed before first.
  for (auto* passiveList : {&passiveWasMixedList, &passiveWasNotMixedList}) {
    for (auto& [participant, frame] : *passiveList) {
      // Process passes an empty mixList, so the limit is maxFrames: with two active frames and a
      // maxFrames of 3, one passive frame gets in.
      if (mixList.size() < maxFrames + mixListStartSize) {
        mixList.push_back(frame);
        mixedMap[frame->id_] = participant;
      } else {
        PushFrame(frame);
      }
    }
  }
}

// Takes frames from the anonymous participants without ranking, fading or a limit on their number.
// When the pool has no frame left, those gathered so far are kept.
void AudioConferenceMixerImpl::GetAdditionalAudio(FrameList& additionalFramesList) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_,
             "GetAdditionalAudio(additionalFramesList)");
  for (MixerParticipant* participant : additionalParticipantList) {
    AudioFrame* audioFrame = PopFrame();
    if (audioFrame == nullptr) return;
    audioFrame->sample_rate_hz_ = outputFrequency_;
    if (participant->GetAudioFrame(id_, *audioFrame) != 0) {
      Trace::Add(kLevelWarning, kModuleAudioMixerServer, id_,
                 "failed to GetAudioFrame() from participant");
      PushFrame(audioFrame);
      continue;
    }
    if (audioFrame->samples_per_channel_ == 0) {
      PushFrame(audioFrame);
      continue;
    }
    additionalFramesList.push_back(audioFrame);
  }
}

// Searches the map by participant pointer because its key is the frame id. A named participant
// that was not chosen is marked as not mixed, including one that has just faded out, so a fade-out
// lasts one frame.
void AudioConferenceMixerImpl::UpdateMixedStatus(const MixedMap& mixedParticipantsMap) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_, "UpdateMixedStatus(mixedParticipantsMap)");
  for (MixerParticipant* participant : participantList) {
    bool isMixed = false;
    for (const auto& entry : mixedParticipantsMap) {
      if (entry.second == participant) {
        isMixed = true;
        break;
      }
    }
    participant->mixHistory().SetMixed(isMixed);
  }
}

void AudioConferenceMixerImpl::ClearAudioFrameList(FrameList& audioFrameList) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_, "ClearAudioFrameList(audioFrameList)");
  while (!audioFrameList.empty()) {
    PushFrame(audioFrameList.front());
    audioFrameList.pop_front();
  }
}

// Records the ids of voice-active frames up to the maximum; the caller sets the count to 0
// beforehand, or the entries would pile up across calls.
void AudioConferenceMixerImpl::UpdateVADPositiveParticipants(FrameList& mixList) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_, "UpdateVADPositiveParticipants(mixList)");
  for (AudioFrame* frame : mixList) {
    ComputeFrameEnergy(*frame);
    if (frame->vad_activity_ == AudioFrame::kVadActive &&
        numberOfVADPositiveParticipants_ < kMaximumAmountOfMixedParticipants) {
      vadPositiveParticipants_[numberOfVADPositiveParticipants_++] = {frame->id_, 0};
    }
  }
}

bool AudioConferenceMixerImpl::IsParticipantInList(const MixerParticipant& participant,
                                                   const ParticipantList& list) {
  return std::find(list.begin(), list.end(), &participant) != list.end();
}

// Clearing the history makes the participant a newcomer, so the next frame chosen from it by
// UpdateToMix fades in.
bool AudioConferenceMixerImpl::AddParticipantToList(MixerParticipant& participant,
                                                    ParticipantList& list) {
  list.push_back(&participant);
  participant.mixHistory().ClearMixed();
  return true;
}

bool AudioConferenceMixerImpl::RemoveParticipantFromList(MixerParticipant& participant,
                                                         ParticipantList& list) {
  auto it = std::find(list.begin(), list.end(), &participant);
  if (it == list.end()) return false;
  list.erase(it);
  participant.mixHistory().ClearMixed();
  return true;
}

// Sums the named frames and notes their ids in participantList_ for the status report. The size
// check keeps position within 0 to 2.
bool AudioConferenceMixerImpl::MixFromList(AudioFrame& mixedAudio,
                                           const FrameList& audioFrameList) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_, "MixFromList(mixedAudio, audioFrameList)");
  if (audioFrameList.empty()) return true;
  if (audioFrameList.size() > static_cast<size_t>(kMaximumAmountOfMixedParticipants)) {
    Trace::Add(kLevelMemory, kModuleAudioMixerServer, id_,
               "Trying to mix more than max amount of mixed participants:%d!",
               kMaximumAmountOfMixedParticipants);
    return false;
  }
  // With one participant in all, the frame is copied at full level. LimitMixedAudio skips the
  // doubling on the same test, so the two have to stay in step.
  if (numMixedParticipants_ == 1) {
    mixedAudio = *audioFrameList.front();
    participantList_[0] = {audioFrameList.front()->id_, 0};
    return true;
  }
  uint32_t position = 0;
  for (AudioFrame* frame : audioFrameList) {
    MixFrames(mixedAudio, *frame);
    participantList_[position++] = {frame->id_, 0};
  }
  return true;
}

// Serves the anonymous frames and those fading out, adding them to what the earlier steps left in
// the mix. With a count of 1 the first frame is copied over the mix instead.
void AudioConferenceMixerImpl::MixAnonomouslyFromList(AudioFrame& mixedAudio,
                                                      const FrameList& audioFrameList) {
  Trace::Add(kLevelStream, kModuleAudioMixerServer, id_,
             "MixAnonomouslyFromList(mixedAudio, audioFrameList)");
  if (audioFrameList.empty()) return;
  if (numMixedParticipants_ == 1) {
    mixedAudio = *audioFrameList.front();
    return;
  }
  for (AudioFrame* frame : audioFrameList) MixFrames(mixedAudio, *frame);
}

bool AudioConferenceMixerImpl::LimitMixedAudio(AudioFrame& mixedAudio) {
  if (numMixedParticipants_ == 1) return true;
  // The error is examined after the doubling, so a mix on which the limiter failed still has its
  // halving undone before Process delivers it.
  const int error = limiter_->ProcessStream(&mixedAudio);
  // The halved sum is limited below full scale, so doubling it cannot clip.
  mixedAudio += mixedAudio;
  if (error != kApmNoError) {
    Trace::Add(kLevelError, kModuleAudioMixerServer, id_, "Error from AudioProcessing: %d", error);
    return false;
  }
  return true;
}

}  // namespace tessaromedia
