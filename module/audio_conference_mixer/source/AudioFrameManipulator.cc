/*
 * Edits the samples of an AudioFrame in place with linear fades and stores their sum of squares in
 * the frame. Both kinds of work take their loop bounds from UsedFrames, so a frame with an
 * unusable channel count or a negative length keeps its samples. Channels are interleaved: index i
 * * channels + c is channel c of sample frame i.
 */
#include "module/audio_conference_mixer/source/AudioFrameManipulator.h"

#include <algorithm>

#include "module/interface/AudioFrame.h"

namespace tessaromedia {

namespace {

constexpr int kRampSize = 80;
// i / 79 rounded to four decimals.
constexpr float kRampArray[kRampSize] = {
    0.0000f, 0.0127f, 0.0253f, 0.0380f, 0.0506f, 0.0633f, 0.0759f, 0.0886f, 0.1013f, 0.1139f,
    0.1266f, 0.1392f, 0.1519f, 0.1646f, 0.1772f, 0.1899f, 0.2025f, 0.2152f, 0.2278f, 0.2405f,
    0.2532f, 0.2658f, 0.2785f, 0.2911f, 0.3038f, 0.3165f, 0.3291f, 0.3418f, 0.3544f, 0.3671f,
    0.3797f, 0.3924f, 0.4051f, 0.4177f, 0.4304f, 0.4430f, 0.4557f, 0.4684f, 0.4810f, 0.4937f,
    0.5063f, 0.5190f, 0.5316f, 0.5443f, 0.5570f, 0.5696f, 0.5823f, 0.5949f, 0.6076f, 0.6203f,
    0.6329f, 0.6456f, 0.6582f, 0.6709f, 0.6835f, 0.6962f, 0.7089f, 0.7215f, 0.7342f, 0.7468f,
    0.7595f, 0.7722f, 0.7848f, 0.7975f, 0.8101f, 0.8228f, 0.8354f, 0.8481f, 0.8608f, 0.8734f,
    0.8861f, 0.8987f, 0.9114f, 0.9241f, 0.9367f, 0.9494f, 0.9620f, 0.9747f, 0.9873f, 1.0000f};

// The used frames, never more than the frame holds.
int UsedFrames(const AudioFrame& frame) {
  // Refusing a channel count of 0 here also protects the division below.
  if (frame.num_channels_ < 1 || frame.num_channels_ > 2 || frame.samples_per_channel_ < 0) {
    return 0;
  }
  return std::min(frame.samples_per_channel_,
                  AudioFrame::kMaxDataSizeSamples / frame.num_channels_);
}

void Ramp(AudioFrame& frame, bool down) {
  const int channels = frame.num_channels_;
  const int frames = std::min(UsedFrames(frame), kRampSize);
  for (int i = 0; i < frames; ++i) {
    // Fading out reads the table backwards, from 1.0 at i = 0 to 0 at i = 79. A shorter frame
    // stops partway: a 40-frame fade-in ends at 0.4937.
    const float factor = kRampArray[down ? kRampSize - 1 - i : i];
    for (int c = 0; c < channels; ++c) {
      int16_t& sample = frame.data_[i * channels + c];
      sample = static_cast<int16_t>(factor * static_cast<float>(sample));
    }
  }
}

}  // namespace

void RampIn(AudioFrame& audioFrame) { Ramp(audioFrame, /*down=*/false); }

void RampOut(AudioFrame& audioFrame) {
  Ramp(audioFrame, /*down=*/true);
  const int frames = UsedFrames(audioFrame);
  // The ramp reaches zero at sample frame 79; without this fill the audio would jump back to full
  // volume at frame 80.
  if (frames > kRampSize) {
    std::fill(audioFrame.data_ + kRampSize * audioFrame.num_channels_,
              audioFrame.data_ + frames * audioFrame.num_channels_, 0);
  }
}

void ComputeFrameEnergy(AudioFrame& audioFrame) {
  if (audioFrame.energy_ != AudioFrame::kEnergyUnknown) return;
  // Four samples of -32768 already sum to 2^32, so the total needs 64 bits until it is clamped.
  uint64_t energy = 0;
  const int count = UsedFrames(audioFrame) * audioFrame.num_channels_;
  for (int i = 0; i < count; ++i) {
    const int64_t value = audioFrame.data_[i];
    energy += static_cast<uint64_t>(value * value);
  }
  // A loud frame saturates rather than wrapping round to look quiet; the top value would read
  // as "not computed".
  audioFrame.energy_ =
      static_cast<uint32_t>(std::min<uint64_t>(energy, AudioFrame::kEnergyUnknown - 1));
}

}  // namespace tessaromedia
