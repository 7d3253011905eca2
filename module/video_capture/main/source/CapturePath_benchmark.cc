#include <benchmark/benchmark.h>
#include <libyuv/convert_from.h>
#include <libyuv/video_common.h>

#include <vector>

#include "common_audio/test/BudgetCounter.h"
#include "module/interface/VideoFrame.h"
#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "module/videojpegyuv/test/SyntheticI420.h"

// A 1280 x 720 YUY2 picture pushed into a capture module: length check, conversion to I420 and
// delivery to the frame callback. Budget: capture_budget_pct, the share of one 30 fps frame
// interval (33.3 ms) on one core, aimed at 3 or less.
namespace tessaromedia {
namespace {

class DiscardingCallback : public VideoCaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(int32_t, VideoFrame& frame, VideoCodecType) override {
    benchmark::DoNotOptimize(frame.Buffer());
  }
  void OnCaptureDelayChanged(int32_t, int32_t) override {}
};

void BM_CapturePath_Yuy2_720p(benchmark::State& state) {
  const test::I420Picture source = test::Texture(1280, 720);
  std::vector<uint8_t> yuy2(1280 * 720 * 2);
  libyuv::ConvertFromI420(source.Y(), 1280, source.U(), 640, source.V(), 640, yuy2.data(), 0, 1280,
                          720, libyuv::FOURCC_YUY2);
  VideoCaptureExternal* external = nullptr;
  VideoCaptureModule* module = VideoCaptureFactory::Create(1, external);
  module->AddRef();
  DiscardingCallback callback;
  module->RegisterCaptureDataCallback(callback);
  VideoCaptureCapability info;
  info.width = 1280;
  info.height = 720;
  info.rawType = kVideoYUY2;
  int64_t captureTime = 1;
  const test::BudgetTimer timer;
  for (auto _ : state) {
    // A capture time of its own per frame: no frame is refused as a duplicate.
    benchmark::DoNotOptimize(external->IncomingFrame(yuy2.data(), static_cast<int32_t>(yuy2.size()),
                                                     info, captureTime++));
  }
  const double perFrame = timer.Report(state, 1.0 / 30);
  state.counters["capture_budget_pct"] = 100.0 * perFrame * 30;
  module->Release();
}

BENCHMARK(BM_CapturePath_Yuy2_720p);

}  // namespace
}  // namespace tessaromedia
