/*
 * Measures the time that encoding and generating comfort noise take per 20 ms of audio at three
 * sample rates. Instances and input are prepared before the timed loop, and the elapsed time is
 * reported against the frame's duration.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_codecs/cng/CngInterface.h"

// Budget per 20 ms frame of background noise, analysed in two 10 ms pieces or generated in one
// call: far below 1 % of one core (budget_pct).
namespace tessaromedia {
namespace {

constexpr double kFrameSeconds = 0.020;

void BM_CngEncode(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int piece = rate / 100;
  const auto noise = test::LowPassedNoise(rate, -45, 0.5, 3);
  TessaroCngEncInst* encoder = nullptr;
  TessaroCng_CreateEnc(&encoder);
  TessaroCng_InitEnc(encoder, static_cast<int16_t>(rate), 100, 8);
  uint8_t sid[13];
  int16_t bytes;
  int at = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    for (int p = 0; p < 2; ++p) {
      TessaroCng_Encode(encoder, noise.data() + at, static_cast<int16_t>(piece), sid, &bytes, 0);
      // The modulus keeps `at` below rate - piece, so a read of one piece stays inside the second
      // of noise while the input loops.
      at = (at + piece) % (rate - piece);
    }
    benchmark::DoNotOptimize(sid);
  }
  TessaroCng_FreeEnc(encoder);
  budget.Report(state, kFrameSeconds);
}

void BM_CngGenerate(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int frame = rate / 50;
  TessaroCngDecInst* decoder = nullptr;
  TessaroCng_CreateDec(&decoder);
  TessaroCng_InitDec(decoder);
  const uint8_t sid[] = {45, 140, 120, 127, 130, 127, 127, 127, 127};
  // One frame is enough: Generate repeats its full work on every call, with or without a new SID
  // frame.
  TessaroCng_UpdateSid(decoder, sid, 9);
  std::vector<int16_t> out(frame);
  const test::BudgetTimer budget;
  for (auto _ : state) {
    TessaroCng_Generate(decoder, out.data(), static_cast<int16_t>(frame), 0);
    benchmark::DoNotOptimize(out.data());
  }
  TessaroCng_FreeDec(decoder);
  budget.Report(state, kFrameSeconds);
}

BENCHMARK(BM_CngEncode)->ArgName("rate")->Arg(8000)->Arg(16000)->Arg(32000);
// 32000 Hz is the highest rate that fits: its 20 ms frame is 640 samples, exactly kCngMaxSamples.
BENCHMARK(BM_CngGenerate)->ArgName("rate")->Arg(8000)->Arg(16000)->Arg(32000);

}  // namespace
}  // namespace tessaromedia
