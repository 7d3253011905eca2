/*
 * Produces a channel's playout audio: it pulls 10 ms of decoded sound, shapes it, and hands it on
 * to file recording and level metering. GetAudioFrame runs the stages in a fixed order on one
 * frame that is changed in place, so each stage sees what the earlier ones left. The file flags
 * are set and cleared under _fileCritSect but first tested without it, which is why code that uses
 * the player or recorder checks again once it holds the lock. GetPlayoutTimeStamp serves the
 * receive path, which measures packet delay against it.
 */
#include <algorithm>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_device/main/source/AudioDeviceModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/FileRecorder.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/MixWithSat.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

namespace {

// Gains this close to 1 leave the frame untouched.
constexpr float kUnityGainTolerance = 0.01f;
// Room for 10 ms of mono file audio at rates up to 64 kHz: 64000 / 100 = 640 samples.
constexpr int kFileBufferSamples = 640;

}  // namespace

int32_t Channel::GetAudioFrame(int32_t id, AudioFrame& audioFrame) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::GetAudioFrame(id=%d)", id);
  if (_audioCodingModule->PlayoutData10Ms(audioFrame.sample_rate_hz_, audioFrame) == -1) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "Channel::GetAudioFrame() PlayoutData10Ms() failed!");
    return -1;
  }
  // The activity flag is read before ApmProcessRx gets the frame, so the report reflects what the
  // coding module delivered.
  if (_rxVadDetection) UpdateRxVadDetection(audioFrame);
  audioFrame.id_ = VoEChannelId(audioFrame.id_);
  // Kept beyond this call because OnPeriodicDeadOrAlive uses the last speech type to judge whether
  // the far end is still there.
  _outputSpeechType = audioFrame.speech_type_;
  if (_rxApmIsEnabled) ApmProcessRx(audioFrame);

  // One copy serves both comparisons and the scaling, so a gain changed meanwhile takes effect on
  // the next frame. A gain of 0.995 is skipped; 1.02 is applied.
  const float gain = _outputGain;
  if (gain < 1.0f - kUnityGainTolerance || gain > 1.0f + kUnityGainTolerance) {
    AudioFrameOperations::ScaleWithSat(gain, audioFrame);
  }
  const float left = _panLeft;
  const float right = _panRight;
  // Panning needs two channels, so a mono frame is widened first. With left 1.0 and right 0.5 the
  // test passes and a mono call leaves here as stereo.
  if (left != 1.0f || right != 1.0f) {
    if (audioFrame.num_channels_ == 1) AudioFrameOperations::MonoToStereo(audioFrame);
    AudioFrameOperations::Scale(left, right, audioFrame);
  }
  // Mixed in after gain and panning, so neither affects the file's sound.
  if (_outputFilePlaying) MixAudioWithFile(audioFrame, audioFrame.sample_rate_hz_);
  // Hold comes after the file mix and silences that too. External media runs later and receives
  // the muted frame.
  if (_outputIsOnHold) AudioFrameOperations::Mute(audioFrame);
  if (_outputExternalMedia) CallExternalMedia(kPlaybackPerChannel, audioFrame);
  // The unlocked test spares most frames the lock. The flag is tested again inside because
  // RecordFileEnded may have cleared it in between.
  if (_outputFileRecording) {
    CriticalSectionScoped lock(*_fileCritSect);
    if (_outputFileRecording && _outputFileRecorderPtr != nullptr) {
      _outputFileRecorderPtr->RecordAudioToFile(audioFrame);
    }
  }
  _outputAudioLevel.ComputeLevel(audioFrame);
  return 0;
}

// Reports changes only, not every frame. The lock is released before OnRxVadDetected takes it
// again, and the old decision moves on only when an observer was there to be told.
int32_t Channel::UpdateRxVadDetection(const AudioFrame& audioFrame) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::UpdateRxVadDetection()");
  const int32_t vadDecision = audioFrame.vad_activity_ == AudioFrame::kVadActive ? 1 : 0;
  bool hasObserver;
  {
    CriticalSectionScoped lock(*_callbackCritSect);
    hasObserver = _rxVadObserverPtr != nullptr;
  }
  if (vadDecision != _oldVadDecision && hasObserver) {
    OnRxVadDetected(vadDecision);
    _oldVadDecision = vadDecision;
  }
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::UpdateRxVadDetection() => vadDecision=%d", vadDecision);
  return 0;
}

int32_t Channel::OnRxVadDetected(int32_t vadDecision) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::OnRxVadDetected(vadDecision=%d)",
             vadDecision);
  // The observer may have been removed since the caller looked, so the pointer is tested again.
  // Holding the lock through the callback makes a deregistration on another thread wait until the
  // callback returns.
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rxVadObserverPtr != nullptr) _rxVadObserverPtr->OnRxVad(_channelId, vadDecision);
  return 0;
}

// Processing errors are traced but not returned, so playout goes on with the frame as it is. The
// module's rate is set only when the frame's rate differs from it.
int32_t Channel::ApmProcessRx(AudioFrame& audioFrame) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::ApmProcessRx()");
  AudioProcessing& apm = *_rxAudioProcessingModulePtr;
  if (apm.sample_rate_hz() != audioFrame.sample_rate_hz_ &&
      apm.set_sample_rate_hz(audioFrame.sample_rate_hz_) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, tessaromedia::VoEId(_instanceId, -1),
               "AudioProcessingModule::set_sample_rate_hz(sample_rate_hz_=%u) => error",
               audioFrame.sample_rate_hz_);
  }
  if (apm.ProcessStream(&audioFrame) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, tessaromedia::VoEId(_instanceId, -1),
               "AudioProcessingModule::ProcessStream() => error");
  }
  return 0;
}

int32_t Channel::MixAudioWithFile(AudioFrame& audioFrame, int32_t mixingFrequency) {
  int16_t fileBuffer[kFileBufferSamples];
  int32_t fileSamples = 0;
  {
    CriticalSectionScoped lock(*_fileCritSect);
    if (_outputFilePlayerPtr == nullptr ||
        _outputFilePlayerPtr->Get10msAudioFromFile(fileBuffer, fileSamples, mixingFrequency) ==
            -1) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "Channel::MixAudioWithFile() file mixing failed");
      return -1;
    }
  }
  // The mix needs the same number of samples per channel on both sides: a 16 kHz frame holds 160,
  // so the file must supply 160 as well. Otherwise the frame is left unmixed.
  if (fileSamples != audioFrame.samples_per_channel_) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::MixAudioWithFile() samples_per_channel_(%d) != fileSamples(%d)",
               audioFrame.samples_per_channel_, fileSamples);
    return -1;
  }
  MixWithSat(audioFrame.data_, audioFrame.num_channels_, fileBuffer, 1,
             std::min(fileSamples, kFileBufferSamples));
  return 0;
}

// Takes the highest of the receive, playout and file rates, so no source loses bandwidth: 8000,
// 16000 and a 32000 Hz file give 32000.
int32_t Channel::NeededFrequency(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::NeededFrequency(id=%d)", id);
  int32_t highestNeeded = std::max(_audioCodingModule->ReceiveFrequency(),
                                   _audioCodingModule->PlayoutFrequency());
  if (_outputFilePlaying) {
    CriticalSectionScoped lock(*_fileCritSect);
    if (_outputFilePlayerPtr != nullptr && _outputFilePlaying) {
      highestNeeded = std::max(highestNeeded, _outputFilePlayerPtr->Frequency());
    }
  }
  return highestNeeded;
}

// Computes the timestamp of the sound now being heard, not of the sound last decoded. On failure
// the caller's variable is left unchanged.
int32_t Channel::GetPlayoutTimeStamp(uint32_t& timestamp) {
  uint32_t playoutTimestamp = 0;
  if (_audioCodingModule->PlayoutTimestamp(playoutTimestamp) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::GetPlayoutTimeStamp() failed to read playout timestamp from the ACM");
    return -1;
  }
  uint16_t delayMs = 0;
  if (_audioDeviceModulePtr == nullptr || _audioDeviceModulePtr->PlayoutDelay(delayMs) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::GetPlayoutTimeStamp() failed to read playout delay from the ADM");
    return -1;
  }
  const int32_t playoutFrequency = TimestampFrequency(_audioCodingModule->PlayoutFrequency());
  // Converts the device delay to timestamp units: at 16000 Hz, 50 ms is 16 * 50 = 800. Unsigned
  // arithmetic keeps the result right when the timestamp wraps past zero.
  playoutTimestamp -= static_cast<uint32_t>(playoutFrequency / 1000) * delayMs;
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::GetPlayoutTimeStamp() => playoutTimestamp = %lu",
             static_cast<unsigned long>(playoutTimestamp));
  timestamp = playoutTimestamp;
  return 0;
}

void Channel::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void Channel::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

void Channel::PlayFileEnded(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::PlayFileEnded(id=%d)", id);
  // The id tells which of the two players finished. Only its flag is cleared; the player object
  // stays.
  if (id == _inputFilePlayerId) {
    CriticalSectionScoped lock(*_fileCritSect);
    _inputFilePlaying = false;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
               "Channel::PlayFileEnded() => input file player module is shutdown");
  } else if (id == _outputFilePlayerId) {
    CriticalSectionScoped lock(*_fileCritSect);
    _outputFilePlaying = false;
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
               "Channel::PlayFileEnded() => output file player module is shutdown");
  }
}

void Channel::RecordFileEnded(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::RecordFileEnded(id=%d)", id);
  CriticalSectionScoped lock(*_fileCritSect);
  _outputFileRecording = false;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "Channel::RecordFileEnded() => output file recorder module is shutdown");
}

}  // namespace tessaromedia::voe
