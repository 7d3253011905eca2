#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "module/interface/RTPVideoHeader.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtpBenchmarkSupport.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpBenchmarkSupport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"

namespace tessaromedia {
namespace {

using Clock = std::chrono::steady_clock;
using test::Loopback;
using test::PlainSocket;
using test::ProcessCpuNow;
using test::ReportBeside;
using test::ThreadCpuNow;
using test::ToModule;

constexpr int kFramesPerSecond = 30;
constexpr uint32_t kBitrate = 1000000;
constexpr size_t kDeltaFrameBytes = kBitrate / 8 / kFramesPerSecond;  // about 4 KB
constexpr size_t kKeyFrameBytes = 30000;
constexpr int kKeyInterval = 90;

std::unique_ptr<RtpRtcp> VideoModule(int32_t id, Transport* transport, RtpClock* clock = nullptr,
                                     RtpData* data = nullptr,
                                     RemoteBitrateEstimator* estimator = nullptr) {
  RtpRtcp::Configuration configuration;
  configuration.id = id;
  configuration.audio = false;
  configuration.clock = clock;
  configuration.outgoingTransport = transport;
  configuration.incomingData = data;
  configuration.remoteBitrateEstimator = estimator;
  configuration.randomSeed = static_cast<uint64_t>(id);
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  test::RegisterVideoPayloads(*module);
  module->SetRTCPStatus(kRtcpCompound);
  return module;
}

void EnableFec(RtpRtcp& module) {
  module.SetGenericFECStatus(true, test::kRedPayloadType, test::kUlpfecPayloadType);
  const FecParameters params{26, false, 1};
  module.SetFecParameters(&params, &params);
}

// Sends frame `index` of a 640x480 stream at 1 Mbit/s: VP8-shaped frames, or the same sizes cut
// into H.264 payloads (one slice a picture) the way the encoder wrapper hands them over.
int32_t SendFrame(RtpRtcp& module, bool h264, int index) {
  const bool key = index % kKeyInterval == 0;
  const size_t bytes = key ? kKeyFrameBytes : kDeltaFrameBytes;
  const uint32_t timestamp = 3000u * static_cast<uint32_t>(index);
  if (h264) {
    return test::SendH264Picture(module, timestamp,
                                 {test::H264Unit(bytes, key ? 0x65 : 0x41,
                                                 static_cast<uint32_t>(index))},
                                 key ? kVideoFrameKey : kVideoFrameDelta);
  }
  RTPVideoHeader header{};
  header.codec = kRTPVideoVP8;
  header.codecHeader.VP8.InitRTPVideoHeaderVP8();
  header.codecHeader.VP8.pictureId = static_cast<int16_t>(index & 0x7FFF);
  const std::vector<uint8_t> frame = test::Vp8Frame(bytes, key, static_cast<uint32_t>(index));
  return module.SendOutgoingData(key ? kVideoFrameKey : kVideoFrameDelta, test::kVp8PayloadType,
                                 timestamp, frame.data(), static_cast<uint32_t>(frame.size()),
                                 nullptr, &header);
}

// The datagrams a module sends for `frames` frames (with FEC and the time offset).
std::vector<std::vector<uint8_t>> Datagrams(bool h264, bool fec, int frames) {
  test::RecordingTransport transport;
  test::ManualRtpClock clock;
  std::unique_ptr<RtpRtcp> module = VideoModule(1, &transport, &clock);
  module->RegisterSendRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1);
  if (fec) EnableFec(*module);
  for (int i = 0; i < frames; ++i) SendFrame(*module, h264, i);
  std::vector<std::vector<uint8_t>> datagrams;
  for (const test::SentPacket& packet : transport.Rtp()) datagrams.push_back(packet.bytes);
  return datagrams;
}

// Budget: a second of 640x480 video at 1 Mbit/s (VP8 frames, then the same as pre-cut H.264)
// goes out through SendOutgoingData, with a history of 400, FEC at 26/256, the time offset and a
// UDP transport, at most 1.3 times as slowly as plain `sendto`s of the same datagrams
// (video_send_vs_sendto <= 1.3, in the thread's CPU time).
void VideoSendPath(benchmark::State& state) {
  uint16_t sinkPort = 0;
  const int sink = PlainSocket(sinkPort);
  uint16_t plainPort = 0;
  const int plain = PlainSocket(plainPort);
  const sockaddr_in to = Loopback(sinkPort);
  uint8_t one = 1;
  UdpTransport* transport = UdpTransport::Create(1, one);
  const std::vector<uint16_t> ports = test::FreePorts(2);
  test::RecordingTransportData ignored;
  transport->InitializeReceiveSockets(&ignored, ports[0], "127.0.0.1", nullptr, ports[1]);
  transport->InitializeSendSockets("127.0.0.1", sinkPort);
  std::unique_ptr<RtpRtcp> module = VideoModule(1, transport);
  module->RegisterSendRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1);
  module->SetStorePacketsStatus(true, 400);
  EnableFec(*module);
  module->SetSendingStatus(true);
  std::vector<std::vector<uint8_t>> datagrams = Datagrams(false, true, kFramesPerSecond);
  const std::vector<std::vector<uint8_t>> h264 = Datagrams(true, true, kFramesPerSecond);
  datagrams.insert(datagrams.end(), h264.begin(), h264.end());
  Clock::duration sending{};
  Clock::duration plainSending{};
  int frame = 0;
  for (auto _ : state) {
    auto start = ThreadCpuNow();
    for (int i = 0; i < kFramesPerSecond; ++i) benchmark::DoNotOptimize(SendFrame(*module, false, frame + i));
    for (int i = 0; i < kFramesPerSecond; ++i) benchmark::DoNotOptimize(SendFrame(*module, true, frame + i));
    sending += ThreadCpuNow() - start;
    frame += kFramesPerSecond;
    start = ThreadCpuNow();
    for (const auto& datagram : datagrams) {
      benchmark::DoNotOptimize(sendto(plain, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    }
    plainSending += ThreadCpuNow() - start;
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * datagrams.size(), sending,
               plainSending, "send_ns", "sendto_ns", "video_send_vs_sendto");
  module.reset();
  UdpTransport::Destroy(transport);
  close(sink);
  close(plain);
}
BENCHMARK(VideoSendPath)->Unit(benchmark::kMillisecond);

class CountingData : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t payloadSize,
                                const ParsedRtpHeader*) override {
    bytes += payloadSize;
    return 0;
  }
  uint64_t bytes = 0;
};

