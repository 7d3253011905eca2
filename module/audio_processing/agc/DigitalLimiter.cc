/*
 * Applies a fixed gain to 10 ms blocks and lowers it where peaks would pass the ceiling. Process
 * first finds the gain that each 1 ms piece allows, then sets gains at the piece boundaries and
 * interpolates between them. The last gains are carried into the next block, so blocks must arrive
 * in stream order, and Configure has to match their format.
 */
#include "module/audio_processing/agc/DigitalLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaromedia {

namespace {

constexpr float kFullScale = 32767.0f;
// Gain may rise by this factor per millisecond (about 0.1 dB), so that a limited passage does
// not pump.
constexpr float kReleasePerPiece = 1.0116f;

bool SupportedRate(int hz) { return hz == 8000 || hz == 16000 || hz == 32000; }

}  // namespace

bool DigitalLimiter::Configure(int sampleRateHz, int channels, int targetLevelDbfs,
                               int compressionGainDb, bool limiterOn) {
  if (!SupportedRate(sampleRateHz) || (channels != 1 && channels != 2) || targetLevelDbfs < 0 ||
      targetLevelDbfs > 31 || compressionGainDb < 0 || compressionGainDb > 90) {
    return false;
  }
  sampleRateHz_ = sampleRateHz;
  channels_ = channels;
  gain_ = std::pow(10.0f, static_cast<float>(compressionGainDb) / 20.0f);
  // Rounding down keeps the ceiling from exceeding the target: 7 dB gives 14636.5, stored as
  // 14636.
  ceiling_ = std::floor(kFullScale * std::pow(10.0f, -static_cast<float>(targetLevelDbfs) / 20.0f));
  limiterOn_ = limiterOn;
  Reset();
  return true;
}

void DigitalLimiter::Reset() {
  lastPieceGain_ = gain_;
  lastGain_ = gain_;
}

// With a gain of 2 and a ceiling of 14636, a peak of 10000 would reach 20000, so the piece gets
// 1.4636, which puts the peak on the ceiling.
float DigitalLimiter::PieceGain(const int16_t* samples, int begin, int end) const {
  if (!limiterOn_) return gain_;
  int peak = 0;
  for (int i = begin; i < end; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  const float amplified = gain_ * static_cast<float>(peak);
  return amplified > ceiling_ ? gain_ * ceiling_ / amplified : gain_;
}

bool DigitalLimiter::Process(int16_t* samples, int samplesPerChannel) {
  if (samplesPerChannel != sampleRateHz_ / 100) return false;
  // Counts interleaved samples of both channels, so one peak decides the gain they share.
  const int pieceLength = samplesPerChannel / kPieces * channels_;
  float needed[kPieces];
  for (int k = 0; k < kPieces; ++k) {
    needed[k] = PieceGain(samples, k * pieceLength, (k + 1) * pieceLength);
  }
  // The gain at the start of piece k serves the piece before it and piece k, so that gains
  // interpolated across a piece never exceed what that piece allows.
  float boundary[kPieces + 1];
  float previous = lastGain_;
  for (int k = 0; k <= kPieces; ++k) {
    const float before = k == 0 ? lastPieceGain_ : needed[k - 1];
    const float after = k == kPieces ? needed[kPieces - 1] : needed[k];
    // A fall takes effect at once, whereas a rise is held to the release factor: going from half
    // gain back to full takes about 60 pieces. The last boundary cannot know the next block, whose
    // first boundary looks back at lastPieceGain_ instead.
    boundary[k] = std::min({before, after, previous * kReleasePerPiece, gain_});
    previous = boundary[k];
  }
  const int framesPerPiece = samplesPerChannel / kPieces;
  // The clamp catches what float rounding leaves above the ceiling and, without the limiter, keeps
  // the cast to 16 bits in range.
  const float highest = limiterOn_ ? ceiling_ : kFullScale;
  const float lowest = limiterOn_ ? -ceiling_ : -kFullScale - 1.0f;
  for (int k = 0; k < kPieces; ++k) {
    const float start = boundary[k];
    const float step = (boundary[k + 1] - start) / static_cast<float>(framesPerPiece);
    for (int f = 0; f < framesPerPiece; ++f) {
      const float g = start + step * static_cast<float>(f);
      for (int c = 0; c < channels_; ++c) {
        int16_t& sample = samples[(k * framesPerPiece + f) * channels_ + c];
        const float out = std::nearbyint(g * static_cast<float>(sample));
        sample = static_cast<int16_t>(std::clamp(out, lowest, highest));
      }
    }
  }
  lastPieceGain_ = needed[kPieces - 1];
  lastGain_ = boundary[kPieces];
  return true;
}

}  // namespace tessaromedia
