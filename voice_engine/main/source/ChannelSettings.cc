/*
 * Channel's run-time settings: jitter buffer modes, hold state, observers, external media hooks
 * and traffic counters. The jitter buffer calls translate between the interface's mode numbers and
 * the coding module's, and hand the work to that module. The rest mostly store or read channel
 * fields, taking the critical section that belongs to the group of fields where one is used.
 * Registration of observers and media hooks follows a one-slot rule: a taken slot must be released
 * before it can be filled again. Failures are recorded through the statistics object and reported
 * as -1.
 */
#include <algorithm>
#include <cstring>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

// The interface numbers playout modes 0 default, 1 streaming, 2 fax; the coding module 0 voice,
// 1 fax, 2 streaming.
constexpr int32_t kAcmVoice = 0;
constexpr int32_t kAcmFax = 1;
constexpr int32_t kAcmStreaming = 2;

// These values are the `mode` argument of SetOnHoldStatus and the answer of GetOnHoldStatus, so
// both sides must keep the same numbers.
enum HoldMode : int32_t { kHoldSendAndPlay = 0, kHoldSendOnly = 1, kHoldPlayOnly = 2 };

}  // namespace

int32_t Channel::SetJitterEQPlayoutMode(int32_t mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetJitterEQPlayoutMode()");
  // Streaming and fax swap numbers on the way down: 1 becomes 2 and 2 becomes 1. Any other value,
  // such as 0 or 7, falls back to voice instead of being refused.
  const int32_t acmMode = mode == 1 ? kAcmStreaming : mode == 2 ? kAcmFax : kAcmVoice;
  if (_audioCodingModule->SetPlayoutMode(acmMode) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "SetJitterEQPlayoutMode() failed to set playout mode");
    return -1;
  }
  return 0;
}

int32_t Channel::GetJitterEQPlayoutMode(int32_t& mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetJitterEQPlayoutMode()");
  // Inverse of the mapping in SetJitterEQPlayoutMode, so setting 2 and reading back gives 2
  // although the module holds 1.
  switch (_audioCodingModule->PlayoutMode()) {
    case kAcmVoice:
      mode = 0;
      break;
    case kAcmStreaming:
      mode = 1;
      break;
    case kAcmFax:
      mode = 2;
      break;
    // A module mode without an interface number leaves the caller's `mode` as it was, and the call
    // still returns 0.
    default:
      break;
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "Channel::GetJitterEQPlayoutMode() => mode=%u", mode);
  return 0;
}

int32_t Channel::SetJitterEQBGNMode(int32_t mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetJitterEQBGNMode()");
  // Both sides number the noise modes alike, so 1 and 2 pass through and everything else becomes
  // 0.
  const int32_t acmMode = (mode == 1 || mode == 2) ? mode : 0;
  if (_audioCodingModule->SetBackgroundNoiseMode(acmMode) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "SetBackgroundNoiseMode() failed to set noise mode");
    return -1;
  }
  return 0;
}

int32_t Channel::GetJitterEQBGNMode(int32_t& mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetJitterEQBGNMode()");
  // Starts outside the range 0..2, so if the module writes nothing the check below fails and the
  // caller's `mode` is kept.
  int32_t acmMode = -1;
  _audioCodingModule->BackgroundNoiseMode(acmMode);
  if (acmMode >= 0 && acmMode <= 2) mode = acmMode;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "Channel::GetJitterEQBGNMode() => mode=%u",
             mode);
  return 0;
}

// Each direction has its own flag, and a call changes just the directions its mode names. After
// holding both with mode 0, a call with `enable` false and mode 1 frees the input while the output
// stays on hold; GetOnHoldStatus then reports enabled with mode 2.
int32_t Channel::SetOnHoldStatus(bool enable, int32_t mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetOnHoldStatus()");
  switch (mode) {
    case kHoldSendAndPlay:
      _outputIsOnHold = enable;
      _inputIsOnHold = enable;
      break;
    case kHoldPlayOnly:
      _outputIsOnHold = enable;
      break;
    case kHoldSendOnly:
      _inputIsOnHold = enable;
      break;
    // An unknown mode changes neither flag and still returns 0.
    default:
      break;
  }
  return 0;
}

