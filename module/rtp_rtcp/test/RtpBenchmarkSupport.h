#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpBenchmarkSupport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"

namespace tessaromedia::test {

// Hands datagrams from a UDP transport to a module, with nothing else on the way.
class ToModule : public UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t* packet, int32_t length, const char*, uint16_t) override {
    module->IncomingPacket(reinterpret_cast<const uint8_t*>(packet), static_cast<uint16_t>(length));
  }
  void IncomingRTCPPacket(const int8_t* packet, int32_t length, const char*, uint16_t) override {
    module->IncomingPacket(reinterpret_cast<const uint8_t*>(packet), static_cast<uint16_t>(length));
  }
  RtpRtcp* module = nullptr;
};

// Counts the payload bytes a module delivers.
class CountingData : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t payloadSize,
                                const ParsedRtpHeader*) override {
    bytes += payloadSize;
    return 0;
  }
  uint64_t bytes = 0;
};

// A send path beside plain `sendto`: a sink socket, a UDP transport that sends to it from its
// receive sockets, and a plain socket with the sink's address for the baseline.
struct SendPathSockets {
  SendPathSockets() {
    sink = PlainSocket(sinkPort);
    plain = PlainSocket(plainPort);
    to = Loopback(sinkPort);
    uint8_t one = 1;
    transport = UdpTransport::Create(1, one);
    const std::vector<uint16_t> ports = FreePorts(2);
    transport->InitializeReceiveSockets(&ignored, ports[0], "127.0.0.1", nullptr, ports[1]);
    transport->InitializeSendSockets("127.0.0.1", sinkPort);
  }
  // The module sending through `transport` must be gone first.
  ~SendPathSockets() {
    UdpTransport::Destroy(transport);
    close(sink);
    close(plain);
  }
  SendPathSockets(const SendPathSockets&) = delete;
  SendPathSockets& operator=(const SendPathSockets&) = delete;

  uint16_t sinkPort = 0;
  uint16_t plainPort = 0;
  int sink = -1;
  int plain = -1;
  sockaddr_in to{};
  RecordingTransportData ignored;
  UdpTransport* transport = nullptr;
};

// The baseline of a receive path: the thread CPU time of plain `recvfrom`s of `datagrams`, sent
// to a plain socket `burst` at a time (a burst must fit the socket's receive buffer).
class RecvfromBaseline {
 public:
  RecvfromBaseline() {
    receiver_ = PlainSocket(receiverPort_);
    sender_ = PlainSocket(senderPort_);
    to_ = Loopback(receiverPort_);
  }
  ~RecvfromBaseline() {
    close(receiver_);
    close(sender_);
  }
  RecvfromBaseline(const RecvfromBaseline&) = delete;
  RecvfromBaseline& operator=(const RecvfromBaseline&) = delete;

  BenchClock::duration Receive(const std::vector<std::vector<uint8_t>>& datagrams,
                               size_t burst) const {
    BenchClock::duration spent{};
    uint8_t buffer[2048];
    for (size_t first = 0; first < datagrams.size(); first += burst) {
      const size_t end = std::min(datagrams.size(), first + burst);
      for (size_t i = first; i < end; ++i) {
        sendto(sender_, datagrams[i].data(), datagrams[i].size(), 0,
               reinterpret_cast<const sockaddr*>(&to_), sizeof(to_));
      }
      const auto start = ThreadCpuNow();
      for (size_t i = first; i < end; ++i) {
        benchmark::DoNotOptimize(recvfrom(receiver_, buffer, sizeof(buffer), 0, nullptr, nullptr));
      }
      spent += ThreadCpuNow() - start;
    }
    return spent;
  }

 private:
  uint16_t receiverPort_ = 0;
  uint16_t senderPort_ = 0;
  int receiver_ = -1;
  int sender_ = -1;
  sockaddr_in to_{};
};

// The process's CPU time, all its threads together.
inline std::chrono::steady_clock::duration ProcessCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Runs `step` (given the step's number) every 5 ms of wall time for 2 s, and answers the
// process's CPU time over that span as a percentage of one core.
template <typename Step>
double CpuPercentOverTwoSeconds(Step step) {
  const auto wallStart = std::chrono::steady_clock::now();
  const auto cpuStart = ProcessCpuNow();
  auto tick = wallStart;
  for (int i = 0; i < 2000 / 5; ++i) {
    step(i);
    tick += std::chrono::milliseconds(5);
    std::this_thread::sleep_until(tick);
  }
  const auto wall = std::chrono::steady_clock::now() - wallStart;
  return 100.0 * std::chrono::duration<double>(ProcessCpuNow() - cpuStart).count() /
         std::chrono::duration<double>(wall).count();
}

// Ends many-stream runs: every end stops sending and receiving before any module or transport
// goes, so that no socket thread reaches a module that is gone. `End` holds `udp` and `module`.
template <typename End>
void StopAndDestroyEnds(std::vector<End>& ends) {
  for (End& end : ends) {
    end.module->SetSendingStatus(false);
    end.udp->StopReceiving();
  }
  for (End& end : ends) {
    end.module.reset();
    UdpTransport::Destroy(end.udp);
  }
}

}  // namespace tessaromedia::test