class QuietRemb : public RemoteBitrateObserver {
 public:
  void UpdateBitrateEstimate(uint32_t, uint32_t bitrate) override { latest = bitrate; }
  uint32_t latest = 0;
};

// A receiving module with statistics, an estimator and delivery takes `datagrams` (the clock
// moving a frame's time every few packets); its time beside `recvfrom`s of the same datagrams.
void ReceivePath(benchmark::State& state, bool fec, const char* ratioName) {
  std::vector<std::vector<uint8_t>> datagrams = Datagrams(false, fec, 10 * kFramesPerSecond);
  if (fec) {
    // 5 % loss, spread out; FEC rebuilds what it can.
    std::vector<std::vector<uint8_t>> kept;
    for (size_t i = 0; i < datagrams.size(); ++i) {
      if (i % 20 != 7) kept.push_back(datagrams[i]);
    }
    datagrams.swap(kept);
  }
  uint16_t port = 0;
  const int receiver = PlainSocket(port);
  uint16_t senderPort = 0;
  const int sender = PlainSocket(senderPort);
  const sockaddr_in to = Loopback(port);
  constexpr size_t kBurst = 50;  // fits the socket's receive buffer
  Clock::duration receiving{};
  Clock::duration plainReceiving{};
  for (auto _ : state) {
    test::ManualRtpClock clock;
    CountingData data;
    QuietRemb remb;
    RemoteBitrateEstimatorImpl estimator(&remb);
    test::RecordingTransport unused;
    std::unique_ptr<RtpRtcp> module = VideoModule(2, &unused, &clock, &data, &estimator);
    auto start = ThreadCpuNow();
    for (size_t i = 0; i < datagrams.size(); ++i) {
      if (i % 4 == 0) clock.AdvanceMs(10);
      benchmark::DoNotOptimize(module->IncomingPacket(datagrams[i].data(),
                                                      static_cast<uint16_t>(datagrams[i].size())));
    }
    receiving += ThreadCpuNow() - start;
    if (data.bytes == 0) state.SkipWithError("nothing delivered");
    uint8_t buffer[2048];
    for (size_t first = 0; first < datagrams.size(); first += kBurst) {
      const size_t end = std::min(datagrams.size(), first + kBurst);
      for (size_t i = first; i < end; ++i) {
        sendto(sender, datagrams[i].data(), datagrams[i].size(), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      }
      start = ThreadCpuNow();
      for (size_t i = first; i < end; ++i) {
        benchmark::DoNotOptimize(recvfrom(receiver, buffer, sizeof(buffer), 0, nullptr, nullptr));
      }
      plainReceiving += ThreadCpuNow() - start;
    }
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * datagrams.size(), receiving,
               plainReceiving, "incoming_ns", "recvfrom_ns", ratioName);
  close(receiver);
  close(sender);
}

// Budget: `IncomingPacket` of VP8 video packets, with statistics, the remote bitrate estimator
// and delivery, takes at most 0.8 of a plain `recvfrom` of the same datagrams
// (video_receive_vs_recvfrom <= 0.8, in the thread's CPU time).
void VideoReceivePath(benchmark::State& state) {
  ReceivePath(state, false, "video_receive_vs_recvfrom");
}
BENCHMARK(VideoReceivePath)->Unit(benchmark::kMillisecond);

// Budget: the same in RED with FEC at 26/256 and 5 % of the packets lost, FEC rebuilding what it
// can, at most 1.5 times a plain `recvfrom` (fec_receive_vs_recvfrom <= 1.5).
void FecReceivePath(benchmark::State& state) { ReceivePath(state, true, "fec_receive_vs_recvfrom"); }
BENCHMARK(FecReceivePath)->Unit(benchmark::kMillisecond);

// Budget: 8 pairs of video modules over real UDP, each sending 640x480 VP8 at 1 Mbit/s with FEC,
// NACK and REMB, driven for 2 s by one process thread, take at most 5 % of one core
// (video_streams_cpu_pct <= 5, the process's CPU time).
void VideoStreams(benchmark::State& state) {
  constexpr int kPairs = 8;
  struct End {
    UdpTransport* udp = nullptr;
    ToModule input;
    QuietRemb remb;
    std::unique_ptr<RemoteBitrateEstimatorImpl> estimator;
    std::unique_ptr<RtpRtcp> module;
  };
  std::vector<End> ends(2 * kPairs);
  const std::vector<uint16_t> ports = test::FreePorts(4 * kPairs, /*consecutive=*/true);
  if (ports.size() != 4 * kPairs) {
    state.SkipWithError("no free ports");
    return;
  }
  for (int i = 0; i < 2 * kPairs; ++i) {
    uint8_t threads = 1;
    End& end = ends[static_cast<size_t>(i)];
    end.udp = UdpTransport::Create(i, threads);
    end.estimator = std::make_unique<RemoteBitrateEstimatorImpl>(&end.remb);
    end.module = VideoModule(i + 1, end.udp, nullptr, nullptr, end.estimator.get());
    end.input.module = end.module.get();
    end.module->SetNACKStatus(kNackRtcp);
    end.module->SetStorePacketsStatus(true, 400);
    end.module->SetREMBStatus(true);
    if (i % 2 == 0) EnableFec(*end.module);
    end.udp->InitializeReceiveSockets(&end.input, ports[2 * i], "127.0.0.1", nullptr,
                                      ports[2 * i + 1]);
    end.udp->StartReceiving(0);
  }
  for (int i = 0; i < 2 * kPairs; ++i) {
    const int peer = i ^ 1;
    ends[static_cast<size_t>(i)].udp->InitializeSendSockets("127.0.0.1", ports[2 * peer],
                                                            ports[2 * peer + 1]);
    ends[static_cast<size_t>(i)].module->SetSendingStatus(true);
  }
  double percent = 0;
  for (auto _ : state) {
    const auto wallStart = Clock::now();
    const auto cpuStart = ProcessCpuNow();
    auto tick = wallStart;
    int frame = 0;
    for (int step = 0; step < 2000 / 5; ++step) {
      if (step * 5 >= frame * 1000 / kFramesPerSecond) {
        for (int i = 0; i < 2 * kPairs; i += 2) SendFrame(*ends[static_cast<size_t>(i)].module, false, frame);
        ++frame;
      }
      for (End& end : ends) end.module->Process();
      tick += std::chrono::milliseconds(5);
      std::this_thread::sleep_until(tick);
    }
    const auto wall = Clock::now() - wallStart;
    percent = 100.0 * std::chrono::duration<double>(ProcessCpuNow() - cpuStart).count() /
              std::chrono::duration<double>(wall).count();
  }
  state.counters["video_streams_cpu_pct"] = percent;
  for (End& end : ends) {
    end.module->SetSendingStatus(false);
    end.udp->StopReceiving();
  }
  for (End& end : ends) {
    end.module.reset();
    UdpTransport::Destroy(end.udp);
  }
}
BENCHMARK(VideoStreams)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaromedia
