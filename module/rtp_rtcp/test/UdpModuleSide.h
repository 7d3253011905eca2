#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "testing/media/PcapWriter.h"
#include "testing/media/UdpSocketTable.h"

namespace tessaromedia::test {

// Hands what the sockets deliver to a module, counting RTP and RTCP packets after each is handed.
class ModuleInput : public UdpTransportData {
 public:
  explicit ModuleInput(RtpRtcp*& module) : module_(module) {}
  void IncomingRTPPacket(const int8_t* packet, int32_t length, const char*, uint16_t) override {
    module_->IncomingPacket(reinterpret_cast<const uint8_t*>(packet),
                            static_cast<uint16_t>(length));
    Count(rtp_);
  }
  void IncomingRTCPPacket(const int8_t* packet, int32_t length, const char*, uint16_t) override {
    module_->IncomingPacket(reinterpret_cast<const uint8_t*>(packet),
                            static_cast<uint16_t>(length));
    Count(rtcp_);
  }
  // Waits until at least `rtp` RTP and `rtcp` RTCP packets were handed; false after `limit`.
  bool WaitFor(uint64_t rtp, uint64_t rtcp,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return rtp_ >= rtp && rtcp_ >= rtcp; });
  }
  uint64_t Rtp() {
    std::lock_guard<std::mutex> hold(lock_);
    return rtp_;
  }
  uint64_t Rtcp() {
    std::lock_guard<std::mutex> hold(lock_);
    return rtcp_;
  }

 private:
  void Count(uint64_t& counter) {
    std::lock_guard<std::mutex> hold(lock_);
    ++counter;
    changed_.notify_all();
  }

  RtpRtcp*& module_;
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t rtp_ = 0;   // Guarded by lock_.
  uint64_t rtcp_ = 0;  // Guarded by lock_.
};

// Sits between a module and its UDP transport: records what passes (with the module time) and
// drops the RTP packets the test chooses, each only the first time it is sent. Any thread.
class Tap : public Transport {
 public:
  struct Sent {
    bool rtcp;
    uint32_t ms;
    std::vector<uint8_t> bytes;
  };
  Tap(Transport& inner, RtpClock& clock) : inner_(inner), clock_(clock) {}

  int32_t SendPacket(int32_t channel, const void* data, int32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint16_t seq = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
    {
      std::lock_guard<std::mutex> hold(lock_);
      sent_.push_back({false, clock_.TimeInMilliseconds(), {bytes, bytes + length}});
      if (drop_.erase(seq) > 0) return length;
    }
    return inner_.SendPacket(channel, data, length);
  }
  int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
      std::lock_guard<std::mutex> hold(lock_);
      sent_.push_back({true, clock_.TimeInMilliseconds(), {bytes, bytes + length}});
    }
    return inner_.SendRTCPPacket(channel, data, length);
  }
  void Drop(uint16_t seq) {
    std::lock_guard<std::mutex> hold(lock_);
    drop_.insert(seq);
  }
  std::vector<Sent> SentPackets() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
  }
  // How many packets passed so far (without copying them).
  size_t Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_.size();
  }
  size_t Count(bool rtcp) const {
    size_t count = 0;
    for (const Sent& sent : SentPackets()) count += sent.rtcp == rtcp ? 1 : 0;
    return count;
  }

 private:
  Transport& inner_;
  RtpClock& clock_;
  mutable std::mutex lock_;
  std::vector<Sent> sent_;   // Guarded by lock_.
  std::set<uint16_t> drop_;  // Guarded by lock_.
};

// One end of a call: a module, its UDP transport and the tap between them, with compound RTCP.
// `configure` may fill further slots of the module's configuration before it is made.
struct UdpSide {
  UdpSide(int32_t id, bool audio, RtpClock& clock, uint64_t seed,
          void (*configure)(RtpRtcp::Configuration&, void*) = nullptr, void* context = nullptr)
      : input(raw) {
    uint8_t threads = 1;
    udp = UdpTransport::Create(id, threads);
    tap = std::make_unique<Tap>(*udp, clock);
    RtpRtcp::Configuration configuration;
    configuration.id = id;
    configuration.audio = audio;
    configuration.clock = &clock;
    configuration.outgoingTransport = tap.get();
    configuration.randomSeed = seed;
    callbacks.Wire(configuration);
    if (configure != nullptr) configure(configuration, context);
    module.reset(RtpRtcp::CreateRtpRtcp(configuration));
    raw = module.get();
    module->SetRTCPStatus(kRtcpCompound);
  }
  ~UdpSide() {
    udp->StopReceiving();
    UdpTransport::Destroy(udp);
  }
  bool Listen(uint16_t port) {
    return udp->InitializeReceiveSockets(&input, port, "127.0.0.1") == 0 &&
           udp->StartReceiving(0) == 0;
  }

  RtpRtcp* raw = nullptr;
  ModuleInput input;
  UdpTransport* udp = nullptr;
  std::unique_ptr<Tap> tap;
  RecordingCallbacks callbacks;
  std::unique_ptr<RtpRtcp> module;
};

// Writes what a tap saw into `pcap`, sent from `from` to `to` (RTP; RTCP on +1), each packet at
// its module time after `start`.
inline void CaptureTap(testbed::PcapWriter& pcap, const Tap& tap, uint16_t from, uint16_t to,
                       std::chrono::system_clock::time_point start) {
  for (const Tap::Sent& sent : tap.SentPackets()) {
    const uint16_t offset = sent.rtcp ? 1 : 0;
    pcap.Write("127.0.0.1", static_cast<uint16_t>(from + offset), "127.0.0.1",
               static_cast<uint16_t>(to + offset), sent.bytes.data(), sent.bytes.size(), 0,
               start + std::chrono::milliseconds(sent.ms));
  }
}

// The bytes waiting unread in the UDP socket bound to `port` on this machine (the kernel's count,
// buffer overhead included); nothing when no socket is bound there.
inline std::optional<uint64_t> UdpReceiveQueueBytes(uint16_t port) {
  const std::optional<testbed::UdpSocketState> socket = testbed::UdpSocketAt(port);
  if (!socket.has_value()) return std::nullopt;
  return socket->queuedBytes;
}

// Whether a UDP socket is bound to `port` on this machine (a program that should listen there
// has started).
inline bool UdpPortBound(uint16_t port) { return UdpReceiveQueueBytes(port).has_value(); }

}  // namespace tessaromedia::test
