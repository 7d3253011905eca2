#pragma once

namespace tessaromedia {

// The level estimator of AudioProcessing: measures the processed capture's RMS level. Results
// are AudioProcessing codes. Owned by its AudioProcessing; any thread.
class LevelEstimator {
 public:
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

  // The RMS level of the frames processed since the previous call (or since enabling), as a
  // positive number of dB below full scale (dBov, where 0 is a full-scale square wave), rounded
  // and limited to 0..127; 127 for silence, when no frame was processed and while disabled.
  // Starts a new measurement.
  virtual int RMS() = 0;

 protected:
  virtual ~LevelEstimator() = default;
};

}  // namespace tessaromedia
