#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/main/source/LevelEstimator.h"

namespace tessaromedia {

// The level estimator of AudioProcessing: sums the squares of the processed capture between two
// RMS() calls. The public operations take the module's lock; the ...Locked one runs under it.
class LevelEstimatorImpl final : public LevelEstimator {
 public:
  explicit LevelEstimatorImpl(std::mutex& crit);

  bool EnabledLocked() const { return enabled_; }
  // Adds a frame's interleaved samples to the measurement.
  void ProcessCaptureLocked(const int16_t* samples, int count);

  // LevelEstimator
  int Enable(bool enable) override;
  bool is_enabled() const override;
  int RMS() override;

 private:
  std::mutex& crit_;
  bool enabled_ = false;
  double sumOfSquares_ = 0;
  int64_t samples_ = 0;
};

}  // namespace tessaromedia
