#pragma once

#include <cstdint>

namespace tessaromedia {

// One block of 16-bit linear PCM, normally 10 ms, with its header: the value in which audio
// travels between the audio modules. The samples live inside the object (no allocation); stereo
// is interleaved, left first. Frames are passed by reference and filled in place; a frame has no
// lock and is used by one thread at a time.
class AudioFrame {
 public:
  enum SpeechType : int32_t {
    kNormalSpeech = 0,
    kPlc = 1,     // packet-loss concealment
    kCng = 2,     // comfort noise
    kPlcCng = 3,  // concealment gone over into comfort noise
    kUndefined = 4
  };
  enum VADActivity : int32_t { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };

  // Samples of all channels together that a frame holds (10 ms of 32 kHz stereo is 640).
  static constexpr int kMaxDataSizeSamples = 3840;
  // `energy_` not computed.
  static constexpr uint32_t kEnergyUnknown = 0xFFFFFFFF;

  AudioFrame();
  AudioFrame(const AudioFrame& other);
  virtual ~AudioFrame() = default;

  // Sets the header, then the samples (a null `data` gives zeros). The header is taken also when
  // the size is refused: over 3840 samples per channel, not 1 or 2 channels, or over 3840
  // samples in all; then samples_per_channel_ becomes 0 and -1 is answered.
  int32_t UpdateFrame(int32_t id, uint32_t timestamp, const int16_t* data,
                      int32_t samplesPerChannel, int32_t sampleRateHz, SpeechType speechType,
                      VADActivity vadActivity, int32_t numChannels = 1,
                      uint32_t energy = kEnergyUnknown);

  // Copies the header and the used samples; a frame of an impossible size, or itself, is not
  // copied.
  AudioFrame& operator=(const AudioFrame& rhs);
  // Adds `rhs` sample by sample with saturation (an empty frame takes rhs's samples); frames of
  // different channel counts or different non-zero lengths are not added. Voice activity and
  // speech type combine; the energy becomes unknown.
  AudioFrame& operator+=(const AudioFrame& rhs);
  // Arithmetic right shift of every used sample.
  AudioFrame& operator>>=(int32_t rhs);

  int32_t id_;
  uint32_t timestamp_;
  int16_t data_[kMaxDataSizeSamples];
  int32_t samples_per_channel_;
  int32_t sample_rate_hz_;
  int32_t num_channels_;
  SpeechType speech_type_;
  VADActivity vad_activity_;
  uint32_t energy_;
};

}  // namespace tessaromedia
