// Voice call budgets end to end (./run bench), each beside its baseline in the same run. The
// delay budget is VoiceCallEndToEnd::delayBudgetMs: the packet time, the jitter buffer a bare pair
// of coding modules settles on over a plain socket, one capture and one playout block.
//
// CallSetUpToFirstAudio: makeCallWithType to the peer's tone first played here (the peer answers
// at once), beside the signalling-only set-up (the peer on the recording media, until answered):
// first_audio_vs_budget = (first audio - set-up) / budget <= 2.
// CallMouthToEar: clicks reflected by the peer: m2e_vs_budget <= 1.5 (the median click's);
// m2e_spread_ms, the latest click's mouth-to-ear minus the earliest's, is the call's jitter as
// heard.
// VoiceCallCpu: 10 s of talking (tones both ways): this process's CPU, call_cpu_pct (% of one
// core) <= 3, and beside an engine-to-engine call on the same audio (two voice_peer processes,
// sending the codec and running the processing the call layer chose: the same call without the
// application) vs_engine_call <= 1.25; a side of that call, engine_call_cpu_pct, and beside it
// the engines' call at their defaults (their first codec, no processing), engine_defaults_cpu_pct:
// the engines' own floor, at most 3 on a quiet machine.
// The connector's media relay runs in this process as the call's network: its threads are left
// out and printed apart (relay_cpu_pct).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "tests/calls/BareVoiceCall.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/VoiceCallEndToEnd.h"
#include "voice_engine/main/test/VoiceCallSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::media::VirtualAudioDevice;

constexpr auto kTalk = std::chrono::seconds(10);
constexpr int kSetUps = 3;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of this process's threads named `name`.
double ThreadCpuSeconds(const std::string& name) {
  double total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return total;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(folder + "/comm"), comm);
    if (comm != name) continue;
    total += voicecall::StatCpuSeconds(folder + "/stat");
  }
  closedir(tasks);
  return total;
}

struct CpuShare {
  double callPercent = -1;   // this process, without the relay
  double relayPercent = -1;  // the loopback connector's media relay, the call's network
  tessaromedia::test::VoiceCallSettings settings;  // what the call layer set up
  bool settingsRead = false;
};

// This process's CPU over `length` of real time, in % of one core, while the device plays; the
// relay's forwarding threads apart (the engine-to-engine call has no relay between its ends).
CpuShare CpuPercentOver(std::chrono::milliseconds length) {
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const double before = ProcessCpuSeconds();
  const double relayBefore = ThreadCpuSeconds("UdpPoller");
  const auto start = Clock::now();
  device.waitForPlayed(device.playedCount() + length.count() * callaudio::kDeviceRateHz / 1000,
                       length * 3);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double relay = ThreadCpuSeconds("UdpPoller") - relayBefore;
  CpuShare share;
  share.callPercent = 100.0 * (ProcessCpuSeconds() - before - relay) / seconds;
  share.relayPercent = 100.0 * relay / seconds;
  return share;
}

// The voice call fixture driven by hand: set up on construction, torn down on destruction.
class BenchVoiceCall final : public voicecall::VoiceCallEndToEnd {
 public:
  explicit BenchVoiceCall(const std::vector<std::string>& peerFlags) {
    SetUp();
    start(peerFlags);
    ok_ = !HasFailure();
  }
  ~BenchVoiceCall() override { TearDown(); }
  void TestBody() override {}

  bool ok() const { return ok_ && !HasFailure(); }
  bool Ask(const std::string& command) { return ask(command); }
  void Tone(double hz) { VirtualAudioDevice::shared().setSine(hz, callaudio::kToneAmplitude); }

  // makeCallWithType to the answer (the peer answers at once), in ms.
  double SetUpMs() {
    const auto start = Clock::now();
    const std::string callid = calls_->makeCallWithType(0, "1002");
    if (callid.empty() || !heard("event " + callid + " 4 0")) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    hangUp(callid);
    return ms;
  }
  // makeCallWithType to the first 20 ms here that holds the peer's tone of `hz`, in ms.
  double FirstAudioMs(double hz) { return callFirstToneMs(hz); }
  double MouthToEarMs(double* spreadMs) {
    VirtualAudioDevice::shared().setSine(0, 0);
    if (!ask("echo 0") || !ask("mic reflect") ||
        calls_->setAudioConfigEnabledWithType(kEchoControl, false, 0) != 0) {
      return -1;
    }
    return callMouthToEarMs(12, spreadMs);
  }
  // A call with tones both ways; this process's CPU over kTalk once it is answered.
  CpuShare TalkingCpu() {
    Tone(440);
    if (!ask("mic tone 660")) return {};
    const std::string callid = answeredCall();
    if (callid.empty()) return {};
    CpuShare share = CpuPercentOver(kTalk);
    share.settingsRead = share.settings.readFrom(ECMediaVoiceEngineForTest());
    hangUp(callid);
    return share;
  }
  double BudgetMs() {
    const std::string callid = answeredCall();
    const double budget = callid.empty() ? -1 : delayBudgetMs();
    hangUp(callid);
    return budget;
  }

