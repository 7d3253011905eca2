#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpBenchmarkSupport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"

namespace tessaromedia {
namespace {

using Clock = std::chrono::steady_clock;
using test::FreePorts;
using test::Loopback;
using test::Nanoseconds;
using test::PlainSocket;
using test::ReportBeside;
using test::ThreadCpuNow;

constexpr size_t kPacketSize = 172;  // 20 ms of G.711 in RTP

// Counts deliveries and wakes a waiter when a whole burst has arrived.
class CountingData : public UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t*, int32_t, const char*, uint16_t) override { Count(); }
  void IncomingRTCPPacket(const int8_t*, int32_t, const char*, uint16_t) override { Count(); }
  void Expect(int count) {
    std::lock_guard<std::mutex> hold(lock_);
    received_ = 0;
    expected_ = count;
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return done_.wait_for(hold, std::chrono::seconds(10),
                          [this] { return received_ >= expected_; });
  }
  void Count() {
    std::lock_guard<std::mutex> hold(lock_);
    if (++received_ == expected_) done_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  int received_ = 0;  // Guarded by lock_.
  int expected_ = 0;  // Guarded by lock_.
};

// Budget: a send is one `sendto` on the caller's thread; the transport may add at most a tenth to
// a plain `sendto` of the same datagram (udp_send_vs_sendto <= 1.1, in the thread's CPU time).
void UdpSendPath(benchmark::State& state) {
  constexpr int kBatch = 1000;
  uint16_t sinkPort = 0;
  const int sink = PlainSocket(sinkPort);
  uint16_t plainPort = 0;
  const int plain = PlainSocket(plainPort);
  const sockaddr_in to = Loopback(sinkPort);
  uint8_t one = 1;
  UdpTransport* transport = UdpTransport::Create(1, one);
  CountingData data;
  const std::vector<uint16_t> ports = FreePorts(2);
  transport->InitializeReceiveSockets(&data, ports[0], "127.0.0.1", nullptr, ports[1]);
  transport->InitializeSendSockets("127.0.0.1", sinkPort);
  const std::vector<uint8_t> packet(kPacketSize, 0x55);
  Clock::duration sending{};
  Clock::duration plainSending{};
  auto transportBatch = [&] {
    const auto start = ThreadCpuNow();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(transport->SendPacket(0, packet.data(), kPacketSize));
    }
    sending += ThreadCpuNow() - start;
  };
  auto plainBatch = [&] {
    const auto start = ThreadCpuNow();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(sendto(plain, packet.data(), kPacketSize, 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    }
    plainSending += ThreadCpuNow() - start;
  };
  bool transportFirst = true;  // the order alternates, so that neither warms the other's way
  for (auto _ : state) {
    if (transportFirst) {
      transportBatch();
      plainBatch();
    } else {
      plainBatch();
      transportBatch();
    }
    transportFirst = !transportFirst;
  }
  ReportBeside(state, static_cast<double>(state.iterations()) * kBatch, sending, plainSending,
               "send_ns", "sendto_ns", "udp_send_vs_sendto");
  UdpTransport::Destroy(transport);
  close(sink);
  close(plain);
}
BENCHMARK(UdpSendPath)->Unit(benchmark::kMillisecond);

// Budget: the socket thread hands a datagram to the channel at most 2.5 times as slowly as a
// thread that does nothing but a blocking `recvfrom` (udp_receive_vs_recvfrom <= 2.5). Each
// burst is timed from its first send to its last delivery.
void UdpReceivePath(benchmark::State& state) {
  constexpr int kBurst = 100;  // fits a socket's receive buffer
  uint16_t senderPort = 0;
  const int sender = PlainSocket(senderPort);
  const std::vector<uint8_t> packet(kPacketSize, 0x55);
  auto sendBurst = [&](uint16_t port) {
    const sockaddr_in to = Loopback(port);
    for (int i = 0; i < kBurst; ++i) {
      sendto(sender, packet.data(), kPacketSize, 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
    }
  };

  uint8_t one = 1;
  UdpTransport* transport = UdpTransport::Create(1, one);
  CountingData data;
  const std::vector<uint16_t> ports = FreePorts(2);
  transport->InitializeReceiveSockets(&data, ports[0], "127.0.0.1", nullptr, ports[1]);
  transport->StartReceiving(0);

  uint16_t plainPort = 0;
  const int plain = PlainSocket(plainPort);
  CountingData plainData;
  std::atomic<bool> running{true};
  std::thread plainReceiver([&] {
    uint8_t buffer[2048];
    while (running) {
      if (recvfrom(plain, buffer, sizeof(buffer), 0, nullptr, nullptr) > 0) plainData.Count();
    }
  });

  Clock::duration receiving{};
  Clock::duration plainReceiving{};
  for (auto _ : state) {
    data.Expect(kBurst);
    auto start = Clock::now();
    sendBurst(ports[0]);
    if (!data.Wait()) state.SkipWithError("datagrams lost");
    receiving += Clock::now() - start;

    plainData.Expect(kBurst);
    start = Clock::now();
    sendBurst(plainPort);
    if (!plainData.Wait()) state.SkipWithError("datagrams lost");
    plainReceiving += Clock::now() - start;
  }
  running = false;
  sendBurst(plainPort);
  plainReceiver.join();
  ReportBeside(state, static_cast<double>(state.iterations()) * kBurst, receiving, plainReceiving,
               "delivery_ns", "recvfrom_ns", "udp_receive_vs_recvfrom");
  UdpTransport::Destroy(transport);
  close(plain);
  close(sender);
}
BENCHMARK(UdpReceivePath)->Unit(benchmark::kMillisecond);

// The CPU time a thread of this process has used, from the scheduler's statistics.
std::chrono::nanoseconds ThreadCpu(const std::string& tid) {
  std::ifstream schedstat("/proc/self/task/" + tid + "/schedstat");
  long long onCpu = 0;
  schedstat >> onCpu;
  return std::chrono::nanoseconds(onCpu);
}

std::string SocketThreadId() {
  std::string found;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == std::string(test::kSocketThreadName).substr(0, 15)) found = entry->d_name;
  }
  closedir(tasks);
  return found;
}

