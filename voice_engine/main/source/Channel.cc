/*
 * Ties one voice call leg together: a coding module, an RTP/RTCP module, a UDP transport and a
 * far-end audio processor, with the channel itself registered as the callback target between them.
 * A channel is constructed, given the engine's shared objects by SetEngineInformation, and then
 * set up by Init; only then are the start, stop and address methods usable. The flags for sending,
 * receiving and playing make repeated starts and stops harmless no-ops. Failures are mostly stored
 * in the engine's statistics object as a last error, with -1 as the return value. The destructor
 * takes everything down in the reverse spirit: traffic first, callbacks next, modules last.
 */
#include "voice_engine/main/source/Channel.h"

#include <strings.h>

#include <atomic>
#include <cstring>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/FileRecorder.h"
#include "module/utility/source/ProcessThread.h"
#include "module/utility/source/RtpDump.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/FileObjects.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

namespace {

constexpr uint32_t kSocketReceiveBuffers = 8;
constexpr uint32_t kFarEndSampleRateHz = 8000;

// Shared by all channels of the process; 0 means that no seed was set, and the RTP module's
// configuration then keeps its own default.
std::atomic<uint64_t> rtpRandomSeed{0};

bool NameIs(const CodecInst& codec, const char* name) {
  return strcasecmp(codec.plname, name) == 0;
}

}  // namespace

// Hands out a bare pointer that the caller must delete. The result is 0 in every case, and the new
// channel still needs SetEngineInformation and Init, in that order, before use.
int32_t Channel::CreateChannel(Channel*& channel, int32_t channelId, uint32_t instanceId) {
  Trace::Add(kLevelMemory, kModuleVoice, tessaromedia::VoEId(instanceId, channelId),
             "Channel::CreateChannel(channelId=%d, instanceId=%d)", channelId, instanceId);
  channel = new Channel(channelId, instanceId);
  return 0;
}

// The three file ids are the channel's module id plus 1024, 1025 and 1026, so player and recorder
// callbacks can be told apart from each other and from the channel's own modules. The engine's
// shared objects are not known yet, so nothing here may report through the statistics object.
Channel::Channel(int32_t channelId, uint32_t instanceId)
    : _fileCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _callbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _sendCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _instanceId(instanceId),
      _channelId(channelId),
      _audioCodingModule(AudioCodingModule::Create(VoEModuleId(instanceId, channelId))),
      _socketTransport(UdpTransport::Create(VoEModuleId(instanceId, channelId), _socketThreadCount)),
      _rtpDumpIn(RtpDump::CreateRtpDump()),
      _rtpDumpOut(RtpDump::CreateRtpDump()),
      _inputFilePlayerId(VoEModuleId(instanceId, channelId) + 1024),
      _outputFilePlayerId(VoEModuleId(instanceId, channelId) + 1025),
      _outputFileRecorderId(VoEModuleId(instanceId, channelId) + 1026),
      _inbandDtmfQueue(VoEModuleId(instanceId, channelId)),
      _inbandDtmfGenerator(VoEModuleId(instanceId, channelId)),
      _trafficCritSect(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "Channel::Channel() - ctor");
  _inbandDtmfQueue.ResetDtmf();
  _inbandDtmfGenerator.ResetGenerator();
  _outputAudioLevel.Clear();

  // The RTP module gets this channel as the receiver of its data, messages and feedback and as its
  // way out to the network, so the channel must outlive the module's use of these pointers.
  RtpRtcp::Configuration configuration;
  configuration.id = VoEModuleId(instanceId, channelId);
  configuration.audio = true;
  configuration.incomingData = this;
  configuration.incomingMessages = this;
  configuration.outgoingTransport = this;
  configuration.rtcpFeedback = this;
  configuration.audioMessages = this;
  // Adding the module id gives channels with different ids different seeds while a run stays
  // repeatable: with seed 100, ids 7 and 8 get 107 and 108.
  if (const uint64_t seed = rtpRandomSeed; seed != 0) {
    configuration.randomSeed = seed + static_cast<uint64_t>(configuration.id);
  }
  _rtpRtcpModule.reset(RtpRtcp::CreateRtpRtcp(configuration));

  // A null result cannot be returned from a constructor, so it is left for Init to detect and
  // report.
  _rxAudioProcessingModulePtr = AudioProcessing::Create(VoEModuleId(instanceId, channelId));
}

// The order matters: sending and receiving stop first, then the socket callback is removed, then
// playout ends, and only after that are the file objects, callbacks and modules taken away.
// Failures along the way are traced and the teardown goes on, since a destructor has no caller to
// report to.
Channel::~Channel() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "Channel::~Channel() - dtor");
  if (_outputExternalMedia) DeRegisterExternalMediaProcessing(kPlaybackPerChannel);
  if (_inputExternalMedia) DeRegisterExternalMediaProcessing(kRecordingPerChannel);
  StopSend();
  StopReceiving();
  // Waits for a delivery in progress; no datagram reaches the channel afterwards.
  if (_socketTransport->InitializeReceiveSockets(nullptr, 0) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "~Channel() failed to de-register receive callback");
  }
  StopPlayout();
  {
    // The file lock is held while the players and the recorder go, the same lock under which
    // AttachFilePlayoutToMixer drops its player.
    CriticalSectionScoped lock(*_fileCritSect);
    DiscardFilePlayer(_inputFilePlayerPtr, true);
    DiscardFilePlayer(_outputFilePlayerPtr, true);
    DiscardFileRecorder(_outputFileRecorderPtr, true);
  }
  if (_audioCodingModule->RegisterTransportCallback(nullptr) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "~Channel() failed to de-register transport callback (Audio coding module)");
  }
  if (_audioCodingModule->RegisterVADCallback(nullptr) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "~Channel() failed to de-register VAD callback (Audio coding module)");
  }
  _audioCodingModule->RegisterPacketRequestCallback(nullptr);
  // The pointer is still null if SetEngineInformation was never called, and then nothing was
  // registered with the thread. The coding module's result is not looked at, because that module
  // is on the thread only while NACK is on.
  if (_moduleProcessThreadPtr != nullptr) {
    if (_moduleProcessThreadPtr->DeRegisterModule(_socketTransport) == -1) {
      Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
                 "~Channel() failed to deregister socket module");
    }
    if (_moduleProcessThreadPtr->DeRegisterModule(_rtpRtcpModule.get()) == -1) {
      Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
                 "~Channel() failed to deregister RTP/RTCP module");
    }
    _moduleProcessThreadPtr->DeRegisterModule(_audioCodingModule);
  }
  // Both modules are destroyed only after they have left the process thread, which would otherwise
  // go on calling into freed objects.
  UdpTransport::Destroy(_socketTransport);
  AudioCodingModule::Destroy(_audioCodingModule);
  delete _rxAudioProcessingModulePtr;
  _rxAudioProcessingModulePtr = nullptr;
  RtpDump::DestroyRtpDump(_rtpDumpIn);
  RtpDump::DestroyRtpDump(_rtpDumpOut);
}

// The seed is read once, in the constructor, so it affects only channels created after this call;
// passing 0 switches it off again.
void Channel::SetRtpRandomSeedForTest(uint64_t seed) { rtpRandomSeed = seed; }

int32_t Channel::TraceId() const { return tessaromedia::VoEId(_instanceId, _channelId); }

// Stores plain addresses without taking ownership, so each of these objects must outlive the
// channel. Most other methods use the statistics pointer without a null check, which is why this
// call has to come before Init.
int32_t Channel::SetEngineInformation(Statistics& engineStatistics, OutputMixer& outputMixer,
                                      TransmitMixer& transmitMixer,
                                      ProcessThread& moduleProcessThread,
                                      AudioDeviceModule& audioDeviceModule,
                                      VoiceEngineObserver* voiceEngineObserver,
                                      CriticalSectionWrapper* callbackCritSect) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetEngineInformation()");
  _engineStatisticsPtr = &engineStatistics;
  _outputMixerPtr = &outputMixer;
  _transmitMixerPtr = &transmitMixer;
  _moduleProcessThreadPtr = &moduleProcessThread;
  _audioDeviceModulePtr = &audioDeviceModule;
  _voiceEngineObserverPtr = voiceEngineObserver;
  _engineCallbackCritSectPtr = callbackCritSect;
  return 0;
}

