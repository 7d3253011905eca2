/*
 * Fills, copies, mixes and shifts a block of interleaved 16-bit PCM held in a fixed array inside
 * the frame. The used part is samples_per_channel_ times num_channels_ long; whatever lies behind
 * it is stale. UpdateFrame and assignment check that product against the capacity, while += and
 * >>= check just the channel count, so code that writes the public fields directly must keep the
 * size within the array.
 */
#include "module/interface/AudioFrame.h"

#include <algorithm>
#include <cstring>

namespace tessaromedia {

namespace {

bool ValidChannels(int32_t channels) { return channels == 1 || channels == 2; }

int16_t Saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

AudioFrame::AudioFrame()
    : id_(-1),
      timestamp_(0),
      data_{},
      samples_per_channel_(0),
      sample_rate_hz_(0),
      num_channels_(1),
      speech_type_(kUndefined),
      vad_activity_(kVadUnknown),
      energy_(kEnergyUnknown) {}

AudioFrame::AudioFrame(const AudioFrame& other) = default;

int32_t AudioFrame::UpdateFrame(int32_t id, uint32_t timestamp, const int16_t* data,
                                int32_t samplesPerChannel, int32_t sampleRateHz,
                                SpeechType speechType, VADActivity vadActivity, int32_t numChannels,
                                uint32_t energy) {
  id_ = id;
  timestamp_ = timestamp;
  sample_rate_hz_ = sampleRateHz;
  speech_type_ = speechType;
  vad_activity_ = vadActivity;
  num_channels_ = numChannels;
  energy_ = energy;
  // The length is bounded before the product is formed, so the multiplication cannot overflow;
  // 1921 stereo samples make 3842, over the capacity of 3840.
  if (samplesPerChannel < 0 || samplesPerChannel > kMaxDataSizeSamples ||
      !ValidChannels(numChannels) || samplesPerChannel * numChannels > kMaxDataSizeSamples) {
    // The header fields above stay replaced after a refusal, even an impossible channel count; the
    // zero length marks the frame empty.
    samples_per_channel_ = 0;
    return -1;
  }
  samples_per_channel_ = samplesPerChannel;
  const size_t count = static_cast<size_t>(samplesPerChannel * numChannels);
  if (data != nullptr) {
    std::memcpy(data_, data, count * sizeof(int16_t));
  } else {
    std::fill_n(data_, count, 0);
  }
  return 0;
}

// A source with an impossible size leaves the whole target as it was, and the caller gets no sign
// of it.
AudioFrame& AudioFrame::operator=(const AudioFrame& rhs) {
  if (rhs.samples_per_channel_ < 0 || rhs.samples_per_channel_ > kMaxDataSizeSamples ||
      !ValidChannels(rhs.num_channels_) ||
      rhs.samples_per_channel_ * rhs.num_channels_ > kMaxDataSizeSamples || this == &rhs) {
    return *this;
  }
  id_ = rhs.id_;
  timestamp_ = rhs.timestamp_;
  sample_rate_hz_ = rhs.sample_rate_hz_;
  speech_type_ = rhs.speech_type_;
  vad_activity_ = rhs.vad_activity_;
  num_channels_ = rhs.num_channels_;
  energy_ = rhs.energy_;
  samples_per_channel_ = rhs.samples_per_channel_;
  std::memcpy(data_, rhs.data_, sizeof(int16_t) * samples_per_channel_ * num_channels_);
  return *this;
}

AudioFrame& AudioFrame::operator+=(const AudioFrame& rhs) {
  if (!ValidChannels(num_channels_) || num_channels_ != rhs.num_channels_) return *this;
  bool copy = false;
  if (samples_per_channel_ != rhs.samples_per_channel_) {
    // Two different lengths cannot be mixed, but an empty left side takes over the right side's
    // length and samples.
    if (samples_per_channel_ != 0) return *this;
    samples_per_channel_ = rhs.samples_per_channel_;
    copy = true;
  }
  if (vad_activity_ == kVadActive || rhs.vad_activity_ == kVadActive) {
    // Passive survives just when both sides are passive.
    vad_activity_ = kVadActive;
  } else if (vad_activity_ == kVadUnknown || rhs.vad_activity_ == kVadUnknown) {
    vad_activity_ = kVadUnknown;
  }
  if (speech_type_ != rhs.speech_type_) speech_type_ = kUndefined;
  const int32_t count = samples_per_channel_ * num_channels_;
  if (copy) {
    std::memcpy(data_, rhs.data_, sizeof(int16_t) * count);
  } else {
    for (int32_t i = 0; i < count; ++i) {
      // The sum is formed in 32 bits, so 30000 + 10000 becomes 32767 instead of wrapping.
      data_[i] = Saturate(static_cast<int32_t>(data_[i]) + rhs.data_[i]);
    }
  }
  energy_ = kEnergyUnknown;
  return *this;
}

AudioFrame& AudioFrame::operator>>=(int32_t rhs) {
  if (!ValidChannels(num_channels_)) return *this;
  const int32_t count = samples_per_channel_ * num_channels_;
  // The shift rounds downward: -1 >> 1 stays -1 and 3 >> 1 gives 1. The shift count must be from 0
  // to 31.
  for (int32_t i = 0; i < count; ++i) data_[i] = static_cast<int16_t>(data_[i] >> rhs);
  return *this;
}

}  // namespace tessaromedia
