/*
 * Converts, mutes and scales the used samples of a frame inside its own array. The conversions
 * change num_channels_ after the samples are rewritten and keep samples_per_channel_, which counts
 * one channel. Both scaling methods share ScaledSample, so they round and saturate alike.
 */
#include "module/utility/source/AudioFrameOperations.h"

#include <algorithm>
#include <cstring>

#include "module/interface/AudioFrame.h"

namespace tessaromedia {

namespace {

// The product truncated toward zero, then clamped to 16 bits.
int16_t ScaledSample(float scale, int16_t sample) {
  const float product = scale * static_cast<float>(sample);
  // The negated comparison also catches NaN, which becomes 0. The limits are tested while the
  // value is still a float, because converting one outside the 16-bit range is undefined: 2.0
  // times 20000 is 40000 and gives 32767.
  if (!(product < 32767.0f)) return product != product ? 0 : INT16_MAX;
  if (product < -32768.0f) return INT16_MIN;
  return static_cast<int16_t>(product);
}

}  // namespace

int AudioFrameOperations::MonoToStereo(AudioFrame& frame) {
  if (frame.num_channels_ != 1) return -1;
  // The bound is strict: 1919 samples pass and 1920 are refused.
  if (2 * frame.samples_per_channel_ >= AudioFrame::kMaxDataSizeSamples) return -1;
  const int32_t n = frame.samples_per_channel_;
  int16_t mono[AudioFrame::kMaxDataSizeSamples / 2];
  // Without this copy, writing the first pair would overwrite sample 1 before it is read.
  std::memcpy(mono, frame.data_, sizeof(int16_t) * n);
  for (int32_t i = 0; i < n; ++i) {
    frame.data_[2 * i] = mono[i];
    frame.data_[2 * i + 1] = mono[i];
  }
  frame.num_channels_ = 2;
  return 0;
}

int AudioFrameOperations::StereoToMono(AudioFrame& frame) {
  if (frame.num_channels_ != 2) return -1;
  for (int32_t i = 0; i < frame.samples_per_channel_; ++i) {
    // Halving before adding keeps the sum within 16 bits but drops the low bits, so 1 and 1 give
    // 0. Working upward in place is possible because index i never passes the pair at 2 * i being
    // read.
    frame.data_[i] =
        static_cast<int16_t>((frame.data_[2 * i] >> 1) + (frame.data_[2 * i + 1] >> 1));
  }
  frame.num_channels_ = 1;
  return 0;
}

void AudioFrameOperations::SwapStereoChannels(AudioFrame& frame) {
  if (frame.num_channels_ != 2) return;
  for (int32_t i = 0; i < frame.samples_per_channel_; ++i) {
    std::swap(frame.data_[2 * i], frame.data_[2 * i + 1]);
  }
}

void AudioFrameOperations::Mute(AudioFrame& frame) {
  const int32_t count = frame.samples_per_channel_ * frame.num_channels_;
  // A count outside the array leaves the samples alone, though the energy is still cleared.
  if (count > 0 && count <= AudioFrame::kMaxDataSizeSamples) std::fill_n(frame.data_, count, 0);
  frame.energy_ = 0;
}

int AudioFrameOperations::Scale(float left, float right, AudioFrame& frame) {
  if (frame.num_channels_ != 2) return -1;
  for (int32_t i = 0; i < frame.samples_per_channel_; ++i) {
    frame.data_[2 * i] = ScaledSample(left, frame.data_[2 * i]);
    frame.data_[2 * i + 1] = ScaledSample(right, frame.data_[2 * i + 1]);
  }
  return 0;
}

int AudioFrameOperations::ScaleWithSat(float scale, AudioFrame& frame) {
  const int32_t count = frame.samples_per_channel_ * frame.num_channels_;
  // The channel count is not checked here, so the second condition keeps the loop inside the
  // array.
  for (int32_t i = 0; i < count && i < AudioFrame::kMaxDataSizeSamples; ++i) {
    frame.data_[i] = ScaledSample(scale, frame.data_[i]);
  }
  return 0;
}

}  // namespace tessaromedia
