#pragma once

#include <cstdint>
#include <memory>

#include "module/audio_conference_mixer/source/MixHistory.h"

namespace tessaromedia {

class AudioFrame;

// A source of the conference mixer, implemented by the mixer's user (a voice channel). The
// mixer calls it from its Process thread, with its callback lock held: a participant must not
// call the mixer's registration operations from these calls.
class MixerParticipant {
 public:
  // Fills `audioFrame` with the next 10 ms at the frame's sample_rate_hz_ (set by the mixer);
  // sets id_ to an id of its own (distinct among the participants) and vad_activity_, and leaves
  // energy_ unknown unless it knows it. 0 for success. `id` is the mixer's.
  virtual int32_t GetAudioFrame(int32_t id, AudioFrame& audioFrame) = 0;
  // The sampling rate in Hz the participant needs.
  virtual int32_t NeededFrequency(int32_t id) = 0;

  MixHistory& mixHistory() { return *mixHistory_; }

  MixerParticipant(const MixerParticipant&) = delete;
  MixerParticipant& operator=(const MixerParticipant&) = delete;

 protected:
  MixerParticipant() : mixHistory_(std::make_unique<MixHistory>()) {}
  virtual ~MixerParticipant() = default;

 private:
  std::unique_ptr<MixHistory> mixHistory_;
};

}  // namespace tessaromedia
