/*
 * Gives callers one interface to the engine's audio processing: each call is traced, its
 * preconditions are checked, and the work is handed to a part reached through the shared engine
 * state. Near-end settings go to the processing module, fetched through one of two private helpers
 * that store the error themselves, so a caller only has to return its failure value. Operations
 * that name a channel are run on that channel by WithChannel, while typing times and stereo
 * swapping go to the transmit mixer. The only state kept here is which echo canceller is in use;
 * SetEcStatus writes it, and both a later kEcUnchanged and GetEcStatus depend on it.
 */
#include "voice_engine/main/source/VoEAudioProcessingImpl.h"

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/ProcessingModes.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

// The pointer is stored before the body runs, which matters because TraceId dereferences it
// straight away. It must therefore be non-null from construction on.
VoEAudioProcessingImpl::VoEAudioProcessingImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEAudioProcessingImpl::VoEAudioProcessingImpl() - ctor");
}

// The trace still reads the instance id through `_shared`, so the shared data must outlive this
// object.
VoEAudioProcessingImpl::~VoEAudioProcessingImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEAudioProcessingImpl::~VoEAudioProcessingImpl() - dtor");
}

// Combines the engine's instance id with -1 in the channel position. Operations on a channel use
// the same id and put the channel number in the trace text instead.
int32_t VoEAudioProcessingImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Relies on CheckInitialized for the decision and for storing the error, then returns the module
// pointer without testing it again. Callers turn a null result into -1 and must not store a second
// error.
AudioProcessing* VoEAudioProcessingImpl::InitializedModule() {
  if (!voe::CheckInitialized(*_shared)) return nullptr;
  return _shared->audio_processing();
}

// Tests only whether a module pointer is present and does not ask CheckInitialized, so it has to
// store the error itself. The delay offset and high-pass filter operations use this one.
AudioProcessing* VoEAudioProcessingImpl::ExistingModule() {
  AudioProcessing* apm = _shared->audio_processing();
  if (apm == nullptr) _shared->SetLastError(kVeNotInitialized, kLevelError);
  return apm;
}

// Sets the level first and the on/off state second, so a suppressor being switched on already has
// its new level. If the level is refused the state is not touched; if the state is refused the new
// level stays in place.
int VoEAudioProcessingImpl::SetNsStatus(bool enable, NsMode mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetNsStatus(enable=%d, mode=%d)", enable,
             mode);
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  NoiseSuppression* ns = apm->noise_suppression();
  // The current level is passed along with the mode because kNsUnchanged, the default, names no
  // level of its own.
  if (ns->set_level(voe::NsLevelOf(mode, ns->level())) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError, "SetNsStatus() failed to set Ns mode");
    return -1;
  }
  if (ns->Enable(enable) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError, "SetNsStatus() failed to set Ns state");
    return -1;
  }
  return 0;
}

// On failure neither output is written. The mode is derived from the level the module holds now;
// nothing here remembers which code the caller last passed to SetNsStatus.
int VoEAudioProcessingImpl::GetNsStatus(bool& enabled, NsMode& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetNsStatus(enabled=?, mode=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  enabled = apm->noise_suppression()->is_enabled();
  voe::NsModeOf(apm->noise_suppression()->level(), mode);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetNsStatus() => enabled=% d, mode=%d",
             enabled, mode);
  return 0;
}

