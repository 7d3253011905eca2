#pragma once

#include <cstdint>
#include <memory>

#include "common_audio/resampler/Resampler.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// The audio coding module's resampler for 10 ms blocks (one on the send side, one on the
// playout side), under its own lock so that the two never block each other. Any thread.
class ACMResampler {
 public:
  ACMResampler();
  ~ACMResampler();

  ACMResampler(const ACMResampler&) = delete;
  ACMResampler& operator=(const ACMResampler&) = delete;

  // Converts 10 ms of interleaved audio (inFreqHz / 100 samples per channel) to outFreqHz;
  // `out` holds at least 480 × numChannels samples. Returns the samples per channel written,
  // or -1 (traced) when the rates have no conversion.
  int16_t Resample10Msec(const int16_t* in, int32_t inFreqHz, int16_t* out, int32_t outFreqHz,
                         uint8_t numChannels);

 private:
  Resampler _resampler;  // Guarded by _resamplerCritSect.
  std::unique_ptr<CriticalSectionWrapper> _resamplerCritSect;
};

}  // namespace tessaromedia
