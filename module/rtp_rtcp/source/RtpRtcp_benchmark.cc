#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtpBenchmarkSupport.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpBenchmarkSupport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using Clock = std::chrono::steady_clock;
using test::Loopback;
using test::PlainSocket;
using test::ReportBeside;
using test::CountingData;
using test::ThreadCpuNow;
using test::ToModule;

constexpr int kBatch = 1000;
constexpr size_t kPacketSize = 172;

std::unique_ptr<RtpRtcp> AudioModule(int32_t id, Transport* transport, RtpData* data = nullptr) {
  RtpRtcp::Configuration configuration;
  configuration.id = id;
  configuration.audio = true;
  configuration.outgoingTransport = transport;
  configuration.incomingData = data;
  configuration.randomSeed = static_cast<uint64_t>(id);
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  module->RegisterSendPayload(test::Codec("PCMU", 0, 8000));
  module->RegisterReceivePayload(test::Codec("PCMU", 0, 8000));
  module->SetRTCPStatus(kRtcpCompound);
  return module;
}

// Budget: a 160-byte PCMU frame with the audio level element and a history of 1000 packets goes
// out through a UDP transport at most 1.3 times as slowly as a plain `sendto` of the same 172
// bytes (rtp_send_vs_sendto <= 1.3, in the thread's CPU time).
void RtpSendPath(benchmark::State& state) {
  const test::SendPathSockets sockets;
  std::unique_ptr<RtpRtcp> module = AudioModule(1, sockets.transport);
  module->SetRTPAudioLevelIndicationStatus(true, 1);
  module->SetStorePacketsStatus(true, 1000);
  module->SetSendingStatus(true);
  module->SetAudioLevel(30);  // every frame carries it
  const std::vector<uint8_t> frame(160, 0x55);
  const std::vector<uint8_t> packet(kPacketSize, 0x55);
  uint32_t timestamp = 0;
  Clock::duration sending{};
  Clock::duration plainSending{};
  for (auto _ : state) {
    auto start = ThreadCpuNow();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(
          module->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, frame.data(), 160));
      timestamp += 160;
    }
    sending += ThreadCpuNow() - start;
    start = ThreadCpuNow();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(sendto(sockets.plain, packet.data(), kPacketSize, 0,
                                      reinterpret_cast<const sockaddr*>(&sockets.to),
                                      sizeof(sockets.to)));
    }
    plainSending += ThreadCpuNow() - start;
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * kBatch, sending, plainSending,
               "send_ns", "sendto_ns", "rtp_send_vs_sendto");
}
BENCHMARK(RtpSendPath)->Unit(benchmark::kMillisecond);

// Budget: `IncomingPacket` of a PCMU packet, with statistics and delivery to a counting RtpData,
// takes at most half the time of a plain `recvfrom` of the same packet
// (rtp_receive_vs_recvfrom <= 0.5, in the thread's CPU time).
void RtpReceivePath(benchmark::State& state) {
  CountingData data;
  test::RecordingTransport unused;
  std::unique_ptr<RtpRtcp> module = AudioModule(2, &unused, &data);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < kBatch; ++i) {
    testbed::RtpFields fields;
    fields.sequenceNumber = static_cast<uint16_t>(i);
    fields.timestamp = 160u * static_cast<uint32_t>(i);
    fields.ssrc = 0x1234;
    fields.payload.assign(160, 0x55);
    packets.push_back(testbed::BuildRtp(fields));
  }
  const test::RecvfromBaseline baseline;
  constexpr size_t kBurst = 100;  // fits the socket's receive buffer
  Clock::duration receiving{};
  Clock::duration plainReceiving{};
  uint16_t offset = 0;
  for (auto _ : state) {
    // Sequence numbers go on from batch to batch, so every packet is new.
    for (auto& packet : packets) {
      const uint16_t seq = static_cast<uint16_t>((packet[2] << 8 | packet[3]) + offset);
      packet[2] = static_cast<uint8_t>(seq >> 8);
      packet[3] = static_cast<uint8_t>(seq);
    }
    offset = kBatch;
    const auto start = ThreadCpuNow();
    for (const auto& packet : packets) {
      benchmark::DoNotOptimize(
          module->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size())));
    }
    receiving += ThreadCpuNow() - start;
    plainReceiving += baseline.Receive(packets, kBurst);
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * kBatch, receiving, plainReceiving,
               "incoming_ns", "recvfrom_ns", "rtp_receive_vs_recvfrom");
}
BENCHMARK(RtpReceivePath)->Unit(benchmark::kMillisecond);

// Hands what a module sends straight to its peer module.
class HandOver : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    return Deliver(data, length);
  }
  int32_t SendRTCPPacket(int32_t, const void* data, int32_t length) override {
    return Deliver(data, length);
  }
  RtpRtcp* peer = nullptr;

 private:
  int32_t Deliver(const void* data, int32_t length) {
    if (peer != nullptr) {
      peer->IncomingPacket(static_cast<const uint8_t*>(data), static_cast<uint16_t>(length));
    }
    return length;
  }
};

// Budget: an RTCP compound of SR, report block, SDES and a 10-number NACK, built, handed over and
// handled by the peer module, costs no more than one 100-byte `sendto` (rtcp_vs_sendto <= 1, in
// the thread's CPU time).
void RtcpCompound(benchmark::State& state) {
  HandOver toB;
  HandOver toA;
  std::unique_ptr<RtpRtcp> a = AudioModule(1, &toB);
  std::unique_ptr<RtpRtcp> b = AudioModule(2, &toA);
  toB.peer = b.get();
  toA.peer = a.get();
  a->SetCNAME("a@example");
  b->SetCNAME("b@example");
  a->SetSendingStatus(true);
  b->SetSendingStatus(true);
  b->SetNACKStatus(kNackRtcp);
  const std::vector<uint8_t> frame(160, 0x55);
  for (uint32_t i = 0; i < 3; ++i) {
    a->SendOutgoingData(kAudioFrameSpeech, 0, 160 * i, frame.data(), 160);
    b->SendOutgoingData(kAudioFrameSpeech, 0, 160 * i, frame.data(), 160);
  }
  uint16_t sinkPort = 0;
  const int sink = PlainSocket(sinkPort);
  uint16_t plainPort = 0;
  const int plain = PlainSocket(plainPort);
  const sockaddr_in to = Loopback(sinkPort);
  const std::vector<uint8_t> datagram(100, 0x55);
  uint16_t list[10];
  uint16_t base = 0;
  constexpr int kCompounds = 100;
  Clock::duration compounds{};
  Clock::duration plainSending{};
  for (auto _ : state) {
    auto start = ThreadCpuNow();
    for (int i = 0; i < kCompounds; ++i) {
      // A new list end each time, so that no list waits for the round trip.
      for (uint16_t& number : list) number = base++;
      if (b->SendNACK(list, 10) != 0) state.SkipWithError("the NACK was not sent");
    }
    compounds += ThreadCpuNow() - start;
    start = ThreadCpuNow();
    for (int i = 0; i < kCompounds; ++i) {
      benchmark::DoNotOptimize(sendto(plain, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    }
    plainSending += ThreadCpuNow() - start;
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * kCompounds, compounds, plainSending,
               "compound_ns", "sendto_ns", "rtcp_vs_sendto");
  close(sink);
  close(plain);
}
BENCHMARK(RtcpCompound)->Unit(benchmark::kMillisecond);

// Budget: 50 calls, each a pair of modules over real UDP sending 20 ms PCMU frames both ways
// with compound RTCP and NACK, driven for 2 s by one process thread, take at
// most a tenth of one core (calls_cpu_pct <= 10, the process's CPU time).
void FiftyCalls(benchmark::State& state) {
  constexpr int kModules = 100;
  struct End {
    UdpTransport* udp = nullptr;
    ToModule input;
    std::unique_ptr<RtpRtcp> module;
  };
  std::vector<End> ends(kModules);
  const std::vector<uint16_t> ports = test::FreePorts(2 * kModules, /*consecutive=*/true);
  if (ports.size() != 2 * kModules) {
    state.SkipWithError("no free ports");
    return;
  }
  for (int i = 0; i < kModules; ++i) {
    uint8_t threads = 1;
    ends[i].udp = UdpTransport::Create(i, threads);
    ends[i].module = AudioModule(i + 1, ends[i].udp);
    ends[i].input.module = ends[i].module.get();
    ends[i].module->SetNACKStatus(kNackRtcp);
    ends[i].udp->InitializeReceiveSockets(&ends[i].input, ports[2 * i], "127.0.0.1", nullptr,
                                          ports[2 * i + 1]);
    ends[i].udp->StartReceiving(0);
  }
  for (int i = 0; i < kModules; ++i) {
    const int peer = i ^ 1;
    ends[i].udp->InitializeSendSockets("127.0.0.1", ports[2 * peer], ports[2 * peer + 1]);
    ends[i].module->SetSendingStatus(true);
  }
  const std::vector<uint8_t> frame(160, 0x55);
  double percent = 0;
  for (auto _ : state) {
    uint32_t timestamp = 0;
    percent = test::CpuPercentOverTwoSeconds([&](int step) {
      if (step % 4 == 0) {
        for (End& end : ends) {
          end.module->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, frame.data(), 160);
        }
        timestamp += 160;
      }
      for (End& end : ends) end.module->Process();
    });
  }
  state.counters["calls_cpu_pct"] = percent;
  test::StopAndDestroyEnds(ends);
}
BENCHMARK(FiftyCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaromedia
