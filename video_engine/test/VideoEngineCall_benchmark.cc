// Video calls between two engines in one process, driven through the interfaces as the call
// layer drives them (codec, network, RTP/RTCP, capture, render): 640x480 VP8 at 30 frames a
// second over UDP on 127.0.0.1, external renderers of format 0 as sinks.
//
// VideoEngineCall: both ways for 10 s, each side filmed by its virtual camera, which plays the
// same 60 pictures over and over from a film (the camera's own picture making, the stand-in for
// a phone's camera hardware, is left out of the count). call_cpu_pct is each side's CPU in
// percent of one core (the engines' threads, the capture path from the camera's delivery on, and
// the main run loop); vs_bare sets a side's CPU per encoded frame beside libvpx's bare encode and
// decode of the same pictures in the same run: at most 1.2. rendered_pct is the share of the
// pictures encoded that the far renderers showed: their renderers let go of a picture that comes
// too late to show, which only a machine with time to spare keeps from happening.
//
// GlassToGlass: one way for 10 s, the pictures pushed from memory into a capture device fed from
// outside at a camera's pace; the time from a picture's capture to the far sink, p50 and p95 in
// ms. g2g_vs_budget sets p50 beside the budget measured in the same run: the bare encode and
// decode of the same pictures, a loopback send of their frames, one frame interval and the 10 ms
// render delay: at most 1.5.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/interface/VideoCodec.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVCaptureDevice.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/CallBenchmarkSide.h"
#include "video_engine/test/CallBenchmarkSupport.h"
#include "video_engine/test/CameraCallPhone.h"
#include "video_engine/test/ViETestSupport.h"

namespace vietest {
namespace {

using tessaromedia::VideoCodec;
using BenchClock = std::chrono::steady_clock;

constexpr uint32_t kBenchWidth = 640;
constexpr uint32_t kBenchHeight = 480;
constexpr uint32_t kBenchFps = 30;
constexpr uint32_t kBenchStartKbit = 1000;
constexpr auto kBenchLength = std::chrono::seconds(10);
constexpr double kRenderDelayMs = 10;
const CallBenchmarkFormat kBenchFormat{kBenchWidth,     kBenchHeight, kBenchFps,
                                       kBenchStartKbit, 100,          2500};

// Feeds the senders' devices at a camera's pace for `length`, noting when each picture went in;
// the pictures fed per side.
int BenchPush(const std::vector<CallBenchmarkSide*>& senders,
              std::vector<std::vector<uint8_t>>& pictures,
              std::array<std::atomic<int64_t>, kCallBenchmarkPictures>& pushed,
              BenchClock::duration length) {
  const auto interval = std::chrono::microseconds(1000000 / kBenchFps);
  const auto end = BenchClock::now() + length;
  auto next = BenchClock::now();
  int index = 0;
  for (; BenchClock::now() < end; ++index) {
    std::vector<uint8_t>& picture = pictures[static_cast<size_t>(index) % pictures.size()];
    pushed[static_cast<size_t>(index) % kCallBenchmarkPictures] =
        BenchClock::now().time_since_epoch().count();
    for (CallBenchmarkSide* side : senders) {
      side->input->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()),
                                 static_cast<uint16_t>(kBenchWidth),
                                 static_cast<uint16_t>(kBenchHeight), tessaromedia::kVideoI420);
    }
    next += interval;
    std::this_thread::sleep_until(next);
  }
  return index;
}

std::vector<std::vector<uint8_t>> BenchPictures(const testbed::SyntheticPictureSource& source) {
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t i = 0; i < kCallBenchmarkPictures; ++i) pictures.push_back(source.Picture(i));
  return pictures;
}

// The pictures as a film for both virtual cameras, and the phone as the camera calls hold it.
class BenchCameras {
 public:
  explicit BenchCameras(const std::vector<std::vector<uint8_t>>& pictures) {
    std::string folder = (std::filesystem::temp_directory_path() / "vie_bench_XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    const std::string film = folder_ + "/film.y4m";
    std::ofstream out(film, std::ios::binary);
    out << "YUV4MPEG2 W" << kBenchWidth << " H" << kBenchHeight << " F" << kBenchFps
        << ":1 Ip A1:1 C420jpeg\n";
    for (const std::vector<uint8_t>& picture : pictures) {
      out << "FRAME\n";
      out.write(reinterpret_cast<const char*>(picture.data()),
                static_cast<std::streamsize>(picture.size()));
    }
    out.close();
    if (!out) return;
    platform::AVCaptureDevice::resetForTest();
    platform::AVCaptureDevice::setVideoFileForTest(platform::AVCaptureDevicePositionBack, film);
    platform::AVCaptureDevice::setVideoFileForTest(platform::AVCaptureDevicePositionFront, film);
    phone_.emplace();
  }
  ~BenchCameras() {
    if (phone_.has_value()) {
      phone_.reset();
      platform::AVCaptureDevice::resetForTest();
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  bool ok() const { return phone_.has_value(); }

 private:
  std::string folder_;
  std::optional<CameraCallPhone> phone_;
};

void VideoEngineCall(benchmark::State& state) {
  const testbed::SyntheticPictureSource source(kBenchWidth, kBenchHeight);
  BenchCameras cameras(BenchPictures(source));
  if (!cameras.ok()) {
    state.SkipWithError("the cameras' film could not be written");
    return;
  }
  double side_cpu_pct = 0, vs_bare = 0, rendered_pct = 0;
  for (auto _ : state) {
    // A films with the back camera (first in the list), B with the front one.
    CallBenchmarkSide a(kBenchFormat, nullptr, 0), b(kBenchFormat, nullptr, 1);
    const std::vector<uint16_t> ports_a = tessaromedia::test::FreePorts(2, true);
    const std::vector<uint16_t> ports_b = tessaromedia::test::FreePorts(2, true);
    if (ports_a.size() != 2 || ports_b.size() != 2 || !a.Call(ports_a[0], ports_b[0], true) ||
        !b.Call(ports_b[0], ports_a[0], true)) {
      state.SkipWithError("the call could not be set up");
      return;
    }
    const unsigned int bytes_before = a.BytesSent() + b.BytesSent();
    const auto before = CallThreadCpu({"VirtualCamera"});
    const auto started = BenchClock::now();
    // The main run loop carries the camera sessions.
    platform::RunLoop::main().runUntil([&] { return BenchClock::now() - started >= kBenchLength; },
                                       kBenchLength + std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(BenchClock::now() - started).count();
    const auto after = CallThreadCpu({"VirtualCamera"});
    const double cpu = CallCpuSince(before, after);
    const std::string by_thread = CallCpuByThreadName(before, after);  // while they run
    const unsigned int encoded = a.FramesEncoded() + b.FramesEncoded();
    const double sent_kbit = (a.BytesSent() + b.BytesSent() - bytes_before) * 8.0 / 2 / wall / 1000;
    const int delivered = a.sink.frames + b.sink.frames;
    a.HangUp();
    b.HangUp();
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
    if (encoded == 0) {
      state.SkipWithError("no picture was encoded");
      return;
    }
    const double frames = encoded / 2.0;
    side_cpu_pct = 100.0 * cpu / 2 / wall;
    const double bare = BareSecondsPerFrame(source, kBenchWidth, kBenchHeight, kBenchStartKbit,
                                            static_cast<int>(frames));
    vs_bare = (cpu / 2 / frames) / bare;
    rendered_pct = 100.0 * delivered / encoded;
    printf(
        "per side: %.1f pictures encoded, %.1f rendered, CPU %.2f s (%.1f %% of a core); bare "
        "libvpx %.2f ms a picture; sent %.0f kbit/s\n",
        frames, delivered / 2.0, cpu / 2, side_cpu_pct, bare * 1000, sent_kbit);
    printf("both sides' CPU by thread: %s\n", by_thread.c_str());
  }
  state.counters["call_cpu_pct"] = side_cpu_pct;
  state.counters["vs_bare"] = vs_bare;
  state.counters["rendered_pct"] = rendered_pct;
}

// Wall time of sending one encoded frame over UDP on 127.0.0.1 in packets of 1200 bytes and
// receiving it whole, in ms.
double BenchLoopbackMs(size_t frame_bytes, int rounds) {
  const int sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  const int receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<uint8_t> packet(1200), into(1500);
  const size_t packets = std::max<size_t>(1, (frame_bytes + packet.size() - 1) / packet.size());
  const auto start = BenchClock::now();
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < packets; ++i) {
      sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof(address));
      recv(receiver, into.data(), into.size(), 0);
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
  close(sender);
  close(receiver);
  return ms / rounds;
}

void GlassToGlass(benchmark::State& state) {
  const testbed::SyntheticPictureSource source(kBenchWidth, kBenchHeight);
  std::vector<std::vector<uint8_t>> pictures = BenchPictures(source);
  std::array<std::atomic<int64_t>, kCallBenchmarkPictures> pushed{};
  double p50 = 0, p95 = 0, budget = 0;
  for (auto _ : state) {
    CallBenchmarkSide a(kBenchFormat, nullptr), b(kBenchFormat, &pushed);
    const std::vector<uint16_t> ports_a = tessaromedia::test::FreePorts(2, true);
    const std::vector<uint16_t> ports_b = tessaromedia::test::FreePorts(2, true);
    if (ports_a.size() != 2 || ports_b.size() != 2 || !a.Call(ports_a[0], ports_b[0], true) ||
        !b.Call(ports_b[0], ports_a[0], false)) {
      state.SkipWithError("the call could not be set up");
      return;
    }
    BenchPush({&a}, pictures, pushed, kBenchLength);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last pictures land
    std::vector<double> delays = b.sink.Delays();
    a.HangUp();
    b.HangUp();
    if (delays.empty()) {
      state.SkipWithError("no picture arrived");
      return;
    }
    std::sort(delays.begin(), delays.end());
    p50 = delays[delays.size() / 2];
    p95 = delays[delays.size() * 95 / 100];

    // The same pictures' bare encode and decode in wall time, and their frames' loopback send.
    VideoCodec codec{};
    tessaromedia::VideoCodingModule::Codec(0, &codec);
    codec.width = static_cast<uint16_t>(kBenchWidth);
    codec.height = static_cast<uint16_t>(kBenchHeight);
    codec.startBitrate = kBenchStartKbit;
    tessaromedia::test::BareVp8Encoder encoder(codec);
    tessaromedia::test::BareVp8Decoder decoder;
    encoder.keep = true;
    double codec_ms = 0;
    size_t frame_bytes = 0;
    const int rounds = static_cast<int>(kBenchFps) * 4;
    for (int i = 0; i < rounds; ++i) {
      std::vector<uint8_t>& picture = pictures[static_cast<size_t>(i) % pictures.size()];
      const auto start = BenchClock::now();
      encoder.Encode(picture.data(), static_cast<int>(kBenchWidth), static_cast<int>(kBenchHeight));
      if (!encoder.last.empty()) decoder.Decode(encoder.last.data(), encoder.last.size());
      codec_ms += std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
      frame_bytes += encoder.last.size();
    }
    codec_ms /= rounds;
    const double loopback_ms = BenchLoopbackMs(frame_bytes / rounds, rounds);
    budget = codec_ms + loopback_ms + 1000.0 / kBenchFps + kRenderDelayMs;
    printf(
        "glass to glass: %zu pictures, p50 %.1f ms, p95 %.1f ms; budget %.1f ms (codec %.2f, "
        "loopback %.3f, frame interval %.1f, render delay %.0f)\n",
        delays.size(), p50, p95, budget, codec_ms, loopback_ms, 1000.0 / kBenchFps, kRenderDelayMs);
  }
  state.counters["g2g_p50_ms"] = p50;
  state.counters["g2g_p95_ms"] = p95;
  state.counters["g2g_vs_budget"] = budget > 0 ? p50 / budget : 0;
}

BENCHMARK(VideoEngineCall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(GlassToGlass)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vietest
