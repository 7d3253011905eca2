/*
 * Routes external audio processors to the object that runs them, chosen by the type number: the
 * channel for types 0 and 2, the output mixer for 1 and the transmit mixer for 3. Registration and
 * deregistration first check that the engine is initialized, then switch on the type, so both must
 * keep the same cases. The external recording and playout operations skip that check and just
 * store a refusal. State and the last error live in the shared data, which this part points to and
 * does not delete.
 */
#include "voice_engine/main/source/VoEExternalMediaImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEExternalMediaImpl::VoEExternalMediaImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoEExternalMediaImpl() - ctor");
}

VoEExternalMediaImpl::~VoEExternalMediaImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "~VoEExternalMediaImpl() - dtor");
}

// Channel -1 stands for the engine as a whole and is packed as 99, so instance 3 traces under 3 *
// 65536 + 99 = 196707.
int32_t VoEExternalMediaImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

int VoEExternalMediaImpl::RegisterExternalMediaProcessing(int channel, int type,
                                                          ExternalMediaProcess& processObject) {
  // The processor's address is cut to an unsigned to suit %x, so on a 64-bit platform the trace
  // shows its lower half.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "RegisterExternalMediaProcessing(channel=%d, type=%d, processObject=0x%x)", channel,
             type, static_cast<unsigned>(reinterpret_cast<uintptr_t>(&processObject)));
  // Runs before the type is looked at, so a bad type before Init stores 8026, while after Init it
  // returns -1 without a code.
  if (!voe::CheckInitialized(*_shared)) return -1;
  switch (type) {
    case kPlaybackPerChannel:
    case kRecordingPerChannel:
      // The lambda runs on the channel found by number; for an unknown one it is skipped and the
      // call fails with 8002. It captures by reference, which suits a call made before this method
      // returns.
      return voe::WithChannel(*_shared, channel, "RegisterExternalMediaProcessing",
                              [&](voe::Channel& ch) {
                                // The cast is sound because just types 0 and 2 reach this case.
                                return ch.RegisterExternalMediaProcessing(
                                    static_cast<ProcessingTypes>(type), processObject);
                              });
    case kPlaybackAllChannelsMixed:
      // The channel number is not passed on, so -1 or a number that does not exist works as well
      // here.
      return _shared->output_mixer()->RegisterExternalMediaProcessing(processObject);
    case kRecordingAllChannelsMixed:
      return _shared->transmit_mixer()->RegisterExternalMediaProcessing(processObject);
    default:
      return -1;
  }
}

// Needs the type used at registration, since it alone selects which processor is dropped. The
// trace gives the channel but not the type.
int VoEExternalMediaImpl::DeRegisterExternalMediaProcessing(int channel, int type) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "DeRegisterExternalMediaProcessing(channel=%d)", channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  switch (type) {
    case kPlaybackPerChannel:
    case kRecordingPerChannel:
      return voe::WithChannel(*_shared, channel, "DeRegisterExternalMediaProcessing",
                              [&](voe::Channel& ch) {
                                return ch.DeRegisterExternalMediaProcessing(
                                    static_cast<ProcessingTypes>(type));
                              });
    case kPlaybackAllChannelsMixed:
      // No processor is named, since the mixer holds one at a time for this type.
      return _shared->output_mixer()->DeRegisterExternalMediaProcessing();
    case kRecordingAllChannelsMixed:
      return _shared->transmit_mixer()->DeRegisterExternalMediaProcessing();
    default:
      return -1;
  }
}

// Refuses whatever `enable` says, so even switching external recording off returns -1.
int VoEExternalMediaImpl::SetExternalRecordingStatus(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetExternalRecordingStatus(enable=%d)",
             enable);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                        "SetExternalRecordingStatus() external recording is not supported");
  return -1;
}

int VoEExternalMediaImpl::SetExternalPlayoutStatus(bool enable) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetExternalPlayoutStatus(enable=%d)",
             enable);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                        "SetExternalPlayoutStatus() external playout is not supported");
  return -1;
}

int VoEExternalMediaImpl::ExternalRecordingInsertData(const int16_t speechData10ms[],
                                                      int lengthSamples, int samplingFreqHz,
                                                      int current_delay_ms) {
  // Traced at the stream level, unlike the two status setters. The length is printed unsigned, so
  // -1 would show as 4294967295.
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "ExternalRecordingInsertData(speechData10ms=0x%x, lengthSamples=%u, "
             "samplingFreqHz=%d, current_delay_ms=%d)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(speechData10ms)),
             static_cast<unsigned>(lengthSamples), samplingFreqHz, current_delay_ms);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                        "ExternalRecordingInsertData() external recording is not supported");
  return -1;
}

// The last parameter has no name because it is not written: a caller's length of -5 is still -5
// afterwards.
int VoEExternalMediaImpl::ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz,
                                                 int current_delay_ms, int&) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "ExternalPlayoutGetData(speechData10ms=0x%x, samplingFreqHz=%d,  "
             "current_delay_ms=%d)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(speechData10ms)), samplingFreqHz,
             current_delay_ms);
  _shared->SetLastError(kVeFuncNotSupported, kLevelError,
                        "ExternalPlayoutGetData() external playout is not supported");
  return -1;
}

}  // namespace tessaromedia
