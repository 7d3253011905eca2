#pragma once

namespace tessaromedia {

// The noise suppressor of AudioProcessing: lowers stationary background noise in the capture
// while speech passes. Results are AudioProcessing codes. Owned by its AudioProcessing; any
// thread.
class NoiseSuppression {
 public:
  // How much noise is removed, from the mildest to the strongest.
  enum Level { kLow = 0, kModerate = 1, kHigh = 2, kVeryHigh = 3 };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

  // Default kModerate; kApmBadParameterError for another value.
  virtual int set_level(Level level) = 0;
  virtual Level level() const = 0;

 protected:
  virtual ~NoiseSuppression() = default;
};

}  // namespace tessaromedia