int32_t Channel::GetOnHoldStatus(bool& enabled, int32_t& mode) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetOnHoldStatus()");
  // Both flags are copied first so that `enabled` and `mode` are worked out from the same pair of
  // values.
  const bool output = _outputIsOnHold;
  const bool input = _inputIsOnHold;
  enabled = output || input;
  // The both-held case has to be tested first, since either single test would also match it. With
  // neither direction held, `mode` keeps the caller's value, so it has meaning only when `enabled`
  // is true.
  if (output && input) {
    mode = kHoldSendAndPlay;
  } else if (output) {
    mode = kHoldPlayOnly;
  } else if (input) {
    mode = kHoldSendOnly;
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "Channel::GetOnHoldStatus() => enabled=%d, mode=%d", enabled, mode);
  return 0;
}

// Keeps the address of the observer, not a copy, so the object has to outlive its registration.
// The lock makes the test for a free slot and the assignment one step.
int32_t Channel::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterVoiceEngineObserver()");
  CriticalSectionScoped lock(*_engineCallbackCritSectPtr);
  // Even the observer that is already registered is refused; DeRegisterVoiceEngineObserver must
  // empty the slot first.
  if (_voiceEngineObserverPtr != nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  _voiceEngineObserverPtr = &observer;
  return 0;
}

int32_t Channel::DeRegisterVoiceEngineObserver() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterVoiceEngineObserver()");
  CriticalSectionScoped lock(*_engineCallbackCritSectPtr);
  // Removing an absent observer records a warning but counts as success, so a repeated call does
  // no harm to the caller's error handling.
  if (_voiceEngineObserverPtr == nullptr) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "DeRegisterVoiceEngineObserver() observer already disabled");
    return 0;
  }
  _voiceEngineObserverPtr = nullptr;
  return 0;
}

// Playback and recording each have one slot, made of a pointer and a flag, so one object may serve
// one direction while another serves the other. The object is held by address and must stay alive
// until it is deregistered. A type other than these two changes nothing and returns 0.
int32_t Channel::RegisterExternalMediaProcessing(ProcessingTypes type,
                                                 ExternalMediaProcess& processObject) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterExternalMediaProcessing()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (type == kPlaybackPerChannel) {
    if (_outputExternalMediaCallbackPtr != nullptr) {
      _engineStatisticsPtr->SetLastError(
          kVeInvalidOperation, kLevelError,
          "Channel::RegisterExternalMediaProcessing() output external media already enabled");
      return -1;
    }
    // The pointer is set before the flag, so the flag is not raised while the pointer is still
    // null.
    _outputExternalMediaCallbackPtr = &processObject;
    _outputExternalMedia = true;
  } else if (type == kRecordingPerChannel) {
    if (_inputExternalMediaCallbackPtr != nullptr) {
      _engineStatisticsPtr->SetLastError(
          kVeInvalidOperation, kLevelError,
          "Channel::RegisterExternalMediaProcessing() input external media already enabled");
      return -1;
    }
    _inputExternalMediaCallbackPtr = &processObject;
    _inputExternalMedia = true;
  }
  return 0;
}

int32_t Channel::DeRegisterExternalMediaProcessing(ProcessingTypes type) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::DeRegisterExternalMediaProcessing()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (type == kPlaybackPerChannel) {
    if (_outputExternalMediaCallbackPtr == nullptr) {
      _engineStatisticsPtr->SetLastError(
          kVeInvalidOperation, kLevelWarning,
          "Channel::DeRegisterExternalMediaProcessing() output external media already disabled");
      return 0;
    }
    // Reverse order of registration: the flag drops first, then the pointer it vouches for is
    // cleared.
    _outputExternalMedia = false;
    _outputExternalMediaCallbackPtr = nullptr;
  } else if (type == kRecordingPerChannel) {
    if (_inputExternalMediaCallbackPtr == nullptr) {
      _engineStatisticsPtr->SetLastError(
          kVeInvalidOperation, kLevelWarning,
          "Channel::DeRegisterExternalMediaProcessing() input external media already disabled");
      return 0;
    }
    _inputExternalMedia = false;
    _inputExternalMediaCallbackPtr = nullptr;
  }
  return 0;
}

