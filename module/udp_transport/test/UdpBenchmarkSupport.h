#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstdint>

#include "module/udp_transport/test/UdpTransportTestSupport.h"

namespace tessaromedia::test {

using BenchClock = std::chrono::steady_clock;

// A plain UDP socket on 127.0.0.1 at a kernel-chosen port.
inline int PlainSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  port = LocalPort(fd);
  return fd;
}

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline double Nanoseconds(BenchClock::duration duration) {
  return std::chrono::duration<double, std::nano>(duration).count();
}

// Reports a path's time per item beside its baseline's, and the ratio of the two.
inline void ReportBeside(benchmark::State& state, double items, BenchClock::duration path,
                         BenchClock::duration baseline, const char* pathName,
                         const char* baselineName, const char* ratioName) {
  state.counters[pathName] = Nanoseconds(path) / items;
  state.counters[baselineName] = Nanoseconds(baseline) / items;
  state.counters[ratioName] = Nanoseconds(path) / Nanoseconds(baseline);
}

// The calling thread's CPU time: a loopback send does all its work there, and other load on the
// machine does not count.
inline BenchClock::duration ThreadCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace tessaromedia::test
