/*
 * Implements the video-sync interface as a thin layer over the shared engine state. Each call is
 * traced first. The buffer size is then read from the audio device after a check that the engine
 * is initialised, while the other operations go through WithChannel, which looks up the channel
 * and runs the given lambda on it. The lambda's result becomes the result of the call, and an
 * unknown channel ends in -1 with a stored error. Outputs written here are set only on success.
 */
#include "voice_engine/main/source/VoEVideoSyncImpl.h"

#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEVideoSyncImpl::VoEVideoSyncImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEVideoSyncImpl::VoEVideoSyncImpl() - ctor");
}

VoEVideoSyncImpl::~VoEVideoSyncImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEVideoSyncImpl::~VoEVideoSyncImpl() - dtor");
}

// The -1 takes the place of a channel, as these traces belong to the whole engine instance.
int32_t VoEVideoSyncImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

int VoEVideoSyncImpl::GetPlayoutBufferSize(int& bufferMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetPlayoutBufferSize(bufferMs=?)");
  if (!voe::CheckInitialized(*_shared)) return -1;
  // PlayoutBuffer fills in a type as well as a size, so a variable is needed, but the type is not
  // used further. The size goes through a local, which leaves the caller's value alone if the read
  // fails.
  AudioDeviceModule::BufferType type = AudioDeviceModule::kFixedBufferSize;
  uint16_t sizeMs = 0;
  if (_shared->audio_device()->PlayoutBuffer(type, sizeMs) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelError,
                          "GetPlayoutBufferSize() failed to read buffer size");
    return -1;
  }
  bufferMs = sizeMs;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetPlayoutBufferSize() => bufferMs=%d",
             bufferMs);
  return 0;
}

int VoEVideoSyncImpl::SetMinimumPlayoutDelay(int channel, int delayMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetMinimumPlayoutDelay(channel=%d, delayMs=%d)", channel, delayMs);
  // The 0 to 1000 ms limit is not checked here; the channel's own result is passed on unchanged.
  return voe::WithChannel(*_shared, channel, "SetMinimumPlayoutDelay",
                          [&](voe::Channel& ch) { return ch.SetMinimumPlayoutDelay(delayMs); });
}

int VoEVideoSyncImpl::GetDelayEstimate(int channel, int& delayMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetDelayEstimate(channel=%d, delayMs=?)",
             channel);
  return voe::WithChannel(*_shared, channel, "GetDelayEstimate",
                          [&](voe::Channel& ch) { return ch.GetDelayEstimate(delayMs); });
}

int VoEVideoSyncImpl::SetInitTimestamp(int channel, unsigned int timestamp) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetInitTimestamp(channel=%d, timestamp=%lu)",
             channel, static_cast<unsigned long>(timestamp));
  return voe::WithChannel(*_shared, channel, "SetInitTimestamp",
                          [&](voe::Channel& ch) { return ch.SetInitTimestamp(timestamp); });
}

int VoEVideoSyncImpl::SetInitSequenceNumber(int channel, short sequenceNumber) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetInitSequenceNumber(channel=%d, sequenceNumber=%hd)", channel, sequenceNumber);
  // The number goes on as a signed short; a caller wanting 65535 passes -1.
  return voe::WithChannel(*_shared, channel, "SetInitSequenceNumber", [&](voe::Channel& ch) {
    return ch.SetInitSequenceNumber(sequenceNumber);
  });
}

int VoEVideoSyncImpl::GetPlayoutTimestamp(int channel, unsigned int& timestamp) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetPlayoutTimestamp(channel=%d, timestamp=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetPlayoutTimestamp", [&](voe::Channel& ch) {
    // The local keeps the caller's timestamp unchanged when the channel has none to give.
    uint32_t value = 0;
    if (ch.GetPlayoutTimeStamp(value) != 0) {
      _shared->SetLastError(kVeCannotRetrievePlayoutTimestamp, kLevelError,
                            "GetPlayoutTimestamp() failed to retrieve timestamp");
      return -1;
    }
    timestamp = value;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetPlayoutTimestamp() => timestamp=%u",
               timestamp);
    return 0;
  });
}

int VoEVideoSyncImpl::GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRtpRtcp(channel=%i)", channel);
  // The lambda cannot fail, so the only errors come from the lookup, and then the caller's pointer
  // is not written. The pointer handed out is borrowed and must not be used after the channel is
  // deleted.
  return voe::WithChannel(*_shared, channel, nullptr, [&](voe::Channel& ch) {
    rtpRtcpModule = ch.RtpRtcpModule();
    return 0;
  });
}

}  // namespace tessaromedia
