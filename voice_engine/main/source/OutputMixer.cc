/*
 * Produces the playout signal from the mix of the active channels. MixActiveChannels runs the
 * conference mixer, which hands its result back through NewMixedAudio into _audioFrame.
 * DoOperationsOnCombinedSignal then changes that frame in place, and GetMixedAudio records it and
 * converts a copy to the rate the caller wants, so the three have to be called in this order for
 * each block. Recording state is guarded by _fileCritSect and the external media callback by
 * _callbackCritSect; atomic-style flags beside them let the audio path skip the locks when a
 * feature is off.
 */
#include "voice_engine/main/source/OutputMixer.h"

#include <algorithm>

#include "module/audio_conference_mixer/source/AudioConferenceMixer.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "module/utility/source/FileRecorder.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/FileObjects.h"
#include "voice_engine/main/source/FileRecordingFormat.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

namespace {
// One status report a second.
constexpr uint32_t kStatusPeriodFrames = 100;
}  // namespace

// Answers 0 in every case; trouble while setting up the conference mixer shows in the trace only.
// The caller owns the object and gives it back through Destroy.
int32_t OutputMixer::Create(OutputMixer*& mixer, uint32_t instanceId) {
  Trace::Add(kLevelMemory, kModuleVoice, static_cast<int32_t>(instanceId),
             "OutputMixer::Create(instanceId=%d)", instanceId);
  mixer = new OutputMixer(instanceId);
  return 0;
}

void OutputMixer::Destroy(OutputMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

OutputMixer::OutputMixer(uint32_t instanceId)
    : _callbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _fileCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _mixerModule(AudioConferenceMixer::Create(static_cast<int>(instanceId))),
      _dtmfGenerator(static_cast<int32_t>(instanceId)),
      _instanceId(instanceId) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "OutputMixer::OutputMixer() - ctor");
  // The checks run left to right, so a null module is never used and the status receiver is
  // registered only after the output receiver. A failure doesn't stop construction.
  if (_mixerModule == nullptr || _mixerModule->RegisterOutputReceiver(*this) == -1 ||
      _mixerModule->RegisterStatusReceiver(*this, kStatusPeriodFrames) == -1) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "OutputMixer::OutputMixer() failed to register mixercallbacks");
  }
  _dtmfGenerator.ResetGenerator();
}

// Everything that could call back into this object is disconnected before its members go away:
// first external media, then the file recorder, last the conference mixer.
OutputMixer::~OutputMixer() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "OutputMixer::~OutputMixer() - dtor");
  if (_externalMedia) DeRegisterExternalMediaProcessing();
  {
    CriticalSectionScoped lock(*_fileCritSect);
    if (_outputFileRecorder != nullptr) {
      // Without the callback, stopping the recorder can't lead to RecordFileEnded on an object
      // that is being destroyed.
      _outputFileRecorder->RegisterFileCallback(nullptr);
      _outputFileRecorder->StopRecording();
      FileRecorder::DestroyFileRecorder(_outputFileRecorder);
      _outputFileRecorder = nullptr;
    }
  }
  if (_mixerModule != nullptr) {
    // Both receivers are this object, so they are taken off before the module is deleted.
    _mixerModule->UnregisterStatusReceiver();
    _mixerModule->UnregisterOutputReceiver();
    delete _mixerModule;
  }
}

int32_t OutputMixer::TraceId() const { return VoEId(static_cast<int32_t>(_instanceId), -1); }

// Only the address is kept, so the statistics must outlive their use here. Set it before starting
// tones or recordings, whose error paths write to it.
int32_t OutputMixer::SetEngineInformation(Statistics& engineStatistics) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::SetEngineInformation()");
  _engineStatistics = &engineStatistics;
  return 0;
}

int32_t OutputMixer::SetAudioProcessingModule(AudioProcessing* audioProcessingModule) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "OutputMixer::SetAudioProcessingModule(audioProcessingModule=0x%p)",
             static_cast<void*>(audioProcessingModule));
  _audioProcessing = audioProcessingModule;
  return 0;
}

