/*
 * Puts the public RTP/RTCP calls on top of the per-channel objects. A typical call writes an
 * api-call trace, then passes a small lambda to Forward(), which has voe::WithChannel pair it with
 * the channel number; the lambda's result becomes the method's return value. Setting the
 * audio-level extension does its own checks before the lookup, and the two FEC calls fail without
 * looking at a channel. No per-channel state is kept here: the one thing the methods share is the
 * engine's shared data, which supplies the trace id, takes the error codes set here and is passed
 * along for the channel lookup.
 */
#include "voice_engine/main/source/VoERTP_RTCPImpl.h"

#include <string>

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

// The body already calls TraceId(), which reads the instance id through _shared, so the pointer
// must be non-null and usable by the time this constructor runs.
VoERTP_RTCPImpl::VoERTP_RTCPImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoERTP_RTCPImpl::VoERTP_RTCPImpl() - ctor");
}

// Still reads _shared for the trace id, so the shared data has to be alive until this destructor
// has finished. The pointer is not deleted here.
VoERTP_RTCPImpl::~VoERTP_RTCPImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoERTP_RTCPImpl::~VoERTP_RTCPImpl() - dtor");
}

// Passes -1 where a channel number could go, so one id serves every trace of this object; that is
// why the api-call messages carry the channel in their text.
int32_t VoERTP_RTCPImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Work is a callable taking voe::Channel& and returning the int result. The lambdas passed in
// capture the caller's arguments by reference, so the work has to run before this returns and must
// not be stored for later. The template is defined in this source file, so a use from another
// source file would not link.
template <typename Work>
int VoERTP_RTCPImpl::Forward(int channel, const char* operation, Work work) {
  return voe::WithChannel(*_shared, channel, operation, work);
}

// The observer is handed on by reference and nothing about it is remembered at this level, so
// whether a channel already has one is for the channel to decide.
int VoERTP_RTCPImpl::RegisterRTPObserver(int channel, RTPObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "RegisterRTPObserver(channel=%d observer=0x%p)",
             channel, static_cast<void*>(&observer));
  return Forward(channel, "RegisterRTPObserver",
                 [&](voe::Channel& ch) { return ch.RegisterRTPObserver(observer); });
}

int VoERTP_RTCPImpl::DeRegisterRTPObserver(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterRTPObserver(channel=%d)", channel);
  return Forward(channel, "DeRegisterRTPObserver",
                 [&](voe::Channel& ch) { return ch.DeRegisterRTPObserver(); });
}

int VoERTP_RTCPImpl::RegisterRTCPObserver(int channel, RTCPObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "RegisterRTCPObserver(channel=%d observer=0x%p)", channel,
             static_cast<void*>(&observer));
  return Forward(channel, "RegisterRTCPObserver",
                 [&](voe::Channel& ch) { return ch.RegisterRTCPObserver(observer); });
}

int VoERTP_RTCPImpl::DeRegisterRTCPObserver(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterRTCPObserver(channel=%d)", channel);
  return Forward(channel, "DeRegisterRTCPObserver",
                 [&](voe::Channel& ch) { return ch.DeRegisterRTCPObserver(); });
}

int VoERTP_RTCPImpl::SetLocalSSRC(int channel, unsigned int ssrc) {
  // The cast matches the argument to %lu, because unsigned int and unsigned long differ in size on
  // some platforms and a variadic call does not convert between them.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetLocalSSRC(channel=%d, %lu)", channel,
             static_cast<unsigned long>(ssrc));
  return Forward(channel, "SetLocalSSRC", [&](voe::Channel& ch) { return ch.SetLocalSSRC(ssrc); });
}

int VoERTP_RTCPImpl::GetLocalSSRC(int channel, unsigned int& ssrc) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetLocalSSRC(channel=%d, ssrc=?)", channel);
  return Forward(channel, "GetLocalSSRC", [&](voe::Channel& ch) {
    // The channel fills a uint32_t, and the local keeps that type apart from the interface's
    // unsigned int. It is copied out whatever the result, so if the channel fails without writing
    // it, the caller's ssrc becomes 0. Callers should therefore test the return value and not the
    // ssrc.
    uint32_t value = 0;
    const int result = ch.GetLocalSSRC(value);
    ssrc = value;
    return result;
  });
}

// Uses the same local copy as GetLocalSSRC(), with the same effect on ssrc when the channel
// reports a failure.
int VoERTP_RTCPImpl::GetRemoteSSRC(int channel, unsigned int& ssrc) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRemoteSSRC(channel=%d, ssrc=?)", channel);
  return Forward(channel, "GetRemoteSSRC", [&](voe::Channel& ch) {
    uint32_t value = 0;
    const int result = ch.GetRemoteSSRC(value);
    ssrc = value;
    return result;
  });
}

