/*
 * Checks the arguments of the DTMF calls, reports failures through the shared last error and hands
 * the work on. Calls that name a channel run as a lambda inside voe::WithChannel, while local
 * tones go to the output mixer after the engine and the playout device have been checked. The two
 * feedback flags belong to the whole engine object, and SendTelephoneEvent combines them to choose
 * between an immediate local tone and one left to the channel. The detection calls only store an
 * error and fail.
 */
#include "voice_engine/main/source/VoEDtmfImpl.h"

#include <string>

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// In-band events and local tones stop at this code; out-of-band events may go up to the limit
// below.
constexpr int kMaxDtmfKey = 15;
// Also the largest value of a uint8_t, the type in which the channel takes the event code.
constexpr int kMaxOutOfBandEvent = 255;
// Longer than the shortening of the direct tone, so even the shortest event leaves 100 - 80 = 20
// ms to play.
constexpr int kMinEventLengthMs = 100;
// Stays below 65535, so a checked length fits the uint16_t passed to the channel.
constexpr int kMaxEventLengthMs = 60000;
constexpr int kMaxAttenuationDb = 36;
// The direct local tone ends this much before the event.
constexpr int kDirectToneShorteningMs = 80;

// Both ends are allowed: 100 and 60000 pass, 99 and 60001 do not.
bool ValidLength(int lengthMs) {
  return lengthMs >= kMinEventLengthMs && lengthMs <= kMaxEventLengthMs;
}
// Rejects negative values as well, which the later cast to uint8_t would turn into large ones: -1
// would become 255.
bool ValidAttenuation(int attenuationDb) {
  return attenuationDb >= 0 && attenuationDb <= kMaxAttenuationDb;
}

}  // namespace

// The pointer is kept but not owned, and the trace reads through it at once. It must be valid here
// and stay so until the destructor has written its own trace.
VoEDtmfImpl::VoEDtmfImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEDtmfImpl::VoEDtmfImpl() - ctor");
}

VoEDtmfImpl::~VoEDtmfImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEDtmfImpl::~VoEDtmfImpl() - dtor");
}

// The second part is -1 even for calls on a channel, so the channel number appears only in the
// message text.
int32_t VoEDtmfImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Sending is checked before the arguments, so a bad event code on an idle channel reports
// kVeNotSending. Nothing is muted, played or sent until both checks have passed.
int VoEDtmfImpl::SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs,
                                    int attenuationDb) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SendTelephoneEvent(channel=%d, eventCode=%d, outOfBand=%d,length=%d, "
             "attenuationDb=%d)",
             channel, eventCode, outOfBand, lengthMs, attenuationDb);
  return voe::WithChannel(*_shared, channel, "SendTelephoneEvent", [&](voe::Channel& ch) {
    if (!ch.Sending()) {
      _shared->SetLastError(kVeNotSending, kLevelError,
                            "SendTelephoneEvent() sending is not active");
      return -1;
    }
    // In band the event has to be one of the tone keys, so code 16 is accepted out of band and
    // refused in band.
    const int maxEvent = outOfBand ? kMaxOutOfBandEvent : kMaxDtmfKey;
    if (eventCode < 0 || eventCode > maxEvent || !ValidLength(lengthMs) ||
        !ValidAttenuation(attenuationDb)) {
      _shared->SetLastError(kVeInvalidArgument, kLevelError,
                            "SendTelephoneEvent() invalid parameter(s)");
      return -1;
    }
    const bool dtmfKey = eventCode <= kMaxDtmfKey;
    // Both flags are copied once, so the direct tone and the feedback argument given to the
    // channel are decided from the same values.
    const bool feedback = _feedbackEnabled;
    const bool direct = _directFeedback;
    // The microphone is muted for the full event, but the tone ends earlier: a 200 ms event mutes
    // for 200 ms and plays for 120 ms. The tone goes straight to the mixer, so the 100 ms minimum
    // of the public PlayDtmfTone does not apply to it. The return value still comes from the
    // channel.
    if (dtmfKey && feedback && direct) {
      _shared->transmit_mixer()->UpdateMuteMicrophoneTime(static_cast<uint32_t>(lengthMs));
      _shared->output_mixer()->PlayDtmfTone(static_cast<uint8_t>(eventCode),
                                            lengthMs - kDirectToneShorteningMs, attenuationDb);
    }
    // The casts lose nothing after the range checks above. The last argument is false when direct
    // feedback is on, so that a key already played locally is not requested a second time.
    if (outOfBand) {
      return static_cast<int>(ch.SendTelephoneEventOutband(
          static_cast<uint8_t>(eventCode), static_cast<uint16_t>(lengthMs),
          static_cast<uint8_t>(attenuationDb), feedback && !direct));
    }
    // In-band codes were limited to 15 above, so dtmfKey holds here and the feedback flags alone
    // decide the last argument.
    return static_cast<int>(ch.SendTelephoneEventInband(
        static_cast<uint8_t>(eventCode), static_cast<uint16_t>(lengthMs),
        static_cast<uint8_t>(attenuationDb), dtmfKey && feedback && !direct));
  });
}

