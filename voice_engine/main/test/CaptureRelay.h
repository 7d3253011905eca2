/*
 * A background thread waits for the peer's list of datagrams to grow, keeps an index of how far it
 * has read, and handles each entry once. Stop joins that thread before closing the capture file,
 * so no write can follow the close.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testing/media/PcapWriter.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia::test {

// Forwards every RTP datagram the peer receives to `toPort` on 127.0.0.1 and writes it to a pcap
// file for tshark, until stopped.
class CaptureRelay {
 public:
  CaptureRelay(testbed::RtpPeer& peer, uint16_t toPort, const std::string& pcapPath)
      : peer_(peer), toPort_(toPort), pcap_(pcapPath), thread_([this] { Run(); }) {}
  ~CaptureRelay() { Stop(); }
  void Stop() {
    stop_ = true;
    // The check lets the destructor call Stop again after an explicit one.
    if (thread_.joinable()) thread_.join();
    pcap_.Close();
  }
  bool ok() const { return pcap_.ok(); }

 private:
  void Run() {
    size_t forwarded = 0;
    while (!stop_) {
      // The short time-out makes the loop look at stop_ even when nothing arrives.
      peer_.WaitFor([&](const auto& received) { return received.size() > forwarded; },
                    std::chrono::milliseconds(20));
      const std::vector<testbed::PeerDatagram> received = peer_.Received();
      for (; forwarded < received.size(); ++forwarded) {
        const testbed::PeerDatagram& d = received[forwarded];
        if (d.socket != testbed::RtpPeer::kRtp) continue;
        peer_.SendRaw(toPort_, d.bytes);
        pcap_.Write(d.fromIp, d.fromPort, "127.0.0.1", peer_.port(testbed::RtpPeer::kRtp),
                    d.bytes.data(), d.bytes.size());
      }
    }
  }

  testbed::RtpPeer& peer_;
  const uint16_t toPort_;
  testbed::PcapWriter pcap_;
  std::atomic<bool> stop_{false};
  // Declared last, since the thread starts in the constructor and uses the members above.
  std::thread thread_;
};

}  // namespace tessaromedia::test
