#pragma once

namespace tessaromedia {

// The gain-control component of AudioProcessing as its users configure it. Results are
// AudioProcessing's codes (0 success, negative failure). Owned by its AudioProcessing; called
// from the thread that calls ProcessStream.
class GainControl {
 public:
  enum Mode { kAdaptiveAnalog = 0, kAdaptiveDigital = 1, kFixedDigital = 2 };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  // Only kFixedDigital is available so far; the adaptive modes answer kUnsupportedFunctionError.
  virtual int set_mode(Mode mode) = 0;
  virtual Mode mode() const = 0;
  // The level, in dB below full scale (0..31), that the limiter keeps the output under.
  virtual int set_target_level_dbfs(int level) = 0;
  virtual int target_level_dbfs() const = 0;
  // A fixed gain, 0..90 dB, applied before the limiter.
  virtual int set_compression_gain_db(int gain) = 0;
  virtual int compression_gain_db() const = 0;
  virtual int enable_limiter(bool enable) = 0;
  virtual bool is_limiter_enabled() const = 0;

 protected:
  virtual ~GainControl() = default;
};

}  // namespace tessaromedia
