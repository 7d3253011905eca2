/*
 * Answers the engine's call-report queries and writes the same figures to a text file. Each public
 * call traces itself and is refused until the engine is initialised; the work then runs on a
 * channel held meanwhile, or on the echo canceller of the shared audio processing module. The
 * report writer shares the internal helpers with the queries for echo metrics and dead-or-alive
 * counts, but reads round trips from the channels directly. Failures leave their code in the
 * shared data.
 */
#include "voice_engine/main/source/VoECallReportImpl.h"

#include <cassert>
#include <vector>

#include "module/audio_processing/aec/EchoCancellation.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEChannelAccess.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

namespace {

// Fills min, max and avg alike when no metrics can be had. The summary still returns 0 then, so
// this value is the caller's only sign of it.
constexpr int kNoEchoMetric = -100;

void TakeStatistic(const EchoCancellation::Statistic& from, StatValues& to) {
  to.min = from.minimum;
  to.max = from.maximum;
  to.avg = from.average;
}

}  // namespace

VoECallReportImpl::VoECallReportImpl(voe::SharedData* shared)
    : _file(FileWrapper::Create()), _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "VoECallReportImpl() - ctor");
}

VoECallReportImpl::~VoECallReportImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, TraceId(), "~VoECallReportImpl() - dtor");
}

// Joins the instance number with channel -1, so the traces here belong to the engine as a whole,
// even for calls about one channel.
int32_t VoECallReportImpl::TraceId() const {
  return VoEId(static_cast<int32_t>(_shared->instance_id()), -1);
}

int VoECallReportImpl::ResetCallReportStatistics(int channel) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "ResetCallReportStatistics(channel=%d)",
             channel);
  // Comes before the audio processing module is touched: the assert below expects the module to
  // exist only in an initialised engine.
  if (!voe::CheckInitialized(*_shared)) return -1;
  assert(_shared->audio_processing() != nullptr && "_shared->audio_processing() != NULL");
  EchoCancellation* echo = _shared->audio_processing()->echo_cancellation();
  // Remembered before the switch-on below, so that a reset leaves metrics off if they were off and
  // on if they were on.
  const bool metricsWereOn = echo->are_metrics_enabled();
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "  current AudioProcessingModule echo metric state %d)", metricsWereOn);
  // Switching the metrics on starts them afresh; the state before is then restored.
  if (echo->enable_metrics(true) != 0) {
    _shared->SetLastError(kVeApmError, kLevelError,
                          "ResetCallReportStatistics() unable to set the AudioProcessingModule "
                          "echo metrics state");
    return -1;
  }
  (void)echo->enable_metrics(metricsWereOn);

  // Shared by the one-channel and all-channel paths. It returns 0 whatever the RTCP reset answers,
  // so a channel that exists never makes the call fail.
  auto reset = [](voe::Channel& ch) {
    ch.ResetDeadOrAliveCounters();
    (void)ch.ResetRTCPStatistics();
    return 0;
  };
  if (channel == -1) {
    // Without a channel id the scoped object walks all channels, and it has to outlive the loop
    // that uses its pointers. No channels at all still counts as success.
    voe::ChannelScoped all(_shared->channel_manager());
    void* iterator = nullptr;
    for (voe::Channel* ch = all.First(iterator); ch != nullptr; ch = all.Next(iterator)) reset(*ch);
    return 0;
  }
  // OnChannel rather than WithChannel, as initialisation was checked at the top. By now the echo
  // metrics have been restarted, even if the channel turns out not to exist.
  return voe::OnChannel(*_shared, channel, "ResetCallReportStatistics() failed to locate channel",
                        reset);
}

int VoECallReportImpl::GetEchoMetricSummary(EchoSummary& stats) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetEchoMetricSummary()");
  if (!voe::CheckInitialized(*_shared)) return -1;
  return GetEchoMetricSummaryInternal(stats);
}

// Does the work without the initialisation check, which both callers have made already. It returns
// 0 on each path, with real figures or with the placeholder ones.
int VoECallReportImpl::GetEchoMetricSummaryInternal(EchoSummary& stats) {
  assert(_shared->audio_processing() != nullptr && "_shared->audio_processing() != NULL");
  EchoCancellation* echo = _shared->audio_processing()->echo_cancellation();
  bool fetched = false;
  EchoCancellation::Metrics metrics;
  if (!echo->are_metrics_enabled()) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "  AudioProcessingModule echo metrics is not enabled");
  } else if (echo->GetMetrics(&metrics) != 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "  AudioProcessingModule GetMetrics() => error");
  } else {
    fetched = true;
  }
  // Metrics switched off and a failed fetch both end here. All twelve figures are overwritten, so
  // nothing from an earlier call survives in the caller's struct.
  if (!fetched) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "  unable to retrieve echo metrics from the AudioProcessingModule");
    const StatValues none{kNoEchoMetric, kNoEchoMetric, kNoEchoMetric};
    stats = {none, none, none, none};
    return 0;
  }
  TakeStatistic(metrics.echo_return_loss, stats.erl);
  TakeStatistic(metrics.echo_return_loss_enhancement, stats.erle);
  TakeStatistic(metrics.residual_echo_return_loss, stats.rerl);
  TakeStatistic(metrics.a_nlp, stats.a_nlp);
  // The entries refer to the caller's stats instead of copying them, so the table must come after
  // the figures have been taken over.
  const struct {
    const char* format;
    const StatValues& values;
  } lines[] = {{"  erl: min=%d, max=%d, avg=%d", stats.erl},
               {"  erle: min=%d, max=%d, avg=%d", stats.erle},
               {"  rerl: min=%d, max=%d, avg=%d", stats.rerl},
               {"  a_nlp: min=%d, max=%d, avg=%d", stats.a_nlp}};
  for (const auto& line : lines) {
    Trace::Add(kLevelStateInfo, kModuleVoice, TraceId(), line.format, line.values.min,
               line.values.max, line.values.avg);
  }
  return 0;
}

int VoECallReportImpl::GetRoundTripTimeSummary(int channel, StatValues& delaysMs) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetRoundTripTimeSummary()");
  // WithChannel makes the initialisation check itself, and builds its error text from the
  // operation name given here.
  return voe::WithChannel(*_shared, channel, "GetRoundTripTimeSummary", [&](voe::Channel& ch) {
    return ch.GetRoundTripTimeSummary(delaysMs);
  });
}

int VoECallReportImpl::GetDeadOrAliveSummary(int channel, int& numOfDeadDetections,
                                             int& numOfAliveDetections) {
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "GetDeadOrAliveSummary(channel=%d)",
             channel);
  if (!voe::CheckInitialized(*_shared)) return -1;
  return GetDeadOrAliveSummaryInternal(channel, numOfDeadDetections, numOfAliveDetections);
}

int VoECallReportImpl::GetDeadOrAliveSummaryInternal(int channel, int& dead, int& alive) {
  // The null operation makes a missing channel store the bare code without a text.
  return voe::WithChannel(*_shared, channel, nullptr, [&](voe::Channel& ch) {
    int32_t countDead = 0;
    int32_t countAlive = 0;
    // Counts go into locals first and are handed over only on success, so a failure leaves the
    // caller's variables as they were. The report writer relies on this for its zeros.
    if (ch.GetDeadOrAliveCounters(countDead, countAlive) != 0) return -1;
    dead = countDead;
    alive = countAlive;
    return 0;
  });
}

