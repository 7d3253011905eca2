// The channel's telephone events: out-of-band and in-band sends, the send payload type and the
// playout of received events.
#include <cstring>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/interface/CodecInst.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

// An RTP payload type is a seven-bit field, so 127 is the largest number it can carry.
constexpr unsigned char kMaxPayloadType = 127;

}  // namespace

int32_t Channel::SendTelephoneEventOutband(uint8_t eventCode, uint16_t lengthMs,
                                           uint8_t attenuationDb, bool playDtmfEvent) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::SendTelephoneEventOutband(..., playDtmfEvent=%d)", playDtmfEvent);
  // Stored before the send is attempted, so the new choice stays in force even when the send
  // fails.
  _playOutbandDtmfEvent = playDtmfEvent;
  if (_rtpRtcpModule->SendTelephoneEventOutband(eventCode, lengthMs, attenuationDb) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSendDtmfFailed, kLevelWarning,
                                       "SendTelephoneEventOutband() failed to send event");
    return -1;
  }
  return 0;
}

// Nothing is sent here: the event is only queued for mixing into the outgoing audio, and the call
// returns 0 in each case.
int32_t Channel::SendTelephoneEventInband(uint8_t eventCode, uint16_t lengthMs,
                                          uint8_t attenuationDb, bool playDtmfEvent) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::SendTelephoneEventInband(..., playDtmfEvent=%d)", playDtmfEvent);
  _playInbandDtmfEvent = playDtmfEvent;
  _inbandDtmfQueue.AddDtmf(eventCode, lengthMs, attenuationDb);
  return 0;
}

int32_t Channel::SetDtmfPlayoutStatus(bool enable) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetDtmfPlayoutStatus()");
  // This switch concerns received events and lives in the coding module, so the channel keeps no
  // copy; DtmfPlayoutStatus asks the module again.
  if (_audioCodingModule->SetAVTPlayout(enable) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelWarning,
                                       "SetDtmfPlayoutStatus() failed to set Dtmf playout");
    return -1;
  }
  return 0;
}

bool Channel::DtmfPlayoutStatus() const { return _audioCodingModule->AVTPlayout(); }

int32_t Channel::SetSendTelephoneEventPayloadType(unsigned char type) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetSendTelephoneEventPayloadType()");
  // The argument is unsigned, so only the upper bound needs a check: 127 passes and 128 is
  // refused.
  if (type > kMaxPayloadType) {
    _engineStatisticsPtr->SetLastError(kVeInvalidArgument, kLevelError,
                                       "SetSendTelephoneEventPayloadType() invalid type");
    return -1;
  }
  CodecInst codec{};
  codec.pltype = type;
  // The struct was zeroed and the copy leaves out the last byte, so the name is always terminated.
  std::strncpy(codec.plname, "telephone-event", sizeof(codec.plname) - 1);
  codec.plfreq = 8000;
  if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeRtpRtcpModuleError, kLevelError,
        "SetSendTelephoneEventPayloadType() failed to register sendpayload type");
    return -1;
  }
  // Recorded only after the module accepts the number, so GetSendTelephoneEventPayloadType does
  // not report a refused one.
  _sendTelephoneEventPayloadType = type;
  return 0;
}

int32_t Channel::DeRegisterSendTelephoneEventPayloadType() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::DeRegisterSendTelephoneEventPayloadType()");
  // Reading the number and marking it unset are one step, so two simultaneous calls cannot both
  // withdraw the same number. A result of -1 means none was set, and the call still succeeds.
  const int type = _sendTelephoneEventPayloadType.exchange(-1);
  if (type >= 0) (void)_rtpRtcpModule->DeRegisterSendPayload(static_cast<int8_t>(type));
  return 0;
}

int32_t Channel::GetSendTelephoneEventPayloadType(unsigned char& type) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetSendTelephoneEventPayloadType()");
  // One read into a local keeps the check and the returned value consistent if another thread
  // changes the field in between. When no type is set, the caller's variable is left untouched.
  const int current = _sendTelephoneEventPayloadType;
  if (current < 0) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelError,
                                       "GetSendTelephoneEventPayloadType() no type is set");
    return -1;
  }
  type = static_cast<unsigned char>(current);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetSendTelephoneEventPayloadType() => type=%u", type);
  return 0;
}

}  // namespace tessaromedia::voe