 private:
  bool ok_ = false;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void BM_CallSetUpToFirstAudio(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> setUps;
    {
      BenchVoiceCall signalling({"--client"});
      if (!signalling.ok() || !signalling.Ask("autoaccept 1")) {
        state.SkipWithError("the signalling call did not start");
        return;
      }
      for (int i = 0; i < kSetUps; ++i) setUps.push_back(signalling.SetUpMs());
    }
    std::vector<double> firstAudio;
    double budgetMs = -1;
    {
      BenchVoiceCall call({"--media"});
      if (!call.ok() || !call.Ask("mic tone 660")) {
        state.SkipWithError("the media call did not start");
        return;
      }
      budgetMs = call.BudgetMs();
      if (!call.Ask("autoaccept 1")) return state.SkipWithError("no autoaccept");
      for (int i = 0; i < kSetUps; ++i) firstAudio.push_back(call.FirstAudioMs(660));
    }
    const double setUpMs = Median(setUps);
    const double firstAudioMs = Median(firstAudio);
    if (setUpMs < 0 || firstAudioMs < 0 || budgetMs <= 0) {
      state.SkipWithError("a measure failed");
      return;
    }
    state.counters["setup_ms"] = setUpMs;
    state.counters["first_audio_ms"] = firstAudioMs;
    state.counters["budget_ms"] = budgetMs;
    state.counters["first_audio_vs_budget"] = (firstAudioMs - setUpMs) / budgetMs;
  }
}
BENCHMARK(BM_CallSetUpToFirstAudio)
    ->Name("CallSetUpToFirstAudio")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_CallMouthToEar(benchmark::State& state) {
  for (auto _ : state) {
    BenchVoiceCall call({"--media"});
    if (!call.ok()) {
      state.SkipWithError("the call did not start");
      return;
    }
    double spreadMs = -1;
    const double mouthToEarMs = call.MouthToEarMs(&spreadMs);
    const double budgetMs = call.BudgetMs();
    if (mouthToEarMs < 0 || budgetMs <= 0) {
      state.SkipWithError("a measure failed");
      return;
    }
    state.counters["m2e_ms"] = mouthToEarMs;
    state.counters["m2e_spread_ms"] = spreadMs;
    state.counters["budget_ms"] = budgetMs;
    state.counters["m2e_vs_budget"] = mouthToEarMs / budgetMs;
  }
}
BENCHMARK(BM_CallMouthToEar)->Name("CallMouthToEar")->Iterations(1)->Unit(benchmark::kMillisecond);

// The baseline: two bare voice engines (voice_peer processes) talking, the same tones, kTalk
// long, both set up as the call layer set up its call (`settings`), or left at the engines'
// defaults (null); a side's CPU in % of one core.
double EngineCallCpuPercent(const tessaromedia::test::VoiceCallSettings* settings) {
  voicecall::BareVoiceCall call(VOICE_PEER_PROGRAM, settings);
  if (!call.ok() || !call.tones(440, 660, callaudio::kToneAmplitude)) return -1;
  return call.sideCpuPercentOver(kTalk);
}

void BM_VoiceCallCpu(benchmark::State& state) {
  for (auto _ : state) {
    CpuShare call;
    {
      BenchVoiceCall bench({"--media"});
      if (bench.ok()) call = bench.TalkingCpu();
    }
    const double enginePercent = call.settingsRead ? EngineCallCpuPercent(&call.settings) : -1;
    const double defaultsPercent = EngineCallCpuPercent(nullptr);
    const double callPercent = call.callPercent;
    if (enginePercent <= 0 || defaultsPercent <= 0 || callPercent <= 0) {
      state.SkipWithError("a call did not run");
      return;
    }
    state.counters["call_cpu_pct"] = callPercent;
    state.counters["relay_cpu_pct"] = call.relayPercent;
    state.counters["engine_call_cpu_pct"] = enginePercent;
    state.counters["engine_defaults_cpu_pct"] = defaultsPercent;
    state.counters["vs_engine_call"] = callPercent / enginePercent;
  }
}
BENCHMARK(BM_VoiceCallCpu)->Name("VoiceCallCpu")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
