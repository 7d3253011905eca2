/*
 * Turns each captured block into one processed frame and distributes it to the sending channels.
 * PrepareDemux resamples into _audioFrame, runs audio processing, muting, metering, file mixing,
 * recording and the external callback on it; DemuxAndMix then copies it to the channels and
 * EncodeAndSend sends it, so the three must run in that order for each block. A second frame and
 * resampler serve noise suppression without touching the send path. _critSect guards the file
 * player and recorder, and _callbackCritSect guards the observer and the external media callback.
 * Warnings found during processing are stored as flags and delivered later by OnPeriodicProcess.
 */
#include "voice_engine/main/source/TransmitMixer.h"

#include <algorithm>

#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/FileRecorder.h"
#include "module/utility/source/ProcessThread.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/EngineThreadScope.h"
#include "voice_engine/main/source/FileObjects.h"
#include "voice_engine/main/source/FileRecordingFormat.h"
#include "voice_engine/main/source/MixWithSat.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

namespace {

// Floor of the mixing rate, and the rate in use while no channel is sending.
constexpr int32_t kMinMixingFrequency = 8000;
// Room for 10 ms of mono audio at rates up to 64 kHz, since 64000 / 100 is 640.
// MixOrReplaceAudioWithFile also uses it as an upper bound on the samples it handles.
constexpr int kFileBufferSamples = 640;
// Length of audio that one PrepareDemux call takes off the timed mute.
constexpr int32_t kFrameMs = 10;

}  // namespace

// The caller owns the new mixer and releases it with Destroy, which also nulls the caller's
// pointer. SetEngineInformation has to follow before audio is passed in, because PrepareDemux
// dereferences the channel manager.
int32_t TransmitMixer::Create(TransmitMixer*& mixer, uint32_t instanceId) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(instanceId), -1),
             "TransmitMixer::Create(instanceId=%d)", instanceId);
  mixer = new TransmitMixer(instanceId);
  return 0;
}

void TransmitMixer::Destroy(TransmitMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

// The two file ids are derived from the instance: instance 0 uses 1024 for the player and 1025 for
// the recorder. PlayFileEnded and RecordFileEnded compare against them to decide whether a
// notification is theirs.
TransmitMixer::TransmitMixer(uint32_t instanceId)
    : _filePlayerId(static_cast<int32_t>(instanceId) + 1024),
      _fileRecorderId(static_cast<int32_t>(instanceId) + 1025),
      _critSect(CriticalSectionWrapper::CreateCriticalSection()),
      _callbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _instanceId(instanceId) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "TransmitMixer::TransmitMixer() - ctor");
}

// Shuts down in dependency order: periodic callbacks first, then the external media hook, then the
// file objects. The hook takes _callbackCritSect, and it is removed before _critSect is taken, so
// the two locks are not nested here.
TransmitMixer::~TransmitMixer() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "TransmitMixer::~TransmitMixer() - dtor");
  // The monitor loses its observer and leaves the process thread before members are destroyed, so
  // that OnPeriodicProcess is not called on an object being torn down.
  _monitorModule.DeRegisterObserver();
  if (_processThread != nullptr) _processThread->DeRegisterModule(&_monitorModule);
  if (_externalMedia) DeRegisterExternalMediaProcessing();
  CriticalSectionScoped lock(*_critSect);
  // A recorder can still exist when _fileRecording is false, because RecordFileEnded clears the
  // flag and leaves the object. That is why the pointer is tested and not the flag.
  if (_fileRecorder != nullptr) {
    // The callback is detached before stopping, so that the stop cannot report back into this
    // object during its destruction.
    _fileRecorder->RegisterFileCallback(nullptr);
    _fileRecorder->StopRecording();
    FileRecorder::DestroyFileRecorder(_fileRecorder);
    _fileRecorder = nullptr;
  }
  // The player follows the same rules as the recorder: it may outlive its flag, and it is
  // detached, stopped and then destroyed.
  if (_filePlayer != nullptr) {
    _filePlayer->RegisterFileCallback(nullptr);
    _filePlayer->StopPlayingFile();
    FilePlayer::DestroyFilePlayer(_filePlayer);
    _filePlayer = nullptr;
  }
}

int32_t TransmitMixer::TraceId() const { return VoEId(static_cast<int32_t>(_instanceId), -1); }

// Stores pointers to engine parts that this class does not delete, so they have to outlive the
// mixer's use of them. The monitor gets this object as its observer just when its registration
// succeeds; a failure is logged and the result is 0 either way.
int32_t TransmitMixer::SetEngineInformation(ProcessThread& processThread,
                                            Statistics& engineStatistics,
                                            ChannelManager& channelManager) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::SetEngineInformation()");
  _processThread = &processThread;
  _engineStatistics = &engineStatistics;
  _channelManager = &channelManager;
  if (_processThread->RegisterModule(&_monitorModule) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "TransmitMixer::SetEngineInformation() failed toregister the monitor module");
  } else {
    _monitorModule.RegisterObserver(*this);
  }
  return 0;
}

// Accepts one observer at a time; a second one is refused until the first is deregistered. The
// lock is the one DeliverPendingWarning holds while calling the observer.
int32_t TransmitMixer::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::RegisterVoiceEngineObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_voiceEngineObserver != nullptr) {
    _engineStatistics->SetLastError(kVeInvalidOperation, kLevelError,
                                    "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  _voiceEngineObserver = &observer;
  return 0;
}

// Because DeliverPendingWarning calls the observer under the same lock, a caller on another thread
// waits here for a running callback to finish. Deregistering with no observer set also returns 0.
int32_t TransmitMixer::DeRegisterVoiceEngineObserver() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::DeRegisterVoiceEngineObserver()");
  CriticalSectionScoped lock(*_callbackCritSect);
  _voiceEngineObserver = nullptr;
  return 0;
}

// A null module turns processing off: PrepareDemux then skips that step and
// APMProcessStreamNoiseSuppression returns -1. The mixer does not delete the module.
int32_t TransmitMixer::SetAudioProcessingModule(AudioProcessing* audioProcessingModule) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::SetAudioProcessingModule(audioProcessingModule=0x%p)",
             static_cast<void*>(audioProcessingModule));
  _audioProcessing = audioProcessingModule;
  return 0;
}

// Builds the frame that DemuxAndMix and EncodeAndSend rely on. The steps below depend on their
// order, as each one sees the result of those before it. The result is -1 when the block cannot be
// resampled, and the later steps are then skipped.
int32_t TransmitMixer::PrepareDemux(const void* audioSamples, uint32_t nSamples, uint8_t nChannels,
                                    uint32_t samplesPerSec, uint16_t totalDelayMS,
                                    int32_t clockDrift, uint16_t currentMicLevel) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TransmitMixer::PrepareDemux(nSamples=%u, nChannels=%u, samplesPerSec=%u, "
             "totalDelayMS=%u, clockDrift=%d, currentMicLevel=%u)",
             nSamples, nChannels, samplesPerSec, totalDelayMS, clockDrift, currentMicLevel);
  const int32_t previousMixingFrequency = _mixingFrequency;

  int32_t mixingFrequency = kMinMixingFrequency;
  bool stereoCodec = false;
  {
    // The inner block ends the channel iteration before the audio work starts.
    ChannelScoped channels(*_channelManager);
    void* iterator = nullptr;
    for (Channel* channel = channels.First(iterator); channel != nullptr;
         channel = channels.Next(iterator)) {
      if (!channel->Sending()) continue;
      CodecInst codec;
      channel->GetSendCodec(codec);
      stereoCodec = codec.channels == 2;
      // The mix runs at the highest rate among sending channels, so no codec gets audio of less
      // bandwidth than it can carry. Senders at 16000 and 32000 give 32000; with no sender the
      // rate stays 8000.
      mixingFrequency = std::max(mixingFrequency, codec.plfreq);
    }
  }
  _mixingFrequency = mixingFrequency;

  if (GenerateAudioFrame(static_cast<const int16_t*>(audioSamples), nSamples, nChannels,
                         samplesPerSec, mixingFrequency) == -1) {
    return -1;
  }
  // The copy is taken before audio processing changes the frame, so that DemuxAndMix can offer
  // each channel both the processed and the unprocessed audio.
  _unprocessedFrame = _audioFrame;
  if (AudioProcessing* apm = _audioProcessing) {
    ProcessWithApm(*apm, _audioFrame, totalDelayMS, clockDrift, currentMicLevel,
                   "TransmitMixer::APMProcessStream()");
  }
  if (_swapStereoChannels && stereoCodec) AudioFrameOperations::SwapStereoChannels(_audioFrame);
  // Typing detection reads the voice activity of the frame, so it must come after audio processing
  // and before a file replaces the frame, which sets the activity back to unknown.
  TypingDetection();
  if (_remainingMuteMicTimeMs > 0) {
    AudioFrameOperations::Mute(_audioFrame);
    // Each call uses up 10 ms, and the floor at 0 absorbs a remainder. A mute of 25 ms goes to 15,
    // 5 and 0, so three frames are silenced.
    _remainingMuteMicTimeMs = std::max(0, _remainingMuteMicTimeMs - kFrameMs);
  }
  if (_mute || _systemInputMute) AudioFrameOperations::Mute(_audioFrame);
  // The level is measured after muting, so a muted microphone reads as silence, and before file
  // mixing, so file audio does not show up in it. File audio is added after the mute and is
  // therefore still sent while the microphone is muted.
  _audioLevel.ComputeLevel(_audioFrame);
  if (_filePlaying) MixOrReplaceAudioWithFile(mixingFrequency);
  // Recording follows the file step, so the recording contains the file audio as well.
  if (_fileRecording) RecordAudioToFile();
  if (_externalMedia) {
    CriticalSectionScoped lock(*_callbackCritSect);
    // The flag is read without the lock to spare frames that have no callback. The pointer is
    // checked again under the lock, as DeRegisterExternalMediaProcessing may have run in between.
    // The callback gets the frame's own samples, so a change it makes there reaches the channels
    // but not the recording made above.
    if (_externalMediaCallback != nullptr) {
      _externalMediaCallback->Process(-1, kRecordingAllChannelsMixed, _audioFrame.data_,
                                      _audioFrame.samples_per_channel_,
                                      _audioFrame.sample_rate_hz_, _audioFrame.num_channels_ == 2);
    }
  }
  if (mixingFrequency != previousMixingFrequency) {
    Trace::Add(kLevelStream, kModuleVoice, TraceId(),
               "TransmitMixer::TransmitMixer::PrepareDemux() => mixing frequency = %d",
               mixingFrequency);
  }
  return 0;
}

