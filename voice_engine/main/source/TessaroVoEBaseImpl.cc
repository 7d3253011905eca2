/*
 * Starts and stops a voice engine, creates and deletes its channels, and forwards per-channel
 * calls to the channel they name. Init brings up the process thread, the audio device and the
 * processing module and raises the initialised flag last; TerminateInternal deletes the channels
 * first and then undoes those steps. The device is shared by the channels: it starts with the
 * first one that plays or sends and the stop rules stop it only when none needs it. The API lock
 * serialises the state-changing calls, while a separate callback lock guards the observer pointer.
 */
#include "voice_engine/main/source/TessaroVoEBaseImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "module/audio_device/main/source/AudioDeviceModuleImpl.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/utility/source/ProcessThread.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/EngineThreadScope.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

constexpr int kMaxPort = 65535;
constexpr int kVersionSize = 1024;
// The longest piece of the version text that GetVersion puts into one trace.
constexpr size_t kVersionTracePiece = 180;
constexpr char kVersionText[] = "VoiceEngine 4.1.0\n";
constexpr char kBuildTime[] = "Nov 24 2015 10:13:47 d";
constexpr int kNearEndDeviceRateHz = 48000;
constexpr int kNearEndSampleRateHz = 8000;
constexpr int kMaxAnalogLevel = 255;

bool ValidPort(int port) { return port >= 0 && port <= kMaxPort; }
// For ports that may be left out: -1 means not given, while 0 to 65535 is taken as it stands.
bool ValidOptionalPort(int port) { return port == -1 || ValidPort(port); }

}  // namespace

// The shared data must outlive this object, because the destructor still works on it through
// TerminateInternal.
TessaroVoEBaseImpl::TessaroVoEBaseImpl(voe::SharedData* shared)
    : _callbackCritSect(CriticalSectionWrapper::CreateCriticalSection()), _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "TessaroVoEBaseImpl() - ctor");
}

// Calls TerminateInternal directly, so an engine that was never terminated is still shut down;
// after an earlier Terminate, or with no Init at all, there are no channels and no device left to
// handle.
TessaroVoEBaseImpl::~TessaroVoEBaseImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "~TessaroVoEBaseImpl() - dtor");
  TerminateInternal();
}

// The -1 stands in the channel's place, for traces that concern the whole engine;
// SetSendDestination builds its own id where it wants the channel in it.
int32_t TessaroVoEBaseImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

// Stores the observer first and then hands it to the existing channels and the transmit mixer. A
// channel created afterwards gets it from the stored pointer in CreateChannel. Only one observer
// is held at a time: a second registration is refused and leaves the first in place, so it must be
// deregistered before another is set.
int TessaroVoEBaseImpl::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "RegisterVoiceEngineObserver(observer=0x%p)",
             static_cast<void*>(&observer));
  {
    // The channels are walked after the callback lock is left: a channel's holder (CreateChannel)
    // takes the process thread's lock, under which the device's errors take the callback lock.
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_voiceEngineObserverPtr != nullptr) {
      _shared->SetLastError(kVeInvalidOperation, kLevelError,
                            "RegisterVoiceEngineObserver() observer already enabled");
      return -1;
    }
    _voiceEngineObserverPtr = &observer;
    _voiceEngineObserver = true;
  }
  {
    voe::ChannelScoped channels(_shared->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = channels.First(iterator); channel != nullptr;
         channel = channels.Next(iterator)) {
      channel->RegisterVoiceEngineObserver(observer);
    }
  }
  _shared->transmit_mixer()->RegisterVoiceEngineObserver(observer);
  return 0;
}

// Clears the stored pointer before walking the channels, so that a channel created from then on
// starts without the observer. Without a registered observer the call stores an error but still
// returns 0, so the return value does not tell whether anything was removed.
int TessaroVoEBaseImpl::DeRegisterVoiceEngineObserver() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterVoiceEngineObserver()");
  {
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_voiceEngineObserverPtr == nullptr) {
      _shared->SetLastError(kVeInvalidOperation, kLevelError,
                            "DeRegisterVoiceEngineObserver() observer already disabled");
      return 0;
    }
    _voiceEngineObserver = false;
    _voiceEngineObserverPtr = nullptr;
  }
  {
    voe::ChannelScoped channels(_shared->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = channels.First(iterator); channel != nullptr;
         channel = channels.Next(iterator)) {
      channel->DeRegisterVoiceEngineObserver();
    }
  }
  // The transmit mixer forgets it too, so no warning reaches an observer its owner freed.
  _shared->transmit_mixer()->DeRegisterVoiceEngineObserver();
  return 0;
}

// Engine ------------------------------------------------------------------------------------------

int TessaroVoEBaseImpl::Init(AudioDeviceModule* external_adm) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "Init(external_adm=0x%p)",
             static_cast<void*>(external_adm));
  CriticalSectionScoped lock(_shared->crit_sec());
  // A repeated Init succeeds without looking at external_adm, so changing the device module takes
  // a Terminate first.
  if (_shared->statistics().Initialized()) return 0;

  // The thread comes first because InitDevice registers the device with it. If it fails to start,
  // nothing else has been set up yet and there is nothing to release.
  if (_shared->process_thread() != nullptr && _shared->process_thread()->Start() != 0) {
    _shared->SetLastError(kVeProcessThreadError, kLevelError,
                          "Init() failed to start module process thread");
    return -1;
  }
  // A device failure skips the audio processing step. The release copes with either stage, as it
  // checks the device and the processing module for null, and it records no failures, so LastError
  // keeps the reason Init failed.
  if (InitDevice(external_adm) != 0 || InitAudioProcessing() != 0) {
    ReleaseStartedModules(/*recordFailures=*/false);
    return -1;
  }
  AudioProcessing* apm = _shared->audio_processing();
  // Passes the gain control's on/off state to the device unless the mode is fixed digital.
  // InitAudioProcessing has just chosen adaptive digital and switched gain control off, so the
  // device is told false. A refusal here is stored as the last error but does not fail Init.
  if (apm->gain_control()->mode() != GainControl::kFixedDigital &&
      _shared->audio_device()->SetAGC(apm->gain_control()->is_enabled()) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelError,
                          "Init() failed to set default AGC mode in ADM 0");
  }
  // Set last, so that CreateChannel, which checks this flag, is refused until the device and the
  // processing module are in place.
  return _shared->statistics().SetInitialized();
}