// Registers the modules with the process thread, initializes both directions of the coding module,
// switches RTCP on, connects the callbacks, and then fills the codec tables. A failure in one of
// these first steps returns -1 at once and leaves the earlier steps in place; the destructor
// undoes the registrations.
int32_t Channel::Init() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::Init()");
  if (_engineStatisticsPtr == nullptr || _moduleProcessThreadPtr == nullptr) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "Channel::Init() must call SetEngineInformation() first");
    return -1;
  }
  // The coding module's periodic work is its retransmission store, which runs only while NACK
  // is on (SetNACKStatus registers it then): registered idle, it would wake the thread every
  // millisecond for nothing.
  if (_moduleProcessThreadPtr->RegisterModule(_rtpRtcpModule.get()) == -1 ||
      _moduleProcessThreadPtr->RegisterModule(_socketTransport) == -1) {
    _engineStatisticsPtr->SetLastError(kVeCannotRegisterModule, kLevelError,
                                       "Channel::Init() modules not registered");
    return -1;
  }
  if (_audioCodingModule->InitializeReceiver() == -1 ||
      _audioCodingModule->InitializeSender() == -1) {
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError, kLevelError,
                                       "Channel::Init() unable to initialize the ACM - 1");
    return -1;
  }
  // RTCP starts in compound mode. SetNACKStatus depends on this, as it refuses to enable NACK
  // while RTCP is off.
  if (_rtpRtcpModule->SetTelephoneEventStatus(false, true, true) == -1 ||
      _rtpRtcpModule->SetRTCPStatus(kRtcpCompound) == -1) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "Channel::Init() RTP/RTCP module not initialized");
    return -1;
  }
  // From here on the coding module delivers its encoded packets and voice activity decisions to
  // this channel; the destructor replaces both callbacks with null before the module is destroyed.
  if (_audioCodingModule->RegisterTransportCallback(this) == -1 ||
      _audioCodingModule->RegisterVADCallback(this) == -1) {
    _engineStatisticsPtr->SetLastError(kVeCannotRegisterModule, kLevelError,
                                       "Channel::Init() callbacks not registered");
    return -1;
  }

  // Walks the coding module's built-in codec list. A codec that cannot be registered is only
  // traced and the loop goes on, so one bad entry costs that codec and not the whole channel.
  const int nSupportedCodecs = AudioCodingModule::NumberOfCodecs();
  for (int idx = 0; idx < nSupportedCodecs; ++idx) {
    CodecInst codec;
    if (AudioCodingModule::Codec(static_cast<uint8_t>(idx), codec) == -1 ||
        _rtpRtcpModule->RegisterReceivePayload(codec) == -1) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "Channel::Init() unable to register %s (%d/%d/%d/%d) to RTP/RTCP receiver",
                 codec.plname, codec.pltype, codec.plfreq, codec.channels, codec.rate);
    } else {
      Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
                 "Channel::Init() %s (%d/%d/%d/%d) has been added to the RTP/RTCP receiver",
                 codec.plname, codec.pltype, codec.plfreq, codec.channels, codec.rate);
    }
    // Mono PCMU becomes the send codec to begin with, so a channel has one even if nobody calls
    // SetSendCodec afterwards. Its result is dropped because Init does not depend on it.
    if (NameIs(codec, "PCMU") && codec.channels == 1) {
      (void)SetSendCodec(codec);
    }
    // Telephone events are registered as a send payload with the RTP module only, and not as a
    // send codec of the coding module, which merely has to recognize them on the receiving side.
    if (NameIs(codec, "telephone-event")) {
      if (_rtpRtcpModule->RegisterSendPayload(codec) == -1 ||
          _audioCodingModule->RegisterReceiveCodec(codec) == -1) {
        Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                   "Channel::Init() failed to register outband 'telephone-event' (%d/%d) "
                   "correctly",
                   codec.pltype, codec.plfreq);
      }
    }
    // Comfort noise, in contrast, is registered with the coding module in both directions and with
    // the RTP module for sending; its receive payload was already registered at the top of the
    // loop.
    if (NameIs(codec, "CN")) {
      if (_audioCodingModule->RegisterSendCodec(codec) == -1 ||
          _audioCodingModule->RegisterReceiveCodec(codec) == -1 ||
          _rtpRtcpModule->RegisterSendPayload(codec) == -1) {
        Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                   "Channel::Init() failed to register CN (%d/%d) correctly - 1", codec.pltype,
                   codec.plfreq);
      }
    }
  }

  {
    // The channel's own UDP transport is the default way out. The pointer is set under the
    // callback lock, the same lock that guards changes of the sending flag.
    CriticalSectionScoped lock(*_callbackCritSect);
    _transportPtr = _socketTransport;
  }

  // This is where a failed creation in the constructor surfaces; the check must come before
  // ConfigureFarEndProcessing, which dereferences the pointer unconditionally.
  if (_rxAudioProcessingModulePtr == nullptr) {
    _engineStatisticsPtr->SetLastError(
        kVeNoMemory, kLevelCritical,
        "Channel::Init() failed to create the far-end AudioProcessing module");
    return -1;
  }
  ConfigureFarEndProcessing();
  return 0;
}

