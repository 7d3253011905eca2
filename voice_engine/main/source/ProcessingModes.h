#pragma once

#include "module/audio_processing/main/source/AudioProcessing.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

// The engine's processing mode codes on the processing module's settings, shared by the near
// end's settings and each channel's far-end ones.

// The noise-suppression level of `mode`; 0 keeps `current`, an unknown mode is moderate.
inline NoiseSuppression::Level NsLevelOf(NsMode mode, NoiseSuppression::Level current) {
  switch (mode) {
    case kNsUnchanged: return current;
    case kNsLowSuppression: return NoiseSuppression::kLow;
    case kNsConference:
    case kNsHighSuppression: return NoiseSuppression::kHigh;
    case kNsVeryHighSuppression: return NoiseSuppression::kVeryHigh;
    default: return NoiseSuppression::kModerate;
  }
}

// The mode reported for a level; false (mode untouched) for an unknown level.
inline bool NsModeOf(NoiseSuppression::Level level, NsMode& mode) {
  switch (level) {
    case NoiseSuppression::kLow: mode = kNsLowSuppression; return true;
    case NoiseSuppression::kModerate: mode = kNsModerateSuppression; return true;
    case NoiseSuppression::kHigh: mode = kNsHighSuppression; return true;
    case NoiseSuppression::kVeryHigh: mode = kNsVeryHighSuppression; return true;
  }
  return false;
}

// The gain-control mode of `mode` (0 keeps `current`); false for the adaptive analog mode, and,
// when `rejectAbove` is set, for modes above fixed digital.
inline bool AgcModeOf(AgcMode mode, GainControl::Mode current, bool rejectAbove,
                      GainControl::Mode& result) {
  switch (mode) {
    case kAgcUnchanged: result = current; return true;
    case kAgcAdaptiveAnalog: return false;
    case kAgcFixedDigital: result = GainControl::kFixedDigital; return true;
    case kAgcDefault:
    case kAgcAdaptiveDigital: result = GainControl::kAdaptiveDigital; return true;
  }
  if (rejectAbove && mode > kAgcFixedDigital) return false;
  result = GainControl::kAdaptiveDigital;
  return true;
}

// The three gain settings in order; the first refusal stores 8097 with its text and stops.
inline int ApplyAgcConfig(GainControl& agc, const AgcConfig& config, Statistics& statistics,
                          const char* const texts[3]) {
  if (agc.set_target_level_dbfs(config.targetLeveldBOv) != 0) {
    statistics.SetLastError(kVeApmError, kLevelError, texts[0]);
    return -1;
  }
  if (agc.set_compression_gain_db(config.digitalCompressionGaindB) != 0) {
    statistics.SetLastError(kVeApmError, kLevelError, texts[1]);
    return -1;
  }
  if (agc.enable_limiter(config.limiterEnable) != 0) {
    statistics.SetLastError(kVeApmError, kLevelError, texts[2]);
    return -1;
  }
  return 0;
}

inline void ReadAgcConfig(const GainControl& agc, AgcConfig& config) {
  config.targetLeveldBOv = static_cast<uint16_t>(agc.target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<uint16_t>(agc.compression_gain_db());
  config.limiterEnable = agc.is_limiter_enabled();
}

}  // namespace tessaromedia::voe