// Works in three stages: translate the mode, apply mode and state to the module's gain control,
// then tell the audio device. A failure in the first two returns -1, while a failure at the device
// is only a warning.
int VoEAudioProcessingImpl::SetAgcStatus(bool enable, AgcMode mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAgcStatus(enable=%d, mode=%d)", enable,
             mode);
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  GainControl* agc = apm->gain_control();
  GainControl::Mode agcMode = GainControl::kAdaptiveDigital;
  // Translation comes before any setter, so a refused mode leaves both the module and the device
  // as they were. The current mode is supplied for kAgcUnchanged.
  if (!voe::AgcModeOf(mode, agc->mode(), false, agcMode)) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError,
                          "SetAgcStatus() invalid Agc mode for mobile device");
    return -1;
  }
  // The mode goes in before the state, so gain control is not switched on with the previous mode.
  // A later failure of Enable does not put the old mode back.
  if (agc->set_mode(agcMode) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError, "SetAgcStatus() failed to set Agc mode");
    return -1;
  }
  if (agc->Enable(enable) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError, "SetAgcStatus() failed to set Agc state");
    return -1;
  }
  AudioDeviceModule* device = _shared->audio_device();
  // Fixed digital gain skips the device altogether. For the other modes a missing device counts as
  // a failure, and the null test must stay first because it guards the SetAGC call. Example:
  // adaptive analog with SetAGC returning -1 stores kVeAudioDeviceModuleError as a warning, yet
  // the method returns 0 because the module has already accepted the setting.
  if (agcMode != GainControl::kFixedDigital && (device == nullptr || device->SetAGC(enable) != 0)) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelWarning,
                          "SetAgcStatus() failed to set Agc mode");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcStatus(bool& enabled, AgcMode& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetAgcStatus(enabled=?, mode=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  enabled = apm->gain_control()->is_enabled();
  // There is no default branch, so a module mode outside these three would leave the caller's
  // `mode` as it was while `enabled` is already written.
  switch (apm->gain_control()->mode()) {
    case GainControl::kAdaptiveAnalog: mode = kAgcAdaptiveAnalog; break;
    case GainControl::kAdaptiveDigital: mode = kAgcAdaptiveDigital; break;
    case GainControl::kFixedDigital: mode = kAgcFixedDigital; break;
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetAgcStatus() => enabled=%d, mode=%d",
             enabled, mode);
  return 0;
}

// Leaves both the setting and the storing of errors to ApplyAgcConfig, which is why it receives
// the statistics object, and returns its result unchanged.
int VoEAudioProcessingImpl::SetAgcConfig(AgcConfig config) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAgcConfig()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  // One text for each field of AgcConfig, in the order target level, compression gain, limiter.
  // The helper receives a bare array, so the order and the count of three must be kept in step
  // with it.
  static const char* const kTexts[3] = {
      "SetAgcConfig() failed to set target peak |level| (or envelope) of the Agc",
      "SetAgcConfig() failed to set the range in |gain| the digital compression stage may apply",
      "SetAgcConfig() failed to set hard limiter to the signal"};
  return voe::ApplyAgcConfig(*apm->gain_control(), config, _shared->statistics(), kTexts);
}

int VoEAudioProcessingImpl::GetAgcConfig(AgcConfig& config) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetAgcConfig(config=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  // Fills the caller's structure directly; the trace below then prints the values just read from
  // the module.
  voe::ReadAgcConfig(*apm->gain_control(), config);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetAgcConfig() => targetLeveldBOv=%u, digitalCompressionGaindB=%u, "
             "limiterEnable=%d",
             config.targetLeveldBOv, config.digitalCompressionGaindB, config.limiterEnable);
  return 0;
}

// Picks one of two cancellers from the mode, switches the other off if needed, and applies the
// state. The choice is recorded only at the end of a fully successful branch, so after a failure
// kEcUnchanged still means the earlier canceller, even though some module settings may already
// have changed.
int VoEAudioProcessingImpl::SetEcStatus(bool enable, EcMode mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetEcStatus(enable=%d, mode=%d)", enable,
             mode);
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  EchoCancellation* aec = apm->echo_cancellation();
  EchoControlMobile* aecm = apm->echo_control_mobile();
  // At most one of `full` and `mobile` is true, and kEcUnchanged follows the recorded choice.
  // Example: `_ecUsesAec` starts as false, so a first call SetEcStatus(true) with the default mode
  // gives full = false and mobile = true and enables the mobile canceller.
  const bool full = mode == kEcDefault || mode == kEcConference || mode == kEcAec ||
                    (mode == kEcUnchanged && _ecUsesAec);
  const bool mobile = mode == kEcAecm || (mode == kEcUnchanged && !_ecUsesAec);
  if (full) {
    // The other canceller is switched off only when this one is being enabled, so the two do not
    // run together. A call with enable = false leaves a running AECM alone. The warning is stored
    // even when the switch succeeds, and processing then goes on.
    if (enable && aecm->is_enabled()) {
      _shared->SetLastError(kVeApmError, kLevelWarning,
                            "SetEcStatus() disable AECM before enabling AEC");
      if (aecm->Enable(false) != 0) {
        _shared->SetLastError(kVeApmError, kLevelError, "SetEcStatus() failed to disable AECM");
        return -1;
      }
    }
    if (aec->Enable(enable) != 0) {
      _shared->SetLastError(kVeApmError, kLevelError, "SetEcStatus() failed to set AEC state");
      return -1;
    }
    // Drift compensation is turned off on each pass through this branch, whether the canceller is
    // being enabled or disabled.
    if (aec->enable_drift_compensation(false) != 0) {
      _shared->SetLastError(kVeApmError, kLevelError,
                            "SetEcStatus() failed to disable drift compensation");
      return -1;
    }
    // Only kEcConference asks for high suppression; the other modes that reach this branch get
    // moderate.
    if (mode == kEcConference) {
      if (aec->set_suppression_level(EchoCancellation::kHighSuppression) != 0) {
        _shared->SetLastError(kVeApmError, kLevelError,
                              "SetEcStatus() failed to set aggressiveness to high");
        return -1;
      }
    } else if (aec->set_suppression_level(EchoCancellation::kModerateSuppression) != 0) {
      _shared->SetLastError(kVeApmError, kLevelError,
                            "SetEcStatus() failed to set aggressiveness to moderate");
      return -1;
    }
    // Reached only after every setter above succeeded. Moving it earlier would make GetEcStatus
    // report a canceller whose setup had failed.
    _ecUsesAec = true;
    return 0;
  }
  if (mobile) {
    // Mirror of the check in the full branch: the AEC has to be off before the AECM is enabled,
    // and a failure to stop it ends the call with the recorded choice unchanged.
    if (enable && aec->is_enabled()) {
      _shared->SetLastError(kVeApmError, kLevelWarning,
                            "SetEcStatus() disable AEC before enabling AECM");
      if (aec->Enable(false) != 0) {
        _shared->SetLastError(kVeApmError, kLevelError, "SetEcStatus() failed to disable AEC");
        return -1;
      }
    }
    if (aecm->Enable(enable) != 0) {
      _shared->SetLastError(kVeApmError, kLevelError, "SetEcStatus() failed to set AECM state");
      return -1;
    }
    _ecUsesAec = false;
    return 0;
  }
  // Only a mode value outside the handled codes gets here, and nothing in the module has been
  // touched by then.
  _shared->SetLastError(kVeInvalidArgument, kLevelError, "SetEcStatus() invalid EC mode");
  return -1;
}

// Answers for the recorded canceller only and reports just kEcAec or kEcAecm. Example: after a
// successful SetEcStatus(true, kEcConference) the mode read back is kEcAec. Before any successful
// set it is kEcAecm.
int VoEAudioProcessingImpl::GetEcStatus(bool& enabled, EcMode& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetEcStatus()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  if (_ecUsesAec) {
    mode = kEcAec;
    enabled = apm->echo_cancellation()->is_enabled();
  } else {
    mode = kEcAecm;
    enabled = apm->echo_control_mobile()->is_enabled();
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetEcStatus() => enabled=%i, mode=%i",
             enabled, mode);
  return 0;
}

// Has no return value, so a missing module shows only in the stored last error.
void VoEAudioProcessingImpl::SetDelayOffsetMs(int offset) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetDelayOffsetMs(offset = %d)", offset);
  AudioProcessing* apm = ExistingModule();
  if (apm != nullptr) apm->set_delay_offset_ms(offset);
}

// A result of 0 can mean either an offset of 0 or no module; the stored last error is what tells
// them apart.
int VoEAudioProcessingImpl::DelayOffsetMs() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DelayOffsetMs()");
  AudioProcessing* apm = ExistingModule();
  return apm != nullptr ? apm->delay_offset_ms() : 0;
}