// Takes the caller's device module or creates one, then connects and configures it. Only three
// failures stop Init: creating the module, registering it with the process thread and its own
// Init. Each other refusal is at most stored as the last error and the setup goes on, so Init can
// return 0 while LastError reports a speaker or microphone problem.
int TessaroVoEBaseImpl::InitDevice(AudioDeviceModule* external_adm) {
  if (external_adm != nullptr) {
    // Both branches go through set_audio_device, which takes a reference; ReleaseStartedModules
    // gives it back by setting null, so a caller's module is never deleted directly here.
    _shared->set_audio_device(external_adm);
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "An external ADM implementation will be used in VoiceEngine");
  } else {
    AudioDeviceModule* adm = AudioDeviceModuleImpl::Create(
        VoEId(static_cast<int32_t>(_shared->instance_id()), -1), _shared->audio_device_layer());
    if (adm == nullptr) {
      _shared->SetLastError(kVeNoMemory, kLevelCritical, "Init() failed to create the ADM");
      return -1;
    }
    _shared->set_audio_device(adm);
  }
  AudioDeviceModule& adm = *_shared->audio_device();
  // From here a failure needs the release in Init, which deregisters the module again before the
  // device is given up.
  if (_shared->process_thread() != nullptr &&
      _shared->process_thread()->RegisterModule(&adm) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelError,
                          "Init() failed to register the ADM");
    return -1;
  }
  // This object becomes the target of the device's events and audio, so both registrations must be
  // taken back before it goes away; ReleaseStartedModules does that by registering null. A failure
  // is only a warning here.
  if (adm.RegisterEventObserver(this) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelWarning,
                          "Init() failed to register event observer for the ADM");
  }
  if (adm.RegisterAudioCallback(this) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelWarning,
                          "Init() failed to register audio callback for the ADM");
  }
  if (adm.Init() != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelError,
                          "Init() failed to initialize the ADM");
    return -1;
  }
  // Index 0 selects the default device, for playout here and for recording below.
  if (adm.SetPlayoutDevice(static_cast<uint16_t>(0)) != 0) {
    _shared->SetLastError(kVeAudioDeviceModuleError, kLevelInfo,
                          "Init() failed to set the default output device");
  }
  bool available = false;
  if (adm.SpeakerIsAvailable(available) != 0) {
    _shared->SetLastError(kVeCannotAccessSpeakerVol, kLevelInfo,
                          "Init() failed to check speaker availability, trying to initialize "
                          "speaker anyway");
  } else if (!available) {
    _shared->SetLastError(kVeCannotAccessSpeakerVol, kLevelInfo,
                          "Init() speaker not available, trying to initialize speaker anyway");
  }
  // Tried whatever the availability query said; the query only decides which message is stored.
  if (adm.InitSpeaker() != 0) {
    _shared->SetLastError(kVeCannotAccessSpeakerVol, kLevelInfo,
                          "Init() failed to initialize the speaker");
  }
  if (adm.SetRecordingDevice(static_cast<uint16_t>(0)) != 0) {
    _shared->SetLastError(kVeSoundcardError, kLevelInfo,
                          "Init() failed to set the default input device");
  }
  if (adm.MicrophoneIsAvailable(available) != 0) {
    _shared->SetLastError(kVeCannotAccessMicVol, kLevelInfo,
                          "Init() failed to check microphone availability, trying to initialize "
                          "microphone anyway");
  } else if (!available) {
    _shared->SetLastError(kVeCannotAccessMicVol, kLevelInfo,
                          "Init() microphone not available, trying to initialize microphone "
                          "anyway");
  }
  if (adm.InitMicrophone() != 0) {
    _shared->SetLastError(kVeCannotAccessMicVol, kLevelInfo,
                          "Init() failed to initialize the microphone");
  }
  if (adm.StereoPlayoutIsAvailable(available) != 0) {
    _shared->SetLastError(kVeSoundcardError, kLevelWarning,
                          "Init() failed to query stereo playout mode");
  }
  if (adm.SetStereoPlayout(available) != 0) {
    _shared->SetLastError(kVeSoundcardError, kLevelWarning,
                          "Init() failed to set mono/stereo playout mode");
  }
  (void)adm.StereoRecordingIsAvailable(available);
  if (adm.SetStereoRecording(available) != 0) {
    _shared->SetLastError(kVeSoundcardError, kLevelWarning,
                          "Init() failed to set mono/stereo recording mode");
  }
  return 0;
}

