#include <benchmark/benchmark.h>

#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "common_audio/test/SpeexReference.h"
#include "module/audio_codecs/silk/SilkResampler.h"

// Budget: 10 ms resampled in well under 1 % of one core (budget_pct), and in at most twice the
// time speexdsp takes at the quality the engine's resampler uses (vs_speexdsp).
namespace tessaromedia {
namespace {

constexpr int kBlocks = 100;  // one second of input, 10 ms at a time

void BM_SilkResampler(benchmark::State& state) {
  const int inHz = static_cast<int>(state.range(0));
  const int outHz = static_cast<int>(state.range(1));
  const auto in = test::MakeSpeechLike(inHz, 1.0, 2).samples;
  SilkResamplerState resampler;
  SilkResamplerSetup(&resampler, inHz, outHz);
  std::vector<int16_t> out(outHz / 100 + 16);
  const int blockIn = inHz / 100;
  int block = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    SilkResamplerRun(&resampler, out.data(), in.data() + block * blockIn, blockIn);
    benchmark::DoNotOptimize(out.data());
    block = (block + 1) % kBlocks;
  }
  const double perBlock = budget.Report(state, 0.010);
  state.counters["vs_speexdsp"] =
      perBlock / test::SpeexSecondsPerBlock(inHz, outHz, 1, in, kBlocks);
  state.SetItemsProcessed(state.iterations());
}

// Named SilkResampler/<in>/<out>.
BENCHMARK(BM_SilkResampler)
    ->Name("SilkResampler")
    ->Args({8000, 16000})
    ->Args({16000, 8000})
    ->Args({12000, 16000})
    ->Args({16000, 12000})
    ->Args({16000, 48000})
    ->Args({48000, 16000})
    ->Args({44100, 16000});

}  // namespace
}  // namespace tessaromedia
