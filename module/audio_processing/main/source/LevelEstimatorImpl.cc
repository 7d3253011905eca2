/*
 * Accumulates squared samples frame by frame and turns their mean into a level when RMS() is
 * called, which also empties the sums for the next measurement.
 */
#include "module/audio_processing/main/source/LevelEstimatorImpl.h"

#include <algorithm>
#include <cmath>

#include "module/audio_processing/agc/AudioProcessingErrors.h"

namespace tessaromedia {

namespace {

// dBov: 0 is the mean square of a full-scale square wave; the level field holds 0..127.
constexpr double kFullScaleSquare = 32767.0 * 32767.0;
constexpr int kSilence = 127;

}  // namespace

LevelEstimatorImpl::LevelEstimatorImpl(std::mutex& crit) : crit_(crit) {}

void LevelEstimatorImpl::ProcessCaptureLocked(const int16_t* samples, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  sumOfSquares_ += sum;
  samples_ += count;
}

int LevelEstimatorImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  if (enable && !enabled_) {
    sumOfSquares_ = 0;
    samples_ = 0;
  }
  enabled_ = enable;
  return kApmNoError;
}

bool LevelEstimatorImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return enabled_;
}

int LevelEstimatorImpl::RMS() {
  std::lock_guard<std::mutex> hold(crit_);
  // Returning early also keeps a zero count out of the division and a zero sum out of the
  // logarithm.
  if (!enabled_ || samples_ == 0 || sumOfSquares_ <= 0) {
    sumOfSquares_ = 0;
    samples_ = 0;
    return kSilence;
  }
  const double meanSquare = sumOfSquares_ / static_cast<double>(samples_);
  sumOfSquares_ = 0;
  samples_ = 0;
  const double dbov = 10.0 * std::log10(meanSquare / kFullScaleSquare);
  // The clamp catches very faint signals: a single sample of 1 among 16000 is about 132 dB down
  // and reads 127.
  return std::clamp(static_cast<int>(std::lround(-dbov)), 0, kSilence);
}

}  // namespace tessaromedia