// Hands the prepared frame to the channels. Hold is tested before sending, so a channel on hold
// gets its timestamp updated and no audio, whether or not it is sending.
int32_t TransmitMixer::DemuxAndMix() {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "TransmitMixer::DemuxAndMix()");
  ChannelScoped channels(*_channelManager);
  void* iterator = nullptr;
  for (Channel* channel = channels.First(iterator); channel != nullptr;
       channel = channels.Next(iterator)) {
    if (channel->InputIsOnHold()) {
      channel->UpdateLocalTimeStamp();
    } else if (channel->Sending()) {
      // Demultiplex copies the frame into the channel's own.
      channel->Demultiplex(_audioFrame, _unprocessedFrame);
      // The preparation uses the rate stored by PrepareDemux, which is also the rate of the frame
      // just copied.
      channel->PrepareEncodeAndSend(_mixingFrequency);
    }
  }
  return 0;
}

// Selects channels by the same conditions as DemuxAndMix, sending and not on hold, so that it
// encodes audio prepared for the current block.
int32_t TransmitMixer::EncodeAndSend() {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "TransmitMixer::EncodeAndSend()");
  ChannelScoped channels(*_channelManager);
  void* iterator = nullptr;
  for (Channel* channel = channels.First(iterator); channel != nullptr;
       channel = channels.Next(iterator)) {
    if (channel->Sending() && !channel->InputIsOnHold()) channel->EncodeAndSend();
  }
  return 0;
}

// Returns the analog level the gain controller gave in the latest ProcessWithApm call. The send
// path and the noise suppression path both write this value, and it keeps its old value while no
// module is set.
uint32_t TransmitMixer::CaptureLevel() const { return _captureLevel; }

// Resamples a device block into _audioFrame at the mixing rate and keeps the device's channel
// count. On failure it returns before the frame's description is updated.
int32_t TransmitMixer::GenerateAudioFrame(const int16_t audioSamples[], uint32_t nSamples,
                                          uint8_t nChannels, uint32_t samplesPerSec,
                                          int32_t mixingFrequency) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TransmitMixer::GenerateAudioFrame(nSamples=%u, samplesPerSec=%u, "
             "mixingFrequency=%u)",
             nSamples, samplesPerSec, mixingFrequency);
  // A channel count of 1 selects the mono resampler, and other counts the stereo one.
  const int32_t type = nChannels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  if (_audioResampler.ResetIfNeeded(static_cast<int32_t>(samplesPerSec), mixingFrequency, type) !=
      0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "TransmitMixer::GenerateAudioFrame() unable to resample");
    return -1;
  }
  int32_t outLength = 0;
  if (_audioResampler.Push(audioSamples, static_cast<int32_t>(nSamples * nChannels),
                           _audioFrame.data_, AudioFrame::kMaxDataSizeSamples, outLength) == -1) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "TransmitMixer::GenerateAudioFrame() resampling failed");
    return -1;
  }
  // Push counts samples over all channels. A stereo block of 480 per channel at 48000 Hz goes in
  // as 960 values; at a mixing rate of 16000 Hz, 320 come out, which is 160 per channel.
  _audioFrame.samples_per_channel_ = outLength / nChannels;
  _audioFrame.id_ = static_cast<int32_t>(_instanceId);
  _audioFrame.timestamp_ = 0xFFFFFFFF;
  _audioFrame.sample_rate_hz_ = mixingFrequency;
  _audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
  // The activity starts as unknown, so TypingDetection skips the frame unless audio processing
  // fills it in.
  _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
  _audioFrame.num_channels_ = nChannels;
  return 0;
}

// Runs one frame through the audio processing module in place, for both the send path and noise
// suppression. A setting that fails is logged and processing goes on, so the caller gets no error.
// The caller argument just labels the saturation traces.
void TransmitMixer::ProcessWithApm(AudioProcessing& apm, AudioFrame& frame,
                                   uint16_t totalDelayMS, int32_t clockDrift,
                                   uint16_t currentMicLevel, const char* caller) {
  // The format setters are called just when the frame differs from the module's current format.
  // This matters because the two processing paths share one module and may use different formats.
  if (apm.num_input_channels() != frame.num_channels_ &&
      apm.set_num_channels(frame.num_channels_, apm.num_output_channels()) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "AudioProcessing::set_num_channels(%d, %d) => error", frame.num_channels_,
               apm.num_output_channels());
  }
  if (apm.sample_rate_hz() != frame.sample_rate_hz_ &&
      apm.set_sample_rate_hz(frame.sample_rate_hz_) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "AudioProcessing::set_sample_rate_hz(%u) => error", frame.sample_rate_hz_);
  }
  // Delay, analog level and clock drift describe this particular frame, so they are set before
  // ProcessStream uses them.
  if (apm.set_stream_delay_ms(totalDelayMS) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "AudioProcessing::set_stream_delay_ms(%u) => error", totalDelayMS);
  }
  if (apm.gain_control()->set_stream_analog_level(currentMicLevel) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "AudioProcessing::set_stream_analog_level(%u) => error", currentMicLevel);
  }
  // Drift is passed on just when compensation is enabled; the short-circuit skips the setter
  // otherwise.
  if (apm.echo_cancellation()->is_drift_compensation_enabled() &&
      apm.echo_cancellation()->set_stream_drift_samples(clockDrift) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "AudioProcessing::set_stream_drift_samples(%u) => error", clockDrift);
  }
  if (apm.ProcessStream(&frame) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(), "AudioProcessing::ProcessStream() => error");
  }
  // Read after ProcessStream, so that it is the controller's answer to this frame. CaptureLevel
  // hands it to the capture callback.
  _captureLevel = static_cast<uint16_t>(apm.gain_control()->stream_analog_level());
  if (apm.gain_control()->stream_is_saturated()) {
    if (_saturationWarningPending == 1) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "%s pending saturation warning exists", caller);
    }
    // The audio path sets a flag and leaves the observer call to OnPeriodicProcess. Several
    // saturated frames before the next periodic call result in one callback, as the flag does not
    // count.
    _saturationWarningPending = 1;
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "%s VE_SATURATION_WARNING message has been posted for callback", caller);
  }
}

// Fills _nsAudioFrame through its own resampler, so the send path's frame and resampler state stay
// untouched. The resampler is put in copy mode: samplesPerSec is just traced, and mixingFrequency
// just labels the frame with its rate.
int32_t TransmitMixer::GenerateAudioFrameNoiseSuppression(const int16_t audioSamples[],
                                                          uint32_t nSamples, uint8_t nChannels,
                                                          uint32_t samplesPerSec,
                                                          uint32_t mixingFrequency) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TransmitMixer::GenerateAudioFrame(nSamples=%u, samplesPerSec=%u, "
             "mixingFrequency=%u)",
             nSamples, samplesPerSec, mixingFrequency);
  _nsResampler.SetCopyMode();
  int32_t outLength = 0;
  // The input is capped at the frame's capacity, so a longer block is cut short.
  const int32_t inLength =
      std::min<int32_t>(static_cast<int32_t>(nSamples * nChannels), AudioFrame::kMaxDataSizeSamples);
  if (_nsResampler.Push(audioSamples, inLength, _nsAudioFrame.data_,
                        AudioFrame::kMaxDataSizeSamples, outLength) == -1) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "TransmitMixer::GenerateAudioFrame() resampling failed");
    return -1;
  }
  // A channel count of 0 is treated as 1 here to avoid dividing by zero.
  _nsAudioFrame.samples_per_channel_ = outLength / std::max<int>(nChannels, 1);
  _nsAudioFrame.id_ = static_cast<int32_t>(_instanceId);
  _nsAudioFrame.timestamp_ = 0xFFFFFFFF;
  _nsAudioFrame.sample_rate_hz_ = static_cast<int32_t>(mixingFrequency);
  _nsAudioFrame.speech_type_ = AudioFrame::kNormalSpeech;
  _nsAudioFrame.vad_activity_ = AudioFrame::kVadUnknown;
  _nsAudioFrame.num_channels_ = nChannels;
  return 0;
}

// Works on the frame left by GenerateAudioFrameNoiseSuppression, which has to run first. The
// result is -1 just when no module is set; errors inside processing are logged by ProcessWithApm
// and still give 0.
int32_t TransmitMixer::APMProcessStreamNoiseSuppression(uint16_t totalDelayMS, int32_t clockDrift,
                                                        uint16_t currentMicLevel) {
  AudioProcessing* apm = _audioProcessing;
  if (apm == nullptr) return -1;
  ProcessWithApm(*apm, _nsAudioFrame, totalDelayMS, clockDrift, currentMicLevel,
                 "TransmitMixer::APMProcessStreamNoiseSuppression()");
  return 0;
}

// Scores frames in which speech starts shortly after a key press, as typing noise tends to look
// like that. The penalty grows with matching frames and decays over time, so a warning needs
// repeated matches. Frames of unknown activity leave all counters as they are.
int TransmitMixer::TypingDetection() {
  if (_audioFrame.vad_activity_ == AudioFrame::kVadUnknown) return 0;
  const int keyPressed = EventWrapper::KeyPressed();
  // The platform cannot tell whether a key was pressed.
  if (keyPressed < 0) return -1;
  const bool active = _audioFrame.vad_activity_ == AudioFrame::kVadActive;
  // The run of active frames restarts at 0 on an inactive frame, and the key counter restarts at 0
  // on a key press. Both must be updated before the test below, which looks at the current frame.
  _activeFrames = active ? _activeFrames + 1 : 0;
  _framesSinceKeyPress = keyPressed != 0 ? 0 : _framesSinceKeyPress + 1;
  // A frame counts when the last key press is recent and the speech run is still short. Long
  // speech passes the activity window and stops adding to the penalty, even if keys are pressed.
  if (_framesSinceKeyPress < _keyPressDelay && active && _activeFrames < _activityWindow) {
    _typingPenalty += _costPerKeyPress;
    // The threshold is compared before the decay. With a cost of 100, a decay of 1 and a threshold
    // of 300, matching frames in a row reach 100, 199, 298 and 397, so the fourth one raises the
    // warning.
    if (_typingPenalty > _warningThreshold) {
      if (_typingWarningPending == 1) {
        Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                   "TransmitMixer::TypingDetection() pending noise-saturation warning exists");
      }
      _typingWarningPending = 1;
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "TransmitMixer::TypingDetection() VE_TYPING_NOISE_WARNING message has been "
                 "posted forcallback");
    }
  }
  if (_typingPenalty > 0) _typingPenalty -= _penaltyDecay;
  return 0;
}

// Converts the frame count to seconds at 100 frames of 10 ms each, rounded to the nearest second:
// 149 frames give 1 and 150 give 2.
int TransmitMixer::TimeSinceLastTyping(int& seconds) {
  seconds = (_framesSinceKeyPress + 50) / 100;
  return 0;
}

// A value of 0 means keep the current setting, so a parameter cannot be set to 0 through this
// call. The two time limits are counted in frames, not milliseconds.
int TransmitMixer::SetTypingDetectionParameters(int timeWindow, int costPerTyping,
                                                int reportingThreshold, int penaltyDecay,
                                                int typeEventDelay) {
  if (timeWindow != 0) _activityWindow = timeWindow;
  if (costPerTyping != 0) _costPerKeyPress = costPerTyping;
  if (reportingThreshold != 0) _warningThreshold = reportingThreshold;
  if (penaltyDecay != 0) _penaltyDecay = penaltyDecay;
  if (typeEventDelay != 0) _keyPressDelay = typeEventDelay;
  return 0;
}

void TransmitMixer::EnableStereoChannelSwapping(bool enable) { _swapStereoChannels = enable; }

bool TransmitMixer::IsStereoChannelSwappingEnabled() { return _swapStereoChannels; }

int32_t TransmitMixer::SetMute(bool enable) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::SetMute(enable=%d)", enable);
  _mute = enable;
  return 0;
}

bool TransmitMixer::Mute() const { return _mute; }

int8_t TransmitMixer::AudioLevel() const { return _audioLevel.Level(); }

int16_t TransmitMixer::AudioLevelFullRange() const { return _audioLevel.LevelFullRange(); }

// Replaces the remaining mute time rather than adding to it, so 0 ends a timed mute. PrepareDemux
// counts it down, and the permanent mute of SetMute is independent of it.
void TransmitMixer::UpdateMuteMicrophoneTime(uint32_t lengthMs) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::UpdateMuteMicrophoneTime(lengthMs=%d)", lengthMs);
  _remainingMuteMicTimeMs = static_cast<int32_t>(lengthMs);
}

// Clears the level meter, so that AudioLevel does not go on showing the last frame after sending
// has stopped. Channels and file activity are not touched.
int32_t TransmitMixer::StopSend() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::StopSend()");
  _audioLevel.Clear();
  return 0;
}

// Unlike RegisterVoiceEngineObserver, a second registration replaces the first without an error.
// The pointer is set before the flag that PrepareDemux tests without the lock.
int32_t TransmitMixer::RegisterExternalMediaProcessing(ExternalMediaProcess& processObject) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::RegisterExternalMediaProcessing()");
  CriticalSectionScoped lock(*_callbackCritSect);
  _externalMediaCallback = &processObject;
  _externalMedia = true;
  return 0;
}

// PrepareDemux holds the same lock while it calls the object, so a caller on another thread waits
// for a running call to finish before this returns.
int32_t TransmitMixer::DeRegisterExternalMediaProcessing() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::DeRegisterExternalMediaProcessing()");
  CriticalSectionScoped lock(*_callbackCritSect);
  _externalMedia = false;
  _externalMediaCallback = nullptr;
  return 0;
}

// Delivers a stored warning at most once per call. The first test avoids the lock when nothing is
// pending.
void TransmitMixer::DeliverPendingWarning(std::atomic<uint32_t>& pending, int32_t code,
                                          const char* text) {
  if (pending == 0) return;
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_voiceEngineObserver != nullptr) {
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "%s", text);
    _voiceEngineObserver->CallbackOnError(-1, code);
  }
  // The flag is cleared even when there is no observer, so an observer registered later does not
  // get an outdated warning.
  pending = 0;
}

// Delivers the warnings that TypingDetection and ProcessWithApm left as flags, which keeps the
// observer's code out of the audio processing path.
void TransmitMixer::OnPeriodicProcess() {
  EngineThreadScope onEngineThread(_instanceId);
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "TransmitMixer::OnPeriodicProcess()");
  DeliverPendingWarning(_typingWarningPending, kVeTypingNoiseWarning,
                        "TransmitMixer::OnPeriodicProcess() => "
                        "CallbackOnError(VE_TYPING_NOISE_WARNING)");
  DeliverPendingWarning(_saturationWarningPending, kVeSaturationWarning,
                        "TransmitMixer::OnPeriodicProcess() => CallbackOnError(VE_SATURATION_WARNING)");
}

// Adds 10 ms of file audio to the current frame or puts it in the frame's place, as
// _mixFileWithMicrophone says. If there is no player or the read fails, it returns -1 and leaves
// the microphone audio in place.
int32_t TransmitMixer::MixOrReplaceAudioWithFile(int32_t mixingFrequency) {
  int16_t fileBuffer[kFileBufferSamples];
  int32_t fileSamples = 0;
  {
    // The lock covers just the use of the player, so StopPlayingFileAsMicrophone cannot destroy it
    // during the read. The mixing below works on the local copy.
    CriticalSectionScoped lock(*_critSect);
    if (_filePlayer == nullptr) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "TransmitMixer::MixOrReplaceAudioWithFile()fileplayer doesnot exist");
      return -1;
    }
    if (_filePlayer->Get10msAudioFromFile(fileBuffer, fileSamples, mixingFrequency) == -1) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "TransmitMixer::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
  }
  // A short delivery is used for what it holds; the rest of the frame stays or is silence.
  const int32_t frameSamples = std::min(_audioFrame.samples_per_channel_, kFileBufferSamples);
  // The count is held between 0 and what frame and buffer can both take. For a frame of 160
  // samples and a delivery of 100, mixing changes the first 100 positions and replacing writes 100
  // file samples and 60 zeros.
  fileSamples = std::clamp(fileSamples, 0, frameSamples);
  if (_mixFileWithMicrophone) {
    MixWithSat(_audioFrame.data_, _audioFrame.num_channels_, fileBuffer, 1, fileSamples);
  } else {
    std::fill(fileBuffer + fileSamples, fileBuffer + frameSamples, 0);
    // The replacement frame is mono even when the microphone frame was stereo.
    _audioFrame.UpdateFrame(-1, 0xFFFFFFFF, fileBuffer, frameSamples, mixingFrequency,
                            AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, 1);
  }
  return 0;
}

// A failure is logged and returned, and PrepareDemux carries on with the frame regardless, so a
// recording problem does not stop sending. The lock keeps the recorder from being removed during
// the write.
int32_t TransmitMixer::RecordAudioToFile() {
  CriticalSectionScoped lock(*_critSect);
  if (_fileRecorder == nullptr) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "TransmitMixer::RecordAudioToFile() filerecorder doesnotexist");
    return -1;
  }
  if (_fileRecorder->RecordAudioToFile(_audioFrame) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "TransmitMixer::RecordAudioToFile() file recordingfailed");
    return -1;
  }
  return 0;
}

int32_t TransmitMixer::StartPlayingFileAsMicrophone(const char* fileName, bool loop, int format,
                                                    float volumeScaling, int startPosition,
                                                    int stopPosition,
                                                    const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::StartPlayingFileAsMicrophone(fileNameUTF8[]=%s, loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             fileName, loop, format, volumeScaling, startPosition, stopPosition);
  return StartPlayingFileAsMicrophoneWith(fileName, nullptr, loop, format, volumeScaling,
                                          startPosition, stopPosition, codecInst);
}

int32_t TransmitMixer::StartPlayingFileAsMicrophone(InStream* stream, int format,
                                                    float volumeScaling, int startPosition,
                                                    int stopPosition,
                                                    const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::StartPlayingFileAsMicrophone(format=%d, volumeScaling=%5.3f, "
             "startPosition=%d, stopPosition=%d)",
             format, volumeScaling, startPosition, stopPosition);
  // The null test is made here because the shared start method uses a null stream to mean that a
  // file name was given.
  if (stream == nullptr) {
    _engineStatistics->SetLastError(kVeBadFile, kLevelError,
                                    "StartPlayingFileAsMicrophone() NULL as input stream");
    return -1;
  }
  // Streams are played once, with looping turned off.
  return StartPlayingFileAsMicrophoneWith(nullptr, stream, false, format, volumeScaling,
                                          startPosition, stopPosition, codecInst);
}

// Common start for both sources, of which the overloads pass one and leave the other null. If a
// file is already playing, that file goes on, a warning is recorded and the result is 0.
int32_t TransmitMixer::StartPlayingFileAsMicrophoneWith(const char* fileName, InStream* stream,
                                                        bool loop, int format,
                                                        float volumeScaling, int startPosition,
                                                        int stopPosition,
                                                        const CodecInst* codecInst) {
  if (_filePlaying) {
    _engineStatistics->SetLastError(kVeAlreadyPlaying, kLevelWarning,
                                    "StartPlayingFileAsMicrophone() is already playing");
    return 0;
  }
  CriticalSectionScoped lock(*_critSect);
  const FilePlaySource source{fileName,      stream,        loop,         format,
                              startPosition, volumeScaling, stopPosition, codecInst};
  // The source decides how a wrong player format is reported: as a warning for a stream and as an
  // error for a file.
  if (StartFilePlayer(_filePlayer, _filePlayerId, source, *this, *_engineStatistics,
                      "StartPlayingFileAsMicrophone() filePlayer format isnot correct",
                      stream != nullptr ? kLevelWarning : kLevelError) != 0) {
    return -1;
  }
  // The flag is set after the player has started, because it is what makes PrepareDemux ask the
  // player for audio.
  _filePlaying = true;
  return 0;
}

// Stopping when nothing is playing counts as success with a recorded warning, whereas
// StopRecordingMicrophone returns -1 in the same situation.
int32_t TransmitMixer::StopPlayingFileAsMicrophone() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::StopPlayingFileAsMicrophone()");
  if (!_filePlaying) {
    _engineStatistics->SetLastError(kVeInvalidOperation, kLevelWarning,
                                    "StopPlayingFileAsMicrophone() isnot playing");
    return 0;
  }
  CriticalSectionScoped lock(*_critSect);
  // If the player refuses to stop, it stays in place and the flag stays set, so the call can be
  // repeated.
  if (_filePlayer->StopPlayingFile() != 0) {
    _engineStatistics->SetLastError(kVeCannotStopPlayout, kLevelError,
                                    "StopPlayingFile() couldnot stop playing file");
    return -1;
  }
  // The callback is detached before the player is destroyed. Both happen under _critSect, which
  // MixOrReplaceAudioWithFile also holds while it reads.
  _filePlayer->RegisterFileCallback(nullptr);
  FilePlayer::DestroyFilePlayer(_filePlayer);
  _filePlayer = nullptr;
  _filePlaying = false;
  return 0;
}

int TransmitMixer::IsPlayingFileAsMicrophone() const {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::IsPlayingFileAsMicrophone()");
  return _filePlaying;
}

// Works just while a file is playing; a scale set earlier has to be passed as volumeScaling at the
// start instead.
int TransmitMixer::ScaleFileAsMicrophonePlayout(float scale) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::ScaleFileAsMicrophonePlayout(scale=%5.3f)", scale);
  CriticalSectionScoped lock(*_critSect);
  if (!_filePlaying) {
    _engineStatistics->SetLastError(kVeInvalidOperation, kLevelError,
                                    "ScaleFileAsMicrophonePlayout() isnot playing file");
    return -1;
  }
  if (_filePlayer == nullptr || _filePlayer->SetAudioScaling(scale) != 0) {
    _engineStatistics->SetLastError(kVeBadArgument, kLevelError,
                                    "SetAudioScaling() failed to scale playout");
    return -1;
  }
  return 0;
}

// Takes effect on the next frame that MixOrReplaceAudioWithFile handles, so it can be changed
// while a file is playing.
void TransmitMixer::SetMixWithMicrophone(bool mix) { _mixFileWithMicrophone = mix; }

int32_t TransmitMixer::StartRecordingMicrophone(const char* fileName, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "TransmitMixer::StartRecordingMicrophone(fileName=%s)", fileName);
  return StartRecordingMicrophoneWith(fileName, nullptr, codecInst);
}

int32_t TransmitMixer::StartRecordingMicrophone(OutStream* stream, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::StartRecordingMicrophone()");
  return StartRecordingMicrophoneWith(nullptr, stream, codecInst);
}

// Common start for recording to a file or a stream. A recording already in progress is left
// running and the result is 0.
int32_t TransmitMixer::StartRecordingMicrophoneWith(const char* fileName, OutStream* stream,
                                                    const CodecInst* codecInst) {
  if (_fileRecording) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "StartRecordingMicrophone() is already recording");
    return 0;
  }
  // A stream takes exactly one channel, while a file takes 0 to 2, so a stereo codec passes for a
  // file and is refused for a stream. A null codec skips the check and leaves the choice to
  // ChooseFileRecordingFormat.
  if (codecInst != nullptr &&
      (stream != nullptr ? codecInst->channels != 1
                         : codecInst->channels < 0 || codecInst->channels > 2)) {
    _engineStatistics->SetLastError(kVeBadArgument, kLevelError,
                                    "StartRecordingMicrophone() invalid compression");
    return -1;
  }
  const FileRecordingFormat recording = ChooseFileRecordingFormat(codecInst);
  CriticalSectionScoped lock(*_critSect);
  if (StartFileRecorder(_fileRecorder, _fileRecorderId, recording, fileName, stream, *this,
                        *_engineStatistics,
                        "StartRecordingMicrophone() fileRecorder format isnot correct",
                        "StartRecordingAudioFile() failed to start file recording") != 0) {
    return -1;
  }
  // Set after the recorder has started, as PrepareDemux hands frames over once it sees the flag.
  _fileRecording = true;
  return 0;
}

int32_t TransmitMixer::StopRecordingMicrophone() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "TransmitMixer::StopRecordingMicrophone()");
  if (!_fileRecording) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StopRecordingMicrophone() isnot recording");
    return -1;
  }
  CriticalSectionScoped lock(*_critSect);
  // The flag is passed along with the recorder, since this method does not change it itself.
  return StopFileRecorder(_fileRecorder, _fileRecording, *_engineStatistics,
                          "StopRecording(), could not stop recording");
}

bool TransmitMixer::IsRecordingMicrophone() { return _fileRecording; }

void TransmitMixer::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TransmitMixer::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void TransmitMixer::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TransmitMixer::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

// Reached through the player's callback when a file ends. It clears the flag, so PrepareDemux
// stops asking for audio, and leaves the player object in place; the destructor removes one that
// is still there. Notifications with another id are ignored.
void TransmitMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "TransmitMixer::PlayFileEnded(id=%d)", id);
  if (id != _filePlayerId) return;
  CriticalSectionScoped lock(*_critSect);
  _filePlaying = false;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "TransmitMixer::PlayFileEnded() =>file player module is shutdown");
}

// Mirrors PlayFileEnded for the recorder: the flag is cleared, the object stays, and other ids are
// ignored.
void TransmitMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "TransmitMixer::RecordFileEnded(id=%d)", id);
  if (id != _fileRecorderId) return;
  CriticalSectionScoped lock(*_critSect);
  _fileRecording = false;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "TransmitMixer::RecordFileEnded() => fileRecorder moduleis shutdown");
}

}  // namespace tessaromedia::voe
