#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/AudioUnit.h"

typedef struct _snd_pcm snd_pcm_t;

namespace platform::media {

// The voice-processing unit on a real sound card through ALSA (PipeWire and PulseAudio serve
// ALSA clients too): 16-bit mono capture and playback at the session's rate, paced by the card,
// latencies from the device. It does no echo cancelling of its own; the voice engine's echo
// control serves. Chosen at run time with the setting "media.audio_device" = "alsa[:DEVICE]".
class AlsaAudioBackend final : public AudioUnitBackend {
 public:
  explicit AlsaAudioBackend(std::string device);
  ~AlsaAudioBackend() override;
  AlsaAudioBackend(const AlsaAudioBackend&) = delete;
  AlsaAudioBackend& operator=(const AlsaAudioBackend&) = delete;

  // Opens the capture and playback devices; false with lastAudioError() saying why.
  bool Open(double sampleRate);

  // AudioUnitBackend
  bool Start(double sampleRate, uint32_t frames, Cycle cycle, void* unit) override;
  void Stop() override;

 private:
  bool Configure(snd_pcm_t* pcm, const char* direction, uint32_t rate, uint32_t frames);
  void Run();
  void Close();

  std::string device_;
  snd_pcm_t* capture_ = nullptr;
  snd_pcm_t* playback_ = nullptr;
  uint32_t frames_ = 0;
  Cycle cycle_ = nullptr;
  void* unit_ = nullptr;
  std::vector<int16_t> captured_;
  std::vector<int16_t> played_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace platform::media