// Sets the processor to 8 kHz mono with high-pass filter, noise suppression and gain control all
// off. The suppression level and gain mode are chosen anyway, so they are already in place if
// either is enabled later. Each failure is recorded as a warning and the next setting is still
// tried; Init succeeds regardless.
void Channel::ConfigureFarEndProcessing() {
  AudioProcessing& apm = *_rxAudioProcessingModulePtr;
  if (apm.set_sample_rate_hz(kFarEndSampleRateHz) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeApmError, kLevelWarning,
        "Channel::Init() failed to set the sample rate to 8K for far-end AP module");
  }
  if (apm.set_num_channels(1, 1) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSoundcardError, kLevelWarning,
                                       "Init() failed to set channels for the primary audio stream");
  }
  if (apm.high_pass_filter()->Enable(false) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeApmError, kLevelWarning,
        "Channel::Init() failed to set the high-pass filter for far-end AP module");
  }
  if (apm.noise_suppression()->set_level(NoiseSuppression::kModerate) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeApmError, kLevelWarning,
        "Init() failed to set noise reduction level for far-end AP module");
  }
  if (apm.noise_suppression()->Enable(false) != 0) {
    _engineStatisticsPtr->SetLastError(
        kVeApmError, kLevelWarning,
        "Init() failed to set noise reduction state for far-end AP module");
  }
  if (apm.gain_control()->set_mode(GainControl::kAdaptiveDigital) != 0) {
    _engineStatisticsPtr->SetLastError(kVeApmError, kLevelWarning,
                                       "Init() failed to set AGC mode for far-end AP module");
  }
  if (apm.gain_control()->Enable(false) != 0) {
    _engineStatisticsPtr->SetLastError(kVeApmError, kLevelWarning,
                                       "Init() failed to set AGC state for far-end AP module");
  }
}

// Registers the codec with the coding module first and with the RTP module second, so that the
// encoder and the payload type on outgoing packets agree, and then passes on the packet size. Any
// failing step ends the call with -1, and the steps before it are not rolled back.
int32_t Channel::SetSendCodec(const CodecInst& codec) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetSendCodec()");
  if (_audioCodingModule->RegisterSendCodec(codec) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "SetSendCodec() failed to register codec to ACM");
    return -1;
  }
  // The payload number may still be bound to another send codec. On a refusal the old binding is
  // removed and the registration tried once more; only a second refusal is an error.
  if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
    _rtpRtcpModule->DeRegisterSendPayload(static_cast<int8_t>(codec.pltype));
    if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(),
                 "SetSendCodec() failed to register codec to RTP/RTCP module");
      return -1;
    }
  }
  // Done only once the RTP module has accepted the number, since until then it may still belong to
  // the telephone events.
  SendPayloadTypeTaken(codec.pltype);
  if (_rtpRtcpModule->SetAudioPacketSize(static_cast<uint16_t>(codec.pacsize)) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "SetSendCodec() failed to set audio packet size");
    return -1;
  }
  return 0;
}

// Resets the stored event number to -1 only if it equals the given one, in a single atomic step.
// With events on 106, a codec taking 106 leaves -1, while a codec taking 0 leaves 106 alone. On a
// mismatch the exchange writes the stored value into payloadType, which is a by-value copy and so
// does not reach the caller.
void Channel::SendPayloadTypeTaken(int payloadType) {
  // The RTP module took the number from the events, should they have had it.
  _sendTelephoneEventPayloadType.compare_exchange_strong(payloadType, -1);
}

int32_t Channel::GetSendCodec(CodecInst& codec) { return _audioCodingModule->SendCodec(codec); }

int32_t Channel::GetRecCodec(CodecInst& codec) { return _audioCodingModule->ReceiveCodec(codec); }

// Repeats the receive registration that Init does, without touching send codecs. StopReceiving
// uses it to put the standard payload types back. The result is 0 even when some codecs were
// refused; those are visible only in the trace.
int32_t Channel::RegisterReceiveCodecsToRTPModule() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::RegisterReceiveCodecsToRTPModule()");
  const int nSupportedCodecs = AudioCodingModule::NumberOfCodecs();
  for (int idx = 0; idx < nSupportedCodecs; ++idx) {
    CodecInst codec;
    if (AudioCodingModule::Codec(static_cast<uint8_t>(idx), codec) == -1 ||
        _rtpRtcpModule->RegisterReceivePayload(codec) == -1) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "Channel::RegisterReceiveCodecsToRTPModule() unable to register %s "
                 "(%d/%d/%d/%d) to RTP/RTCP receiver",
                 codec.plname, codec.pltype, codec.plfreq, codec.channels, codec.rate);
    } else {
      Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
                 "Channel::RegisterReceiveCodecsToRTPModule() %s (%d/%d/%d/%d) has been added "
                 "to the RTP/RTCP receiver",
                 codec.plname, codec.pltype, codec.plfreq, codec.channels, codec.rate);
    }
  }
  return 0;
}

// A second call while receiving returns 0 early and so leaves the count of discarded packets
// untouched; a real start sets it to zero. With an external transport there are no sockets to
// start and only the flag changes.
int32_t Channel::StartReceiving() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StartReceiving()");
  if (_receiving) return 0;
  if (!_externalTransport) {
    // SetLocalReceiver must have bound the sockets before; this method does not choose a port by
    // itself.
    if (!_socketTransport->ReceiveSocketsInitialized()) {
      _engineStatisticsPtr->SetLastError(kVeSocketsNotInitialized, kLevelError,
                                         "StartReceive() must set local receiver first");
      return -1;
    }
    if (_socketTransport->StartReceiving(kSocketReceiveBuffers) != 0) {
      _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelError,
                                         "StartReceiving() failed to start receiving");
      return -1;
    }
  }
  _receiving = true;
  _numberOfDiscardedPackets = 0;
  return 0;
}

// Returns 0 at once if nothing is being received. If the sockets refuse to stop, the flag stays
// set, so that the channel still counts as receiving and a later call tries again.
int32_t Channel::StopReceiving() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopReceiving()");
  if (!_receiving) return 0;
  if (!_externalTransport && _socketTransport->ReceiveSocketsInitialized()) {
    if (_socketTransport->StopReceiving() != 0) {
      _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelError,
                                         "StopReceiving() failed to stop receiving.");
      return -1;
    }
  }
  // Reads the current detection setting and writes it back, so the caller's choice survives the
  // stop. A failure here is just a warning and does not keep the channel receiving.
  const bool detection = _rtpRtcpModule->TelephoneEvent();
  if (_rtpRtcpModule->SetTelephoneEventStatus(detection, true, true) != 0) {
    _engineStatisticsPtr->SetLastError(kVeInvalidOperation, kLevelWarning,
                                       "StopReceiving() failed to restore telephone-event status.");
  }
  RegisterReceiveCodecsToRTPModule();
  _receiving = false;
  return 0;
}

// Joins the mixer before the playing flag is set, so a refused channel stays marked as not
// playing. If only the file part fails, the result is -1 although the channel itself is in the
// mixer and marked as playing.
int32_t Channel::StartPlayout() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StartPlayout()");
  if (_playing) return 0;
  if (_outputMixerPtr->SetMixabilityStatus(*this, true) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioConfMixModuleError, kLevelError,
                                       "StartPlayout() failed to add participant to mixer");
    return -1;
  }
  _playing = true;
  return AttachFilePlayoutToMixer() != 0 ? -1 : 0;
}

// Has work only when the channel is playing and a file is playing out; otherwise it returns 0. If
// the mixer refuses the file, the file flag is cleared and the player discarded under the file
// lock, so the next StartPlayout does not try the same file again.
int32_t Channel::AttachFilePlayoutToMixer() {
  if (!_playing || !_outputFilePlaying) return 0;
  if (_outputMixerPtr->SetAnonymousMixabilityStatus(*this, true) == 0) return 0;
  CriticalSectionScoped lock(*_fileCritSect);
  _outputFilePlaying = false;
  _engineStatisticsPtr->SetLastError(
      kVeAudioConfMixModuleError, kLevelError,
      "StartPlayingFile() failed to add participant as file to mixer");
  DiscardFilePlayer(_outputFilePlayerPtr, true);
  return -1;
}