// Makes sure a processing module exists, gives it to both mixers and puts it into its starting
// state. Returns -1 at the first refused setting, after which Init's release takes the module back
// from the mixers and deletes it.
int TessaroVoEBaseImpl::InitAudioProcessing() {
  // A module that is already held is kept and configured again; after Terminate or a failed Init
  // there is none, so a new one is made.
  if (_shared->audio_processing() == nullptr) {
    AudioProcessing* created =
        AudioProcessing::Create(VoEId(static_cast<int32_t>(_shared->instance_id()), -1));
    if (created == nullptr) {
      _shared->SetLastError(kVeNoMemory, kLevelCritical, "Init() failed to create the AP module");
      return -1;
    }
    _shared->set_audio_processing(created);
  }
  AudioProcessing& apm = *_shared->audio_processing();
  // The mixers receive the module before it is configured. That is harmless to undo: the release
  // path sets both back to null before it deletes the module.
  _shared->transmit_mixer()->SetAudioProcessingModule(&apm);
  _shared->output_mixer()->SetAudioProcessingModule(&apm);

  // Turns a setting's result into a condition for the chain below: 0 gives false and lets the
  // chain go on, anything else stores the code with its text and gives true.
  auto failed = [&](int result, int32_t code, const char* text) {
    if (result == 0) return false;
    _shared->SetLastError(code, kLevelError, text);
    return true;
  };
  EchoCancellation& echo = *apm.echo_cancellation();
  GainControl& agc = *apm.gain_control();
  // The || chain applies the settings from top to bottom and stops at the first refusal, leaving
  // the later ones untouched. For example, if the high-pass filter is refused, the echo, noise and
  // gain settings are never tried. At the end the high-pass filter is on, while echo cancellation,
  // noise suppression, gain control and voice detection are off. The suppression level and the
  // gain mode are chosen all the same, ready for when those parts are switched on.
  if (failed(echo.set_device_sample_rate_hz(kNearEndDeviceRateHz), kVeApmError,
             "Init() failed to set the device sample rate to 48K for AP  module") ||
      failed(apm.set_sample_rate_hz(kNearEndSampleRateHz), kVeApmError,
             "Init() failed to set the sample rate to 8K for AP module") ||
      failed(apm.set_num_channels(2, 1), kVeSoundcardError,
             "Init() failed to set channels for the primary audio stream") ||
      failed(apm.set_num_reverse_channels(1), kVeSoundcardError,
             "Init() failed to set channels for the primary audio stream") ||
      failed(apm.high_pass_filter()->Enable(true), kVeApmError,
             "Init() failed to set the high-pass filter for AP module") ||
      failed(echo.enable_drift_compensation(false), kVeApmError,
             "Init() failed to set drift compensation for AP module") ||
      failed(echo.Enable(false), kVeApmError,
             "Init() failed to set echo cancellation state for AP module") ||
      failed(apm.noise_suppression()->set_level(NoiseSuppression::kVeryHigh), kVeApmError,
             "Init() failed to set noise reduction level for AP module") ||
      failed(apm.noise_suppression()->Enable(false), kVeApmError,
             "Init() failed to set noise reduction state for AP module") ||
      failed(agc.set_analog_level_limits(0, kMaxAnalogLevel), kVeApmError,
             "Init() failed to set AGC analog level for AP module") ||
      failed(agc.set_mode(GainControl::kAdaptiveDigital), kVeApmError,
             "Init() failed to set AGC mode for AP module") ||
      failed(agc.Enable(false), kVeApmError, "Init() failed to set AGC state for AP module") ||
      failed(apm.voice_detection()->Enable(false), kVeApmError,
             "Init() failed to set VAD state for AP module")) {
    return -1;
  }
  return 0;
}

// Undoes Init for both its failure path and TerminateInternal. The process thread goes first, so
// that it no longer serves the device while that is being stopped; then the device, then the
// processing module. Each step runs even when an earlier one failed, since stopping halfway would
// leave modules holding pointers to this engine. The thread object itself survives, so a later
// Init can start it again.
void TessaroVoEBaseImpl::ReleaseStartedModules(bool recordFailures) {
  ProcessThread* processThread = _shared->process_thread();
  AudioDeviceModule* adm = _shared->audio_device();
  auto fail = [&](int32_t code, TraceLevel level, const char* text) {
    // With recordFailures false nothing is stored, so the error that made Init fail is not
    // overwritten by its cleanup.
    if (recordFailures) _shared->SetLastError(code, level, text);
  };
  if (processThread != nullptr) {
    if (adm != nullptr && processThread->DeRegisterModule(adm) != 0) {
      fail(kVeProcessThreadError, kLevelError, "TerminateInternal() failed to deregister ADM");
    }
    if (processThread->Stop() != 0) {
      fail(kVeProcessThreadError, kLevelError,
           "TerminateInternal() failed to stop module process thread");
    }
  }
  if (adm != nullptr) {
    if (adm->StopPlayout() != 0) {
      fail(kVeSoundcardError, kLevelWarning, "TerminateInternal() failed to stop playout");
    }
    if (adm->StopRecording() != 0) {
      fail(kVeSoundcardError, kLevelWarning, "TerminateInternal() failed to stop recording");
    }
    // Both directions have been asked to stop by now, and the callbacks are removed while the
    // module is still held, so it keeps no pointer to this object if its owner goes on using it.
    if (adm->RegisterEventObserver(nullptr) != 0) {
      fail(kVeAudioDeviceModuleError, kLevelWarning,
           "TerminateInternal() failed to de-register event observer for the ADM");
    }
    if (adm->RegisterAudioCallback(nullptr) != 0) {
      fail(kVeAudioDeviceModuleError, kLevelWarning,
           "TerminateInternal() failed to de-register audio callback for the ADM");
    }
    if (adm->Terminate() != 0) {
      fail(kVeAudioDeviceModuleError, kLevelError, "TerminateInternal() failed to terminate the ADM");
    }
    // Gives back the engine's reference, which may be the last one, so adm must not be used after
    // this line.
    _shared->set_audio_device(nullptr);
  }
  if (_shared->audio_processing() != nullptr) {
    // Both mixers forget the module before it is deleted.
    _shared->transmit_mixer()->SetAudioProcessingModule(nullptr);
    _shared->output_mixer()->SetAudioProcessingModule(nullptr);
    _shared->set_audio_processing(nullptr);
  }
}

// Refuses an operation called from inside one of this engine's own thread scopes, and returns true
// when it did. The callers ask before they take the API lock, so a refused callback never waits
// for that lock. The operation's name goes into the stored text: "Terminate" gives "Terminate()
// not allowed from a callback of the engine's own threads".
bool TessaroVoEBaseImpl::RefuseOnEngineThread(const char* operation) {
  if (!voe::EngineThreadScope::Inside(_shared->instance_id())) return false;
  const std::string text =
      std::string(operation) + "() not allowed from a callback of the engine's own threads";
  _shared->SetLastError(kVeInvalidOperation, kLevelError, text.c_str());
  return true;
}

int TessaroVoEBaseImpl::Terminate() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "Terminate()");
  if (RefuseOnEngineThread("Terminate")) return -1;
  CriticalSectionScoped lock(_shared->crit_sec());
  return TerminateInternal();
}

// Does the work for both Terminate and the destructor. The channels are deleted while the
// initialised flag is still set and the device is still held, because DeleteChannel refuses to run
// without the flag and its stop rules use the device. The flag is cleared last.
int32_t TessaroVoEBaseImpl::TerminateInternal() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TessaroVoEBaseImpl::TerminateInternal()");
  int32_t numOfChannels = _shared->channel_manager().NumOfChannels();
  if (numOfChannels > 0) {
    // The ids are copied out first because each DeleteChannel changes the registry. DeleteChannel
    // takes the API lock that Terminate already holds, so that lock must be re-entrant. Its result
    // is ignored, and one channel that fails does not keep the others from being deleted.
    int32_t channelIds[voe::ChannelManagerBase::KMaxNumberOfItems] = {};
    _shared->channel_manager().GetChannelIds(channelIds, numOfChannels);
    for (int i = 0; i < numOfChannels; ++i) DeleteChannel(channelIds[i]);
  }
  ReleaseStartedModules(/*recordFailures=*/true);
  return _shared->statistics().SetUnInitialized();
}

// Needs neither an initialised engine nor the API lock.
int TessaroVoEBaseImpl::MaxNumOfChannels() {
  const int32_t maxNumOfChannels = _shared->channel_manager().MaxNumOfChannels();
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "MaxNumOfChannels() => %d",
             maxNumOfChannels);
  return maxNumOfChannels;
}

// Writes the version text to the caller's buffer and traces it in pieces. Works before Init as
// well. Only the text and its terminator are copied, so the rest of the buffer keeps its old
// content.
int TessaroVoEBaseImpl::GetVersion(char version[1024]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetVersion(version=?)");
  if (version == nullptr) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError);
    return -1;
  }
  char versionBuf[kVersionSize];
  // The pieces add up to 18 + 12 + 22 + 1 = 53 characters, well inside the 1024 the caller
  // provides. Longer constants must still fit there.
  snprintf(versionBuf, sizeof(versionBuf), "%sBuild: svn: %s\n", kVersionText, kBuildTime);
  std::memcpy(version, versionBuf, std::strlen(versionBuf) + 1);
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetVersion() =>");
  const std::string text = versionBuf;
  size_t start = 0;
  // Cuts the text into pieces of at most 180 characters, preferably just after a line break. With
  // 400 characters and one break at index 150, the pieces are 0 to 150, 151 to 330 and 331 to 399.
  // The present text of 53 characters goes out as one piece, since a piece that reaches the end is
  // not cut.
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + kVersionTracePiece);
    const size_t lineBreak = text.rfind('\n', end - 1);
    // A break before start belongs to a piece already traced; accepting it would move end back to
    // start or earlier and the loop would not advance.
    if (lineBreak != std::string::npos && lineBreak >= start && end != text.size()) {
      end = lineBreak + 1;
    }
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "%s",
               text.substr(start, end - start).c_str());
    start = end;
  }
  return 0;
}

int TessaroVoEBaseImpl::LastError() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "LastError()");
  return _shared->statistics().LastError();
}

// Channels ----------------------------------------------------------------------------------------

int TessaroVoEBaseImpl::CreateChannel() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "CreateChannel()");
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  // Read before the channel is set up: registering an observer takes the callback lock first.
  VoiceEngineObserver* observer;
  {
    // The callback lock is held only for this read and is released before the channel manager is
    // called.
    CriticalSectionScoped callbackLock(*_callbackCritSect);
    observer = _voiceEngineObserverPtr;
  }
  // The channel is associated and initialised before another thread can look its id up, so no
  // call on it finds it without its engine's parts.
  bool prepared = false;
  // These flags tell the failures apart once CreateChannel has returned false: prepared stays
  // false when the setup below never ran, associated when the channel refused the engine's parts,
  // and initialized when its Init failed.
  bool associated = false;
  bool initialized = false;
  int32_t channelId = -1;
  const bool created =
      _shared->channel_manager().CreateChannel(channelId, [&](voe::Channel& channel) {
        prepared = true;
        // The channel is given this object's callback lock, not one of its own, so the lock must
        // outlive the channels. It does: the destructor deletes them through TerminateInternal
        // before the members are destroyed.
        associated = channel.SetEngineInformation(
                         _shared->statistics(), *_shared->output_mixer(),
                         *_shared->transmit_mixer(), *_shared->process_thread(),
                         *_shared->audio_device(), observer, _callbackCritSect.get()) == 0;
        if (associated) initialized = channel.Init() == 0;
        // Returning false makes the creation fail, which is handled by the two checks after the
        // call.
        return associated && initialized;
      });
  // The setup was never called, so there was no channel to prepare and the failure lies in making
  // it.
  if (!created && !prepared) {
    _shared->SetLastError(kVeChannelNotCreated, kLevelError,
                          "CreateChannel() failed to allocate memory for channel");
    return -1;
  }
  if (!created) {
    _shared->SetLastError(kVeChannelNotCreated, kLevelError,
                          !associated
                              ? "CreateChannel() failed to associate engine and channel. "
                                "Destroying channel."
                              : "CreateChannel() failed to initialize channel. Destroying channel.");
    return -1;
  }
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "CreateChannel() => %d", channelId);
  return channelId;
}

// Deletes the channel and then lets the stop rules decide whether the device is still needed by
// the others. It is refused on the engine's own threads, before the API lock is taken. The result
// -1 has two meanings: either the channel could not be deleted, or it is gone but a device
// direction failed to stop; LastError tells which.
int TessaroVoEBaseImpl::DeleteChannel(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeleteChannel(channel=%d)", channel);
  if (RefuseOnEngineThread("DeleteChannel")) return -1;
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  {
    // Only checks that the channel exists, so that a wrong id gets its own message. The block ends
    // the scoped access before the manager is asked to delete the channel.
    voe::ChannelScoped scoped(_shared->channel_manager(), channel);
    if (scoped.Get() == nullptr) {
      _shared->SetLastError(kVeChannelNotValid, kLevelError,
                            "DeleteChannel() failed to locate channel");
      return -1;
    }
  }
  if (_shared->channel_manager().DeleteChannel(channel) != 0) {
    _shared->SetLastError(kVeChannelNotValid, kLevelError,
                          "DeleteChannel() failed to destroy channel");
    return -1;
  }
  // Both rules run before the results are combined; joining the calls with && would skip the
  // playout rule whenever recording failed to stop.
  const bool recordingStopped = StopSendRule() == 0;
  const bool playoutStopped = StopPlayoutRule() == 0;
  return recordingStopped && playoutStopped ? 0 : -1;
}

// Transport addresses -----------------------------------------------------------------------------

int TessaroVoEBaseImpl::SetLocalReceiver(int channel, int port, int RTCPport,
                                         const char ipAddr[64], const char multiCastAddr[64]) {
  // One trace form for each combination of addresses, so that a null pointer never reaches a %s.
  if (ipAddr == nullptr && multiCastAddr == nullptr) {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "SetLocalReceiver(channel=%d, port=%d, RTCPport=%d)", channel, port, RTCPport);
  } else if (multiCastAddr == nullptr) {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "SetLocalReceiver(channel=%d, port=%d, RTCPport=%d, ipAddr=%s)", channel, port,
               RTCPport, ipAddr);
  } else if (ipAddr == nullptr) {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "SetLocalReceiver(channel=%d, port=%d, RTCPport=%d, multiCastAddr=%s)", channel,
               port, RTCPport, multiCastAddr);
  } else {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "SetLocalReceiver(channel=%d, port=%d, RTCPport=%d, ipAddr=%s, multiCastAddr=%s)",
               channel, port, RTCPport, ipAddr, multiCastAddr);
  }
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  // The ports are checked as int, before they are narrowed to 16 bits: 70000 would otherwise
  // arrive at the channel as 4464.
  if (!ValidPort(port)) {
    _shared->SetLastError(kVeInvalidPortNumber, kLevelError, "SetLocalReceiver() invalid RTP port");
    return -1;
  }
  if (!ValidOptionalPort(RTCPport)) {
    _shared->SetLastError(kVeInvalidPortNumber, kLevelError,
                          "SetLocalReceiver() invalid RTCP port");
    return -1;
  }
  return voe::WithChannel(*_shared, channel, "SetLocalReceiver", [&](voe::Channel& ch) {
    // An RTCP port that was not given is passed on as 0: port 5000 with RTCPport -1 reaches the
    // channel as 5000 and 0. A caller's explicit 0 looks the same to the channel.
    return ch.SetLocalReceiver(static_cast<uint16_t>(port),
                               static_cast<uint16_t>(RTCPport == -1 ? 0 : RTCPport), ipAddr,
                               multiCastAddr);
  });
}

// Reads without taking the API lock. The 16-bit locals receive the channel's values and are copied
// out whatever the channel returned, so the ports are meaningful only when the result is 0. A null
// ipAddr changes the trace but is still handed to the channel.
int TessaroVoEBaseImpl::GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetLocalReceiver(channel=%d, ipAddr[]=?)",
             channel);
  return voe::WithChannel(*_shared, channel, "GetLocalReceiver", [&](voe::Channel& ch) {
    uint16_t rtpPort = 0;
    uint16_t rtcpPort = 0;
    const int32_t result = ch.GetLocalReceiver(rtpPort, rtcpPort, ipAddr);
    port = rtpPort;
    RTCPport = rtcpPort;
    if (ipAddr != nullptr) {
      Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
                 "GetLocalReceiver() => port=%d, RTCPport=%d, ipAddr=%s", port, RTCPport, ipAddr);
    } else {
      Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
                 "GetLocalReceiver() => port=%d, RTCPport=%d", port, RTCPport);
    }
    return result;
  });
}

// Looks the channel up before it checks the ports, the other way round from SetLocalReceiver, so
// with both a wrong channel and a wrong port it is the channel that counts. An ipaddr of null is
// traced as empty text but passed on as null.
int TessaroVoEBaseImpl::SetSendDestination(int channel, int port, const char* ipaddr,
                                           int sourcePort, int RTCPport) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetSendDestination(channel=%d, port=%d, ipaddr=%s,sourcePort=%d, RTCPport=%d)",
             channel, port, ipaddr != nullptr ? ipaddr : "", sourcePort, RTCPport);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetSendDestination", [&](voe::Channel& ch) {
    if (!ValidPort(port)) {
      _shared->SetLastError(kVeInvalidPortNumber, kLevelError,
                            "SetSendDestination() invalid RTP port");
      return -1;
    }
    if (!ValidOptionalPort(RTCPport)) {
      _shared->SetLastError(kVeInvalidPortNumber, kLevelError,
                            "SetSendDestination() invalid RTCP port");
      return -1;
    }
    if (!ValidOptionalPort(sourcePort)) {
      _shared->SetLastError(kVeInvalidPortNumber, kLevelError,
                            "SetSendDestination() invalid source port");
      return -1;
    }
    if (RTCPport != -1) {
      Trace::Add(kLevelInfo, kModuleVoice,
                 VoEId(static_cast<int32_t>(_shared->instance_id()), channel),
                 "SetSendDestination() non default RTCP port %u will be utilized", RTCPport);
    }
    // The source port keeps its -1 and goes to the channel as an int, while a missing RTCP port
    // becomes 0. For port 6000 with both left out, the channel gets 6000, -1 and 0.
    return ch.SetSendDestination(static_cast<uint16_t>(port), ipaddr, sourcePort,
                                 static_cast<uint16_t>(RTCPport == -1 ? 0 : RTCPport));
  });
}

// Works like GetLocalReceiver: 16-bit locals, copied to the caller whatever the result, and no API
// lock. If the channel is not reached, the caller's variables keep their values.
int TessaroVoEBaseImpl::GetSendDestination(int channel, int& port, char ipAddr[64],
                                           int& sourcePort, int& RTCPport) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetSendDestination(channel=%d, ipAddr[]=?, sourcePort=?,RTCPport=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetSendDestination", [&](voe::Channel& ch) {
    uint16_t rtpPort = 0;
    uint16_t sourcePortU = 0;
    uint16_t rtcpPort = 0;
    const int32_t result = ch.GetSendDestination(rtpPort, ipAddr, sourcePortU, rtcpPort);
    port = rtpPort;
    sourcePort = sourcePortU;
    RTCPport = rtcpPort;
    if (ipAddr != nullptr) {
      Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
                 "GetSendDestination() => port=%d, RTCPport=%d, ipAddr=%s, sourcePort=%d, "
                 "RTCPport=%d",
                 port, RTCPport, ipAddr, sourcePort, RTCPport);
    } else {
      Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
                 "GetSendDestination() => port=%d, RTCPport=%d, sourcePort=%d, RTCPport=%d", port,
                 RTCPport, sourcePort, RTCPport);
    }
    return result;
  });
}

// Start and stop ----------------------------------------------------------------------------------

int TessaroVoEBaseImpl::StartReceive(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StartReceive(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  // Receiving needs no audio device, so neither this call nor StopListen consults a device rule.
  return voe::WithChannel(*_shared, channel, "StartReceive",
                     [](voe::Channel& ch) { return ch.StartReceiving(); });
}

int TessaroVoEBaseImpl::StopListen(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopListen(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "StopListen",
                     [](voe::Channel& ch) { return ch.StopReceiving(); });
}

// Starts the shared device if necessary and then the channel. The order matters: if the device
// cannot start, the channel is not marked as playing, and the count in StopPlayoutRule stays
// right. A channel that already plays returns 0 without touching the device.
int TessaroVoEBaseImpl::StartPlayout(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StartPlayout(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "StartPlayout", [&](voe::Channel& ch) {
    if (ch.Playing()) return 0;
    if (StartPlayoutRule() != 0) {
      _shared->SetLastError(kVeAudioDeviceModuleError, kLevelError,
                            "StartPlayout() failed to start playout");
      return -1;
    }
    return ch.StartPlayout();
  });
}

// Stops the channel first, so that it no longer counts when the rule decides about the device. A
// failure of the channel is only traced; the return value is the rule's, so 0 does not prove that
// the channel stopped.
int TessaroVoEBaseImpl::StopPlayout(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopPlayout(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "StopPlayout", [&](voe::Channel& ch) {
    if (ch.StopPlayout() != 0) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "StopPlayout() failed to stop playout for channel %d", channel);
    }
    return StopPlayoutRule();
  });
}

// Needs a way out for the packets, either an external transport or initialised send sockets, and
// this is checked before the microphone is started. The device then starts ahead of the channel,
// and a channel that already sends returns 0 at once.
int TessaroVoEBaseImpl::StartSend(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StartSend(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "StartSend", [&](voe::Channel& ch) {
    if (ch.Sending()) return 0;
    if (!ch.ExternalTransport() && !ch.SendSocketsInitialized()) {
      _shared->SetLastError(kVeDestinationNotInited, kLevelError,
                            "StartSend() must set send destination first");
      return -1;
    }
    if (StartRecordingRule() != 0) {
      _shared->SetLastError(kVeAudioDeviceModuleError, kLevelError,
                            "StartSend() failed to start recording");
      return -1;
    }
    return ch.StartSend();
  });
}

// The counterpart of StopPlayout for sending: the channel leaves the count first, its own failure
// is only traced, and the result comes from StopSendRule.
int TessaroVoEBaseImpl::StopSend(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "StopSend(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "StopSend", [&](voe::Channel& ch) {
    if (ch.StopSend() != 0) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "StopSend() failed to stop sending for channel %d", channel);
    }
    return StopSendRule();
  });
}

// Starts the device's recording unless it already runs or recording is external. It can therefore
// be called for each channel that starts to send: the first call starts the device and later ones
// return 0. Its traces carry the name StartSend(), which helps when searching a log.
int32_t TessaroVoEBaseImpl::StartRecordingRule() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TessaroVoEBaseImpl::StartSend()");
  AudioDeviceModule* adm = _shared->audio_device();
  if (adm->Recording() || _shared->ext_recording()) return 0;
  if (adm->InitRecording() != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StartSend() failed to initialize recording");
    return -1;
  }
  if (adm->StartRecording() != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StartSend() failed to start recording");
    return -1;
  }
  // Must follow StartRecording: the device drops its mute when recording restarts, so a mute
  // applied earlier would be lost and the microphone would be open although the engine reports it
  // muted.
  _shared->ReapplySystemInputMute();
  return 0;
}

// The same rule for playout, without a mute to restore. A failure is only traced here;
// StartPlayout stores the error code.
int32_t TessaroVoEBaseImpl::StartPlayoutRule() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TessaroVoEBaseImpl::StartPlayout()");
  AudioDeviceModule* adm = _shared->audio_device();
  if (adm->Playing() || _shared->ext_playout()) return 0;
  if (adm->InitPlayout() != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StartPlayout() failed to initialize playout");
    return -1;
  }
  if (adm->StartPlayout() != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StartPlayout() failed to start playout");
    return -1;
  }
  return 0;
}

// Stops the device's recording when no channel sends and the transmit mixer is not recording the
// microphone. With two sending channels, stopping the first leaves a count of 1 and the device
// runs on; stopping the second gives 0 and the device stops. Called by StopSend and DeleteChannel,
// after the channel has been stopped or deleted.
int32_t TessaroVoEBaseImpl::StopSendRule() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TessaroVoEBaseImpl::StopSend()");
  if (_shared->NumOfSendingChannels() > 0 || _shared->transmit_mixer()->IsRecordingMicrophone()) {
    return 0;
  }
  if (_shared->audio_device()->StopRecording() != 0) {
    _shared->SetLastError(kVeCannotStopRecording, kLevelError,
                          "StopSend() failed to stop recording");
    return -1;
  }
  // The transmit mixer is told only after the device has stopped; when the stop fails, it is not
  // told at all.
  _shared->transmit_mixer()->StopSend();
  return 0;
}

// Stops the device's playout when channels exist but none of them is playing. For example, with
// three channels of which one still plays, the count is 1 and the device goes on.
int32_t TessaroVoEBaseImpl::StopPlayoutRule() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TessaroVoEBaseImpl::StopPlayout()");
  if (_shared->channel_manager().NumOfChannels() <= 0) return 0;
  uint16_t playing = 0;
  {
    // The block limits the scoped channel access to the counting, so it is over before the device
    // is stopped.
    voe::ChannelScoped channels(_shared->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* channel = channels.First(iterator); channel != nullptr;
         channel = channels.Next(iterator)) {
      if (channel->Playing()) ++playing;
    }
  }
  if (playing > 0) return 0;
  if (_shared->audio_device()->StopPlayout() != 0) {
    _shared->SetLastError(kVeCannotStopPlayout, kLevelError, "StopPlayout() failed to stop playout");
    return -1;
  }
  return 0;
}

// Channel settings --------------------------------------------------------------------------------

int TessaroVoEBaseImpl::SetOnHoldStatus(int channel, bool enable, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "SetOnHoldStatus(channel=%d, enable=%d, mode=%d)", channel, enable, mode);
  // The hold and jitter buffer settings, here and below, go to the channel without the API lock;
  // only the channel lookup and the channel's own handling stand between threads.
  return voe::WithChannel(*_shared, channel, "SetOnHoldStatus",
                     [&](voe::Channel& ch) { return ch.SetOnHoldStatus(enable, mode); });
}

// The channel fills an int32_t, so the mode goes through a local. It starts from the caller's
// value, so a channel that fails without writing leaves that value as it was. The jitter buffer
// getters below do the same.
int TessaroVoEBaseImpl::GetOnHoldStatus(int channel, bool& enabled, int& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "GetOnHoldStatus(channel=%d, enabled=?, mode=?)", channel);
  return voe::WithChannel(*_shared, channel, "GetOnHoldStatus", [&](voe::Channel& ch) {
    int32_t holdMode = mode;
    const int32_t result = ch.GetOnHoldStatus(enabled, holdMode);
    mode = holdMode;
    return result;
  });
}

int TessaroVoEBaseImpl::SetJitterEQPlayoutMode(int channel, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetJitterEQPlayoutMode(channel=%i, mode=%i)",
             channel, mode);
  return voe::WithChannel(*_shared, channel, "SetJitterEQPlayoutMode",
                     [&](voe::Channel& ch) { return ch.SetJitterEQPlayoutMode(mode); });
}

int TessaroVoEBaseImpl::GetJitterEQPlayoutMode(int channel, int& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetJitterEQPlayoutMode(channel=%i, mode=?)",
             channel);
  return voe::WithChannel(*_shared, channel, "GetJitterEQPlayoutMode", [&](voe::Channel& ch) {
    int32_t playoutMode = mode;
    const int32_t result = ch.GetJitterEQPlayoutMode(playoutMode);
    mode = playoutMode;
    return result;
  });
}

int TessaroVoEBaseImpl::SetJitterEQBGNMode(int channel, int mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetJitterEQBGNMode(channel=%i, mode=%i)",
             channel, mode);
  return voe::WithChannel(*_shared, channel, "SetJitterEQBGNMode",
                     [&](voe::Channel& ch) { return ch.SetJitterEQBGNMode(mode); });
}

int TessaroVoEBaseImpl::GetJitterEQBGNMode(int channel, int& mode) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetJitterEQBGNMode(channel=%i, mode=?)",
             channel);
  return voe::WithChannel(*_shared, channel, "GetJitterEQBGNMode", [&](voe::Channel& ch) {
    int32_t noiseMode = mode;
    const int32_t result = ch.GetJitterEQBGNMode(noiseMode);
    mode = noiseMode;
    return result;
  });
}

// Leaves no API trace, unlike most of the calls around it, so a log does not show when a processor
// was set.
int TessaroVoEBaseImpl::SetPayloadProcessor(int channel, PayloadProcessor* processor,
                                            const char* key, int value) {
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetPayloadProcessor", [&](voe::Channel& ch) {
    ch.SetPayloadProcessor(processor, key, value);
    return 0;
  });
}

// Sends the caller's bytes through the channel's socket transport and returns that transport's
// result. It leaves no API trace.
int TessaroVoEBaseImpl::SendRaw(int channel, const void* data, int length, int isRTCP, int port,
                                const char* ip) {
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SendRaw", [&](voe::Channel& ch) {
    // Checked before the cast to unsigned, where a length of -1 would turn into 4294967295.
    if (data == nullptr || length <= 0) {
      _shared->SetLastError(kVeInvalidArgument, kLevelError, "SendRaw() invalid data");
      return -1;
    }
    return ch.GetSocketTransportModule()->SendRaw(static_cast<const int8_t*>(data),
                                                  static_cast<uint32_t>(length), isRTCP,
                                                  static_cast<uint16_t>(port), ip);
  });
}

// The trace shows only flag; flag2 reaches the channel without appearing in the log.
int TessaroVoEBaseImpl::setProcessData(int channel, bool flag, bool flag2) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "setProcessData(channel=%d, flag=%d)",
             channel, flag);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "setProcessData",
                     [&](voe::Channel& ch) { return ch.setProcessData(flag, flag2); });
}

// The channel's pause gives no result here, so 0 means only that the channel was found and told.
// The same holds for SetNetworkType and the callback setters below.
int TessaroVoEBaseImpl::pause(int channel, bool mute) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "pause(channel=%d, mute=%d)", channel, mute);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "pause", [&](voe::Channel& ch) {
    ch.pause(mute);
    return 0;
  });
}

int TessaroVoEBaseImpl::SetNetworkType(int channel, bool isWifi) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetNetworkType(channel=%d, isWifi=%d)",
             channel, isWifi);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetNetworkType", [&](voe::Channel& ch) {
    ch.SetNetworkType(isWifi);
    return 0;
  });
}

// The trace names the channel but not the callback, and this is so for the other three setters
// too, so a log cannot tell setting a callback from clearing it.
int TessaroVoEBaseImpl::SetDtmfCb(int channel, DtmfCallback callback) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetDtmfCb(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetDtmfCb", [&](voe::Channel& ch) {
    ch.SetDtmfCb(callback);
    return 0;
  });
}

int TessaroVoEBaseImpl::SetMediaTimeoutCb(int channel, MediaTimeoutCallback callback) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetMediaTimeoutCb(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetMediaTimeoutCb", [&](voe::Channel& ch) {
    ch.SetMediaTimeoutCb(callback);
    return 0;
  });
}

int TessaroVoEBaseImpl::SetStunCb(int channel, StunCallback callback) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetStunCb(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetStunCb", [&](voe::Channel& ch) {
    ch.SetStunCb(callback);
    return 0;
  });
}

int TessaroVoEBaseImpl::SetReceivePayloadCb(int channel, ReceivePayloadCallback callback) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "SetReceivePayloadCb(channel=%d)", channel);
  CriticalSectionScoped lock(_shared->crit_sec());
  return voe::WithChannel(*_shared, channel, "SetReceivePayloadCb", [&](voe::Channel& ch) {
    ch.SetReceivePayloadCb(callback);
    return 0;
  });
}

// Gains and device re-registration ----------------------------------------------------------------

int TessaroVoEBaseImpl::setEnlargeAudioFlagOutgoing(bool flag, double factor) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "setEnlargeAudioFlagOutgoing(flag=%d, factor = %f)", flag, factor);
  CriticalSectionScoped lock(_shared->crit_sec());
  // The gain setters check the flag themselves, since they name no channel and so do not pass
  // through WithChannel.
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  // Only a warning: the factor is stored all the same. The limit also catches 0 and tiny positive
  // values, so a factor of 0.0 is traced although it is not negative.
  if (factor < 1e-8) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(), "setEnlargeAudioFlagOutgoing factor is minus %f",
               factor);
  }
  // The factor is stored before the flag, so that switching the gain on does not expose the
  // previous factor first.
  _enlargeFactorOutgoing = factor;
  _enlargeAudioFlagOutgoing = flag;
  return 0;
}

// The same steps for the incoming direction, with a factor and a flag of its own; neither setter
// changes the other's values.
int TessaroVoEBaseImpl::setEnlargeAudioFlagIncoming(bool flag, double factor) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
             "setEnlargeAudioFlagIncoming(flag=%d, factor = %f)", flag, factor);
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  if (factor < 1e-8) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(), "setEnlargeAudioFlagIncoming factor is minus %f",
               factor);
  }
  _enlargeFactorIncoming = factor;
  _enlargeAudioFlagIncoming = flag;
  return 0;
}

// Brings the device back up inside an engine that stays initialised, for use after
// DeRegisterAudioDevice. The device is initialised first, then both default devices are chosen,
// and only then is each direction prepared and started. Both directions are started whether or not
// a channel plays or sends. The results of the steps are dropped, so 0 does not prove that the
// device runs.
int TessaroVoEBaseImpl::RegisterAudioDevice() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "RegisterAudioDevice");
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  if (AudioDeviceModule* adm = _shared->audio_device()) {
    (void)adm->Init();
    (void)adm->SetRecordingDevice(static_cast<uint16_t>(0));
    (void)adm->SetPlayoutDevice(static_cast<uint16_t>(0));
    (void)adm->InitPlayout();
    (void)adm->StartPlayout();
    (void)adm->InitRecording();
    (void)adm->StartRecording();
    (void)adm->ResetAudioDevice();
    // Comes after the restart and the reset, so that neither can undo the engine's mute.
    _shared->ReapplySystemInputMute();
  }
  return 0;
}

// Shuts the device down but keeps the module, its reference and its callback registrations, and
// leaves the engine initialised with its channels untouched. That is why RegisterAudioDevice can
// start the same module again without an Init. Use Terminate to let go of the module itself.
int TessaroVoEBaseImpl::DeRegisterAudioDevice() {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "DeRegisterAudioDevice");
  CriticalSectionScoped lock(_shared->crit_sec());
  if (!_shared->statistics().Initialized()) {
    _shared->SetLastError(kVeNotInitialized, kLevelError);
    return -1;
  }
  // Without a device there is nothing to stop and the call still returns 0. Otherwise both
  // directions stop before the module is terminated, the order ReleaseStartedModules also uses.
  if (AudioDeviceModule* adm = _shared->audio_device()) {
    (void)adm->StopRecording();
    (void)adm->StopPlayout();
    (void)adm->Terminate();
  }
  return 0;
}

}  // namespace tessaromedia
