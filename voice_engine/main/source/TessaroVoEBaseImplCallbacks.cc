/*
 * Connects the audio device's callbacks to the voice engine's shared mixers. A captured block gets
 * an optional gain, then passes through TransmitMixer in the fixed order PrepareDemux,
 * DemuxAndMix, EncodeAndSend, and a new microphone level may travel back to the device. Playout
 * runs the other way, from OutputMixer through _audioFrame into the device's buffer. Microphone
 * levels are converted between the device's scale and the engine's, and the last pair is kept from
 * one capture call to the next. Device errors and warnings become engine codes for one observer,
 * guarded by _callbackCritSect.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/EngineThreadScope.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TessaroVoEBaseImpl.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEMicLevel.h"

namespace tessaromedia {

namespace {

// Scales `count` samples in place, each product truncated toward zero and clamped to 16 bits.
void ScaleSamples(int16_t* samples, uint32_t count, double factor) {
  for (uint32_t i = 0; i < count; ++i) {
    const double value = std::trunc(samples[i] * factor);
    // The clamp comes before the cast, because converting an out-of-range double to int16_t is
    // undefined. With a factor of 1.5, 30000 gives 45000 and is stored as 32767, while -3 gives
    // -4.5 and is stored as -4.
    samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

}  // namespace

// Converts the device's microphone level to the engine's scale. The conversion runs just in
// adaptive analog mode; in other modes the result is 0 unless the device level equals the
// remembered one. maxVolume and analogAgc go back to the caller, which needs both to turn the
// controller's answer into device units.
uint16_t TessaroVoEBaseImpl::MicLevelForProcessing(uint32_t currentMicLevel, uint32_t& maxVolume,
                                                   bool& analogAgc) {
  AudioProcessing* apm = _shared->audio_processing();
  analogAgc = apm != nullptr && apm->gain_control()->mode() == GainControl::kAdaptiveAnalog;
  uint32_t voeLevel = 0;
  maxVolume = 0;
  if (analogAgc) {
    AudioDeviceModule* adm = _shared->audio_device();
    // A failed query or a maximum of zero leaves the level at 0, so the conversion does not run on
    // an empty range.
    if (adm != nullptr && adm->MaxMicrophoneVolume(maxVolume) == 0 && maxVolume != 0) {
      voeLevel = voe::DeviceToVoEMicLevel(currentMicLevel, maxVolume);
    }
    if (voeLevel > voe::kMaxVoEMicLevel) {
      voeLevel = voe::kMaxVoEMicLevel;
      // With the engine level capped, the current device level takes over as the maximum, and the
      // conversion back in RecordedDataIsAvailable uses it as the top of the scale.
      maxVolume = currentMicLevel;
    }
  }
  // While the device level has not moved, the controller's own last answer is reused, so that
  // rounding cannot make the level creep.
  if (_oldMicLevel == currentMicLevel) voeLevel = _oldVoEMicLevel;
  return static_cast<uint16_t>(voeLevel);
}

// Runs one captured block through the whole send path within the device's call. The samples are
// handled as interleaved 16-bit values, and nBytesPerSample is just logged. Outside adaptive
// analog mode newMicLevel is not written, so the caller's value stays.
int32_t TessaroVoEBaseImpl::RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples,
                                                    uint8_t nBytesPerSample, uint8_t nChannels,
                                                    uint32_t samplesPerSec, uint32_t totalDelayMS,
                                                    int32_t clockDrift, uint32_t currentMicLevel,
                                                    uint32_t& newMicLevel) {
  voe::EngineThreadScope onEngineThread(_shared->instance_id());
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TessaroVoEBaseImpl::RecordedDataIsAvailable(nSamples=%u, nBytesPerSample=%u, "
             "nChannels=%u, samplesPerSec=%u, totalDelayMS=%u, clockDrift=%d, "
             "currentMicLevel=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec, totalDelayMS, clockDrift,
             currentMicLevel);
  uint32_t maxVolume = 0;
  bool analogAgc = false;
  const uint16_t voeMicLevel = MicLevelForProcessing(currentMicLevel, maxVolume, analogAgc);

  // The gain is applied before PrepareDemux, so the audio processing, the level meter and the
  // channels all work on the scaled samples.
  if (_enlargeAudioFlagOutgoing) {
    const double factor = _enlargeFactorOutgoing;
    Trace::Add(kLevelStream, kModuleVoice, TraceId(),
               "TessaroVoEBaseImpl::RecordedDataIsAvailable outgoing audio gain factor = %f\n",
               factor);
    // The device's block is scaled in place; every channel of it.
    ScaleSamples(static_cast<int16_t*>(const_cast<void*>(audioSamples)), nSamples * nChannels,
                 factor);
  }

  // The three calls share the mixer's current frame: PrepareDemux builds it, DemuxAndMix hands it
  // to the channels, and EncodeAndSend sends what they were given.
  voe::TransmitMixer& transmitMixer = *_shared->transmit_mixer();
  transmitMixer.PrepareDemux(audioSamples, nSamples, nChannels, samplesPerSec,
                             static_cast<uint16_t>(totalDelayMS), clockDrift, voeMicLevel);
  transmitMixer.DemuxAndMix();
  transmitMixer.EncodeAndSend();

  if (analogAgc) {
    const uint32_t newVoEMicLevel = transmitMixer.CaptureLevel();
    // Zero stands for no change. If the controller was given 120 and answers 120, newMicLevel is
    // 0; an answer of 130 is converted to device units with maxVolume.
    newMicLevel =
        newVoEMicLevel != voeMicLevel ? voe::VoEToDeviceMicLevel(newVoEMicLevel, maxVolume) : 0;
    // The pair joins the controller's answer to the device level it was computed from, which is
    // what MicLevelForProcessing compares on the next block.
    _oldVoEMicLevel = newVoEMicLevel;
    _oldMicLevel = currentMicLevel;
  }
  return 0;
}

int32_t TessaroVoEBaseImpl::NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample,
                                             uint8_t nChannels, uint32_t samplesPerSec,
                                             void* audioSamples, uint32_t& nSamplesOut) {
  voe::EngineThreadScope onEngineThread(_shared->instance_id());
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TessaroVoEBaseImpl::NeedMorePlayData(nSamples=%u, nBytesPerSample=%d, "
             "nChannels=%d, samplesPerSec=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec);
  voe::OutputMixer& outputMixer = *_shared->output_mixer();
  // Mixing has to come first, since the next two calls work on the combined signal and then fetch
  // it.
  outputMixer.MixActiveChannels();
  outputMixer.DoOperationsOnCombinedSignal();
  outputMixer.GetMixedAudio(static_cast<int32_t>(samplesPerSec), nChannels, _audioFrame);

  // The block never exceeds the device's room: a stereo mix is folded for a mono device, and at
  // most nSamples per channel are written.
  if (_audioFrame.num_channels_ == 2 && nChannels == 1) {
    AudioFrameOperations::StereoToMono(_audioFrame);
  } else if (_audioFrame.num_channels_ == 1 && nChannels == 2) {
    AudioFrameOperations::MonoToStereo(_audioFrame);
  }
  // If the layouts still differ after the conversion, the channel count becomes 0 and the device
  // gets a block of silence rather than wrongly interleaved samples.
  const uint32_t channels = static_cast<uint32_t>(_audioFrame.num_channels_) == nChannels
                                ? nChannels
                                : 0;
  const uint32_t samplesPerChannel =
      channels == 0 ? 0 : std::min<uint32_t>(nSamples, _audioFrame.samples_per_channel_);
  int16_t* out = static_cast<int16_t*>(audioSamples);
  std::memcpy(out, _audioFrame.data_, samplesPerChannel * channels * sizeof(int16_t));
  // The tail is cleared so that old buffer contents are not played. For a stereo device asking for
  // 480 samples and a frame holding 441 per channel, 882 values are copied, the last 78 are zeroed
  // and nSamplesOut is 441.
  std::fill(out + samplesPerChannel * channels, out + nSamples * nChannels, 0);

  // The gain works on the device's copy, so _audioFrame keeps the unscaled mix. The zeroed tail
  // needs no scaling.
  if (_enlargeAudioFlagIncoming) {
    const double factor = _enlargeFactorIncoming;
    Trace::Add(kLevelStream, kModuleVoice, TraceId(),
               "TessaroVoEBaseImpl::NeedMorePlayData incoming audio gain factor = %f\n", factor);
    ScaleSamples(out, samplesPerChannel * channels, factor);
  }
  nSamplesOut = samplesPerChannel;
  return 0;
}

// Processes a caller's block without sending it: the samples pass through the mixer's separate
// noise suppression frame and come back in out. The result is -1 without an audio device, with a
// null buffer, or when the mixer has no audio processing module.
int TessaroVoEBaseImpl::NoiseSuppression(const void* in, void* out, uint32_t nSamples,
                                         uint8_t nBytesPerSample, uint8_t nChannels,
                                         uint32_t samplesPerSec, uint32_t totalDelayMS,
                                         int32_t clockDrift, uint32_t currentMicLevel,
                                         uint32_t mixingFrequency) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "TessaroVoEBaseImpl::NoiseSuppression(nSamples=%u, nBytesPerSample=%u, "
             "nChannels=%u, samplesPerSec=%u, totalDelayMS=%u, clockDrift=%d, "
             "currentMicLevel=%u)",
             nSamples, nBytesPerSample, nChannels, samplesPerSec, totalDelayMS, clockDrift,
             currentMicLevel);
  if (_shared->audio_device() == nullptr || in == nullptr || out == nullptr) return -1;
  uint32_t maxVolume = 0;
  bool analogAgc = false;
  // This reads the level pair remembered by the capture path but does not update it.
  const uint16_t voeMicLevel = MicLevelForProcessing(currentMicLevel, maxVolume, analogAgc);
  voe::TransmitMixer& transmitMixer = *_shared->transmit_mixer();
  transmitMixer.GenerateAudioFrameNoiseSuppression(static_cast<const int16_t*>(in), nSamples,
                                                   nChannels, samplesPerSec, mixingFrequency);
  if (transmitMixer.APMProcessStreamNoiseSuppression(static_cast<uint16_t>(totalDelayMS),
                                                     clockDrift, voeMicLevel) == -1) {
    return -1;
  }
  const AudioFrame& frame = transmitMixer.NoiseSuppressionFrame();
  std::memcpy(out, frame.data_,
              static_cast<size_t>(frame.samples_per_channel_) * frame.num_channels_ *
                  sizeof(int16_t));
  return 0;
}

// Passes a code to the observer. The flag and the pointer must both be set, otherwise the event is
// dropped without its trace. The lock covers the check and the callback together, so both refer to
// the same observer.
void TessaroVoEBaseImpl::ReportToObserver(int32_t code, const char* text) {
  voe::EngineThreadScope onEngineThread(_shared->instance_id());
  CriticalSectionScoped lock(*_callbackCritSect);
  if (!_voiceEngineObserver || _voiceEngineObserverPtr == nullptr) return;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "%s", text);
  _voiceEngineObserverPtr->CallbackOnError(-1, code);
}

// Maps device errors to engine runtime codes. A value outside the two known ones still reaches the
// observer, with code 0.
void TessaroVoEBaseImpl::OnErrorIsReported(ErrorCode error) {
  switch (error) {
    case kRecordingError:
      ReportToObserver(kVeRuntimeRecError,
                       "TessaroVoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_REC_ERROR");
      break;
    case kPlayoutError:
      ReportToObserver(kVeRuntimePlayError,
                       "TessaroVoEBaseImpl::OnErrorIsReported() => VE_RUNTIME_PLAY_ERROR");
      break;
    default:
      ReportToObserver(0, "TessaroVoEBaseImpl::OnErrorIsReported() => unknown error");
      break;
  }
}

// Follows the same scheme as OnErrorIsReported, with the warning codes and the same fallback to 0.
void TessaroVoEBaseImpl::OnWarningIsReported(WarningCode warning) {
  switch (warning) {
    case kRecordingWarning:
      ReportToObserver(kVeRuntimeRecWarning,
                       "TessaroVoEBaseImpl::OnWarningIsReported() => VE_RUNTIME_REC_WARNING");
      break;
    case kPlayoutWarning:
      ReportToObserver(kVeRuntimePlayWarning,
                       "TessaroVoEBaseImpl::OnWarningIsReported() => VE_RUNTIME_PLAY_WARNING");
      break;
    default:
      ReportToObserver(0, "TessaroVoEBaseImpl::OnWarningIsReported() => unknown warning");
      break;
  }
}

}  // namespace tessaromedia