// If the mixer will not release the channel, the playing flag stays set and the call can be
// repeated.
int32_t Channel::StopPlayout() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopPlayout()");
  if (!_playing) return 0;
  if (_outputMixerPtr->SetMixabilityStatus(*this, false) != 0) {
    _engineStatisticsPtr->SetLastError(kVeAudioConfMixModuleError, kLevelError,
                                       "StopPlayout() failed to remove participant from mixer");
    return -1;
  }
  _playing = false;
  // Without this the level getters would go on showing the last value heard, since no more frames
  // arrive to bring it down.
  _outputAudioLevel.Clear();
  return 0;
}

// Checks and sets the flag in one locked step, so of two simultaneous calls only one starts the
// RTP module. The lock is not held during the module call; if that fails, the lock is taken again
// to reset the flag.
int32_t Channel::StartSend() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StartSend()");
  {
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_sending) return 0;
    _sending = true;
  }
  if (_rtpRtcpModule->SetSendingStatus(true) != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelError,
                                       "StartSend() RTP/RTCP failed to start sending");
    CriticalSectionScoped lock(*_callbackCritSect);
    _sending = false;
    return -1;
  }
  return 0;
}

// The send lock is held for the whole call and the callback lock only around the flag. Code that
// needs both must take them in this same order, or two threads could block each other.
int32_t Channel::StopSend() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::StopSend()");
  CriticalSectionScoped sendLock(*_sendCritSect);
  {
    CriticalSectionScoped lock(*_callbackCritSect);
    if (!_sending) return 0;
    _sending = false;
  }
  // The counters are reset only if the module did stop, as the second call is skipped when the
  // first fails. Either failure is a warning: the flag is already cleared and the result is still
  // 0.
  if (_rtpRtcpModule->SetSendingStatus(false) != 0 ||
      _rtpRtcpModule->ResetSendDataCountersRTP() != 0) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelWarning,
                                       "StopSend() RTP/RTCP failed to stop sending");
  }
  return 0;
}

// Binds the local sockets and names this channel as the receiver of their datagrams. It is allowed
// only while the channel neither sends nor receives and uses its own transport. Packets start to
// flow later, with StartReceiving.
int32_t Channel::SetLocalReceiver(uint16_t rtpPort, uint16_t rtcpPort, const char* ipAddr,
                                  const char* multicastIpAddr) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetLocalReceiver()");
  if (_externalTransport) {
    _engineStatisticsPtr->SetLastError(kVeExternalTransportEnabled, kLevelError,
                                       "SetLocalReceiver() conflict with external transport");
    return -1;
  }
  if (_sending) {
    _engineStatisticsPtr->SetLastError(kVeAlreadySending, kLevelError,
                                       "SetLocalReceiver() already sending");
    return -1;
  }
  if (_receiving) {
    _engineStatisticsPtr->SetLastError(kVeAlreadyListening, kLevelError,
                                       "SetLocalReceiver() already receiving");
    return -1;
  }
  if (_socketTransport->InitializeReceiveSockets(this, rtpPort, ipAddr, multicastIpAddr,
                                                 rtcpPort) == 0) {
    return 0;
  }
  // Translates the transport's error into the engine's own codes. An invalid socket and an unknown
  // error share one code and differ only in the message text.
  switch (_socketTransport->LastError()) {
    case UdpTransport::kFailedToBindPort:
      _engineStatisticsPtr->SetLastError(kVeBindingSocketToLocalAddressFailed, kLevelError,
                                         "SetLocalReceiver() binding failed");
      break;
    case UdpTransport::kIpAddressInvalid:
      _engineStatisticsPtr->SetLastError(kVeInvalidIpAddress, kLevelError,
                                         "SetLocalReceiver() invalid IP address");
      break;
    case UdpTransport::kSocketInvalid:
      _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                         "SetLocalReceiver() invalid socket");
      break;
    case UdpTransport::kPortInvalid:
      _engineStatisticsPtr->SetLastError(kVeInvalidPortNumber, kLevelError,
                                         "SetLocalReceiver() invalid port");
      break;
    default:
      _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                         "SetLocalReceiver() undefined socket error");
      break;
  }
  return -1;
}

// Fills local variables first, so the caller's arguments are left unchanged on each error path.
// The multicast address is fetched because the transport call has a place for it, and is then
// dropped.
int32_t Channel::GetLocalReceiver(uint16_t& port, uint16_t& RTCPport, char ipAddr[64]) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetLocalReceiver()");
  if (_externalTransport) {
    _engineStatisticsPtr->SetLastError(kVeExternalTransportEnabled, kLevelError,
                                       "GetLocalReceiver() conflict with external transport");
    return -1;
  }
  char ipAddrTmp[64] = {};
  char multicastIpAddr[64] = {};
  uint16_t rtpPort = 0;
  uint16_t rtcpPort = 0;
  if (_socketTransport->ReceiveSocketInformation(ipAddrTmp, rtpPort, rtcpPort, multicastIpAddr) !=
      0) {
    _engineStatisticsPtr->SetLastError(kVeSocketInfoError, kLevelError,
                                       "GetLocalReceiver() unable to retrieve socket information");
    return -1;
  }
  port = rtpPort;
  RTCPport = rtcpPort;
  // A null ipAddr means that only the ports are wanted. Otherwise the caller's buffer must hold 64
  // bytes: the array parameter is really a pointer, which is why the size is taken from the local
  // array. The last byte is forced to zero so the text always ends.
  if (ipAddr != nullptr) {
    std::memcpy(ipAddr, ipAddrTmp, sizeof(ipAddrTmp));
    ipAddr[63] = '\0';
  }
  return 0;
}

// Sets the remote address first and then, on request, a separate local source port. If the second
// part fails, the result is -1 but the remote address set in the first part is not taken back.
int32_t Channel::SetSendDestination(uint16_t rtpPort, const char* ipAddr, int32_t sourcePort,
                                    uint16_t rtcpPort) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetSendDestination()");
  if (_externalTransport) {
    _engineStatisticsPtr->SetLastError(kVeExternalTransportEnabled, kLevelError,
                                       "SetSendDestination() conflict with external transport");
    return -1;
  }
  if (_socketTransport->InitializeSendSockets(ipAddr, rtpPort, rtcpPort) != 0) {
    switch (_socketTransport->LastError()) {
      case UdpTransport::kIpAddressInvalid:
        _engineStatisticsPtr->SetLastError(kVeInvalidIpAddress, kLevelError,
                                           "SetSendDestination() invalid IP address 1");
        break;
      case UdpTransport::kSocketInvalid:
        _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                           "SetSendDestination() invalid socket 1");
        break;
      case UdpTransport::kMulticastAddressInvalid:
        _engineStatisticsPtr->SetLastError(kVeInvalidMulticastAddress, kLevelError,
                                           "SetSendDestination() invalid multicast address");
        break;
      case UdpTransport::kQosError:
        _engineStatisticsPtr->SetLastError(kVeTosError, kLevelError,
                                           "SetSendDestination() failed to set QoS");
        break;
      default:
        _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                           "SetSendDestination() undefined socket error 1");
        break;
    }
    return -1;
  }
  // -1 means no particular source port. The parameter is wider than 16 bits so that this value
  // cannot be mistaken for a real port.
  if (sourcePort == -1) return 0;

  uint16_t receivePort = 0;
  uint16_t receiveRtcpPort = 0;
  if (_socketTransport->ReceiveSocketInformation(nullptr, receivePort, receiveRtcpPort,
                                                 nullptr) != 0) {
    _engineStatisticsPtr->SetLastError(kVeSocketInfoError, kLevelError,
                                       "SetSendDestination() failed to retrieve socket information");
    return -1;
  }
  const uint16_t sourcePortUW16 = static_cast<uint16_t>(sourcePort);
  // The receive socket already sits on this port, so packets can leave from it and a second socket
  // is not needed.
  if (sourcePortUW16 == receivePort) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "SetSendDestination() sourcePort equals the local receive port => no extra "
               "socket is created");
    return 0;
  }
  // RTCP gets the port after the RTP one: source port 5004 uses 5004 for RTP and 5005 for RTCP.
  if (_socketTransport->InitializeSourcePorts(sourcePortUW16,
                                              static_cast<uint16_t>(sourcePortUW16 + 1)) == 0) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "SetSendDestination() extra local socket is created to facilitate unique source "
               "port");
    return 0;
  }
  switch (_socketTransport->LastError()) {
    case UdpTransport::kSocketInvalid:
      _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                         "SetSendDestination() invalid socket 2");
      break;
    case UdpTransport::kIpAddressInvalid:
      _engineStatisticsPtr->SetLastError(kVeInvalidIpAddress, kLevelError,
                                         "SetSendDestination() invalid IP address 2");
      break;
    default:
      _engineStatisticsPtr->SetLastError(kVeSocketError, kLevelError,
                                         "SetSendDestination() undefined socket error 2");
      break;
  }
  return -1;
}

