#pragma once

namespace tessaromedia {

// The gain control of AudioProcessing: keeps the capture's speech at a target level. Three modes:
// - kAdaptiveAnalog: proposes, after each frame, the microphone level (stream_analog_level, on
//   the scale of set_analog_level_limits) that brings speech peaks to the target; the samples
//   only pass the limiter.
// - kAdaptiveDigital: a digital gain (0..30 dB) follows the speech peaks to the target; then the
//   limiter.
// - kFixedDigital: a fixed gain (the compression gain); then the limiter.
// The limiter, when on, keeps every output sample at or below the target level. Results are
// AudioProcessing codes (0 success, negative failure). Owned by its AudioProcessing; any thread.
class GainControl {
 public:
  enum Mode { kAdaptiveAnalog = 0, kAdaptiveDigital = 1, kFixedDigital = 2 };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

  // The microphone level the device had while the next frame was captured, within the analog
  // limits (else kApmBadParameterError). Needed before each frame in kAdaptiveAnalog mode.
  virtual int set_stream_analog_level(int level) = 0;
  // After a frame in kAdaptiveAnalog mode the level the controller asks the device for; in the
  // other modes (or disabled) the level last given.
  virtual int stream_analog_level() = 0;

  virtual int set_mode(Mode mode) = 0;
  virtual Mode mode() const = 0;
  // The level, in dB below full scale (0..31), that speech peaks are brought to and that the
  // limiter keeps the output under. Default 3.
  virtual int set_target_level_dbfs(int level) = 0;
  virtual int target_level_dbfs() const = 0;
  // The fixed gain of kFixedDigital, 0..90 dB. Default 9.
  virtual int set_compression_gain_db(int gain) = 0;
  virtual int compression_gain_db() const = 0;
  // Default on.
  virtual int enable_limiter(bool enable) = 0;
  virtual bool is_limiter_enabled() const = 0;
  // The microphone level scale, 0 <= minimum < maximum <= 65535 (default 0..255), else
  // kApmBadParameterError.
  virtual int set_analog_level_limits(int minimum, int maximum) = 0;
  virtual int analog_level_minimum() const = 0;
  virtual int analog_level_maximum() const = 0;
  // Whether the last processed frame's input clipped (samples at full scale); false while
  // disabled.
  virtual bool stream_is_saturated() const = 0;

 protected:
  virtual ~GainControl() = default;
};

}  // namespace tessaromedia
