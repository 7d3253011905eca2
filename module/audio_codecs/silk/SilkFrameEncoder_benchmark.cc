#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/silk/SilkEncoderControl.h"
#include "module/audio_codecs/silk/SilkFrameEncoder.h"

// Budget: one 20 ms frame of speech encoded at least 50 times faster than real time on one
// core (realtime_x), and in at most 4 times the time opencore-amr takes to encode 20 ms at
// 12.2 kbit/s (vs_amr). 8 kHz runs in 60 ms packets, 12 and 16 kHz in 20 ms ones, at the codec
// table's rates.
namespace tessaromedia {
namespace {

constexpr double kEncodeFrameSeconds = 0.020;

// CPU seconds opencore-amr takes to encode 20 ms (two frames) of speech at 12.2 kbit/s.
double AmrEncodeSecondsPer20Ms() {
  const auto speech = test::MakeSpeechLike(8000, 1.2, 7).samples;
  TessaroAmrEncInst* encoder = nullptr;
  TessaroAmr_CreateEnc(&encoder);
  TessaroAmr_EncoderInit(encoder, 0);
  const size_t frames = speech.size() / kAmrFrameSamples;
  uint8_t out[kAmrMaxStorageFrameBytes];
  const double seconds = test::SecondsPerCall(2000, [&](int i) {
    const int16_t* at = speech.data() + (i % frames) * kAmrFrameSamples;
    TessaroAmr_Encode(encoder, at, kAmrFrameSamples, out, 7);
    benchmark::DoNotOptimize(out);
  });
  TessaroAmr_FreeEnc(encoder);
  return 2 * seconds;
}

void BM_SilkEncodeFrame(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int complexity = static_cast<int>(state.range(1));
  const auto speech = test::MakeSpeechLike(1000 * rate, 3, 17).samples;
  auto encoder = std::make_unique<SilkEncoderState>();
  SilkResetEncoder(encoder.get(), rate);
  SilkSetupComplexity(encoder.get(), complexity);
  SilkSetupRate(encoder.get(), rate == 8 ? 15000 : 20000);
  encoder->packetMs = rate == 8 ? 60 : 20;
  const size_t length = 20 * rate;
  const size_t frames = speech.size() / length;
  uint8_t packet[2048];
  size_t frame = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    int32_t bytes = sizeof(packet);
    SilkEncodeFrame(encoder.get(), packet, &bytes, speech.data() + frame * length);
    benchmark::DoNotOptimize(packet);
    frame = (frame + 1) % frames;
  }
  const double perFrame = budget.Report(state, kEncodeFrameSeconds);
  state.counters["realtime_x"] = kEncodeFrameSeconds / perFrame;
  state.counters["vs_amr"] = perFrame / AmrEncodeSecondsPer20Ms();
}

// Named SilkEncode/<rate in kHz>/<complexity>.
BENCHMARK(BM_SilkEncodeFrame)->Name("SilkEncode")->ArgsProduct({{8, 12, 16}, {0, 1, 2}});

}  // namespace
}  // namespace tessaromedia