// The checks run in a fixed order: engine initialized, then ID, then channel. With a bad ID and an
// unknown channel together, the caller gets the argument error.
int VoERTP_RTCPImpl::SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetRTPAudioLevelIndicationStatus(channel=%d, enable=%d, ID=%u)", channel, enable, ID);
  if (!voe::CheckInitialized(*_shared)) return -1;
  // The range is tested even when enable is false, so switching the extension off also needs a
  // valid ID. For example, 0 and 15 are refused with kVeInvalidArgument, while 1, the interface's
  // default, and 14 pass.
  if (ID < 1 || ID > 14) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError,
                          "SetRTPAudioLevelIndicationStatus() invalid ID parameter");
    return -1;
  }
  // Calls voe::OnChannel directly, since the initialization check has already been made above; it
  // is given a complete failure message, where Forward() takes just the operation name.
  return voe::OnChannel(*_shared, channel,
                        "SetRTPAudioLevelIndicationStatus() failed to locate channel",
                        [&](voe::Channel& ch) {
                          return ch.SetRTPAudioLevelIndicationStatus(enable, ID);
                        });
}

int VoERTP_RTCPImpl::GetRTPAudioLevelIndicationStatus(int channel, bool& enabled,
                                                      unsigned char& ID) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetRTPAudioLevelIndicationStatus(channel=%d, enable=?, ID=?)", channel);
  return Forward(channel, "GetRTPAudioLevelIndicationStatus", [&](voe::Channel& ch) {
    return ch.GetRTPAudioLevelIndicationStatus(enabled, ID);
  });
}

// Success is a count, not just 0, so callers should test for a negative result. The array
// parameter is really a pointer: the 15 is not enforced by the compiler, and the caller must
// provide that much room.
int VoERTP_RTCPImpl::GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRemoteCSRCs(channel=%d, arrCSRC=?)",
             channel);
  return Forward(channel, "GetRemoteCSRCs",
                 [&](voe::Channel& ch) { return ch.GetRemoteCSRCs(arrCSRC); });
}

int VoERTP_RTCPImpl::SetRTCPStatus(int channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetRTCPStatus(channel=%d, enable=%d)",
             channel, enable);
  return Forward(channel, "SetRTCPStatus",
                 [&](voe::Channel& ch) { return ch.SetRTCPStatus(enable); });
}

int VoERTP_RTCPImpl::GetRTCPStatus(int channel, bool& enabled) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRTCPStatus(channel=%d)", channel);
  return Forward(channel, "GetRTCPStatus",
                 [&](voe::Channel& ch) { return ch.GetRTCPStatus(enabled); });
}

int VoERTP_RTCPImpl::SetRTCP_CNAME(int channel, const char cName[256]) {
  // A null name is replaced by an empty string for the trace only, because %s needs a valid
  // string. The channel still receives the original pointer, null included.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetRTCP_CNAME(channel=%d, cName=%s)", channel,
             cName != nullptr ? cName : "");
  return Forward(channel, "SetRTCP_CNAME",
                 [&](voe::Channel& ch) { return ch.SetRTCP_CNAME(cName); });
}

int VoERTP_RTCPImpl::GetRTCP_CNAME(int channel, char cName[256]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRTCP_CNAME(channel=%d, cName=?)",
             channel);
  return Forward(channel, "GetRTCP_CNAME",
                 [&](voe::Channel& ch) { return ch.GetRTCP_CNAME(cName); });
}

int VoERTP_RTCPImpl::GetRemoteRTCP_CNAME(int channel, char cName[256]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRemoteRTCP_CNAME(channel=%d, cName=?)",
             channel);
  return Forward(channel, "GetRemoteRTCP_CNAME",
                 [&](voe::Channel& ch) { return ch.GetRemoteRTCP_CNAME(cName); });
}

int VoERTP_RTCPImpl::GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                                       unsigned int& timestamp, unsigned int& playoutTimestamp,
                                       unsigned int* jitter, unsigned short* fractionLost) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRemoteRTCPData(channel=%d,...)", channel);
  // jitter and fractionLost default to null in the interface. They are passed through without
  // being dereferenced here, so a null reaches the channel as the sign that the caller doesn't
  // want that value.
  return Forward(channel, "GetRemoteRTCPData", [&](voe::Channel& ch) {
    return ch.GetRemoteRTCPData(NTPHigh, NTPLow, timestamp, playoutTimestamp, jitter,
                                fractionLost);
  });
}

int VoERTP_RTCPImpl::GetRTPStatistics(int channel, unsigned int& averageJitterMs,
                                      unsigned int& maxJitterMs, unsigned int& discardedPackets) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRTPStatistics(channel=%d,....)", channel);
  return Forward(channel, "GetRTPStatistics", [&](voe::Channel& ch) {
    return ch.GetRTPStatistics(averageJitterMs, maxJitterMs, discardedPackets);
  });
}

// Shares its operation name with the overload above, so a message built from that name does not
// tell which of the two was called. This one writes no api-call trace of its own.
int VoERTP_RTCPImpl::GetRTPStatistics(int channel, CallStatistics& stats) {
  return Forward(channel, "GetRTPStatistics",
                 [&](voe::Channel& ch) { return ch.GetRTPStatistics(stats); });
}

