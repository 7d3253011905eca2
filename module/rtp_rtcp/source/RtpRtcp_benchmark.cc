#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 1000;
constexpr size_t kPacketSize = 172;

// The calling thread's CPU time, so that other load on the machine does not count.
Clock::duration ThreadCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int PlainSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  port = test::LocalPort(fd);
  return fd;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void ReportBeside(benchmark::State& state, double items, Clock::duration path,
                  Clock::duration baseline, const char* pathName, const char* baselineName,
                  const char* ratioName) {
  using Ns = std::chrono::duration<double, std::nano>;
  state.counters[pathName] = Ns(path).count() / items;
  state.counters[baselineName] = Ns(baseline).count() / items;
  state.counters[ratioName] = Ns(path).count() / Ns(baseline).count();
}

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
  uint16_t sinkPort = 0;
  const int sink = PlainSocket(sinkPort);
  uint16_t plainPort = 0;
  const int plain = PlainSocket(plainPort);
  const sockaddr_in to = Loopback(sinkPort);
  uint8_t one = 1;
  UdpTransport* transport = UdpTransport::Create(1, one);
  // The transport sends from its receive sockets.
  const std::vector<uint16_t> ports = test::FreePorts(2);
  test::RecordingTransportData ignored;
  transport->InitializeReceiveSockets(&ignored, ports[0], "127.0.0.1", nullptr, ports[1]);
  transport->InitializeSendSockets("127.0.0.1", sinkPort);
  std::unique_ptr<RtpRtcp> module = AudioModule(1, transport);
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
      benchmark::DoNotOptimize(sendto(plain, packet.data(), kPacketSize, 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    }
    plainSending += ThreadCpuNow() - start;
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * kBatch, sending, plainSending,
               "send_ns", "sendto_ns", "rtp_send_vs_sendto");
  module.reset();
  UdpTransport::Destroy(transport);
  close(sink);
  close(plain);
}
BENCHMARK(RtpSendPath)->Unit(benchmark::kMillisecond);

class CountingData : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t payloadSize,
                                const ParsedRtpHeader*) override {
    bytes += payloadSize;
    return 0;
  }
  uint64_t bytes = 0;
};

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
  uint16_t port = 0;
  const int receiver = PlainSocket(port);
  uint16_t senderPort = 0;
  const int sender = PlainSocket(senderPort);
  const sockaddr_in to = Loopback(port);
  constexpr int kBurst = 100;  // fits the socket's receive buffer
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
    auto start = ThreadCpuNow();
    for (const auto& packet : packets) {
      benchmark::DoNotOptimize(
          module->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size())));
    }
    receiving += ThreadCpuNow() - start;
    uint8_t buffer[2048];
    for (int burst = 0; burst < kBatch / kBurst; ++burst) {
      for (int i = 0; i < kBurst; ++i) {
        sendto(sender, packets[0].data(), kPacketSize, 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
      }
      start = ThreadCpuNow();
      for (int i = 0; i < kBurst; ++i) {
        benchmark::DoNotOptimize(recvfrom(receiver, buffer, sizeof(buffer), 0, nullptr, nullptr));
      }
      plainReceiving += ThreadCpuNow() - start;
    }
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * kBatch, receiving, plainReceiving,
               "incoming_ns", "recvfrom_ns", "rtp_receive_vs_recvfrom");
  close(receiver);
  close(sender);
}
BENCHMARK(RtpReceivePath)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaromedia
