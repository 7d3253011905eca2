// A 1280x720 stream at 1.5 Mbit/s through the receiver, frame by frame: the packets of a frame
// go in (5 per delta frame, 50 per key frame every 3 s, 5 % reordered within their frame), then
// the frame comes out for decoding and goes back. Budget: 0.3 % of a frame's 33.3 ms on one core
// (frame_budget_pct <= 0.3).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common_audio/test/BudgetCounter.h"
#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMReceiver.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

constexpr double kFrameSeconds = 1.0 / 30;
constexpr int kFrames = 900;  // 30 s of frames, sent round and round
constexpr int kDeltaPackets = 5;
constexpr int kKeyPackets = 50;
constexpr int kKeyEvery = 90;
constexpr uint32_t kPacketBytes = 1136;  // 1.5 Mbit/s over 495 packets per 3 s

struct FramePackets {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<VCMPacket> packets;
};

std::vector<FramePackets> MakeStream() {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<FramePackets> frames(kFrames);
  uint16_t seq = 0;
  testbed::PacketBuilder builder;
  builder.Size(kPacketBytes);
  for (int f = 0; f < kFrames; ++f) {
    const bool key = f % kKeyEvery == 0;
    const int count = key ? kKeyPackets : kDeltaPackets;
    FramePackets& frame = frames[f];
    for (int p = 0; p < count; ++p) {
      builder.Seq(seq++)
          .Timestamp(3000 * (f + 1))
          .First(p == 0)
          .Marker(p == count - 1)
          .Type(key ? kVideoFrameKey : kVideoFrameDelta)
          .Vp8(f & 0x7FFF, -1, -1);
      frame.packets.push_back(builder.Build());
    }
    for (int p = 0; p + 1 < count; ++p) {
      if (unit(random) < 0.05) std::swap(frame.packets[p], frame.packets[p + 1]);
    }
    // The packets keep their own copies of the payloads.
    for (VCMPacket& packet : frame.packets) {
      frame.payloads.emplace_back(packet.dataPtr, packet.dataPtr + packet.sizeBytes);
    }
    for (size_t p = 0; p < frame.packets.size(); ++p) frame.packets[p].dataPtr = frame.payloads[p].data();
  }
  return frames;
}

void JitterBufferCycle(benchmark::State& state) {
  const std::vector<FramePackets> frames = MakeStream();
  testbed::SettableClock clock(100000);
  VCMTiming timing(&clock);
  VCMReceiver receiver(timing, &clock);
  receiver.Initialize();
  size_t next = 0;
  int64_t handedOut = 0;
  const double start = test::ThreadCpuSeconds();
  double paused = 0;
  for (auto _ : state) {
    if (next == frames.size()) {
      // Round again from a fresh start: the timestamps begin anew.
      const double pauseStart = test::ThreadCpuSeconds();
      receiver.Reset();
      timing.Reset();
      next = 0;
      paused += test::ThreadCpuSeconds() - pauseStart;
    }
    for (const VCMPacket& packet : frames[next].packets) receiver.InsertPacket(packet, 1280, 720);
    ++next;
    int64_t nextRenderMs = 0;
    VCMEncodedFrame* frame = receiver.FrameForDecoding(0, nextRenderMs);
    if (frame != nullptr) {
      ++handedOut;
      benchmark::DoNotOptimize(frame->Buffer());
      receiver.ReleaseFrame(frame);
    }
    clock.AdvanceMs(33);
  }
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double perFrame = (test::ThreadCpuSeconds() - start - paused) / iterations;
  state.counters["frame_budget_pct"] = 100.0 * perFrame / kFrameSeconds;
  state.counters["handed_out_pct"] = 100.0 * static_cast<double>(handedOut) / iterations;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(JitterBufferCycle);

}  // namespace
}  // namespace tessaromedia
