/*
 * Times G.711 encoding and decoding for both laws on 160-sample frames, cycling through one buffer
 * of speech-like samples that is encoded once up front so that the decode runs have real codes to
 * read.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_codecs/g711/G711Interface.h"

// Budget per 20 ms frame (160 samples at 8 kHz): far below 1 % of one core (budget_pct).
namespace tessaromedia {
namespace {

constexpr int kFrame = 160;
constexpr double kFrameSeconds = 0.020;

void BM_G711(benchmark::State& state, bool aLaw, bool decode) {
  const auto speech = test::MakeSpeechLike(8000, 1.0, 2).samples;
  std::vector<uint8_t> codes(speech.size());
  (aLaw ? TessaroG711_EncodeA : TessaroG711_EncodeU)(nullptr, speech.data(), 8000, codes.data());
  std::vector<int16_t> out(kFrame);
  uint8_t payload[kFrame];
  int16_t speechType;
  int frame = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    if (decode) {
      (aLaw ? TessaroG711_DecodeA : TessaroG711_DecodeU)(nullptr, codes.data() + frame * kFrame,
                                                         kFrame, out.data(), kFrame, &speechType);
      // Keeps the compiler from dropping conversions whose results nothing reads.
      benchmark::DoNotOptimize(out.data());
    } else {
      (aLaw ? TessaroG711_EncodeA : TessaroG711_EncodeU)(nullptr, speech.data() + frame * kFrame,
                                                         kFrame, payload);
      benchmark::DoNotOptimize(payload);
    }
    // 50 frames of 160 samples make up the 8000 encoded above. The last frame starts at 49 × 160 =
    // 7840, so no pass reads beyond sample 8000.
    frame = (frame + 1) % 50;
  }
  budget.Report(state, kFrameSeconds);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_G711, EncodeA, true, false);
BENCHMARK_CAPTURE(BM_G711, DecodeA, true, true);
BENCHMARK_CAPTURE(BM_G711, EncodeU, false, false);
BENCHMARK_CAPTURE(BM_G711, DecodeU, false, true);

}  // namespace
}  // namespace tessaromedia