// No range check is made here; the lambda returns whatever the channel answers for the type.
int VoEDtmfImpl::SetSendTelephoneEventPayloadType(int channel, unsigned char type) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetSendTelephoneEventPayloadType(channel=%d, type=%u)", channel, type);
  return voe::WithChannel(*_shared, channel, "SetSendTelephoneEventPayloadType",
                          [&](voe::Channel& ch) { return ch.SetSendTelephoneEventPayloadType(type); });
}

int VoEDtmfImpl::DeRegisterSendTelephoneEventPayloadType(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "DeRegisterSendTelephoneEventPayloadType(channel=%d)", channel);
  return voe::WithChannel(
      *_shared, channel, "DeRegisterSendTelephoneEventPayloadType",
      [&](voe::Channel& ch) { return ch.DeRegisterSendTelephoneEventPayloadType(); });
}

// The reference is passed through to the channel, and this method does not write to it itself.
int VoEDtmfImpl::GetSendTelephoneEventPayloadType(int channel, unsigned char& type) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetSendTelephoneEventPayloadType(channel=%d)", channel);
  return voe::WithChannel(*_shared, channel, "GetSendTelephoneEventPayloadType",
                          [&](voe::Channel& ch) { return ch.GetSendTelephoneEventPayloadType(type); });
}

int VoEDtmfImpl::SetDtmfPlayoutStatus(int channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetDtmfPlayoutStatus(channel=%d, enable=%d)",
             channel, enable);
  return voe::WithChannel(*_shared, channel, "SetDtmfPlayoutStatus",
                          [&](voe::Channel& ch) { return ch.SetDtmfPlayoutStatus(enable); });
}

// The output is written only inside the lambda, so it keeps the caller's value if the lambda is
// not run. That is also why the value is traced separately, after the read.
int VoEDtmfImpl::GetDtmfPlayoutStatus(int channel, bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetDtmfPlayoutStatus(channel=%d, enabled=?)",
             channel);
  return voe::WithChannel(*_shared, channel, "GetDtmfPlayoutStatus", [&](voe::Channel& ch) {
    enabled = ch.DtmfPlayoutStatus();
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetDtmfPlayoutStatus() => enabled=%d",
               enabled);
    return 0;
  });
}

// Works without a check for Init. The direct flag is stored even when feedback is disabled, but it
// has no effect then, because SendTelephoneEvent requires feedback for either kind of tone.
int VoEDtmfImpl::SetDtmfFeedbackStatus(bool enable, bool directFeedback) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetDtmfFeedbackStatus(enable=%d, directFeeback=%d)", enable, directFeedback);
  // Both flags change under one lock, so GetDtmfFeedbackStatus cannot return a new value paired
  // with an old one.
  CriticalSectionScoped lock(_shared->crit_sec());
  _feedbackEnabled = enable;
  _directFeedback = directFeedback;
  return 0;
}

