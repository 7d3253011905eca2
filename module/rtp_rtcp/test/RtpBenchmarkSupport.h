#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/udp_transport/source/UdpTransport.h"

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

// The process's CPU time, all its threads together.
inline std::chrono::steady_clock::duration ProcessCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace tessaromedia::test
