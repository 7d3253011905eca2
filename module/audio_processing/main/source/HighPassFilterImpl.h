#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/main/source/HighPassFilter.h"

namespace tessaromedia {

// The high-pass filter of AudioProcessing: a fourth-order Butterworth high-pass at 100 Hz (two
// biquad sections per channel), so that 50 Hz hum falls by more than 20 dB while the speech band
// above 300 Hz passes unchanged. The public operations take the module's lock; the ...Locked ones
// run under it.
class HighPassFilterImpl final : public HighPassFilter {
 public:
  explicit HighPassFilterImpl(std::mutex& crit);

  // Designs the filter for the rate (8000, 16000 or 32000 Hz) and clears its memory.
  void SetFormatLocked(int sampleRateHz);
  bool EnabledLocked() const { return enabled_; }
  // Filters one channel's samples in place.
  void ProcessCaptureLocked(int channel, int16_t* samples, int count);

  // HighPassFilter
  int Enable(bool enable) override;
  bool is_enabled() const override;

 private:
  static constexpr int kSections = 2;
  static constexpr int kMaxChannels = 2;

  struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };

  void ClearLocked();

  std::mutex& crit_;
  bool enabled_ = false;
  Section sections_[kSections];
  double memory_[kMaxChannels][kSections][2] = {};  // transposed direct form II state
};

}  // namespace tessaromedia
