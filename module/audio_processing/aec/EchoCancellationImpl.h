#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/aec/EchoCancellation.h"
#include "module/audio_processing/aec/EchoMetrics.h"

namespace tessaromedia {

class EchoCanceller;

// The full echo canceller's settings; its echo removal runs in the shared EchoCanceller and its
// residual suppression in the noise suppressor's stage. The public operations take the module's
// lock; the ...Locked ones run under it.
class EchoCancellationImpl final : public EchoCancellation {
 public:
  // The canceller's filter length.
  static constexpr int kTailMs = 128;

  EchoCancellationImpl(std::mutex& crit, EchoCanceller& canceller);

  bool EnabledLocked() const;
  SuppressionLevel SuppressionLevelLocked() const { return suppressionLevel_; }
  // The drift for the coming frame in stream samples (0 while compensation is off); the drift
  // given is used once.
  double TakeStreamDriftLocked(int streamRateHz);
  // Whether the frames must be measured for the metrics or the delay logging.
  bool MeasuringLocked() const { return EnabledLocked() && (metricsEnabled_ || delayLogging_); }
  // One capture frame's powers and the canceller's first filter after it.
  void MeasureLocked(const EchoMetrics::FramePowers& powers, int perMs);
  // A new stream format: the statistics start again.
  void ResetMetricsLocked() { metrics_.Reset(); }

  // EchoCancellation
  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_device_sample_rate_hz(int rate) override;
  int device_sample_rate_hz() const override;
  int enable_drift_compensation(bool enable) override;
  bool is_drift_compensation_enabled() const override;
  int set_stream_drift_samples(int drift) override;
  int stream_drift_samples() const override;
  int set_suppression_level(SuppressionLevel level) override;
  SuppressionLevel suppression_level() const override;
  int enable_metrics(bool enable) override;
  bool are_metrics_enabled() const override;
  int GetMetrics(Metrics* metrics) override;
  int enable_delay_logging(bool enable) override;
  bool is_delay_logging_enabled() const override;
  int GetDelayMetrics(int* median, int* std) override;

 private:
  std::mutex& crit_;
  EchoCanceller& canceller_;
  int deviceSampleRateHz_ = 48000;
  bool driftCompensation_ = false;
  int streamDriftSamples_ = 0;
  SuppressionLevel suppressionLevel_ = kModerateSuppression;
  bool metricsEnabled_ = false;
  bool delayLogging_ = false;
  EchoMetrics metrics_;
};

}  // namespace tessaromedia
