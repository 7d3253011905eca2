/*
 * Tracks the lowest frame power in each of three rotating windows and adds noise to frames that
 * fall below the smallest of them. Measure must see a frame before Fill does, and Fill leaves
 * samples alone until the first Measure.
 */
#include "module/audio_processing/aec/ComfortNoise.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tessaromedia {

namespace {

double MeanSquare(const int16_t* samples, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return count > 0 ? sum / count : 0;
}

}  // namespace

void ComfortNoise::Reset() { *this = ComfortNoise(); }

void ComfortNoise::Measure(const int16_t* samples, int count) {
  const double power = MeanSquare(samples, count);
  if (!known_) {
    // Without this, the zeros in windows not yet reached would hold the minimum at 0.
    std::fill(std::begin(windowMinimum_), std::end(windowMinimum_), power);
    known_ = true;
  }
  if (framesInWindow_ == 0) {
    windowMinimum_[window_] = power;
  } else {
    windowMinimum_[window_] = std::min(windowMinimum_[window_], power);
  }
  if (++framesInWindow_ == kFramesPerWindow) {
    framesInWindow_ = 0;
    window_ = (window_ + 1) % kWindows;
  }
}

double ComfortNoise::Background() const {
  return *std::min_element(std::begin(windowMinimum_), std::end(windowMinimum_));
}

void ComfortNoise::Fill(int16_t* samples, int count, double backgroundGain) {
  if (!known_) return;
  // Powers of independent signals add, so the noise carries only the difference: a background of
  // 400 at gain 0.25 and a frame at 52 leave 48, hence an amplitude of 12.
  const double missing = Background() * backgroundGain - MeanSquare(samples, count);
  if (missing <= 0) return;
  // Uniform noise in [-a, a) has the power a² / 3.
  const double amplitude = std::sqrt(3.0 * missing);
  for (int i = 0; i < count; ++i) {
    seed_ = seed_ * 1664525u + 1013904223u;
    const double uniform = static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0;
    const double value = samples[i] + amplitude * uniform;
    samples[i] = static_cast<int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
  }
}

}  // namespace tessaromedia
