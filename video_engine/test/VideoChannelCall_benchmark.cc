// A video call between two engines in one process: 640x480 VP8 at 30 frames a second both ways
// for 10 s of real time, pictures from memory, the consumers only counting. call_cpu_pct is each
// side's CPU in percent of one core (the engines' threads and the frame sources that feed them;
// the relays are left out). vs_bare sets a side's CPU per frame beside libvpx's bare encode and
// decode of the same pictures with the wrapper's settings, in the same run; at most 1.2.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/test/BareVp8Codec.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

constexpr uint32_t kCallWidth = 640;
constexpr uint32_t kCallHeight = 480;
constexpr uint32_t kCallPictures = 60;
constexpr auto kCallLength = std::chrono::seconds(10);

// CPU seconds of each thread of this process by thread id, leaving out threads named `skip`.
std::map<int, double> CallThreadCpu(const std::string& skip) {
  std::map<int, double> seconds;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return seconds;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(folder + "/comm"), name);
    if (name == skip) continue;
    std::string stat;
    std::getline(std::ifstream(folder + "/stat"), stat);
    // The fields after the name in parentheses: utime and stime are the 12th and 13th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double cpu = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
      if (i == 12 || i == 13) cpu += std::stod(field) / ticks;
    }
    seconds[std::atoi(entry->d_name)] = cpu;
  }
  closedir(tasks);
  return seconds;
}

double CallCpuSince(const std::map<int, double>& before, const std::map<int, double>& after) {
  double total = 0;
  for (const auto& [thread, seconds] : after) {
    const auto earlier = before.find(thread);
    total += seconds - (earlier != before.end() ? earlier->second : 0.0);
  }
  return total;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// libvpx alone on the pictures of the call: CPU seconds per picture, encoded and decoded.
double BareSecondsPerFrame(const testbed::SyntheticPictureSource& source, const LinkConfig& config,
                           int frames) {
  tessaromedia::VideoCodec codec{};
  tessaromedia::VideoCodingModule::Codec(0, &codec);
  codec.width = static_cast<uint16_t>(config.width);
  codec.height = static_cast<uint16_t>(config.height);
  codec.startBitrate = config.startKbit;
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t i = 0; i < kCallPictures; ++i) pictures.push_back(source.Picture(i));
  tessaromedia::test::BareVp8Encoder encoder(codec);
  tessaromedia::test::BareVp8Decoder decoder;
  encoder.keep = true;
  double seconds = 0;
  for (int i = 0; i < frames; ++i) {
    std::vector<uint8_t>& picture = pictures[static_cast<size_t>(i) % pictures.size()];
    const double start = ThreadCpuSeconds();
    encoder.Encode(picture.data(), static_cast<int>(config.width), static_cast<int>(config.height));
    if (!encoder.last.empty()) decoder.Decode(encoder.last.data(), encoder.last.size());
    seconds += ThreadCpuSeconds() - start;
  }
  return seconds / frames;
}

void VideoChannelCall(benchmark::State& state) {
  LinkConfig config;
  config.width = kCallWidth;
  config.height = kCallHeight;
  config.bothWays = true;
  config.picturesInMemory = kCallPictures;
  config.scoreFrames = false;
  double sideCpuPct = 0;
  double vsBare = 0;
  for (auto _ : state) {
    VideoEngineLink link(config);
    if (!link.ok()) {
      state.SkipWithError("the link could not be set up");
      return;
    }
    const auto before = CallThreadCpu("UdpImpairer");
    const auto started = std::chrono::steady_clock::now();
    link.Start();
    std::this_thread::sleep_for(kCallLength);
    link.sourceA().Stop();
    link.sourceB().Stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = CallCpuSince(before, CallThreadCpu("UdpImpairer"));
    const int framesPerSide = (link.sourceA().FramesSent() + link.sourceB().FramesSent()) / 2;
    const size_t delivered = link.consumerA().Count() + link.consumerB().Count();
    link.Stop();
    sideCpuPct = 100.0 * cpu / 2 / wall;
    const double bare = BareSecondsPerFrame(link.pictures(), config, framesPerSide);
    vsBare = (cpu / 2 / framesPerSide) / bare;
    printf(
        "per side: %d frames sent, %.1f delivered, CPU %.2f s (%.1f %% of a core); bare "
        "libvpx %.2f ms a frame\n",
        framesPerSide, static_cast<double>(delivered) / 2, cpu / 2, sideCpuPct, bare * 1000);
  }
  state.counters["call_cpu_pct"] = sideCpuPct;
  state.counters["vs_bare"] = vsBare;
}

BENCHMARK(VideoChannelCall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vietest