// Applies the routing first and comfort noise second. If the second step fails, the method returns
// -1 but the new routing remains set.
int VoEAudioProcessingImpl::SetAECMMode(AecmMode mode, bool enableCNG) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetAECMMode(mode = %d)", mode);
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  // The range test guards the cast, which relies on both enums listing the routes with the same
  // values. A mode outside the range is not an error: it falls back to kQuietEarpieceOrHeadset.
  const EchoControlMobile::RoutingMode routing =
      mode >= kAecmQuietEarpieceOrHeadset && mode <= kAecmLoudSpeakerphone
          ? static_cast<EchoControlMobile::RoutingMode>(mode)
          : EchoControlMobile::kQuietEarpieceOrHeadset;
  if (apm->echo_control_mobile()->set_routing_mode(routing) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError,
                          "SetAECMMode() failed to set AECM routing mode");
    return -1;
  }
  if (apm->echo_control_mobile()->enable_comfort_noise(enableCNG) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError,
                          "SetAECMMode() failed to set comfort noise state for AECM");
    return -1;
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAECMMode(AecmMode& mode, bool& enabledCNG) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetAECMMode(mode=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  enabledCNG = false;
  const EchoControlMobile::RoutingMode routing = apm->echo_control_mobile()->routing_mode();
  enabledCNG = apm->echo_control_mobile()->is_comfort_noise_enabled();
  // The same range test in the other direction: a routing value outside the known range leaves the
  // caller's `mode` untouched, and the call still returns 0.
  if (routing >= EchoControlMobile::kQuietEarpieceOrHeadset &&
      routing <= EchoControlMobile::kLoudSpeakerphone) {
    mode = static_cast<AecmMode>(routing);
  }
  return 0;
}

// Needs only an existing module, not a passed initialisation check, and so goes through
// ExistingModule.
int VoEAudioProcessingImpl::EnableHighPassFilter(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "EnableHighPassFilter(%d)", enable);
  AudioProcessing* apm = ExistingModule();
  if (apm == nullptr) return -1;
  if (apm->high_pass_filter()->Enable(enable) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError, "HighPassFilter::Enable() failed.");
    return -1;
  }
  return 0;
}

// Returns false both when the filter is off and when there is no module; the null test comes first
// so that the filter is not reached through a null pointer.
bool VoEAudioProcessingImpl::IsHighPassFilterEnabled() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "IsHighPassFilterEnabled()");
  AudioProcessing* apm = ExistingModule();
  return apm != nullptr && apm->high_pass_filter()->is_enabled();
}

// Shows the pattern of the channel operations: WithChannel resolves the number to a channel, runs
// the lambda on it and returns the result. The operation's name is passed along to identify the
// caller if the lookup fails.
int VoEAudioProcessingImpl::SetRxNsStatus(int channel, bool enable, NsMode mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetRxNsStatus(channel=%d, enable=%d, mode=%d)", channel, enable, mode);
  return voe::WithChannel(*_shared, channel, "SetRxNsStatus",
                          [&](voe::Channel& ch) { return ch.SetRxNsStatus(enable, mode); });
}

// The lambda captures the caller's output references, so the channel writes straight into them. If
// the channel is not found the lambda does not run and both keep their values.
int VoEAudioProcessingImpl::GetRxNsStatus(int channel, bool& enabled, NsMode& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetRxNsStatus(channel=%d, enable=?, mode=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetRxNsStatus",
                          [&](voe::Channel& ch) { return ch.GetRxNsStatus(enabled, mode); });
}

// Unlike SetAgcStatus, this neither translates the mode nor informs the audio device; the channel
// receives the caller's code as it is.
int VoEAudioProcessingImpl::SetRxAgcStatus(int channel, bool enable, AgcMode mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetRxAgcStatus(channel=%d, enable=%d, mode=%d)", channel, enable, mode);
  return voe::WithChannel(*_shared, channel, "SetRxAgcStatus",
                          [&](voe::Channel& ch) { return ch.SetRxAgcStatus(enable, mode); });
}

int VoEAudioProcessingImpl::GetRxAgcStatus(int channel, bool& enabled, AgcMode& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetRxAgcStatus(channel=%d, enable=?, mode=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetRxAgcStatus",
                          [&](voe::Channel& ch) { return ch.GetRxAgcStatus(enabled, mode); });
}

// `config` is this method's own copy, and the lambda refers to it only while the call lasts.
int VoEAudioProcessingImpl::SetRxAgcConfig(int channel, AgcConfig config) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetRxAgcConfig(channel=%d)", channel);
  return voe::WithChannel(*_shared, channel, "SetRxAgcConfig",
                          [&](voe::Channel& ch) { return ch.SetRxAgcConfig(config); });
}

