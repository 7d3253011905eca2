#include "module/audio_processing/main/source/AudioProcessingImpl.h"

#include "module/interface/AudioFrame.h"

namespace tessaromedia {

AudioProcessing* AudioProcessing::Create(int32_t id) {
  return std::make_unique<AudioProcessingImpl>(id).release();
}

void AudioProcessing::Destroy(AudioProcessing* apm) {
  std::unique_ptr<AudioProcessing> doomed(apm);
}

AudioProcessingImpl::AudioProcessingImpl(int32_t id)
    : id_(id), gainControl_(std::make_unique<GainControlImpl>()) {}

int AudioProcessingImpl::set_sample_rate_hz(int rate) {
  if (rate != 8000 && rate != 16000 && rate != 32000) return kApmBadParameterError;
  if (!gainControl_->SetFormat(rate, inputChannels_)) return kApmBadParameterError;
  sampleRateHz_ = rate;
  return kApmNoError;
}

int AudioProcessingImpl::set_num_channels(int input, int output) {
  if (input < 1 || input > 2 || output < 1 || output > input) return kApmBadParameterError;
  if (!gainControl_->SetFormat(sampleRateHz_, input)) return kApmBadParameterError;
  inputChannels_ = input;
  outputChannels_ = output;
  return kApmNoError;
}

int AudioProcessingImpl::ProcessStream(AudioFrame* frame) {
  if (frame == nullptr) return kApmNullPointerError;
  if (frame->sample_rate_hz_ != sampleRateHz_) return kApmBadSampleRateError;
  if (frame->num_channels_ != inputChannels_) return kApmBadNumberChannelsError;
  if (frame->samples_per_channel_ != sampleRateHz_ / 100) return kApmBadDataLengthError;
  const int result = gainControl_->ProcessStream(frame->data_, frame->samples_per_channel_);
  if (result != kApmNoError) return result;
  if (outputChannels_ == 1 && inputChannels_ == 2) {
    for (int i = 0; i < frame->samples_per_channel_; ++i) {
      frame->data_[i] = static_cast<int16_t>((frame->data_[2 * i] + frame->data_[2 * i + 1]) >> 1);
    }
    frame->num_channels_ = 1;
  }
  return kApmNoError;
}

}  // namespace tessaromedia
