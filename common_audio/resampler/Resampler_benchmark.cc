#include <benchmark/benchmark.h>

#include <vector>

#include "common_audio/resampler/Resampler.h"
#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "common_audio/test/SpeexReference.h"

// Budget: 10 ms of audio resampled in well under 1 % of one core (budget_pct); vs_speexdsp
// compares the time per block with speexdsp's resampler at its VoIP quality on the same input.
namespace tessaromedia {
namespace {

constexpr int kBlocks = 100;  // one second of input, pushed 10 ms at a time

void BM_Resample10ms(benchmark::State& state) {
  const int inHz = static_cast<int>(state.range(0));
  const int outHz = static_cast<int>(state.range(1));
  const int channels = static_cast<int>(state.range(2));
  const auto mono = test::MakeSpeechLike(inHz, 1.0, 1).samples;
  std::vector<int16_t> in(mono.size() * channels);
  for (size_t i = 0; i < mono.size(); ++i) {
    for (int c = 0; c < channels; ++c) in[i * channels + c] = mono[i];
  }
  Resampler resampler(inHz, outHz,
                      channels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo);
  const int blockIn = inHz / 100 * channels;
  std::vector<int16_t> out(480 * channels);
  int block = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    int32_t produced = 0;
    resampler.Push(in.data() + block * blockIn, blockIn, out.data(),
                   static_cast<int32_t>(out.size()), produced);
    benchmark::DoNotOptimize(out.data());
    block = (block + 1) % kBlocks;
  }
  const double perBlock = budget.Report(state, 0.010);
  state.counters["vs_speexdsp"] =
      perBlock / test::SpeexSecondsPerBlock(inHz, outHz, channels, in, kBlocks);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Resample10ms)
    ->ArgNames({"in", "out", "channels"})
    ->Args({16000, 48000, 1})
    ->Args({48000, 16000, 1})
    ->Args({8000, 16000, 1})
    ->Args({16000, 8000, 1})
    ->Args({32000, 16000, 1})
    ->Args({44000, 16000, 1})
    ->Args({16000, 48000, 2})
    ->Args({48000, 16000, 2})
    ->Args({8000, 16000, 2})
    ->Args({16000, 8000, 2})
    ->Args({32000, 16000, 2})
    ->Args({44000, 16000, 2});

}  // namespace
}  // namespace tessaromedia