int VoEAudioProcessingImpl::GetRxAgcConfig(int channel, AgcConfig& config) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRxAgcConfig(channel=%d)", channel);
  return voe::WithChannel(*_shared, channel, "GetRxAgcConfig",
                          [&](voe::Channel& ch) { return ch.GetRxAgcConfig(config); });
}

// The observer is handed on as a reference and no copy is made here; its ownership stays with the
// caller.
int VoEAudioProcessingImpl::RegisterRxVadObserver(int channel, RxVadObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "RegisterRxVadObserver()");
  return voe::WithChannel(*_shared, channel, "RegisterRxVadObserver",
                          [&](voe::Channel& ch) { return ch.RegisterRxVadObserver(observer); });
}

int VoEAudioProcessingImpl::DeRegisterRxVadObserver(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterRxVadObserver()");
  return voe::WithChannel(*_shared, channel, "DeRegisterRxVadObserver",
                          [&](voe::Channel& ch) { return ch.DeRegisterRxVadObserver(); });
}

// The channel returns a status and delivers the activity through a reference, and the two are
// folded into one value here: -1 on failure, otherwise the activity. No operation name is given to
// WithChannel, unlike in the other channel calls.
int VoEAudioProcessingImpl::VoiceActivityIndicator(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "VoiceActivityIndicator(channel=%d)",
             channel);
  int activity = -1;
  if (voe::WithChannel(*_shared, channel, nullptr, [&](voe::Channel& ch) {
        return ch.VoiceActivityIndicator(activity);
      }) != 0) {
    return -1;
  }
  return activity;
}

int VoEAudioProcessingImpl::SetEcMetricsStatus(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetEcMetricsStatus(enable=%d)", enable);
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  // Metrics and delay logging are switched as a pair. The `||` stops at the first failure: if
  // enable_metrics fails, delay logging is not tried; if only the second fails, the metrics keep
  // their new state.
  if (apm->echo_cancellation()->enable_metrics(enable) != 0 ||
      apm->echo_cancellation()->enable_delay_logging(enable) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError,
                          "SetEcMetricsStatus() unable to set EC metrics mode");
    return -1;
  }
  return 0;
}

int VoEAudioProcessingImpl::GetEcMetricsStatus(bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetEcMetricsStatus(enabled=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  const bool metrics = apm->echo_cancellation()->are_metrics_enabled();
  const bool delayLogging = apm->echo_cancellation()->is_delay_logging_enabled();
  // One flag can describe the pair only when both agree. Example: metrics on with delay logging
  // off gives -1, and `enabled` is left as it was.
  if (metrics != delayLogging) {
    _shared->SetLastError(kVeApmError, kLevelError,
                          "GetEcMetricsStatus() delay logging and echo mode are not the same");
    return -1;
  }
  enabled = metrics;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetEcMetricsStatus() => enabled=%d",
             enabled);
  return 0;
}

int VoEAudioProcessingImpl::GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetEchoMetrics(ERL=?, ERLE=?, RERL=?, A_NLP=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  // Metrics are only asked for while the full canceller runs. With the mobile canceller in use
  // this ends in -1 and a stored warning.
  if (!apm->echo_cancellation()->is_enabled()) {
    _shared->SetLastError(kVeApmError, kLevelWarning,
                          "GetEchoMetrics() AudioProcessingModule AEC is not enabled");
    return -1;
  }
  EchoCancellation::Metrics metrics;
  // This failure is traced but not stored, so LastError still shows whatever was there before. The
  // outputs are written only after this point.
  if (apm->echo_cancellation()->GetMetrics(&metrics) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "GetEchoMetrics(), AudioProcessingModule metrics error");
    return -1;
  }
  // Each output takes the `instant` member of its statistic, the momentary value.
  ERL = metrics.echo_return_loss.instant;
  ERLE = metrics.echo_return_loss_enhancement.instant;
  RERL = metrics.residual_echo_return_loss.instant;
  A_NLP = metrics.a_nlp.instant;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetEchoMetrics() => ERL=%d, ERLE=%d, RERL=%d, A_NLP=%d", ERL, ERLE, RERL, A_NLP);
  return 0;
}

