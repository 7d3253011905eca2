#include "module/audio_processing/agc/GainControlImpl.h"

#include "module/audio_processing/agc/AudioProcessingErrors.h"

namespace tessaromedia {

GainControlImpl::GainControlImpl() {
  Reconfigure(sampleRateHz_, channels_, targetLevelDbfs_, compressionGainDb_, limiterOn_);
}

bool GainControlImpl::Reconfigure(int sampleRateHz, int channels, int target, int gain,
                                  bool limiterOn) {
  if (!limiter_.Configure(sampleRateHz, channels, target, gain, limiterOn)) return false;
  sampleRateHz_ = sampleRateHz;
  channels_ = channels;
  targetLevelDbfs_ = target;
  compressionGainDb_ = gain;
  limiterOn_ = limiterOn;
  limiter_.Reset();
  return true;
}

bool GainControlImpl::SetFormat(int sampleRateHz, int channels) {
  return Reconfigure(sampleRateHz, channels, targetLevelDbfs_, compressionGainDb_, limiterOn_);
}

int GainControlImpl::ProcessStream(int16_t* samples, int samplesPerChannel) {
  if (!enabled_) return kApmNoError;
  return limiter_.Process(samples, samplesPerChannel) ? kApmNoError : kApmBadDataLengthError;
}

int GainControlImpl::Enable(bool enable) {
  if (enable && !enabled_) limiter_.Reset();
  enabled_ = enable;
  return kApmNoError;
}

int GainControlImpl::set_mode(Mode mode) {
  if (mode != kFixedDigital) {
    return mode == kAdaptiveAnalog || mode == kAdaptiveDigital ? kApmUnsupportedFunctionError
                                                               : kApmBadParameterError;
  }
  mode_ = mode;
  return kApmNoError;
}

int GainControlImpl::set_target_level_dbfs(int level) {
  return Reconfigure(sampleRateHz_, channels_, level, compressionGainDb_, limiterOn_)
             ? kApmNoError
             : kApmBadParameterError;
}

int GainControlImpl::set_compression_gain_db(int gain) {
  return Reconfigure(sampleRateHz_, channels_, targetLevelDbfs_, gain, limiterOn_)
             ? kApmNoError
             : kApmBadParameterError;
}

int GainControlImpl::enable_limiter(bool enable) {
  Reconfigure(sampleRateHz_, channels_, targetLevelDbfs_, compressionGainDb_, enable);
  return kApmNoError;
}

}  // namespace tessaromedia