int32_t Channel::setProcessData(bool flag, bool dataFlag) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::setProcessData(flag=%d)", flag);
  // Both flags change under one lock, so code that holds the same lock sees them as a pair.
  CriticalSectionScoped lock(*_fileCritSect);
  _processSendPayload = flag;
  _processData = dataFlag;
  return 1;
}

int32_t Channel::pause(bool mute) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::pause()");
  _pause = mute;
  return 0;
}

int32_t Channel::SetPayloadProcessor(PayloadProcessor* processor, const char* key,
                                     int32_t /*value*/) {
  CriticalSectionScoped lock(*_callbackCritSect);
  // Clearing the whole buffer removes the tail of a longer earlier key: after "ABCD", a new key
  // "XY" leaves no "CD" behind. It also supplies the terminator, because strncpy adds none when
  // the source fills the allowed length. A null key leaves the buffer zeroed.
  std::memset(_payloadProcessorKey, 0, sizeof(_payloadProcessorKey));
  if (key != nullptr) {
    std::strncpy(_payloadProcessorKey, key, sizeof(_payloadProcessorKey) - 1);
  }
  _payloadProcessorPtr = processor;
  // The flag follows the pointer, so passing null switches the processor off.
  _hasPayloadProcessor = processor != nullptr;
  return 0;
}

int32_t Channel::SetNetworkType(bool isWifi) {
  _isWifi = isWifi;
  return 0;
}

// This and the three callback setters that follow overwrite the earlier value, so unlike the
// observer slot they need no deregistration before a replacement.
int32_t Channel::SetDtmfCb(DtmfCallback callback) {
  _dtmfCallback = callback;
  return 0;
}

int32_t Channel::SetMediaTimeoutCb(MediaTimeoutCallback callback) {
  _mediaTimeoutCallback = callback;
  return 0;
}

int32_t Channel::SetStunCb(StunCallback callback) {
  _stunCallback = callback;
  return 0;
}

int32_t Channel::SetReceivePayloadCb(ReceivePayloadCallback callback) {
  _receivePayloadCallback = callback;
  return 0;
}

int32_t Channel::getNetworkStatistic(int64_t& startTime, int64_t& mobileSent,
                                     int64_t& mobileReceived, int64_t& wifiSent,
                                     int64_t& wifiReceived) {
  // All five values are read under one lock, so the byte counts belong to the same moment as each
  // other and the start time.
  CriticalSectionScoped lock(*_trafficCritSect);
  startTime = _trafficStartTime;
  mobileSent = _mobileBytesSent;
  mobileReceived = _mobileBytesReceived;
  wifiSent = _wifiBytesSent;
  wifiReceived = _wifiBytesReceived;
  return 0;
}

int32_t Channel::GetDeadOrAliveCounters(int32_t& countDead, int32_t& countAlive) const {
  bool enabled = false;
  uint8_t sampleTime = 0;
  _rtpRtcpModule->PeriodicDeadOrAliveStatus(enabled, sampleTime);
  // Without periodic detection the counters have no current meaning, so the outputs are left
  // untouched and the caller must check for -1.
  if (!enabled) return -1;
  countDead = static_cast<int32_t>(_countDeadDetections.load());
  countAlive = static_cast<int32_t>(_countAliveDetections.load());
  return 0;
}

// Writes the same gain and pan fields as SetChannelOutputVolumeScaling and SetOutputVolumePan, in
// one call and without tracing.
void Channel::SetOutputGainAndPanForTest(float gain, float left, float right) {
  _outputGain = gain;
  _panLeft = left;
  _panRight = right;
}

void Channel::SetDeadOrAliveObserverForTest(DeadOrAliveObserver* observer) {
  CriticalSectionScoped lock(*_callbackCritSect);
  _deadOrAliveObserverPtr = observer;
  // Derived from the pointer so that the two agree; null turns the observer off.
  _deadOrAliveObserver = observer != nullptr;
}

void Channel::SetPlayDtmfEventsForTest(bool outband, bool inband) {
  _playOutbandDtmfEvent = outband;
  _playInbandDtmfEvent = inband;
}

}  // namespace tessaromedia::voe