int VoERTP_RTCPImpl::SendApplicationDefinedRTCPPacket(int channel, unsigned char subType,
                                                      unsigned int name, const char* data,
                                                      unsigned short dataLengthInBytes) {
  // The trace shows the length but only a question mark for the data, so the payload stays out of
  // the log.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SendApplicationDefinedRTCPPacket(channel=%d, subType=%u,name=%u, data=?, "
             "dataLengthInBytes=%u)",
             channel, subType, name, dataLengthInBytes);
  return Forward(channel, "SendApplicationDefinedRTCPPacket", [&](voe::Channel& ch) {
    return ch.SendApplicationDefinedRTCPPacket(subType, name, data, dataLengthInBytes);
  });
}

int VoERTP_RTCPImpl::SetRTPKeepaliveStatus(int channel, bool enable,
                                           unsigned char unknownPayloadType,
                                           int deltaTransmitTimeSeconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetRTPKeepaliveStatus(channel=%d, enable=%d, unknownPayloadType=%u, "
             "deltaTransmitTimeSeconds=%d)",
             channel, enable, unknownPayloadType, deltaTransmitTimeSeconds);
  // The period and payload type go on as given, with no range check at this level, unlike the ID
  // in SetRTPAudioLevelIndicationStatus().
  return Forward(channel, "SetRTPKeepaliveStatus", [&](voe::Channel& ch) {
    return ch.SetRTPKeepaliveStatus(enable, unknownPayloadType, deltaTransmitTimeSeconds);
  });
}

int VoERTP_RTCPImpl::GetRTPKeepaliveStatus(int channel, bool& enabled,
                                           unsigned char& unknownPayloadType,
                                           int& deltaTransmitTimeSeconds) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRTPKeepaliveStatus(channel=%d)", channel);
  return Forward(channel, "GetRTPKeepaliveStatus", [&](voe::Channel& ch) {
    return ch.GetRTPKeepaliveStatus(enabled, unknownPayloadType, deltaTransmitTimeSeconds);
  });
}

int VoERTP_RTCPImpl::SetFECStatus(int channel, bool enable, int redPayloadtype) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetFECStatus(channel=%d, enable=%d, redPayloadtype=%d)", channel, enable,
             redPayloadtype);
  // Fails for every input, enable set to false included, and before any channel lookup, so an
  // unknown channel also yields kVeFuncNotSupported.
  _shared->SetLastError(kVeFuncNotSupported, kLevelError, "SetFECStatus() RED is not supported");
  return -1;
}

// Both outputs are left untouched, which is why their names are commented out; callers must not
// read them after the -1.
int VoERTP_RTCPImpl::GetFECStatus(int channel, bool& /*enabled*/, int& /*redPayloadtype*/) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetFECStatus(channel=%d, enabled=?, redPayloadtype=?)", channel);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError, "GetFECStatus() RED is not supported");
  return -1;
}

int VoERTP_RTCPImpl::StartRTPDump(int channel, const char fileNameUTF8[1024], int direction) {
  // The file name gets the same null replacement for %s as the name in SetRTCP_CNAME(), again for
  // the trace alone.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "StartRTPDump(channel=%d, fileNameUTF8=%s, direction=%d)", channel,
             fileNameUTF8 != nullptr ? fileNameUTF8 : "", direction);
  return Forward(channel, "StartRTPDump",
                 [&](voe::Channel& ch) { return ch.StartRTPDump(fileNameUTF8, direction); });
}

int VoERTP_RTCPImpl::StopRTPDump(int channel, int direction) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopRTPDump(channel=%d, direction=%d)",
             channel, direction);
  return Forward(channel, "StopRTPDump",
                 [&](voe::Channel& ch) { return ch.StopRTPDump(direction); });
}

// The result has three values, so it must not be used as a plain condition: -1 for a failure would
// count as true. Compare with 1 instead.
int VoERTP_RTCPImpl::RTPDumpIsActive(int channel, int direction) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "RTPDumpIsActive(channel=%d, direction=%d)",
             channel, direction);
  return Forward(channel, "RTPDumpIsActive",
                 [&](voe::Channel& ch) { return ch.RTPDumpIsActive(direction); });
}

int VoERTP_RTCPImpl::InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                                          const char* payloadData, unsigned short payloadSize) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "InsertExtraRTPPacket(channel=%d, payloadType=%u, markerBit=%u, payloadSize=%u)",
             channel, payloadType, markerBit, payloadSize);
  // The payload pointer and size travel together unchecked to the channel; the size is a 16-bit
  // value, so at most 65535 bytes can be described.
  return Forward(channel, "InsertExtraRTPPacket", [&](voe::Channel& ch) {
    return ch.InsertExtraRTPPacket(payloadType, markerBit, payloadData, payloadSize);
  });
}

int VoERTP_RTCPImpl::SetNACKStatus(int channel, bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetNACKStatus(channel=%d, enable=%d)",
             channel, enable);
  return Forward(channel, "SetNACKStatus",
                 [&](voe::Channel& ch) { return ch.SetNACKStatus(enable); });
}

}  // namespace tessaromedia