int VoECallReportImpl::WriteReportToFile(const char* fileNameUTF8) {
  // The trace comes before the null check, and a null pointer must not reach %s, hence the empty
  // string.
  Trace::Add(kLevelApiCall, kModuleVoice, TraceId(), "WriteReportToFile(fileNameUTF8=%s)",
             fileNameUTF8 != nullptr ? fileNameUTF8 : "");
  if (!voe::CheckInitialized(*_shared)) return -1;
  if (fileNameUTF8 == nullptr) {
    _shared->SetLastError(kVeInvalidArgument, kLevelError, "WriteReportToFile() invalid filename");
    return -1;
  }
  // The wrapper is one member reused for each report, so a file it still holds is closed before
  // the next is opened.
  if (_file->Open()) _file->CloseFile();
  if (_file->OpenFile(fileNameUTF8, false, false, true) != 0) {
    _shared->SetLastError(kVeBadFile, kLevelError, "WriteReportToFile() unable to open the file");
    return -1;
  }
  FileWrapper& file = *_file;
  file.WriteText("Tessaro VoiceEngine Call Report\n");
  file.WriteText("==============================\n");
  file.WriteText("\nNetwork Packet Round Trip Time (RTT)\n");
  file.WriteText("------------------------------------\n\n");

  // Room for as many ids as the engine can have channels. The count starts as that room and is
  // read after the call as the number of ids listed.
  std::vector<int32_t> ids(static_cast<size_t>(_shared->channel_manager().MaxNumOfChannels()));
  int32_t count = static_cast<int32_t>(ids.size());
  _shared->channel_manager().GetChannelIds(ids.data(), count);
  // Without channels the report ends after the round-trip heading: no dead-or-alive section, no
  // echo metrics and no end mark.
  if (count == 0) {
    // Closed here too, so that the four lines reach the file now.
    file.Flush();
    file.CloseFile();
    return 0;
  }
  for (int32_t position = 0; position < count; ++position) {
    voe::ChannelScoped scoped(_shared->channel_manager(), ids[position]);
    voe::Channel* ch = scoped.Get();
    // The ids are a snapshot, so a channel may be gone by the time it is looked up. It is left
    // out, while the position printed for the next one still advances.
    if (ch == nullptr) continue;
    StatValues delays;
    (void)ch->GetRoundTripTimeSummary(delays);
    file.WriteText("channel %d:\n", position);
    file.WriteText("  min:%5d [ms]\n", delays.min);
    file.WriteText("  max:%5d [ms]\n", delays.max);
    file.WriteText("  avg:%5d [ms]\n", delays.avg);
  }
  file.WriteText("\nDead-or-Alive Connection Detections\n");
  file.WriteText("------------------------------------\n\n");
  for (int32_t position = 0; position < count; ++position) {
    voe::ChannelScoped scoped(_shared->channel_manager(), ids[position]);
    if (scoped.Get() == nullptr) continue;
    // Zeroed for each channel, since the helper leaves them alone while detection is off; such a
    // channel is then reported with 0 dead and 0 alive.
    int dead = 0;
    int alive = 0;
    (void)GetDeadOrAliveSummaryInternal(ids[position], dead, alive);
    file.WriteText("channel %d:\n", position);
    file.WriteText("  #dead :%6d\n", dead);
    file.WriteText("  #alive:%6d\n", alive);
  }
  // The internal helper fills the struct even when metrics are off, and the section is written all
  // the same. An unavailable figure is padded to five places, as in "  min: -100 [dB]".
  EchoSummary echo;
  (void)GetEchoMetricSummaryInternal(echo);
  file.WriteText("\nEcho Metrics\n");
  file.WriteText("------------\n\n");
  const struct {
    const char* heading;
    const StatValues& values;
  } sections[] = {{"erl:\n", echo.erl},
                  {"\nerle:\n", echo.erle},
                  {"rerl:\n", echo.rerl},
                  {"a_nlp:\n", echo.a_nlp}};
  for (const auto& section : sections) {
    file.WriteText("%s", section.heading);
    file.WriteText("  min:%5d [dB]\n", section.values.min);
    file.WriteText("  max:%5d [dB]\n", section.values.max);
    file.WriteText("  avg:%5d [dB]\n", section.values.avg);
  }
  file.WriteText("\n<END>");
  file.Flush();
  file.CloseFile();
  return 0;
}

}  // namespace tessaromedia
