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

}  // namespace tessaromedia
