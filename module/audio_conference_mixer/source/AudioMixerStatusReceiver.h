#pragma once

#include <cstdint>

namespace tessaromedia {

// One participant in a status report: the id_ of its frame; the level is always 0.
struct ParticipantEntry {
  int32_t participant = 0;
  int32_t level = 0;
};

// Receives the mixer's statistics every period, on the thread that calls Process.
class AudioMixerStatusReceiver {
 public:
  virtual void MixedParticipants(int32_t id, const ParticipantEntry* participantStatistics,
                                 uint32_t size) = 0;
  virtual void VADPositiveParticipants(int32_t id, const ParticipantEntry* participantStatistics,
                                       uint32_t size) = 0;
  // The mixed level, 0..9.
  virtual void MixedAudioLevel(int32_t id, uint32_t level) = 0;

 protected:
  virtual ~AudioMixerStatusReceiver() = default;
};

}  // namespace tessaromedia