// One call mixes one block; -1 when the conference mixer couldn't be created.
int32_t OutputMixer::MixActiveChannels() {
  return _mixerModule != nullptr ? _mixerModule->Process() : -1;
}

// Called by the conference mixer with the finished mix. The frame is stored in _audioFrame, the
// working frame of the later steps, and takes the id given to the callback in place of its own.
// The frames of single participants aren't used.
void OutputMixer::NewMixedAudio(int32_t id, const AudioFrame& generalAudioFrame,
                                const AudioFrame** /*uniqueAudioFrames*/, uint32_t size) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "OutputMixer::NewMixedAudio(id=%d, size=%u)", id, size);
  _audioFrame = generalAudioFrame;
  _audioFrame.id_ = id;
}

void OutputMixer::MixedParticipants(int32_t id, const ParticipantEntry* /*participantStatistics*/,
                                    uint32_t size) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "OutputMixer::MixedParticipants(id=%d, size=%u)", id, size);
}

void OutputMixer::VADPositiveParticipants(int32_t id,
                                          const ParticipantEntry* /*participantStatistics*/,
                                          uint32_t size) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "OutputMixer::VADPositiveParticipants(id=%d, size=%u)", id, size);
}

void OutputMixer::MixedAudioLevel(int32_t id, uint32_t level) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "OutputMixer::MixedAudioLevel(id=%d, level=%u)",
             id, level);
}

int32_t OutputMixer::SetMixabilityStatus(MixerParticipant& participant, bool mixable) {
  return _mixerModule != nullptr ? _mixerModule->SetMixabilityStatus(participant, mixable) : -1;
}

int32_t OutputMixer::SetAnonymousMixabilityStatus(MixerParticipant& participant, bool mixable) {
  return _mixerModule != nullptr
             ? _mixerModule->SetAnonymousMixabilityStatus(participant, mixable)
             : -1;
}

// The order of the steps decides what each one hears. The tone comes before panning, so it is
// panned too; the audio processing module sees the signal with tone and panning but before
// external media changes it; the level is measured last, on what will be played.
int32_t OutputMixer::DoOperationsOnCombinedSignal() {
  if (_audioFrame.sample_rate_hz_ != _mixingFrequencyHz) {
    Trace::Add(kLevelStream, kModuleVoice, TraceId(),
               "OutputMixer::DoOperationsOnCombinedSignal() => mixing frequency = %d",
               _audioFrame.sample_rate_hz_);
    _mixingFrequencyHz = _audioFrame.sample_rate_hz_;
  }
  // The generator is asked first so that blocks without a tone are left as mixed.
  if (_dtmfGenerator.IsAddingTone()) InsertInbandDtmfTone();

  // Read once, so the test and the scaling use the same values even if SetOutputVolumePan is
  // called meanwhile.
  const float left = _panLeft;
  const float right = _panRight;
  if (left != 1.0f || right != 1.0f) {
    // A mono frame has no separate sides to scale, so it becomes stereo first. With both factors
    // at 1.0 the frame keeps its channel count.
    if (_audioFrame.num_channels_ == 1) AudioFrameOperations::MonoToStereo(_audioFrame);
    AudioFrameOperations::Scale(left, right, _audioFrame);
  }
  APMAnalyzeReverseStream();
  if (_externalMedia) {
    // The flag is tested without the lock, so the pointer is checked again once it is held. The
    // callback runs under the lock, which makes DeRegisterExternalMediaProcessing on another
    // thread wait until it has returned.
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_externalMediaCallback != nullptr) {
      // The callback gets the working frame's own buffer, so whatever it writes there is played
      // and recorded. Channel -1 stands for the mix of all channels.
      _externalMediaCallback->Process(-1, kPlaybackAllChannelsMixed, _audioFrame.data_,
                                      _audioFrame.samples_per_channel_,
                                      _audioFrame.sample_rate_hz_, _audioFrame.num_channels_ == 2);
    }
  }
  _audioLevel.ComputeLevel(_audioFrame);
  return 0;
}

