/*
 * Converts one 10 ms block per call, copying it when the rates match and otherwise passing it
 * through the member resampler, which is first set up for the rates and channel layout. The lock
 * covers the whole call, because setup and conversion share that resampler's state.
 */
#include "module/audio_coding/main/source/ACMResampler.h"

#include <cstring>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

// 10 ms at 48000 Hz.
constexpr int32_t kMaxSamplesPerChannel = 480;

}  // namespace

ACMResampler::ACMResampler()
    : _resamplerCritSect(CriticalSectionWrapper::CreateCriticalSection()) {}

ACMResampler::~ACMResampler() = default;

int16_t ACMResampler::Resample10Msec(const int16_t* in, int32_t inFreqHz, int16_t* out,
                                     int32_t outFreqHz, uint8_t numChannels) {
  CriticalSectionScoped hold(_resamplerCritSect.get());
  if (inFreqHz == outFreqHz) {
    std::memcpy(out, in, static_cast<size_t>(inFreqHz / 100) * numChannels * sizeof(int16_t));
    return static_cast<int16_t>(inFreqHz / 100);
  }
  const int32_t type = numChannels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  if (_resampler.ResetIfNeeded(inFreqHz, outFreqHz, type) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, 0, "Error in reset of resampler");
    return -1;
  }
  // Push counts samples over all channels: a stereo result of 320 is returned as 160 per channel.
  int32_t lengthOut = 0;
  if (_resampler.Push(in, (inFreqHz / 100) * numChannels, out, kMaxSamplesPerChannel * numChannels,
                      lengthOut) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, 0, "Error in resampler: resampler.Push");
    return -1;
  }
  return static_cast<int16_t>(lengthOut / numChannels);
}

}  // namespace tessaromedia
