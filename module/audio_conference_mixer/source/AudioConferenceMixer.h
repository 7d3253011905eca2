#pragma once

#include <cstdint>

#include "module/interface/module.h"

namespace tessaromedia {

class AudioMixerOutputReceiver;
class AudioMixerStatusReceiver;
class MixerParticipant;

// Mixes the 10 ms frames of its participants into one frame for playout: at most three named
// participants chosen by voice activity and energy (faded in and out as they enter and leave),
// every anonymous participant besides, at the highest frequency they need, limited so that the
// sum does not clip. Process runs on the playout thread; registration comes from a control
// thread. Results are 0, or -1 for a refusal.
class AudioConferenceMixer : public Module {
 public:
  static constexpr int kMaximumAmountOfMixedParticipants = 3;

  // A mixer, or null when it cannot be set up.
  static AudioConferenceMixer* Create(int id);

  // Module
  int32_t ChangeUniqueId(int32_t id) override = 0;
  int32_t TimeUntilNextProcess() override = 0;
  // One 10 ms mix, delivered to the output receiver; -1 when a limiter step or a usage check
  // failed.
  int32_t Process() override = 0;
  ~AudioConferenceMixer() override = default;

  virtual int32_t RegisterOutputReceiver(AudioMixerOutputReceiver& receiver) = 0;
  virtual int32_t UnregisterOutputReceiver() = 0;
  // Reports every `amountOf10MsBetweenCallbacks` + 1 Process calls, the first at once.
  virtual int32_t RegisterStatusReceiver(AudioMixerStatusReceiver& receiver,
                                         uint32_t amountOf10MsBetweenCallbacks) = 0;
  virtual int32_t UnregisterStatusReceiver() = 0;
  virtual int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable) = 0;
  virtual int32_t MixabilityStatus(MixerParticipant& participant, bool& mixable) = 0;
  virtual int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous) = 0;
  virtual int32_t AnonymousMixabilityStatus(MixerParticipant& participant, bool& anonymous) = 0;
  // 8000, 16000 or 32000 Hz (12000 and 24000 taken as 16000 and 32000), or -1 for none.
  virtual int32_t SetMinimumMixingFrequency(int freq) = 0;

 protected:
  AudioConferenceMixer() = default;
};

}  // namespace tessaromedia
