// A video call between two engines in one process: 640x480 VP8 at 30 frames a second both ways
// for 10 s of real time, pictures from memory, the consumers only counting. call_cpu_pct is each
// side's CPU in percent of one core (the engines' threads and the frame sources that feed them;
// the relays are left out). vs_bare sets a side's CPU per frame beside libvpx's bare encode and
// decode of the same pictures with the wrapper's settings, in the same run; at most 1.2.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "video_engine/test/CallBenchmarkSupport.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

constexpr uint32_t kCallWidth = 640;
constexpr uint32_t kCallHeight = 480;
constexpr auto kCallLength = std::chrono::seconds(10);

void VideoChannelCall(benchmark::State& state) {
  LinkConfig config;
  config.width = kCallWidth;
  config.height = kCallHeight;
  config.bothWays = true;
  config.picturesInMemory = kCallBenchmarkPictures;
  config.scoreFrames = false;
  double sideCpuPct = 0;
  double vsBare = 0;
  for (auto _ : state) {
    VideoEngineLink link(config);
    if (!link.ok()) {
      state.SkipWithError(("the link could not be set up: " + link.setUpError()).c_str());
      return;
    }
    const auto before = CallThreadCpu({"UdpImpairer"});
    const auto started = std::chrono::steady_clock::now();
    link.Start();
    std::this_thread::sleep_for(kCallLength);
    // Read while the sources' threads, which encode, still run: an ended thread's time is gone.
    const auto after = CallThreadCpu({"UdpImpairer"});
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = CallCpuSince(before, after);
    const std::string byThread = CallCpuByThreadName(before, after);
    link.sourceA().Stop();
    link.sourceB().Stop();
    const int framesPerSide = (link.sourceA().FramesSent() + link.sourceB().FramesSent()) / 2;
    const size_t delivered = link.consumerA().Count() + link.consumerB().Count();
    link.Stop();
    sideCpuPct = 100.0 * cpu / 2 / wall;
    const double bare = BareSecondsPerFrame(link.pictures(), config.width, config.height,
                                            config.startKbit, framesPerSide);
    vsBare = (cpu / 2 / framesPerSide) / bare;
    printf(
        "per side: %d frames sent, %.1f delivered, CPU %.2f s (%.1f %% of a core); bare "
        "libvpx %.2f ms a frame\n",
        framesPerSide, static_cast<double>(delivered) / 2, cpu / 2, sideCpuPct, bare * 1000);
    printf("both sides' CPU by thread: %s\n", byThread.c_str());
  }
  state.counters["call_cpu_pct"] = sideCpuPct;
  state.counters["vs_bare"] = vsBare;
}

BENCHMARK(VideoChannelCall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vietest
