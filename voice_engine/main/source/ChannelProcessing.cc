// The channel's far-end processing settings and voice-activity reports.
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/ProcessingModes.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

// Sets the level first and the state second, and stops at the first error. The channel's own flags
// change only when both calls succeed.
int32_t Channel::SetRxNsStatus(bool enable, NsMode mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRxNsStatus(enable=%d, mode=%d)",
             enable, mode);
  NoiseSuppression* ns = _rxAudioProcessingModulePtr->noise_suppression();
  if (ns->set_level(NsLevelOf(mode, ns->level())) != 0 || ns->Enable(enable) != 0) {
    _engineStatisticsPtr->SetLastError(kVeApmError, kLevelError);
    return -1;
  }
  _rxNsIsEnabled = enable;
  // One switch covers both effects: turning noise suppression off while gain control is on keeps
  // ApmProcessRx running for each frame.
  _rxApmIsEnabled = _rxAgcIsEnabled || _rxNsIsEnabled;
  return 0;
}

// Reads the processing module itself rather than the channel's flag.
int32_t Channel::GetRxNsStatus(bool& enabled, NsMode& mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetRxNsStatus(enable=?, mode=?)");
  const NoiseSuppression* ns = _rxAudioProcessingModulePtr->noise_suppression();
  enabled = ns->is_enabled();
  NsModeOf(ns->level(), mode);
  return 0;
}

// Works in three steps, each with its own error text: translate the mode, set it, then switch the
// state. The mode is set even when enable is false. If the last step fails, the new mode remains
// in the module while the channel's flags keep their old values.
int32_t Channel::SetRxAgcStatus(bool enable, AgcMode mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRxAgcStatus(enable=%d, mode=%d)",
             enable, mode);
  GainControl* agc = _rxAudioProcessingModulePtr->gain_control();
  GainControl::Mode agcMode = GainControl::kAdaptiveDigital;
  if (!AgcModeOf(mode, agc->mode(), true, agcMode)) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "SetRxAgcStatus() invalid Agc mode");
    return -1;
  }
  if (agc->set_mode(agcMode) != 0) {
    _engineStatisticsPtr->SetLastError(kVeApmError, kLevelError,
                                       "SetRxAgcStatus() failed to set Agc mode");
    return -1;
  }
  if (agc->Enable(enable) != 0) {
    _engineStatisticsPtr->SetLastError(kVeApmError, kLevelError,
                                       "SetRxAgcStatus() failed to set Agc state");
    return -1;
  }
  _rxAgcIsEnabled = enable;
  _rxApmIsEnabled = _rxAgcIsEnabled || _rxNsIsEnabled;
  return 0;
}

int32_t Channel::GetRxAgcStatus(bool& enabled, AgcMode& mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetRxAgcStatus(enable=?, mode=?)");
  const GainControl* agc = _rxAudioProcessingModulePtr->gain_control();
  enabled = agc->is_enabled();
  // Only the two digital modes have a counterpart here. For another mode the call fails with mode
  // untouched, though enabled has already been written.
  switch (agc->mode()) {
    case GainControl::kAdaptiveDigital: mode = kAgcAdaptiveDigital; return 0;
    case GainControl::kFixedDigital: mode = kAgcFixedDigital; return 0;
    default: break;
  }
  _engineStatisticsPtr->SetLastError(kVeApmError, kLevelError,
                                     "GetRxAgcStatus() invalid Agc mode");
  return -1;
}

int32_t Channel::SetRxAgcConfig(AgcConfig config) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRxAgcConfig()");
  // One text for each setting that can fail: target level, compression gain and limiter.
  // ApplyAgcConfig also gets the statistics object for reporting errors.
  static const char* const kTexts[3] = {
      "SetRxAgcConfig() failed to set target peak |level|(or envelope) of the Agc",
      ("SetRxAgcConfig() failed to set the range in |gain| the digital compression stage may "
       "apply"),
      "SetRxAgcConfig() failed to set hard limiter to the signal"};
  return ApplyAgcConfig(*_rxAudioProcessingModulePtr->gain_control(), config,
                        *_engineStatisticsPtr, kTexts);
}

int32_t Channel::GetRxAgcConfig(AgcConfig& config) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetRxAgcConfig(config=?)");
  ReadAgcConfig(*_rxAudioProcessingModulePtr->gain_control(), config);
  return 0;
}

// Holds one observer at a time; a second registration fails and leaves the first in place. Only
// the address is kept, so the observer must outlive its registration.
int32_t Channel::RegisterRxVadObserver(RxVadObserver& observer) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterRxVadObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rxVadObserverPtr != nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterRxVadObserver() observer already enabled");
    return -1;
  }
  _rxVadObserverPtr = &observer;
  // This flag makes GetAudioFrame call UpdateRxVadDetection, so without an observer the frames
  // skip that work.
  _rxVadDetection = true;
  return 0;
}

// Removing an observer that is not there counts as success and leaves only a warning.
int32_t Channel::DeRegisterRxVadObserver() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterRxVadObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rxVadObserverPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterRxVadObserver() observer already disabled");
    return 0;
  }
  // OnRxVadDetected calls the observer under this same lock, so once another thread's call returns
  // from here, no callback is still running and the observer may be destroyed.
  _rxVadObserverPtr = nullptr;
  _rxVadDetection = false;
  return 0;
}

// Hands out the current send frame type; the far-end decision given to the observer plays no part.
int32_t Channel::VoiceActivityIndicator(int& activity) {
  activity = _sendFrameType;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::VoiceActivityIndicator(indicator=%d)", activity);
  return 0;
}

}  // namespace tessaromedia::voe
