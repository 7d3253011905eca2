/*
 * Removes low frequencies from 16-bit capture samples by running them through two biquad sections
 * in series. The coefficients are shared by the channels, while each channel has its own memory
 * that carries over from frame to frame. Setting a format or switching the filter on clears that
 * memory.
 */
#include "module/audio_processing/main/source/HighPassFilterImpl.h"

#include <algorithm>
#include <cmath>

#include "module/audio_processing/agc/AudioProcessingErrors.h"

namespace tessaromedia {

namespace {

constexpr double kCornerHz = 100.0;
// Quality factors of the two sections of a fourth-order Butterworth response.
constexpr double kSectionQ[2] = {0.54119610, 1.30656296};

}  // namespace

// Designing for 16000 Hz here gives usable coefficients before any format is set.
HighPassFilterImpl::HighPassFilterImpl(std::mutex& crit) : crit_(crit) { SetFormatLocked(16000); }

void HighPassFilterImpl::SetFormatLocked(int sampleRateHz) {
  const double w0 = 2.0 * M_PI * kCornerHz / sampleRateHz;
  const double cosW0 = std::cos(w0);
  for (int s = 0; s < kSections; ++s) {
    const double alpha = std::sin(w0) / (2.0 * kSectionQ[s]);
    const double a0 = 1.0 + alpha;
    Section& section = sections_[s];
    // Dividing by a0 lets the loop do without it. The three b terms sum to zero, so a constant
    // offset is removed entirely.
    section.b0 = (1.0 + cosW0) / 2.0 / a0;
    section.b1 = -(1.0 + cosW0) / a0;
    section.b2 = section.b0;
    section.a1 = -2.0 * cosW0 / a0;
    section.a2 = (1.0 - alpha) / a0;
  }
  ClearLocked();
}

void HighPassFilterImpl::ClearLocked() {
  for (auto& channel : memory_) {
    for (auto& section : channel) section[0] = section[1] = 0.0;
  }
}

void HighPassFilterImpl::ProcessCaptureLocked(int channel, int16_t* samples, int count) {
  double(&memory)[kSections][2] = memory_[channel];
  for (int i = 0; i < count; ++i) {
    double x = samples[i];
    for (int s = 0; s < kSections; ++s) {
      const Section& f = sections_[s];
      const double y = f.b0 * x + memory[s][0];
      memory[s][0] = f.b1 * x - f.a1 * y + memory[s][1];
      memory[s][1] = f.b2 * x - f.a2 * y;
      x = y;
    }
    // Rounding happens once, after both sections. Clamping must precede the cast, because
    // overshoot can leave the 16-bit range.
    samples[i] = static_cast<int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0));
  }
}

int HighPassFilterImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  if (enable && !enabled_) ClearLocked();
  enabled_ = enable;
  return kApmNoError;
}

bool HighPassFilterImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return enabled_;
}

}  // namespace tessaromedia
