/*
 * Holds the full echo canceller's settings and measurements behind a mutex passed in by its
 * creator. The interface's methods take that lock themselves, while those ending in Locked rely on
 * the caller already holding it, because one thread must not lock a std::mutex twice. Whether the
 * canceller is on is not stored here: it is read from the family of the EchoCanceller, which also
 * shows whether the mobile one is in use. Setters that refuse a value leave the old one in place.
 */
#include "module/audio_processing/aec/EchoCancellationImpl.h"

#include <cstdlib>

#include "module/audio_processing/aec/EchoCanceller.h"
#include "module/audio_processing/agc/AudioProcessingErrors.h"

namespace tessaromedia {

namespace {

constexpr int kMinDeviceRateHz = 8000;
constexpr int kMaxDeviceRateHz = 96000;

}  // namespace

EchoCancellationImpl::EchoCancellationImpl(std::mutex& crit, EchoCanceller& canceller)
    : crit_(crit), canceller_(canceller) {}

bool EchoCancellationImpl::EnabledLocked() const {
  return canceller_.family() == EchoCanceller::Family::kFull;
}

// Converts the drift from device samples to stream samples: 48 at a device rate of 48000 Hz become
// 16 at 16000 Hz. The stored value is cleared even with compensation off, so it serves one call
// and cannot carry over into a later frame.
double EchoCancellationImpl::TakeStreamDriftLocked(int streamRateHz) {
  const int drift = streamDriftSamples_;
  streamDriftSamples_ = 0;
  if (!driftCompensation_) return 0;
  return static_cast<double>(drift) * streamRateHz / deviceSampleRateHz_;
}

int EchoCancellationImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  if (enable) {
    if (canceller_.family() == EchoCanceller::Family::kMobile) return kApmBadParameterError;
    canceller_.set_family(EchoCanceller::Family::kFull);
  } else if (EnabledLocked()) {
    // Reached only while the full canceller is on, so a disable call leaves a running mobile one
    // alone.
    canceller_.set_family(EchoCanceller::Family::kNone);
  }
  return kApmNoError;
}

bool EchoCancellationImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return EnabledLocked();
}

int EchoCancellationImpl::set_device_sample_rate_hz(int rate) {
  std::lock_guard<std::mutex> hold(crit_);
  // The lower bound also keeps the divisor in TakeStreamDriftLocked above zero.
  if (rate < kMinDeviceRateHz || rate > kMaxDeviceRateHz) return kApmBadParameterError;
  deviceSampleRateHz_ = rate;
  return kApmNoError;
}

int EchoCancellationImpl::device_sample_rate_hz() const {
  std::lock_guard<std::mutex> hold(crit_);
  return deviceSampleRateHz_;
}

int EchoCancellationImpl::enable_drift_compensation(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  driftCompensation_ = enable;
  return kApmNoError;
}

bool EchoCancellationImpl::is_drift_compensation_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return driftCompensation_;
}

int EchoCancellationImpl::set_stream_drift_samples(int drift) {
  std::lock_guard<std::mutex> hold(crit_);
  // The limit follows the rate in force at this moment, 480 samples at 48000 Hz, so set the device
  // rate first.
  if (std::abs(drift) > deviceSampleRateHz_ / 100) return kApmBadParameterError;
  streamDriftSamples_ = drift;
  return kApmNoError;
}

int EchoCancellationImpl::stream_drift_samples() const {
  std::lock_guard<std::mutex> hold(crit_);
  return streamDriftSamples_;
}

int EchoCancellationImpl::set_suppression_level(SuppressionLevel level) {
  std::lock_guard<std::mutex> hold(crit_);
  if (level < kLowSuppression || level > kHighSuppression) return kApmBadParameterError;
  suppressionLevel_ = level;
  return kApmNoError;
}

EchoCancellation::SuppressionLevel EchoCancellationImpl::suppression_level() const {
  std::lock_guard<std::mutex> hold(crit_);
  return suppressionLevel_;
}

void EchoCancellationImpl::MeasureLocked(const EchoMetrics::FramePowers& powers, int perMs) {
  if (metricsEnabled_) metrics_.AddFrame(powers);
  if (delayLogging_) metrics_.AddFilter(canceller_.State(0), canceller_.MatchedLagSamples(), perMs);
}

int EchoCancellationImpl::enable_metrics(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  // Reset only on the change from off to on; enabling again keeps what has been gathered.
  if (enable && !metricsEnabled_) metrics_.ResetEcho();
  metricsEnabled_ = enable;
  return kApmNoError;
}

bool EchoCancellationImpl::are_metrics_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return metricsEnabled_;
}

int EchoCancellationImpl::GetMetrics(Metrics* metrics) {
  std::lock_guard<std::mutex> hold(crit_);
  if (metrics == nullptr) return kApmNullPointerError;
  // Tested after the pointer, so null is reported even while the canceller is off. On either error
  // the caller's struct stays untouched.
  if (!EnabledLocked() || !metricsEnabled_) return kApmNotEnabledError;
  metrics_.Get(*metrics);
  return kApmNoError;
}

int EchoCancellationImpl::enable_delay_logging(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  if (enable && !delayLogging_) metrics_.ResetDelay();
  delayLogging_ = enable;
  return kApmNoError;
}

bool EchoCancellationImpl::is_delay_logging_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return delayLogging_;
}

int EchoCancellationImpl::GetDelayMetrics(int* median, int* std) {
  std::lock_guard<std::mutex> hold(crit_);
  if (median == nullptr || std == nullptr) return kApmNullPointerError;
  if (!EnabledLocked() || !delayLogging_) return kApmNotEnabledError;
  return metrics_.GetDelay(*median, *std) ? kApmNoError : kApmUnspecifiedError;
}

}  // namespace tessaromedia
