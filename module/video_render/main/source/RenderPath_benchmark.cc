#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "common_audio/test/BudgetCounter.h"
#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/VideoRenderFrames.h"
#include "module/video_render/main/source/ios/ECIOSDisplay.h"
#include "module/video_render/main/source/ios/opengles_display.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "system_wrappers/interface/Clock.h"

// The render path of one 640 x 480 frame, as shares of a 30 fps frame interval (33.3 ms) on one
// core: through a stream's queue into the display's picture store (stream_budget_pct, aimed at 1
// or less), and on to one display-link draw on Mesa's software rasteriser in a 320 x 480 view
// until glFinish (render_budget_pct, aimed at 50 or less).
namespace tessaromedia {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void BM_RenderPath_ToPictureStore(benchmark::State& state) {
  const test::I420Picture picture = test::Texture(kWidth, kHeight);
  Clock& clock = *Clock::GetRealTimeClock();
  VideoRenderFrames frames(clock);
  opengles_display* store = ogl_display_new();
  VideoFrame frame;
  const test::BudgetTimer timer;
  for (auto _ : state) {
    frame.CopyFrame(static_cast<uint32_t>(picture.bytes.size()), picture.bytes.data());
    frame.SetWidth(kWidth);
    frame.SetHeight(kHeight);
    frame.SetRenderTime(clock.MillisecondTimestamp());
    frames.AddFrame(&frame);
    std::unique_ptr<VideoFrame> due = frames.FrameToRender();
    ogl_display_set_yuv(store,
                        {due->Buffer(), static_cast<int32_t>(due->Length()), kWidth, kHeight}, 0);
    frames.ReturnFrame(std::move(due));
  }
  const double perFrame = timer.Report(state, 1.0 / 30);
  state.counters["stream_budget_pct"] = 100.0 * perFrame * 30;
  ogl_display_free(store);
}

void BM_RenderPath_DisplayLinkDraw(benchmark::State& state) {
  UIApplication::sharedApplication()->becomeActive();
  const test::I420Picture picture = test::MovingSoftShape(kWidth, kHeight, 1);
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<ECIOSDisplay> display = ECIOSDisplay::initWithFrame(CGRectMake(0, 0, 320, 480));
  display->setImageView(parent);
  display->startRendering(nullptr);
  // Wall time: the rasteriser draws on threads of its own.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ogl_display_set_yuv(
        display->helper,
        {picture.bytes.data(), static_cast<int32_t>(picture.bytes.size()), kWidth, kHeight}, 0);
    display->drawView(nullptr);
    glFinish();
  }
  const double perFrame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["render_budget_pct"] = 100.0 * perFrame * 30;
  display->stopRendering(nullptr);
}

BENCHMARK(BM_RenderPath_ToPictureStore);
BENCHMARK(BM_RenderPath_DisplayLinkDraw);

}  // namespace
}  // namespace tessaromedia
