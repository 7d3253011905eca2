/*
 * Keeps a channel's codec settings in step between the audio coding module and the RTP/RTCP
 * module. Silence detection goes to the coding module alone, while a receive codec or the comfort
 * noise codec must be registered with both under one payload number. Receive numbers can be
 * changed only while the channel is neither playing nor receiving. The number for received
 * telephone events is also kept in a channel field, which follows these registrations. Failures
 * store an error through the engine statistics and return -1.
 */
#include <strings.h>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

// The comparison ignores case, so "Telephone-Event" matches too.
bool IsTelephoneEvent(const CodecInst& codec) {
  return strcasecmp(codec.plname, "telephone-event") == 0;
}

}  // namespace

int32_t Channel::SetVADStatus(bool enableVAD, int32_t mode, bool disableDTX) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetVADStatus(mode=%d)", mode);
  // DTX needs VAD: it is requested only when VAD is on and DTX is not disabled. With enableVAD
  // false, DTX is off whatever disableDTX says.
  if (_audioCodingModule->SetVAD(enableVAD && !disableDTX, enableVAD, mode) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "SetVADStatus() failed to set VAD");
    return -1;
  }
  return 0;
}

int32_t Channel::GetVADStatus(bool& enabledVAD, int32_t& mode, bool& disabledDTX) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetVADStatus");
  bool dtxEnabled = false;
  if (_audioCodingModule->VADStatus(dtxEnabled, enabledVAD, mode) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "GetVADStatus() failed to get VAD status");
    return -1;
  }
  // The module reports DTX as enabled while callers see it as disabled, so the value is inverted.
  // On failure disabledDTX is left unwritten.
  disabledDTX = !dtxEnabled;
  return 0;
}

int32_t Channel::SetRecPayloadType(const CodecInst& codec) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetRecPayloadType()");
  if (_playing) {
    _engineStatisticsPtr->SetLastError(kVeAlreadyPlaying, kLevelError,
                                       "SetRecPayloadType() unable to set PT while playing");
    return -1;
  }
  if (_receiving) {
    _engineStatisticsPtr->SetLastError(kVeAlreadyListening, kLevelError,
                                       "SetRecPayloadType() unable to set PT while listening");
    return -1;
  }
  // A pltype of -1 asks for removal: the codec's current number is looked up by its description
  // and then withdrawn from both modules.
  if (codec.pltype == -1) {
    if (IsTelephoneEvent(codec)) _receiveTelephoneEventPayloadType = -1;
    int8_t type = -1;
    (void)_rtpRtcpModule->ReceivePayloadType(codec, &type);
    if (_rtpRtcpModule->DeRegisterReceivePayload(type) != 0) {
      _engineStatisticsPtr->SetLastError(
          kVeRtpRtcpModuleError, kLevelError,
          "SetRecPayloadType() RTP/RTCP-module deregistration failed");
      return -1;
    }
    if (_audioCodingModule->UnregisterReceiveCodec(type) != 0) {
      _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                         "SetRecPayloadType() ACM deregistration failed - 1");
      return -1;
    }
    return 0;
  }
  // A refused registration is retried once after the number has been released, so a codec can take
  // over a number that is already in use.
  if (_rtpRtcpModule->RegisterReceivePayload(codec) != 0) {
    (void)_rtpRtcpModule->DeRegisterReceivePayload(static_cast<int8_t>(codec.pltype));
    if (_rtpRtcpModule->RegisterReceivePayload(codec) != 0) {
      _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                         "SetRecPayloadType() RTP/RTCP-module registration failed");
      return -1;
    }
  }
  if (_audioCodingModule->RegisterReceiveCodec(codec) != 0) {
    (void)_audioCodingModule->UnregisterReceiveCodec(static_cast<int16_t>(codec.pltype));
    if (_audioCodingModule->RegisterReceiveCodec(codec) != 0) {
      _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                         "SetRecPayloadType() ACM registration failed - 1");
      return -1;
    }
  }
  // Reached only when both modules have accepted the codec, so a failed registration leaves the
  // event number as it was.
  if (IsTelephoneEvent(codec)) {
    _receiveTelephoneEventPayloadType = codec.pltype;
  } else {
    // A codec's number is never the events' as well: they lose it.
    int events = codec.pltype;
    // The exchange happens only on a match. With events on 101, registering another codec on 101
    // sets the field to -1, while registering one on 0 leaves 101 in place.
    _receiveTelephoneEventPayloadType.compare_exchange_strong(events, -1);
  }
  return 0;
}

int32_t Channel::GetRecPayloadType(CodecInst& codec) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetRecPayloadType()");
  int8_t type = -1;
  if (_rtpRtcpModule->ReceivePayloadType(codec, &type) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "GetRecPayloadType() failed to retrieve RX payload type");
    return -1;
  }
  // Only pltype is filled in; the caller's other codec fields serve as the search key.
  codec.pltype = type;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "Channel::GetRecPayloadType() => pltype=%u",
             static_cast<unsigned>(codec.pltype));
  return 0;
}

int32_t Channel::SetSendCNPayloadType(int type, int frequency) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetSendCNPayloadType()");
  // Only 16000 and 32000 are passed on as they are; another value, such as 8000, becomes -1.
  const int32_t samplingFreqHz = frequency == 32000 ? 32000 : frequency == 16000 ? 16000 : -1;
  CodecInst cn;
  if (AudioCodingModule::Codec("CN", cn, samplingFreqHz, 1) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeAudioCodingModuleError, kLevelError,
        "SetSendCNPayloadType() failed to retrieve default CN codec settings");
    return -1;
  }
  // The default CN settings are kept except for the payload number, which the caller chooses.
  cn.pltype = type;
  if (_audioCodingModule->RegisterSendCodec(cn) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "SetSendCNPayloadType() failed to register CN to ACM");
    return -1;
  }
  if (_rtpRtcpModule->RegisterSendPayload(cn) != 0) {
    (void)_rtpRtcpModule->DeRegisterSendPayload(static_cast<int8_t>(type));
    if (_rtpRtcpModule->RegisterSendPayload(cn) != 0) {
      _engineStatisticsPtr->SetLastError(
          kVeRtpRtcpModuleError, kLevelError,
          "SetSendCNPayloadType() failed to register CN to RTP/RTCP module");
      return -1;
    }
  }
  // Runs only after both modules hold the CN codec under this number.
  SendPayloadTypeTaken(type);
  return 0;
}

}  // namespace tessaromedia::voe
