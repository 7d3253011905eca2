// The NACK list over a full jitter buffer: 30 buffered frames with losses spread over 450
// candidate numbers. Budget: 0.2 % of the 10 ms between lists on one core (nack_budget_pct <=
// 0.2).

#include <benchmark/benchmark.h>

#include <algorithm>

#include "common_audio/test/BudgetCounter.h"
#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

constexpr double kListSeconds = 0.010;

void NackListCycle(benchmark::State& state) {
  testbed::SettableClock clock(100000);
  VCMJitterBuffer buffer(&clock);
  buffer.Start();
  buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
  testbed::PacketBuilder builder;
  testbed::InsertFrame(buffer, builder.Type(kVideoFrameKey), 0, 3000, 1);
  buffer.ReleaseFrame(buffer.NextCompleteFrame(0));
  builder.Type(kVideoFrameDelta);
  // 30 frames of 15 numbers each (450 candidates), every third packet lost.
  uint16_t seq = 1;
  for (int frame = 0; frame < 30; ++frame) {
    for (int p = 0; p < 15; ++p, ++seq) {
      if (seq % 3 == 0) continue;
      builder.Seq(seq).Timestamp(3000 * (frame + 2)).First(p == 0).Marker(p == 14);
      testbed::InsertInto(buffer, builder.Build());
    }
  }
  uint16_t size = 0;
  bool extended = false;
  const double start = test::ThreadCpuSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffer.CreateNackList(size, extended));
  }
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["nack_budget_pct"] = 100.0 * (test::ThreadCpuSeconds() - start) / iterations / kListSeconds;
  state.counters["list_size"] = size;
}
BENCHMARK(NackListCycle);

}  // namespace
}  // namespace tessaromedia
