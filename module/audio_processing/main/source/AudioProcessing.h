#pragma once

#include <cstdint>

#include "module/audio_processing/agc/AudioProcessingErrors.h"
#include "module/audio_processing/agc/GainControl.h"

namespace tessaromedia {

class AudioFrame;

// The audio processing layer: components that work on 10 ms frames of one stream format
// (8, 16 or 32 kHz, 1 or 2 channels). So far it holds the gain control; further components join
// it with the voice engine. One thread at a time; the caller owns it (Destroy or delete).
class AudioProcessing {
 public:
  static AudioProcessing* Create(int32_t id);
  static void Destroy(AudioProcessing* apm);

  virtual ~AudioProcessing() = default;

  virtual int set_sample_rate_hz(int rate) = 0;
  virtual int sample_rate_hz() const = 0;
  virtual int set_num_channels(int input, int output) = 0;
  virtual int num_input_channels() const = 0;
  virtual int num_output_channels() const = 0;

  // Runs the enabled components over the frame in place; kApmBadSampleRateError,
  // kApmBadNumberChannelsError or kApmBadDataLengthError for a frame of another format.
  virtual int ProcessStream(AudioFrame* frame) = 0;

  virtual GainControl* gain_control() const = 0;
};

}  // namespace tessaromedia