int32_t Channel::GetSendDestination(uint16_t& port, char ipAddr[64], uint16_t& sourcePort,
                                    uint16_t& RTCPport) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetSendDestination()");
  if (_externalTransport) {
    _engineStatisticsPtr->SetLastError(kVeExternalTransportEnabled, kLevelError,
                                       "GetSendDestination() conflict with external transport");
    return -1;
  }
  // Both transport results are ignored, so the variables start out empty and zero: that is what
  // the caller gets for whatever the transport does not fill in, and the call still returns 0.
  char ipAddrTmp[64] = {};
  uint16_t rtpPort = 0;
  uint16_t rtcpPort = 0;
  uint16_t rtpSourcePort = 0;
  uint16_t rtcpSourcePort = 0;
  (void)_socketTransport->SendSocketInformation(ipAddrTmp, rtpPort, rtcpPort);
  (void)_socketTransport->SourcePorts(rtpSourcePort, rtcpSourcePort);
  port = rtpPort;
  RTCPport = rtcpPort;
  sourcePort = rtpSourcePort;
  if (ipAddr != nullptr) {
    std::memcpy(ipAddr, ipAddrTmp, sizeof(ipAddrTmp));
    ipAddr[63] = '\0';
  }
  return 0;
}

bool Channel::SendSocketsInitialized() const { return _socketTransport->SendSocketsInitialized(); }

// Switches retransmission requests on or off in the RTP module, the packet store and the coding
// module together, so the three stay in step. Enabling checks its conditions before it changes the
// other parts, while disabling turns those parts off first and the RTP module's NACK mode last.
int32_t Channel::SetNACKStatus(bool enable) {
  static const char kName[] = "SetNACKStatus";
  if (enable) {
    // NACK requests travel in RTCP packets, so there would be no way to send them with RTCP off.
    if (_rtpRtcpModule->RTCP() == kRtcpOff) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s: Could not enable NACK, RTPC not on ",
                 kName);
      return -1;
    }
    if (_rtpRtcpModule->SetNACKStatus(kNackRtcp) != 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s: Could not set NACK method %d", kName,
                 kNackRtcp);
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "%s: Using NACK method %d", kName, kNackRtcp);
    _rtpRtcpModule->SetStorePacketsStatus(true, kNackStoredPackets);
    // The callback is in place before loss tracking starts, so the first list of missing packets
    // already has a receiver.
    _audioCodingModule->RegisterPacketRequestCallback(this);
    _audioCodingModule->EnableLostRetrans(true);
    // Puts the coding module on the process thread for as long as NACK is on. The null check
    // covers a channel that has not been given the engine's objects yet.
    if (_moduleProcessThreadPtr != nullptr) _moduleProcessThreadPtr->RegisterModule(_audioCodingModule);
    return 0;
  }
  _rtpRtcpModule->SetStorePacketsStatus(false, kDefaultStoredPackets);
  _audioCodingModule->RegisterPacketRequestCallback(nullptr);
  _audioCodingModule->EnableLostRetrans(false);
  if (_moduleProcessThreadPtr != nullptr) _moduleProcessThreadPtr->DeRegisterModule(_audioCodingModule);
  // If this fails, the result is -1 although storing, loss tracking and the periodic work have
  // already been turned off.
  if (_rtpRtcpModule->SetNACKStatus(kNackOff) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "%s: Could not turn off NACK", kName);
    return -1;
  }
  return 0;
}

// Resends nothing itself: it passes the sequence numbers of missing packets to the RTP module,
// which asks the other side for them with a NACK. The length counts sequence numbers, not bytes.
int32_t Channel::ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "%s(length: %d)", "ResendPackets", length);
  return _rtpRtcpModule->SendNACK(sequenceNumbers, length);
}

}  // namespace tessaromedia::voe