int VoEDtmfImpl::GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetDtmfFeedbackStatus()");
  CriticalSectionScoped lock(_shared->crit_sec());
  enabled = _feedbackEnabled;
  directFeedback = _directFeedback;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetDtmfFeedbackStatus() => enabled=%d, directFeedback=%d", enabled, directFeedback);
  return 0;
}

// Guards the calls that start a local tone. A missing device counts as not playing, and the
// operation name goes into the stored message so the failing call can be told apart.
bool VoEDtmfImpl::CheckPlayingOut(const char* operation) {
  const AudioDeviceModule* device = _shared->audio_device();
  if (device != nullptr && device->Playing()) return true;
  const std::string text = std::string(operation) + "() no channel is playing out";
  _shared->SetLastError(kVeNotPlaying, kLevelError, text.c_str());
  return false;
}

// The checks run in a fixed order: initialisation, playout, arguments. An invalid code while
// nothing plays out therefore reports kVeNotPlaying. The tone gets the full requested length,
// unlike the shortened direct feedback tone.
int VoEDtmfImpl::PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "PlayDtmfTone(eventCode=%d, lengthMs=%d, attenuationDb=%d)", eventCode, lengthMs,
             attenuationDb);
  if (!voe::CheckInitialized(*_shared) || !CheckPlayingOut("PlayDtmfTone")) return -1;
  if (eventCode < 0 || eventCode > kMaxDtmfKey || !ValidLength(lengthMs) ||
      !ValidAttenuation(attenuationDb)) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError,
                          "PlayDtmfTone() invalid tone parameter(s)");
    return -1;
  }
  return _shared->output_mixer()->PlayDtmfTone(static_cast<uint8_t>(eventCode), lengthMs,
                                               attenuationDb);
}

// Takes no length, so only the code and the attenuation are checked; StopPlayingDtmfTone is the
// counterpart that ends the tone.
int VoEDtmfImpl::StartPlayingDtmfTone(int eventCode, int attenuationDb) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartPlayingDtmfTone(eventCode=%d, attenuationDb=%d)", eventCode, attenuationDb);
  if (!voe::CheckInitialized(*_shared) || !CheckPlayingOut("StartPlayingDtmfTone")) return -1;
  if (eventCode < 0 || eventCode > kMaxDtmfKey || !ValidAttenuation(attenuationDb)) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError,
                          "StartPlayingDtmfTone() invalid tone parameter(s)");
    return -1;
  }
  return _shared->output_mixer()->StartPlayingDtmfTone(static_cast<uint8_t>(eventCode),
                                                       attenuationDb);
}

// Playout is not required here, so a stop still reaches the mixer after the device has stopped
// playing.
int VoEDtmfImpl::StopPlayingDtmfTone() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopPlayingDtmfTone()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  return _shared->output_mixer()->StopPlayingDtmfTone();
}

// The observer is not stored; only its address is traced, cut to the width of unsigned to match
// the format.
int VoEDtmfImpl::RegisterTelephoneEventDetection(int channel, int detectionMethod,
                                                 VoETelephoneEventObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "RegisterTelephoneEventDetection(channel=%d, detectionMethod=%d,observer=0x%x)",
             channel, detectionMethod, static_cast<unsigned>(reinterpret_cast<uintptr_t>(&observer)));
  _shared->SetLastError(kVeFuncNotSupported, kLevelError);
  return -1;
}

// The channel is not looked up, so the result is the same for a valid and an unknown one.
int VoEDtmfImpl::DeRegisterTelephoneEventDetection(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterTelephoneEventDetection(channel=%d)",
             channel);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                        "DeRegisterTelephoneEventDetection() Dtmf detection is not supported");
  return -1;
}

// The output parameters are unnamed because nothing is written to them; the caller's variables
// keep their values.
int VoEDtmfImpl::GetTelephoneEventDetectionStatus(int channel, bool&, int&) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetTelephoneEventDetectionStatus(channel=%d)",
             channel);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                        "GetTelephoneEventDetectionStatus() Dtmf detection is not supported");
  return -1;
}

}  // namespace tessaromedia
