/*
 * Removes loudspeaker echo from capture frames with one speexdsp adaptive filter per capture
 * channel. Render frames go into a one-second ring addressed by a running sample count; a capture
 * frame then reads 10 ms from it at a position that follows the reported delay, and its channels
 * are filtered against that stretch. Configure has to come first, as it sizes the ring and the
 * frame buffers, while the filters are made by the next capture frame.
 */
#include "module/audio_processing/aec/EchoCanceller.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessaromedia {

namespace {

// The filter starts this long before the reported delay.
constexpr int kLeadMs = 32;
// The match moves to the reported delay when it is this far off.
constexpr int kReanchorMs = 40;
// History kept: the longest delay taken (500 ms), the tail and a margin.
constexpr int kHistoryMs = 1000;

}  // namespace

EchoCanceller::EchoCanceller() = default;

EchoCanceller::~EchoCanceller() { Destroy(); }

void EchoCanceller::Destroy() {
  for (SpeexEchoState_*& state : states_) {
    if (state != nullptr) speex_echo_state_destroy(state);
    state = nullptr;
  }
}

// The old settings are compared before they are overwritten. Positions count samples at the old
// rate, so a new rate restarts them together with the ring.
void EchoCanceller::Configure(int sampleRateHz, int channels, int tailMs) {
  if (sampleRateHz != sampleRateHz_) {
    history_.assign(static_cast<size_t>(sampleRateHz / 1000 * kHistoryMs), 0);
    farWritten_ = 0;
    anchored_ = false;
    farFrame_.assign(static_cast<size_t>(sampleRateHz / 100), 0);
    cleaned_.assign(static_cast<size_t>(sampleRateHz / 100), 0);
  }
  if (sampleRateHz != sampleRateHz_ || channels != channels_ || tailMs != tailMs_) {
    Destroy();
    anchored_ = false;
  }
  sampleRateHz_ = sampleRateHz;
  channels_ = channels;
  tailMs_ = tailMs;
}

bool EchoCanceller::MakeStates() {
  // Filters exist for all channels or for none, because a failure destroys those already made; the
  // first one therefore answers for both.
  if (states_[0] != nullptr) return true;
  const int frame = sampleRateHz_ / 100;
  const int tail = sampleRateHz_ / 1000 * tailMs_;
  for (int c = 0; c < channels_; ++c) {
    states_[c] = speex_echo_state_init(frame, tail);
    if (states_[c] == nullptr) {
      Destroy();
      return false;
    }
    int rate = sampleRateHz_;
    speex_echo_ctl(states_[c], SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  }
  anchored_ = false;
  return true;
}

void EchoCanceller::AnalyzeRender(const int16_t* samples, int count) {
  // Until Configure has sized the ring, the modulo below would divide by zero.
  if (history_.empty()) return;
  const int64_t size = static_cast<int64_t>(history_.size());
  for (int i = 0; i < count; ++i) history_[static_cast<size_t>((farWritten_ + i) % size)] = samples[i];
  farWritten_ += count;
}

// Positions before the start, not yet written or already overwritten read as silence.
int16_t EchoCanceller::FarSample(int64_t index) const {
  const int64_t size = static_cast<int64_t>(history_.size());
  if (index < 0 || index >= farWritten_ || index < farWritten_ - size) return 0;
  return history_[static_cast<size_t>(index % size)];
}

void EchoCanceller::ProcessCapture(int16_t* const* channels, int channelCount, int count,
                                   int delayMs, double driftSamples) {
  if (count != sampleRateHz_ / 100 || !MakeStates()) return;
  const int perMs = sampleRateHz_ / 1000;
  // At 16000 Hz with a reported delay of 100 ms, the lead leaves 68 ms, so the match starts 160 +
  // 1088 samples behind farWritten_.
  const int64_t matched = farWritten_ - count - static_cast<int64_t>(std::max(0, delayMs - kLeadMs)) * perMs;
  if (!anchored_ || std::llabs(readPosition_ - matched) > static_cast<int64_t>(kReanchorMs) * perMs) {
    readPosition_ = matched;
    driftCarry_ = 0;
    anchored_ = true;
  }
  for (int i = 0; i < count; ++i) farFrame_[static_cast<size_t>(i)] = FarSample(readPosition_ + i);
  matchedLag_ = farWritten_ - count - readPosition_;
  for (int c = 0; c < std::min(channelCount, channels_); ++c) {
    speex_echo_cancellation(states_[c], channels[c], farFrame_.data(), cleaned_.data());
    std::memcpy(channels[c], cleaned_.data(), static_cast<size_t>(count) * sizeof(int16_t));
  }
  // A capture clock that gained samples consumed that many fewer far-end samples.
  driftCarry_ += driftSamples;
  // Only whole samples can move the read position. A drift of 0.4 per frame reaches 1.2 in the
  // third frame: the position then advances by 159 instead of 160 and 0.2 is carried on.
  const double whole = std::trunc(driftCarry_);
  driftCarry_ -= whole;
  readPosition_ += count - static_cast<int64_t>(whole);
}

SpeexEchoState_* EchoCanceller::State(int channel) const {
  return channel >= 0 && channel < kMaxChannels ? states_[channel] : nullptr;
}

}  // namespace tessaromedia
