#pragma once

#include <cstdint>

namespace tessaromedia {

class AudioFrame;

// Receives the mixed frame of every Process, on the thread that calls Process; the frame is
// valid only during the call. The mixer passes no unique frames (null and 0).
class AudioMixerOutputReceiver {
 public:
  virtual void NewMixedAudio(int32_t id, const AudioFrame& generalAudioFrame,
                             const AudioFrame** uniqueAudioFrames, uint32_t size) = 0;

 protected:
  virtual ~AudioMixerOutputReceiver() = default;
};

}  // namespace tessaromedia
