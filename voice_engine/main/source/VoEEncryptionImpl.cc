/*
 * Carries the encryption calls of the engine object to the channel they name. Each operation hands
 * voe::WithChannel the shared data, the channel number, its own name and a lambda; the lambda runs
 * on the channel found, and its result goes back to the caller. The protection state and the
 * checks of keys and lengths lie behind the channel's methods, so nothing is remembered here
 * between calls.
 */
#include "voice_engine/main/source/VoEEncryptionImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

// The pointer is set in the initialiser list because the trace in the body already reads it
// through TraceId.
VoEEncryptionImpl::VoEEncryptionImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEEncryptionImpl::VoEEncryptionImpl() - ctor");
}

// Tracing reads the instance id from the shared data, which therefore has to be alive until this
// destructor has run.
VoEEncryptionImpl::~VoEEncryptionImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(),
             "VoEEncryptionImpl::~VoEEncryptionImpl() - dtor");
}

// The -1 stands in the channel's place: these traces belong to the engine as a whole, and the
// channel number is in their text.
int32_t VoEEncryptionImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

int VoEEncryptionImpl::RegisterExternalEncryption(int channel, Encryption& encryption) {
  // The address is cut to 32 bits to match %x, so a 64-bit build traces only its lower half.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "RegisterExternalEncryption(channel=%d, encryption=0x%x)", channel,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(&encryption)));
  // The name is used when the lookup fails, as in "VrlSrtpShutdown() failed to locate channel
  // (error=8002)", so it should match the method.
  return voe::WithChannel(*_shared, channel, "RegisterExternalEncryption", [&](voe::Channel& ch) {
    return ch.RegisterExternalEncryption(encryption);
  });
}

int VoEEncryptionImpl::DeRegisterExternalEncryption(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterExternalEncryption(channel=%d)",
             channel);
  return voe::WithChannel(*_shared, channel, "DeRegisterExternalEncryption",
                          [&](voe::Channel& ch) { return ch.DeRegisterExternalEncryption(); });
}

// The SSRC parameter has no name because it is neither traced nor passed on.
int VoEEncryptionImpl::EnableSRTPSend(int channel, int cipherType, int cipherKeyLength,
                                      int authType, int authKeyLength, int authTagLength,
                                      int level, const char* key, unsigned int,
                                      bool useForRTCP) {
  // The key is traced as a question mark to keep the secret out of the log; keep it so when
  // changing the format.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "EnableSRTPSend(channel=%i, cipherType=%i, cipherKeyLength=%i, authType=%i, "
             "authKeyLength=%i, authTagLength=%i, level=%i, key=?, useForRTCP=%d)",
             channel, cipherType, cipherKeyLength, authType, authKeyLength, authTagLength, level,
             useForRTCP);
  return voe::WithChannel(*_shared, channel, "EnableSRTPSend", [&](voe::Channel& ch) {
    return ch.EnableSRTPSend(cipherType, cipherKeyLength, authType, authKeyLength, authTagLength,
                             level, key, useForRTCP);
  });
}

int VoEEncryptionImpl::DisableSRTPSend(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DisableSRTPSend(channel=%i)", channel);
  return voe::WithChannel(*_shared, channel, "DisableSRTPSend",
                          [&](voe::Channel& ch) { return ch.DisableSRTPSend(); });
}

int VoEEncryptionImpl::EnableSRTPReceive(int channel, int cipherType, int cipherKeyLength,
                                         int authType, int authKeyLength, int authTagLength,
                                         int level, const char* key, bool useForRTCP) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "EnableSRTPReceive(channel=%i, cipherType=%i, cipherKeyLength=%i, authType=%i, "
             "authKeyLength=%i, authTagLength=%i, level=%i, key=?, useForRTCP=%d)",
             channel, cipherType, cipherKeyLength, authType, authKeyLength, authTagLength, level,
             useForRTCP);
  // Capturing by reference is enough, as the lambda has run by the time its result is returned.
  return voe::WithChannel(*_shared, channel, "EnableSRTPReceive", [&](voe::Channel& ch) {
    return ch.EnableSRTPReceive(cipherType, cipherKeyLength, authType, authKeyLength,
                                authTagLength, level, key, useForRTCP);
  });
}

int VoEEncryptionImpl::DisableSRTPReceive(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DisableSRTPReceive(channel=%i)", channel);
  return voe::WithChannel(*_shared, channel, "DisableSRTPReceive",
                          [&](voe::Channel& ch) { return ch.DisableSRTPReceive(); });
}

// The library's use is process-wide, but the call still goes through a channel and fails if that
// channel is unknown.
int VoEEncryptionImpl::VrlSrtpInit(int channel) {
  return voe::WithChannel(*_shared, channel, "VrlSrtpInit",
                          [&](voe::Channel& ch) { return ch.VrlSrtpInit(); });
}

int VoEEncryptionImpl::VrlSrtpShutdown(int channel) {
  return voe::WithChannel(*_shared, channel, "VrlSrtpShutdown",
                          [&](voe::Channel& ch) { return ch.VrlSrtpShutdown(); });
}

}  // namespace tessaromedia
