// The chat screen's picture send, beside its baseline from the same run: a chosen 4000 x 3000
// camera picture in orientation 6 (turned clockwise) to its stored message (drawn upright, the
// 960-point picture and 90-point thumbnail written as JPEG, handed to the send path), beside a
// bare decoding of the picture's JPEG. Budget: under 500 ms on one core (budget_pct <= 80).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using MediaClock = std::chrono::steady_clock;
constexpr double kPictureBudgetMs = 500;

double mediaMsSince(MediaClock::time_point start) {
  return std::chrono::duration<double, std::milli>(MediaClock::now() - start).count();
}

// A 4000 x 3000 JPEG with a gradient, marked as turned clockwise.
std::vector<uint8_t> cameraJpeg() {
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pixels[size_t(y) * kWidth + x] =
          0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 | 0x40;
    }
  }
  auto stored = UIImage::imageWithPixels(kWidth, kHeight, pixels);
  return UIImageJPEGRepresentation(UIImage::imageWithCGImage(stored, 1, UIImageOrientationRight),
                                   0.9);
}

void PictureSend(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  DeviceDBHelper::sharedInstance().openDataBasePath("1001");
  auto screen = std::make_shared<ChatViewController>("1002");
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  window->makeKeyAndVisible();
  window->setRootViewController(std::make_shared<UINavigationController>(screen));
  const std::vector<uint8_t> jpeg = cameraJpeg();
  auto picked = UIImage::imageWithData(jpeg);
  double sendMs = 0, bareMs = 0;
  for (auto _ : state) {
    const auto start = MediaClock::now();
    const std::string path = ChatViewController::saveToDocument(picked);
    screen->sendMediaMessage(std::make_shared<ECImageMessageBody>(path, "p.jpg"));
    sendMs = mediaMsSince(start);

    const auto bare = MediaClock::now();
    benchmark::DoNotOptimize(UIImage::imageWithData(jpeg));
    bareMs = mediaMsSince(bare);
    while (platform::RunLoop::main().runOnce()) {
    }
  }
  state.counters["send_ms"] = sendMs;
  state.counters["vs_bare_jpeg"] = sendMs / bareMs;
  state.counters["budget_pct"] = 100 * sendMs / kPictureBudgetMs;
  window.reset();
  screen.reset();
}
BENCHMARK(PictureSend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