// Replaces the mixed audio by the tone instead of adding to it, so the speech in the covered
// samples is lost while a tone plays.
int32_t OutputMixer::InsertInbandDtmfTone() {
  uint16_t sampleRate = 0;
  _dtmfGenerator.GetSampleRate(sampleRate);
  // The generator has to run at the rate of the current mix, which may change between blocks. The
  // tone is reset only when the new rate was accepted; otherwise the generator goes on with its
  // old one.
  if (sampleRate != _audioFrame.sample_rate_hz_ &&
      _dtmfGenerator.SetSampleRate(static_cast<uint16_t>(_audioFrame.sample_rate_hz_)) == 0) {
    _dtmfGenerator.ResetTone();
  }
  int16_t toneBuffer[DtmfInband::kMaxBlockSamples];
  uint16_t toneSamples = 0;
  if (_dtmfGenerator.Get10msTone(toneBuffer, toneSamples) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "OutputMixer::InsertInbandDtmfTone() inserting Dtmftone failed");
    return -1;
  }
  // The smaller count keeps the copy within both the tone and the frame; samples of the frame
  // beyond it stay as they were.
  const int samples = std::min<int>(_audioFrame.samples_per_channel_, toneSamples);
  if (_audioFrame.num_channels_ == 1) {
    std::copy(toneBuffer, toneBuffer + samples, _audioFrame.data_);
  } else {
    // In interleaved stereo the tone goes to the even positions, the left channel, and the right
    // one is silenced. Tone sample 3 lands at index 6 and index 7 becomes 0.
    for (int i = 0; i < samples; ++i) {
      _audioFrame.data_[2 * i] = toneBuffer[i];
      _audioFrame.data_[2 * i + 1] = 0;
    }
  }
  return 0;
}

// Gives the audio processing module the far-end signal, as mono at its own sample rate. The work
// is done on _apmFrame, so the signal to be played isn't touched. Failures don't reach the caller:
// the result is 0 either way.
int OutputMixer::APMAnalyzeReverseStream() {
  // Taken once, so the null check and the calls below use the same module.
  AudioProcessing* audioProcessing = _audioProcessing;
  if (audioProcessing == nullptr) return 0;
  AudioFrame& frame = _apmFrame;
  // The copy supplies the channel count and other fields, and also the samples in case resampling
  // fails.
  frame = _audioFrame;
  const int32_t apmRate = audioProcessing->sample_rate_hz();
  const int32_t type =
      _audioFrame.num_channels_ == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  (void)_apmResampler.ResetIfNeeded(_audioFrame.sample_rate_hz_, apmRate, type);
  int32_t outLength = 0;
  if (_apmResampler.Push(_audioFrame.data_,
                         _audioFrame.samples_per_channel_ * _audioFrame.num_channels_, frame.data_,
                         AudioFrame::kMaxDataSizeSamples, outLength) == 0) {
    // outLength counts the samples of all channels. A 10 ms stereo block at 48000 Hz pushes 960
    // samples; at 16000 Hz 320 come out, which is 160 for each channel.
    frame.samples_per_channel_ = outLength / _audioFrame.num_channels_;
    frame.sample_rate_hz_ = apmRate;
  }
  // Mixed down after resampling, because the resampler was set up for the channel count of
  // _audioFrame.
  if (frame.num_channels_ == 2) AudioFrameOperations::StereoToMono(frame);
  if (audioProcessing->AnalyzeReverseStream(&frame) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "AudioProcessingModule::AnalyzeReverseStream() => error");
  }
  return 0;
}

// Reads _audioFrame without changing it and fills the caller's frame. On -1 that frame holds no
// usable converted audio, though the block may have been recorded already.
int32_t OutputMixer::GetMixedAudio(int32_t desiredFreqHz, uint8_t channels, AudioFrame& frame) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "OutputMixer::GetMixedAudio(desiredFreqHz=%d, channels=%u)", desiredFreqHz, channels);
  frame = _audioFrame;
  if (_outputFileRecording) {
    CriticalSectionScoped lock(*_fileCritSect);
    // Tested again under the lock, because StopRecordingPlayout may have discarded the recorder
    // since the first test. The recording gets the mix at its own rate, ahead of the conversion
    // below.
    if (_outputFileRecording && _outputFileRecorder != nullptr) {
      _outputFileRecorder->RecordAudioToFile(frame);
    }
  }
  const bool mono = _audioFrame.num_channels_ == 1;
  if (_resampler.ResetIfNeeded(_audioFrame.sample_rate_hz_, desiredFreqHz,
                               mono ? kResamplerSynchronous : kResamplerSynchronousStereo) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               mono ? "OutputMixer::GetMixedAudio() unable to resample - 1"
                    : "OutputMixer::GetMixedAudio() unable to resample - 2");
    return -1;
  }
  int32_t outLength = 0;
  // Reads from the member and writes to the caller's frame, so input and output don't overlap. The
  // length passed in covers all channels.
  if (_resampler.Push(_audioFrame.data_,
                      _audioFrame.samples_per_channel_ * _audioFrame.num_channels_, frame.data_,
                      AudioFrame::kMaxDataSizeSamples, outLength) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "OutputMixer::GetMixedAudio() resampling failed");
    return -1;
  }
  // With a stereo mix of 160 samples per channel at 16000 Hz and 48000 Hz wanted, outLength is 960
  // and each channel has 480 samples.
  frame.samples_per_channel_ = outLength / _audioFrame.num_channels_;
  frame.sample_rate_hz_ = desiredFreqHz;
  // Mono is widened on request, but stereo isn't reduced when one channel is asked for; callers
  // should go by the frame's num_channels_.
  if (channels == 2 && frame.num_channels_ == 1) AudioFrameOperations::MonoToStereo(frame);
  return 0;
}

// The generator only takes the tone here; it is heard when a later DoOperationsOnCombinedSignal
// finds it active. A refusal is reported as a previous tone still playing.
int32_t OutputMixer::PlayDtmfTone(uint8_t eventCode, int32_t lengthMs, int32_t attenuationDb) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::PlayDtmfTone()");
  if (_dtmfGenerator.AddTone(eventCode, lengthMs, attenuationDb) != 0) {
    _engineStatistics->SetLastError(kVeStillPlayingPrevDtmf, kLevelError,
                                    "OutputMixer::PlayDtmfTone()");
    return -1;
  }
  return 0;
}

// Unlike PlayDtmfTone this takes no length: the tone is ended through StopPlayingDtmfTone.
int32_t OutputMixer::StartPlayingDtmfTone(uint8_t eventCode, int32_t attenuationDb) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::StartPlayingDtmfTone()");
  if (_dtmfGenerator.StartTone(eventCode, attenuationDb) != 0) {
    _engineStatistics->SetLastError(kVeStillPlayingPrevDtmf, kLevelError,
                                    "OutputMixer::StartPlayingDtmfTone())");
    return -1;
  }
  return 0;
}

int32_t OutputMixer::StopPlayingDtmfTone() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::StopPlayingDtmfTone()");
  return _dtmfGenerator.StopTone();
}

// Reports the level computed from the last block that went through DoOperationsOnCombinedSignal.
int32_t OutputMixer::GetSpeechOutputLevel(uint32_t& level) {
  level = static_cast<uint32_t>(_audioLevel.Level());
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSpeechOutputLevel() => level=%u",
             level);
  return 0;
}

int32_t OutputMixer::GetSpeechOutputLevelFullRange(uint32_t& level) {
  level = static_cast<uint32_t>(_audioLevel.LevelFullRange());
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetSpeechOutputLevelFullRange() => level=%u", level);
  return 0;
}

// The factors are stored unchecked and take effect with the next processed block.
int32_t OutputMixer::SetOutputVolumePan(float left, float right) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::SetOutputVolumePan()");
  _panLeft = left;
  _panRight = right;
  return 0;
}

int32_t OutputMixer::GetOutputVolumePan(float& left, float& right) {
  left = _panLeft;
  right = _panRight;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetOutputVolumePan() => left=%2.1f, right=%2.1f", left, right);
  return 0;
}

int32_t OutputMixer::StartRecordingPlayout(const char* fileName, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::StartRecordingPlayout(fileName=%s)",
             fileName);
  return StartRecordingPlayoutWith(codecInst, 0, fileName, nullptr);
}

int32_t OutputMixer::StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::StartRecordingPlayout()");
  return StartRecordingPlayoutWith(codecInst, 1, nullptr, stream);
}

// Shared by both StartRecordingPlayout overloads. With requiredChannels 0, used for files, a codec
// may have one or two channels; any other value must match exactly, and streams pass 1. A null
// codec passes the check and selects the default format.
int32_t OutputMixer::StartRecordingPlayoutWith(const CodecInst* codecInst, int requiredChannels,
                                               const char* fileName, OutStream* stream) {
  // Starting twice counts as success; the running recording goes on and the new arguments are
  // ignored.
  if (_outputFileRecording) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "StartRecordingPlayout() is already recording");
    return 0;
  }
  if (codecInst != nullptr &&
      (requiredChannels != 0 ? codecInst->channels != requiredChannels
                             : codecInst->channels != 1 && codecInst->channels != 2)) {
    _engineStatistics->SetLastError(kVeBadArgument, kLevelError,
                                    "StartRecordingPlayout() invalid compression");
    return -1;
  }
  const FileRecordingFormat recording = ChooseFileRecordingFormat(codecInst);
  CriticalSectionScoped lock(*_fileCritSect);
  if (StartFileRecorder(_outputFileRecorder, static_cast<int32_t>(_instanceId), recording,
                        fileName, stream, *this, *_engineStatistics,
                        "StartRecordingPlayout() fileRecorder format isnot correct",
                        "StartRecordingAudioFile() failed to start file recording") != 0) {
    return -1;
  }
  // Set last and under the lock, so GetMixedAudio doesn't write to a recorder that hasn't started.
  _outputFileRecording = true;
  return 0;
}

// Also answers -1 when the recorder has already ended by itself, since RecordFileEnded clears the
// flag.
int32_t OutputMixer::StopRecordingPlayout() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::StopRecordingPlayout()");
  if (!_outputFileRecording) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "StopRecordingPlayout() file isnot recording");
    return -1;
  }
  CriticalSectionScoped lock(*_fileCritSect);
  // The flag is passed along because it must stay set if the recorder can't be stopped.
  return StopFileRecorder(_outputFileRecorder, _outputFileRecording, *_engineStatistics,
                          "StopRecording(), could not stop recording");
}

// A second registration replaces the first without an error. The object must stay alive until it
// is deregistered.
int32_t OutputMixer::RegisterExternalMediaProcessing(ExternalMediaProcess& processObject) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "OutputMixer::RegisterExternalMediaProcessing()");
  CriticalSectionScoped lock(*_callbackCritSect);
  _externalMediaCallback = &processObject;
  _externalMedia = true;
  return 0;
}

int32_t OutputMixer::DeRegisterExternalMediaProcessing() {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "OutputMixer::DeRegisterExternalMediaProcessing()");
  CriticalSectionScoped lock(*_callbackCritSect);
  _externalMedia = false;
  _externalMediaCallback = nullptr;
  return 0;
}

void OutputMixer::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "OutputMixer::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void OutputMixer::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "OutputMixer::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

void OutputMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "OutputMixer::PlayFileEnded(id=%d)", id);
}

// Clears only the flag, which stops GetMixedAudio from recording further. The recorder itself
// isn't destroyed inside its own callback; it stays until the next start discards it or the
// destructor cleans up.
void OutputMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "OutputMixer::RecordFileEnded(id=%d)", id);
  CriticalSectionScoped lock(*_fileCritSect);
  _outputFileRecording = false;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "OutputMixer::RecordFileEnded() =>output file recorder module is shutdown");
}

}  // namespace tessaromedia::voe
