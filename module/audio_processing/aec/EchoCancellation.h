#pragma once

namespace tessaromedia {

// The full echo canceller of AudioProcessing: removes from the capture the echo of the far-end
// signal handed to AnalyzeReverseStream, with an adaptive filter that follows the echo path and
// a residual-echo suppressor behind it. It needs the stream delay of every capture frame. It
// cannot be on together with the mobile echo canceller. Results are AudioProcessing codes.
// Owned by its AudioProcessing; any thread.
class EchoCancellation {
 public:
  // How hard residual echo is suppressed: more suppression removes more echo and more of the
  // near-end speech that overlaps it.
  enum SuppressionLevel { kLowSuppression = 0, kModerateSuppression = 1, kHighSuppression = 2 };

  // kApmBadParameterError when enabling while the mobile echo canceller is on.
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

  // The audio device's own rate, 8000..96000 Hz (default 48000): the unit of the drift samples.
  virtual int set_device_sample_rate_hz(int rate) = 0;
  virtual int device_sample_rate_hz() const = 0;

  // Drift compensation follows the capture clock running apart from the playout clock; when on,
  // each capture frame needs set_stream_drift_samples first. Default off.
  virtual int enable_drift_compensation(bool enable) = 0;
  virtual bool is_drift_compensation_enabled() const = 0;
  // Device samples the capture clock gained over the playout clock since the previous capture
  // frame (negative: lost), for the next ProcessStream. At most one 10 ms frame of device samples
  // either way, else kApmBadParameterError.
  virtual int set_stream_drift_samples(int drift) = 0;
  virtual int stream_drift_samples() const = 0;

  // Default kModerateSuppression; kApmBadParameterError for another value.
  virtual int set_suppression_level(SuppressionLevel level) = 0;
  virtual SuppressionLevel suppression_level() const = 0;

 protected:
  virtual ~EchoCancellation() = default;
};

}  // namespace tessaromedia
