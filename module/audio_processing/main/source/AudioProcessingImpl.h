#pragma once

#include <memory>

#include "module/audio_processing/agc/GainControlImpl.h"
#include "module/audio_processing/main/source/AudioProcessing.h"

namespace tessaromedia {

class AudioProcessingImpl final : public AudioProcessing {
 public:
  explicit AudioProcessingImpl(int32_t id);

  // AudioProcessing
  int set_sample_rate_hz(int rate) override;
  int sample_rate_hz() const override { return sampleRateHz_; }
  int set_num_channels(int input, int output) override;
  int num_input_channels() const override { return inputChannels_; }
  int num_output_channels() const override { return outputChannels_; }
  int ProcessStream(AudioFrame* frame) override;
  GainControl* gain_control() const override { return gainControl_.get(); }

 private:
  [[maybe_unused]] int32_t id_;  // the id given at creation
  int sampleRateHz_ = 16000;
  int inputChannels_ = 1;
  int outputChannels_ = 1;
  std::unique_ptr<GainControlImpl> gainControl_;
};

}  // namespace tessaromedia