// Budget: one socket thread serves every channel of the process; 100 channels receiving 50
// datagrams a second each must cost it at most a tenth of one core (socket_thread_pct <= 10).
void ManyChannels(benchmark::State& state) {
  constexpr int kChannels = 100;
  constexpr auto kPacketInterval = std::chrono::milliseconds(20);
  constexpr auto kSpan = std::chrono::seconds(2);
  uint8_t one = 1;
  std::vector<UdpTransport*> transports;
  CountingData data;
  const std::vector<uint16_t> ports = FreePorts(2 * kChannels);
  for (int i = 0; i < kChannels; ++i) {
    transports.push_back(UdpTransport::Create(i, one));
    transports.back()->InitializeReceiveSockets(&data, ports[2 * i], "127.0.0.1", nullptr,
                                                ports[2 * i + 1]);
    transports.back()->StartReceiving(0);
  }
  uint16_t senderPort = 0;
  const int sender = PlainSocket(senderPort);
  const std::vector<uint8_t> packet(kPacketSize, 0x55);
  const std::string socketThread = SocketThreadId();
  double percent = 0;
  for (auto _ : state) {
    data.Expect(kChannels * static_cast<int>(kSpan / kPacketInterval));
    const auto cpuBefore = ThreadCpu(socketThread);
    const auto start = Clock::now();
    for (auto tick = start; tick < start + kSpan; tick += kPacketInterval) {
      std::this_thread::sleep_until(tick);  // paces the senders, 50 datagrams a second each
      for (int i = 0; i < kChannels; ++i) {
        const sockaddr_in to = Loopback(ports[2 * i]);
        sendto(sender, packet.data(), kPacketSize, 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
      }
    }
    data.Wait();
    const auto wall = Clock::now() - start;
    percent = 100.0 * Nanoseconds(ThreadCpu(socketThread) - cpuBefore) / Nanoseconds(wall);
  }
  state.counters["socket_thread_pct"] = percent;
  for (UdpTransport* transport : transports) UdpTransport::Destroy(transport);
  close(sender);
}
BENCHMARK(ManyChannels)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaromedia
