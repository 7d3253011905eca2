/*
 * Output side of Channel: mute, speech level, pan, gain and jitter buffer statistics. The mute,
 * pan and gain setters store what they are given and return 0, and the pan and gain getters read
 * the same fields back. Levels come from the channel's output level meter, and network statistics
 * are fetched from the audio coding module and copied into the interface's own structure.
 */
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/VoEJitterEqStats.h"

namespace tessaromedia::voe {

int32_t Channel::SetMute(bool enable) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetMute(enable=%d)", enable);
  // Stores the flag and nothing more; no audio is touched in this call.
  _mute = enable;
  return 0;
}

int32_t Channel::GetSpeechOutputLevel(uint32_t& level) const {
  // Reads the meter's coarser level, where GetSpeechOutputLevelFullRange below asks the same meter
  // for its full-range value.
  level = static_cast<uint32_t>(_outputAudioLevel.Level());
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSpeechOutputLevel() => level=%u", level);
  return 0;
}

int32_t Channel::GetSpeechOutputLevelFullRange(uint32_t& level) const {
  level = static_cast<uint32_t>(_outputAudioLevel.LevelFullRange());
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), "GetSpeechOutputLevelFullRange() => level=%u",
             level);
  return 0;
}

int32_t Channel::SetOutputVolumePan(float left, float right) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetOutputVolumePan()");
  // Left and right are separate factors stored as given, with neither adjusted to balance the
  // other. They are independent of `_outputGain`, so changing the overall scaling leaves the pan
  // as it was.
  _panLeft = left;
  _panRight = right;
  return 0;
}

int32_t Channel::GetOutputVolumePan(float& left, float& right) const {
  left = _panLeft;
  right = _panRight;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetOutputVolumePan() => left=%3.2f, right=%3.2f", left, right);
  return 0;
}

int32_t Channel::SetChannelOutputVolumeScaling(float scaling) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::SetChannelOutputVolumeScaling()");
  _outputGain = scaling;
  return 0;
}

int32_t Channel::GetChannelOutputVolumeScaling(float& scaling) const {
  scaling = _outputGain;
  Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(),
             "GetChannelOutputVolumeScaling() => scaling=%3.2f", scaling);
  return 0;
}

int32_t Channel::GetNetworkStatistics(NetworkStatistics& stats) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::GetNetworkStatistics()");
  // The module fills its own report type, which keeps its field names apart from those of the
  // interface; a field added to one must also be added to the copy below.
  NetworkStatisticsReport report;
  const int32_t result = _audioCodingModule->NetworkStatistics(report);
  // A failure is passed on with the module's own code, before any field of `stats` is written, so
  // the caller's structure keeps its old contents.
  if (result != 0) return result;
  stats.bufferSizeMs = report.bufferSizeMs;
  stats.preferredBufferSizeMs = report.preferredBufferSizeMs;
  stats.jitterPeaksFound = report.peaksFound;
  stats.packetLossRate = report.lossRate;
  stats.discardRate = report.discardRate;
  stats.expandRate = report.expandRate;
  stats.preemptiveRate = report.preemptiveRate;
  stats.accelerateRate = report.accelerateRate;
  stats.clockDriftPpm = report.driftPpm;
  stats.meanWaitingTimeMs = report.meanWaitMs;
  stats.medianWaitingTimeMs = report.medianWaitMs;
  stats.minWaitingTimeMs = report.minWaitMs;
  stats.maxWaitingTimeMs = report.maxWaitMs;
  return 0;
}

}  // namespace tessaromedia::voe