int VoEAudioProcessingImpl::GetEcDelayMetrics(int& delay_median, int& delay_std) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetEcDelayMetrics(median=?, std=?)");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  if (!apm->echo_cancellation()->is_enabled()) {
    _shared->SetLastError(kVeApmError, kLevelWarning,
                          "GetEcDelayMetrics() AudioProcessingModule AEC is not enabled");
    return -1;
  }
  // The module writes into locals, so the caller's two outputs change only on success. The delay
  // logging behind these numbers is switched by SetEcMetricsStatus.
  int median = 0;
  int spread = 0;
  if (apm->echo_cancellation()->GetDelayMetrics(&median, &spread) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "GetEcDelayMetrics(), AudioProcessingModule delay-logging error");
    return -1;
  }
  delay_median = median;
  delay_std = spread;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetEcDelayMetrics() => delay_median=%d, delay_std=%d", delay_median, delay_std);
  return 0;
}

// The module's own return code is passed back unchanged, and no last error is stored here if it
// fails.
int VoEAudioProcessingImpl::StartDebugRecording(const char* fileNameUTF8) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StartDebugRecording()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  return apm->StartDebugRecording(fileNameUTF8);
}

int VoEAudioProcessingImpl::StopDebugRecording() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopDebugRecording()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  return apm->StopDebugRecording();
}

// Typing detection has no switch of its own here: it is tied to the module's voice detection, so
// this turns that component on or off.
int VoEAudioProcessingImpl::SetTypingDetectionStatus(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetTypingDetectionStatus()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  if (apm->voice_detection()->Enable(enable) != 0) {
    _shared->SetLastError(kVeApmError, kLevelWarning,
                          "SetTypingDetectionStatus() failed to set VAD state");
    return -1;
  }
  // The likelihood is set when disabling as well as when enabling. If this step fails, the method
  // returns -1 although the on/off state above has already been applied.
  if (apm->voice_detection()->set_likelihood(VoiceDetection::kVeryLowLikelihood) != 0) {
    _shared->SetLastError(kVeApmError, kLevelWarning,
                          "SetTypingDetectionStatus() failed to set VAD likelihood to low");
    return -1;
  }
  return 0;
}

int VoEAudioProcessingImpl::GetTypingDetectionStatus(bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetTypingDetectionStatus()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  enabled = apm->voice_detection()->is_enabled();
  return 0;
}

int VoEAudioProcessingImpl::TimeSinceLastTyping(int& seconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "TimeSinceLastTyping()");
  AudioProcessing* apm = InitializedModule();
  if (apm == nullptr) return -1;
  // The mixer's figure is only reported while voice detection is on, so callers must have enabled
  // it through SetTypingDetectionStatus first.
  if (!apm->voice_detection()->is_enabled()) {
    _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                          "SetTypingDetectionStatus is not enabled");
    return -1;
  }
  _shared->transmit_mixer()->TimeSinceLastTyping(seconds);
  return 0;
}

int VoEAudioProcessingImpl::SetTypingDetectionParameters(int timeWindow, int costPerTyping,
                                                         int reportingThreshold, int penaltyDecay,
                                                         int typeEventDelay) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetTypingDetectionParameters()");
  // The values go to the transmit mixer and not to the processing module, so a plain
  // initialisation check is enough and no module pointer is fetched.
  if (!voe::CheckInitialized(*_shared)) return -1;
  return _shared->transmit_mixer()->SetTypingDetectionParameters(
      timeWindow, costPerTyping, reportingThreshold, penaltyDecay, typeEventDelay);
}

// Makes no initialisation check, so the setting reaches the transmit mixer whether or not Init has
// run. IsStereoChannelSwappingEnabled reads it back the same way.
void VoEAudioProcessingImpl::EnableStereoChannelSwapping(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "EnableStereoChannelSwapping(enable=%d)",
             enable);
  _shared->transmit_mixer()->EnableStereoChannelSwapping(enable);
}

bool VoEAudioProcessingImpl::IsStereoChannelSwappingEnabled() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "IsStereoChannelSwappingEnabled");
  return _shared->transmit_mixer()->IsStereoChannelSwappingEnabled();
}

}  // namespace tessaromedia
