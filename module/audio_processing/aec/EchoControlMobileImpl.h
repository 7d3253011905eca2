#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/aec/ComfortNoise.h"
#include "module/audio_processing/aec/EchoControlMobile.h"

namespace tessaromedia {

class EchoCanceller;

// The mobile echo canceller's settings and its comfort noise; its echo removal runs in the
// shared EchoCanceller and its residual suppression in the noise suppressor's stage. The public
// operations take the module's lock; the ...Locked ones run under it.
class EchoControlMobileImpl final : public EchoControlMobile {
 public:
  // The canceller's filter length.
  static constexpr int kTailMs = 128;

  EchoControlMobileImpl(std::mutex& crit, EchoCanceller& canceller);

  bool EnabledLocked() const;
  RoutingMode RoutingModeLocked() const { return routingMode_; }
  // Forgets the learnt background.
  void ResetLocked();
  // Comfort noise around the suppressor: the channel's frame before it, then after it.
  void MeasureBackgroundLocked(int channel, const int16_t* samples, int count);
  void FillComfortNoiseLocked(int channel, int16_t* samples, int count, double backgroundGain);

  // EchoControlMobile
  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_routing_mode(RoutingMode mode) override;
  RoutingMode routing_mode() const override;
  int enable_comfort_noise(bool enable) override;
  bool is_comfort_noise_enabled() const override;

 private:
  static constexpr int kMaxChannels = 2;

  std::mutex& crit_;
  EchoCanceller& canceller_;
  RoutingMode routingMode_ = kSpeakerphone;
  bool comfortNoise_ = true;
  ComfortNoise noise_[kMaxChannels];
};

}  // namespace tessaromedia
