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

  // One echo metric in dB: the last half-second block's value, the mean, highest and lowest of
  // all blocks since the metrics were switched on; -100 each until the first block.
  struct Statistic {
    int instant = -100;
    int average = -100;
    int maximum = -100;
    int minimum = -100;
  };
  // Echo return loss (far end over microphone), its enhancement (microphone over output),
  // the residual echo return loss (their sum) and the residual suppressor's attenuation (linear
  // filter's output over the final output). Blocks count only while the far end is heard.
  struct Metrics {
    Statistic residual_echo_return_loss;
    Statistic echo_return_loss;
    Statistic echo_return_loss_enhancement;
    Statistic a_nlp;
  };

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

  // Echo metrics, default off; switching them on starts them afresh.
  virtual int enable_metrics(bool enable) = 0;
  virtual bool are_metrics_enabled() const = 0;
  // kApmNullPointerError for null; kApmNotEnabledError while the canceller or its metrics are off.
  virtual int GetMetrics(Metrics* metrics) = 0;

  // Delay logging, default off: estimates of the echo's delay behind the far end (ms) from the
  // adapted filter; switching it on starts afresh.
  virtual int enable_delay_logging(bool enable) = 0;
  virtual bool is_delay_logging_enabled() const = 0;
  // The median and standard deviation of the last estimates (ms). kApmNullPointerError for null;
  // kApmNotEnabledError while the canceller or delay logging are off; kApmUnspecifiedError while
  // no estimate has been made.
  virtual int GetDelayMetrics(int* median, int* std) = 0;

 protected:
  virtual ~EchoCancellation() = default;
};

}  // namespace tessaromedia
