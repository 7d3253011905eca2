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
using test::ReportBeside;
using test::CountingData;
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

// Frame `index` of a 640x480 stream at 1 Mbit/s, made ahead of sending: VP8-shaped bytes, or
// the same size cut into H.264 payloads (one slice a picture) the way the encoder wrapper hands
// them over.
struct Frame {
  PayloadFrameType type;
  std::vector<uint8_t> vp8;
  std::vector<test::H264Payload> h264;
};

Frame MakeFrame(bool h264, int index) {
  const bool key = index % kKeyInterval == 0;
  const size_t bytes = key ? kKeyFrameBytes : kDeltaFrameBytes;
  Frame frame{key ? kVideoFrameKey : kVideoFrameDelta, {}, {}};
  if (h264) {
    frame.h264 = test::PackH264Picture(
        {test::H264Unit(bytes, key ? 0x65 : 0x41, static_cast<uint32_t>(index))});
  } else {
    frame.vp8 = test::Vp8Frame(bytes, key, static_cast<uint32_t>(index));
  }
  return frame;
}

// Sends a frame made by MakeFrame as frame `index` of the stream.
int32_t SendFrame(RtpRtcp& module, const Frame& frame, int index) {
  const uint32_t timestamp = 3000u * static_cast<uint32_t>(index);
  if (!frame.h264.empty()) return test::SendH264Payloads(module, timestamp, frame.h264, frame.type);
  RTPVideoHeader header{};
  header.codec = kRTPVideoVP8;
  header.codecHeader.VP8.InitRTPVideoHeaderVP8();
  header.codecHeader.VP8.pictureId = static_cast<int16_t>(index & 0x7FFF);
  return module.SendOutgoingData(frame.type, test::kVp8PayloadType, timestamp, frame.vp8.data(),
                                 static_cast<uint32_t>(frame.vp8.size()), nullptr, &header);
}

int32_t SendFrame(RtpRtcp& module, bool h264, int index) {
  return SendFrame(module, MakeFrame(h264, index), index);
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

// Budget: 640x480 video at 1 Mbit/s (a key frame every 3 s; VP8 frames, then the same as pre-cut
// H.264) goes out through SendOutgoingData, with a history of 400, FEC at 26/256, the time offset
// and a UDP transport, at most 1.3 times as slowly as plain `sendto`s of the same datagrams
// (video_send_vs_sendto <= 1.3, in the thread's CPU time). The frames are made beforehand.
void VideoSendPath(benchmark::State& state) {
  const test::SendPathSockets sockets;
  std::unique_ptr<RtpRtcp> module = VideoModule(1, sockets.transport);
  module->RegisterSendRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1);
  module->SetStorePacketsStatus(true, 400);
  EnableFec(*module);
  module->SetSendingStatus(true);
  // One key interval of each, so that what is timed and the baseline carry the same bytes.
  std::vector<std::vector<uint8_t>> datagrams = Datagrams(false, true, kKeyInterval);
  const std::vector<std::vector<uint8_t>> h264 = Datagrams(true, true, kKeyInterval);
  datagrams.insert(datagrams.end(), h264.begin(), h264.end());
  std::vector<Frame> vp8Frames;
  std::vector<Frame> h264Frames;
  for (int i = 0; i < kKeyInterval; ++i) {
    vp8Frames.push_back(MakeFrame(false, i));
    h264Frames.push_back(MakeFrame(true, i));
  }
  Clock::duration sending{};
  Clock::duration plainSending{};
  int frame = 0;
  for (auto _ : state) {
    auto start = ThreadCpuNow();
    for (int i = 0; i < kKeyInterval; ++i) {
      benchmark::DoNotOptimize(SendFrame(*module, vp8Frames[static_cast<size_t>(i)], frame + i));
    }
    for (int i = 0; i < kKeyInterval; ++i) {
      benchmark::DoNotOptimize(SendFrame(*module, h264Frames[static_cast<size_t>(i)], frame + i));
    }
    sending += ThreadCpuNow() - start;
    frame += kKeyInterval;
    start = ThreadCpuNow();
    for (const auto& datagram : datagrams) {
      benchmark::DoNotOptimize(sendto(sockets.plain, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&sockets.to),
                                      sizeof(sockets.to)));
    }
    plainSending += ThreadCpuNow() - start;
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * datagrams.size(), sending,
               plainSending, "send_ns", "sendto_ns", "video_send_vs_sendto");
}
BENCHMARK(VideoSendPath)->Unit(benchmark::kMillisecond);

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
  const test::RecvfromBaseline baseline;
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
    const auto start = ThreadCpuNow();
    for (size_t i = 0; i < datagrams.size(); ++i) {
      if (i % 4 == 0) clock.AdvanceMs(10);
      benchmark::DoNotOptimize(module->IncomingPacket(datagrams[i].data(),
                                                      static_cast<uint16_t>(datagrams[i].size())));
    }
    receiving += ThreadCpuNow() - start;
    if (data.bytes == 0) state.SkipWithError("nothing delivered");
    plainReceiving += baseline.Receive(datagrams, kBurst);
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * datagrams.size(), receiving,
               plainReceiving, "incoming_ns", "recvfrom_ns", ratioName);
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
  std::vector<Frame> frames;  // two seconds' worth, made beforehand
  for (int i = 0; i <= 2 * kFramesPerSecond; ++i) frames.push_back(MakeFrame(false, i));
  double percent = 0;
  for (auto _ : state) {
    int frame = 0;
    percent = test::CpuPercentOverTwoSeconds([&](int step) {
      if (step * 5 >= frame * 1000 / kFramesPerSecond) {
        for (int i = 0; i < 2 * kPairs; i += 2) {
          SendFrame(*ends[static_cast<size_t>(i)].module, frames[static_cast<size_t>(frame)], frame);
        }
        ++frame;
      }
      for (End& end : ends) end.module->Process();
    });
  }
  state.counters["video_streams_cpu_pct"] = percent;
  test::StopAndDestroyEnds(ends);
}
BENCHMARK(VideoStreams)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaromedia
