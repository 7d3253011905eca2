#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common_audio/test/BudgetCounter.h"
#include "module/interface/VideoFrame.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "module/videojpegyuv/test/SyntheticI420.h"

// The processing a 640 x 480 camera picture meets on its way to the encoder: statistics,
// brightness detection, deflickering (of a flickering scene, so that pictures are remapped),
// denoising and preprocessing to 352 x 288 with content analysis. Budget: vpm_budget_pct, the
// share of one 30 fps frame interval (33.3 ms) on one core, aimed at 15 or less.
namespace tessaromedia {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;

void BM_ProcessingPath(benchmark::State& state) {
  const test::I420Picture scene = test::Texture(kWidth, kHeight);
  std::vector<test::I420Picture> frames;
  for (int n = 0; n < kFrames; ++n) {
    test::I420Picture frame = scene;
    const double gain = 1.0 + 0.1 * std::sin(2 * 3.14159265 * 100 * n / 30.0);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      frame.bytes[i] = static_cast<uint8_t>(std::min(255.0, frame.bytes[i] * gain));
    }
    frames.push_back(std::move(frame));
  }
  VideoProcessingModule* module = VideoProcessingModule::Create(1);
  module->SetTargetResolution(352, 288, 30);
  module->EnableTemporalDecimation(false);
  module->EnableContentAnalysis(true);
  VideoFrame frame;
  frame.SetWidth(kWidth);
  frame.SetHeight(kHeight);
  uint32_t n = 0;
  const test::BudgetTimer timer;
  for (auto _ : state) {
    const test::I420Picture& source = frames[n % kFrames];
    frame.CopyFrame(static_cast<uint32_t>(source.bytes.size()), source.bytes.data());
    frame.SetTimeStamp(n * 3000);
    VideoProcessingModule::FrameStats stats;
    VideoProcessingModule::GetFrameStats(stats, frame);
    benchmark::DoNotOptimize(module->BrightnessDetection(frame, stats));
    module->Deflickering(frame, stats);
    benchmark::DoNotOptimize(module->Denoising(frame));
    VideoFrame* processed = nullptr;
    benchmark::DoNotOptimize(module->PreprocessFrame(frame, &processed));
    ++n;
  }
  const double perFrame = timer.Report(state, 1.0 / 30);
  state.counters["vpm_budget_pct"] = 100.0 * perFrame * 30;
  VideoProcessingModule::Destroy(module);
}

BENCHMARK(BM_ProcessingPath);

}  // namespace
}  // namespace tessaromedia
