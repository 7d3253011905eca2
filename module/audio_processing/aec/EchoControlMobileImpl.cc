/*
 * Holds the mobile canceller's switches and passes frames to a comfort noise generator per
 * channel. Whether it is on is not stored here but read from the family kept in the shared
 * EchoCanceller. The public operations lock a mutex that is not recursive, so they call one
 * another's work through the Locked methods.
 */
#include "module/audio_processing/aec/EchoControlMobileImpl.h"

#include "module/audio_processing/aec/EchoCanceller.h"
#include "module/audio_processing/agc/AudioProcessingErrors.h"

namespace tessaromedia {

EchoControlMobileImpl::EchoControlMobileImpl(std::mutex& crit, EchoCanceller& canceller)
    : crit_(crit), canceller_(canceller) {}

bool EchoControlMobileImpl::EnabledLocked() const {
  return canceller_.family() == EchoCanceller::Family::kMobile;
}

void EchoControlMobileImpl::ResetLocked() {
  for (ComfortNoise& noise : noise_) noise.Reset();
}

// Nothing is learnt while comfort noise is off, so the background stands still until it is
// switched on again.
void EchoControlMobileImpl::MeasureBackgroundLocked(int channel, const int16_t* samples,
                                                    int count) {
  if (comfortNoise_) noise_[channel].Measure(samples, count);
}

void EchoControlMobileImpl::FillComfortNoiseLocked(int channel, int16_t* samples, int count,
                                                   double backgroundGain) {
  if (comfortNoise_) noise_[channel].Fill(samples, count, backgroundGain);
}

// Enabling is refused while the full canceller holds the family. Disabling clears the family only
// when it is the mobile one, so it cannot switch the full canceller off. A repeated enable keeps
// the learnt background.
int EchoControlMobileImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  if (enable) {
    if (canceller_.family() == EchoCanceller::Family::kFull) return kApmBadParameterError;
    if (!EnabledLocked()) ResetLocked();
    canceller_.set_family(EchoCanceller::Family::kMobile);
  } else if (EnabledLocked()) {
    canceller_.set_family(EchoCanceller::Family::kNone);
  }
  return kApmNoError;
}

bool EchoControlMobileImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return EnabledLocked();
}

int EchoControlMobileImpl::set_routing_mode(RoutingMode mode) {
  std::lock_guard<std::mutex> hold(crit_);
  if (mode < kQuietEarpieceOrHeadset || mode > kLoudSpeakerphone) return kApmBadParameterError;
  routingMode_ = mode;
  return kApmNoError;
}

EchoControlMobile::RoutingMode EchoControlMobileImpl::routing_mode() const {
  std::lock_guard<std::mutex> hold(crit_);
  return routingMode_;
}

int EchoControlMobileImpl::enable_comfort_noise(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  // A background measured before the noise was switched off may be stale, so it is learnt afresh.
  if (enable && !comfortNoise_) ResetLocked();
  comfortNoise_ = enable;
  return kApmNoError;
}

bool EchoControlMobileImpl::is_comfort_noise_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return comfortNoise_;
}

}  // namespace tessaromedia
